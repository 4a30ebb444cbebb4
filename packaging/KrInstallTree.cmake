# Run by `cmake --install` (the variables KR_INSTALL_* are set by the install
# rule in packaging/CMakeLists.txt): copies the staged suite folder under the
# prefix and writes the manager's desktop entry, its icon and the udev rule.
#
# The suite is copied into a hidden folder beside its destination and renamed
# into place only once every file is there, so that a failed install (a full
# disk, a folder that cannot be written) never leaves a half-written program.
# Every destination folder is tried before anything is made or copied: an
# install that cannot complete stops before it starts.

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
if(_prefix STREQUAL "")
  message(FATAL_ERROR "The install prefix must not be / (the suite would lie at the top of the file system)")
endif()

# The tree runs wherever it lies, but the folder that stands for /Applications
# (where the maker's other applications are looked for) is compiled in.
string(REGEX REPLACE "/+$" "" _applications "${KR_INSTALL_APPLICATIONS}")
if(NOT _prefix STREQUAL _applications)
  message(WARNING "Installing under ${_prefix}, but this build looks for the maker's other applications under "
                  "'${_applications}' (KR_INSTALL_PREFIX); configure with -DCMAKE_INSTALL_PREFIX=${_prefix} to match")
endif()

set(_stage_suite "${KR_INSTALL_STAGE_DIR}/${KR_INSTALL_SUITE_NAME}")
set(_stage_manager "${_stage_suite}/${KR_INSTALL_MANAGER_NAME}.app/Contents/MacOS/${KR_INSTALL_MANAGER_NAME}")
foreach(_need "${_stage_manager}" "${KR_INSTALL_ICON}" "${KR_INSTALL_RULE}" "${KR_INSTALL_DESKTOP_TEMPLATE}")
  if(NOT EXISTS "${_need}")
    message(FATAL_ERROR "${_need} is missing: build the tree first (cmake --build ${KR_INSTALL_BINARY_DIR})")
  endif()
endforeach()

if(NOT "$ENV{DESTDIR}" STREQUAL "" AND NOT IS_ABSOLUTE "$ENV{DESTDIR}")
  message(FATAL_ERROR "DESTDIR must be an absolute path (it is '$ENV{DESTDIR}')")
endif()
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

# 1. Every destination folder: first, before anything is made, the nearest
# folder of each that exists must take a file; then the missing ones are made
# (0755 whatever the umask). The system's own message says what failed.
function(_kr_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _status ERROR_VARIABLE _error OUTPUT_QUIET)
  if(NOT _status STREQUAL "0")
    string(STRIP "${_error}" _error)
    message(FATAL_ERROR "Cannot install: ${what}: ${_error}")
  endif()
endfunction()
set(_to_make "")
foreach(_dir "${_root}" "${_apps}" "${_icons}" "${_rules}")
  set(_missing "")
  set(_at "${_dir}")
  while(NOT IS_DIRECTORY "${_at}")
    if(EXISTS "${_at}" OR IS_SYMLINK "${_at}")
      message(FATAL_ERROR "Cannot install: ${_at} is in the way of the folder ${_dir}")
    endif()
    list(PREPEND _missing "${_at}")
    get_filename_component(_at "${_at}" DIRECTORY)
  endwhile()
  list(APPEND _to_make ${_missing})
  _kr_run("cannot write into ${_at}" touch -- "${_at}/.kr-install-probe")
  file(REMOVE "${_at}/.kr-install-probe")
endforeach()
# Each folder before those below it; one shared by two destinations once.
list(REMOVE_DUPLICATES _to_make)
foreach(_new IN LISTS _to_make)
  _kr_run("cannot make ${_new}" mkdir -m 0755 -- "${_new}")
endforeach()

# The install manifest names files as CMake does, without DESTDIR.
string(LENGTH "$ENV{DESTDIR}" _destdir_length)
function(_kr_manifest)
  foreach(_file IN LISTS ARGN)
    string(SUBSTRING "${_file}" ${_destdir_length} -1 _file)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_file}")
  endforeach()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# 2. The suite: copied aside, then renamed into place. A work folder left by
# an install that was interrupted goes first; one of a copy that failed goes
# with the failure.
file(GLOB _stale LIST_DIRECTORIES true "${_root}/.kr-install-*")
foreach(_left IN LISTS _stale)
  file(REMOVE_RECURSE "${_left}")
endforeach()
string(RANDOM LENGTH 8 _tag)
set(_work "${_root}/.kr-install-${_tag}")
_kr_run("cannot make ${_work}" mkdir -m 0700 -- "${_work}")
message(STATUS "Installing: ${_suite}")
# Links stay links, times are kept (a second install gives the same tree) and
# the files belong to whoever installs. Then the modes: what the build made
# executable 0755, every other file 0644, folders 0755, whatever the
# builder's umask was.
execute_process(COMMAND cp -R -P --preserve=mode,timestamps -- "${_stage_suite}" "${_work}/"
  RESULT_VARIABLE _copied ERROR_VARIABLE _copy_error)
if(_copied STREQUAL "0")
  execute_process(COMMAND chmod -R u+rw,go-w,a+rX -- "${_work}/${KR_INSTALL_SUITE_NAME}"
    RESULT_VARIABLE _copied ERROR_VARIABLE _copy_error)
endif()
if(NOT _copied STREQUAL "0")
  file(REMOVE_RECURSE "${_work}")
  string(STRIP "${_copy_error}" _copy_error)
  message(FATAL_ERROR "Cannot install: cannot copy ${_stage_suite} into ${_root}: ${_copy_error}")
endif()
# The earlier tree moves aside for the new one and is removed after it (a
# manager still running from it keeps only the files it holds open).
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
_kr_manifest(${_suite_files})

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
_kr_manifest("${_entry_file}")

# 4. The icon (the bundle's own picture) and the udev rule.
# (file(INSTALL) puts DESTDIR in front of an absolute destination itself.)
string(SUBSTRING "${_icons}" ${_destdir_length} -1 _icons_dest)
string(SUBSTRING "${_rules}" ${_destdir_length} -1 _rules_dest)
file(INSTALL "${KR_INSTALL_ICON}" DESTINATION "${_icons_dest}" RENAME "${KR_INSTALL_BUNDLE_ID}.png"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "${KR_INSTALL_RULE}" DESTINATION "${_rules_dest}"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
