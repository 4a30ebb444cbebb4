# Per-face processing speed and peak memory over 20 A4 300 dpi colour faces.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
add_executable(bench_img_face ${CMAKE_CURRENT_LIST_DIR}/bench_img_face.cpp)
target_include_directories(bench_img_face PRIVATE ${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/src)
target_link_libraries(bench_img_face PRIVATE kr_img_fixtures KrSvcImgFrmwk PkgConfig::LEPT)
set_target_properties(bench_img_face PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
