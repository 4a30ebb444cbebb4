# The whole per-face work (decode to re-encode) per mode, per stage, and the
# peak memory, over A4 300 dpi feeder scans.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
add_executable(bench_img_face ${CMAKE_CURRENT_LIST_DIR}/bench_img_face.cpp)
target_include_directories(bench_img_face PRIVATE ${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/src)
target_link_libraries(bench_img_face PRIVATE kr_img_fixtures KrSvcImgFrmwk PkgConfig::LEPT)
target_compile_definitions(bench_img_face PRIVATE KR_BENCH_RESOURCES="${KR_MANAGER_CONTENTS}/Resources")
add_dependencies(bench_img_face kr_gamma_tables kr_device_profiles)
set_target_properties(bench_img_face PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
