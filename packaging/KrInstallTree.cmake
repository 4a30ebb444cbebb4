# Run by `cmake --install` (the variables KR_INSTALL_* are set by the install
# rule in packaging/CMakeLists.txt): copies the staged suite folder under the
# prefix and writes the manager's desktop entry, its icon and the udev rule.
#
# The suite is copied into a hidden folder beside its destination and renamed
# into place only once every file is there, so that a failed install (a full
# disk, a folder that cannot be written) never leaves a half-written program,
# and a manager that runs from the old copy keeps its files until it ends.
# Every destination folder is made and written to once before anything is
# copied: an install that cannot complete stops before it starts.

set(_prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${_prefix}")
  message(FATAL_ERROR "The install prefix must be an absolute path (it is '${_prefix}')")
endif()
# The desktop entry's Exec line carries the program's path in double quotes;
# these characters would need escapes that desktops do not agree on.
if(_prefix MATCHES "[\"`$\\\\%\n]")
  message(FATAL_ERROR "The install prefix '${_prefix}' holds a character that a desktop entry's Exec line "
                      "cannot carry (\" ` $ \\ % or a line break)")
endif()
string(REGEX REPLACE "/+$" "" _prefix "${_prefix}")

set(_stage_suite "${KR_INSTALL_STAGE_DIR}/${KR_INSTALL_SUITE_NAME}")
set(_stage_manager "${_stage_suite}/${KR_INSTALL_MANAGER_NAME}.app/Contents/MacOS/${KR_INSTALL_MANAGER_NAME}")
foreach(_need "${_stage_manager}" "${KR_INSTALL_ICON}" "${KR_INSTALL_RULE}" "${KR_INSTALL_DESKTOP_TEMPLATE}")
  if(NOT EXISTS "${_need}")
    message(FATAL_ERROR "${_need} is missing: build the tree first (cmake --build ${KR_INSTALL_BINARY_DIR})")
  endif()
endforeach()

set(_root "$ENV{DESTDIR}${_prefix}")
set(_suite "${_root}/${KR_INSTALL_SUITE_NAME}")
set(_apps "${_root}/share/applications")
# The icon theme's folder by the picture's size (a PNG's width and height are
# the first two numbers of its header chunk).
file(READ "${KR_INSTALL_ICON}" _png_head LIMIT 24 HEX)
if(NOT _png_head MATCHES "^89504e470d0a1a0a0000000d49484452")
  message(FATAL_ERROR "${KR_INSTALL_ICON} is not a PNG picture")
endif()
string(SUBSTRING "${_png_head}" 32 8 _w)
string(SUBSTRING "${_png_head}" 40 8 _h)
math(EXPR _w "0x${_w}")
math(EXPR _h "0x${_h}")
set(_icons "${_root}/share/icons/hicolor/${_w}x${_h}/apps")
set(_rules "${_root}/lib/udev/rules.d")

# 1. Every destination folder, made (0755 whatever the umask) and written to
# before anything is copied; the system's own message says what failed.
function(_kr_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status ERROR_VARIABLE _error OUTPUT_QUIET)
  if(NOT _status STREQUAL "0")
    string(STRIP "${_error}" _error)
    message(FATAL_ERROR "Cannot install: ${what}: ${_error}")
  endif()
endfunction()
foreach(_dir "${_root}" "${_apps}" "${_icons}" "${_rules}")
  set(_missing "")
  set(_at "${_dir}")
  while(NOT IS_DIRECTORY "${_at}" AND NOT _at STREQUAL "/" AND NOT _at STREQUAL "")
    list(PREPEND _missing "${_at}")
    get_filename_component(_at "${_at}" DIRECTORY)
  endwhile()
  foreach(_new IN LISTS _missing)
    _kr_run("cannot make ${_new}" mkdir -m 0755 -- "${_new}")
  endforeach()
  _kr_run("cannot write into ${_dir}" touch -- "${_dir}/.kr-install-probe")
  file(REMOVE "${_dir}/.kr-install-probe")
endforeach()

# 2. The suite: copied aside, then renamed into place. A work folder left by
# an install that was interrupted goes first.
file(GLOB _stale LIST_DIRECTORIES true "${_root}/.kr-install-*")
foreach(_left IN LISTS _stale)
  file(REMOVE_RECURSE "${_left}")
endforeach()
string(RANDOM LENGTH 8 _tag)
set(_work "${_root}/.kr-install-${_tag}")
file(REMOVE_RECURSE "${_work}")
file(MAKE_DIRECTORY "${_work}")
message(STATUS "Installing: ${_suite}")
set(_rwx OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Programs and libraries (whatever lies in a MacOS, Frameworks or Lib folder)
# are 0755, every other file 0644, whatever the builder's umask was.
file(COPY "${_stage_suite}" DESTINATION "${_work}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS ${_rwx}
  REGEX "/(MacOS|Frameworks|Lib)/[^/]+$" PERMISSIONS ${_rwx})
set(_old "${_work}/previous")
if(EXISTS "${_suite}" OR IS_SYMLINK "${_suite}")
  file(RENAME "${_suite}" "${_old}" RESULT _moved)
  if(NOT _moved STREQUAL "0")
    file(REMOVE_RECURSE "${_work}")
    message(FATAL_ERROR "Cannot move the installed ${_suite} aside: ${_moved}")
  endif()
endif()
file(RENAME "${_work}/${KR_INSTALL_SUITE_NAME}" "${_suite}" RESULT _placed)
if(NOT _placed STREQUAL "0")
  if(EXISTS "${_old}")
    file(RENAME "${_old}" "${_suite}" RESULT _restored)
  endif()
  file(REMOVE_RECURSE "${_work}")
  message(FATAL_ERROR "Cannot put the new ${_suite} in place: ${_placed}")
endif()
file(REMOVE_RECURSE "${_work}")
file(GLOB_RECURSE _suite_files LIST_DIRECTORIES false "${_suite}/*")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${_suite_files})

# 3. The desktop entry, written only when its text changes (a second install
# leaves the file as it was). The Exec path is quoted for its spaces.
set(_exe "${_prefix}/${KR_INSTALL_SUITE_NAME}/${KR_INSTALL_MANAGER_NAME}.app/Contents/MacOS/${KR_INSTALL_MANAGER_NAME}")
set(KR_DESKTOP_EXEC "\"${_exe}\"")
set(KR_DESKTOP_TRYEXEC "${_exe}")
set(KR_MANAGER_NAME "${KR_INSTALL_MANAGER_NAME}")
set(KR_MANAGER_BUNDLE_ID "${KR_INSTALL_BUNDLE_ID}")
set(KR_MANAGER_CREATOR "${KR_INSTALL_CREATOR}")
file(READ "${KR_INSTALL_DESKTOP_TEMPLATE}" _template)
string(CONFIGURE "${_template}" _entry @ONLY)
set(_entry_file "${_apps}/${KR_INSTALL_BUNDLE_ID}.desktop")
set(_current "")
if(EXISTS "${_entry_file}")
  file(READ "${_entry_file}" _current)
endif()
if(_current STREQUAL _entry)
  message(STATUS "Up-to-date: ${_entry_file}")
else()
  message(STATUS "Installing: ${_entry_file}")
  file(WRITE "${_entry_file}.new" "${_entry}")
  file(CHMOD "${_entry_file}.new" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(RENAME "${_entry_file}.new" "${_entry_file}")
endif()
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_entry_file}")

# 4. The icon (the bundle's own picture) and the udev rule.
# (file(INSTALL) puts DESTDIR in front of an absolute destination itself.)
string(LENGTH "$ENV{DESTDIR}" _destdir_length)
string(SUBSTRING "${_icons}" ${_destdir_length} -1 _icons_dest)
string(SUBSTRING "${_rules}" ${_destdir_length} -1 _rules_dest)
file(INSTALL "${KR_INSTALL_ICON}" DESTINATION "${_icons_dest}" RENAME "${KR_INSTALL_BUNDLE_ID}.png"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${KR_INSTALL_RULE}" DESTINATION "${_rules_dest}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
