# The edition's page pipeline: 20 duplex A4 300 dpi sheets of rendered text,
# photographs and a blank page through the real scan and transfer threads and
# the real image framework, in automatic mode and in fixed mode 1, on one core.
# Needs the scripted scanner model of the device controller's tests and the
# image framework's rendered test pages (Qt Gui).
if(TARGET krdevctl_scripted)
  if(NOT TARGET kr_img_fixtures)
    include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
  endif()
  add_executable(bench_image_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_image_pipeline.cpp)
  target_include_directories(bench_image_pipeline PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_image_pipeline PRIVATE krdevctl_scripted kr_img_fixtures krdevctl
    krdevctl_standalone_scan kr_tempfile kr_folders kr_bundle_core krlog KrSvcImgFrmwk Threads::Threads)
  target_compile_definitions(bench_image_pipeline PRIVATE KR_BENCH_RESOURCES="${KR_MANAGER_CONTENTS}/Resources")
  add_dependencies(bench_image_pipeline kr_gamma_tables kr_device_profiles)
  set_target_properties(bench_image_pipeline PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
