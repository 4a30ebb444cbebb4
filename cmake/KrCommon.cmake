# Shared build settings: warnings, sanitizers, the staged bundle tree and test helpers.

add_compile_options(-Wall -Wextra)
# With optimisation on, GCC 12 reports overlapping copies inside libstdc++'s
# operator+(const char*, std::string&&) that cannot happen (a known false
# positive of that compiler series): every "literal" + string would warn.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
add_compile_definitions(
  KR_MANAGER_BUNDLE_ID="${KR_MANAGER_BUNDLE_ID}"
  KR_MANAGER_CREATOR="${KR_MANAGER_CREATOR}"
  KR_WIFITOOL_BUNDLE_ID="${KR_WIFITOOL_BUNDLE_ID}"
  KR_DEVICE_MESSAGE_BUNDLE_ID="${KR_DEVICE_MESSAGE_BUNDLE_ID}"
  KR_CHECKSCAN_MESSAGE_BUNDLE_ID="${KR_CHECKSCAN_MESSAGE_BUNDLE_ID}"
  KR_INSTALL_PREFIX="${KR_INSTALL_PREFIX}"
  KR_LOCAL_DOMAIN_DIR="${KR_LOCAL_DOMAIN_DIR}")

if(KR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The project's own libraries: shared in the test build, static otherwise.
# Linked statically, every one of the ~160 test programs carried its own copy
# of every layer it uses, sanitizer code and debug information included (a
# 20 GB build folder); shared, each layer exists once, in KR_LIBRARY_DIR.
# Release builds (scripts/release-build.sh: demonstration, install) stay static
# and self-contained, so an installed tree refers to nothing in a build folder.
# add_library(<name> ${KR_LIBRARY_TYPE} ...) follows this switch; test-support
# libraries stay STATIC, because they link the GoogleTest archive, which must
# exist once in each test program.
option(KR_SHARED_LIBS "Build the project's own libraries as shared libraries" ${KR_BUILD_TESTS})
set(KR_LIBRARY_DIR "${CMAKE_BINARY_DIR}/lib")
if(KR_SHARED_LIBS)
  set(KR_LIBRARY_TYPE SHARED)
  set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${KR_LIBRARY_DIR}")
  # Absolute, so a program still finds them when a test copies it elsewhere.
  set(CMAKE_BUILD_RPATH "${KR_LIBRARY_DIR}")
  # A static library brings its private dependencies to every program that
  # links it; a shared one does not. With this option a library's own
  # dependencies resolve a program's references as they do when linked
  # statically, so each target names the same layers in either build.
  add_link_options(LINKER:--copy-dt-needed-entries)
  # The OCR framework exports a ConsoleLogPrint of its own; in a program that
  # also holds krlog, krlog's must answer, as the program's static copy does
  # in a release build. The dynamic linker takes the first library that
  # defines a symbol, so such programs load krlog first.
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _kr_load_log_before_framework)
else()
  set(KR_LIBRARY_TYPE STATIC)
endif()

# Every target that a target links, directly or through other targets.
# (The link-item and folder walks are the Qt-free check's.)
include(${CMAKE_CURRENT_LIST_DIR}/KrQtFreeCheck.cmake)
function(_kr_link_closure root outVar)
  set(queue "${root}")
  set(seen "${root}")
  while(queue)
    list(POP_FRONT queue current)
    _kr_direct_link_names("${current}" names)
    foreach(name IN LISTS names)
      if(TARGET "${name}" AND NOT name IN_LIST seen)
        list(APPEND seen "${name}")
        list(APPEND queue "${name}")
      endif()
    endforeach()
  endwhile()
  set(${outVar} ${seen} PARENT_SCOPE)
endfunction()

function(_kr_load_log_before_framework)
  _kr_targets_below("${CMAKE_SOURCE_DIR}" targets)
  foreach(t IN LISTS targets)
    get_target_property(type "${t}" TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" OR t STREQUAL "krlog")
      continue()
    endif()
    _kr_link_closure("${t}" closure)
    if("krlog" IN_LIST closure AND "KrSvcOCRFrmwk" IN_LIST closure)
      target_link_options("${t}" BEFORE PRIVATE "$<TARGET_FILE:krlog>")
    endif()
  endforeach()
endfunction()

# kr_bundle_rpath(<target>): a program staged in a bundle's Contents/MacOS,
# whose shared libraries (the OCR framework, the scrambler) come from its own
# Contents/Frameworks, so that the staged bundle runs wherever it is copied.
# In a build with shared libraries the project's library folder follows.
function(kr_bundle_rpath target)
  set(rpath "$ORIGIN/../Frameworks")
  if(KR_SHARED_LIBS)
    list(APPEND rpath "${KR_LIBRARY_DIR}")
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${rpath}")
endfunction()

# The staged install tree: programs run from here without installing.
set(KR_STAGE_DIR "${CMAKE_BINARY_DIR}/stage")
set(KR_SUITE_DIR "${KR_STAGE_DIR}/Korrivan Mavlorin Edition")
set(KR_MANAGER_NAME "Korrivan Manager Mavlorin Edition")
set(KR_MANAGER_APP "${KR_SUITE_DIR}/${KR_MANAGER_NAME}.app")
set(KR_MANAGER_CONTENTS "${KR_MANAGER_APP}/Contents")
foreach(sub MacOS Resources PlugIns Frameworks Lib)
  file(MAKE_DIRECTORY "${KR_MANAGER_CONTENTS}/${sub}")
endforeach()

# kr_stage_file(<source> <destination>): copy a resource into the staged tree,
# re-copied whenever the source changes.
function(kr_stage_file src dst)
  configure_file("${src}" "${dst}" COPYONLY)
endfunction()

# kr_add_gtest(<name> SOURCES ... [LIBS ...] [QT|WIDGETS]): a GoogleTest program
# whose main() gives every test process its own sandbox root (KR_ROOT). With QT,
# a QCoreApplication exists while the tests run; with WIDGETS, an offscreen
# QApplication.
function(kr_add_gtest name)
  cmake_parse_arguments(T "QT;WIDGETS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_WIDGETS)
    target_link_libraries(${name} PRIVATE kr_test_main_widgets)
  elseif(T_QT)
    target_link_libraries(${name} PRIVATE kr_test_main_qt)
  else()
    target_link_libraries(${name} PRIVATE kr_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KR_STAGE_DIR=${KR_STAGE_DIR}")
endfunction()
