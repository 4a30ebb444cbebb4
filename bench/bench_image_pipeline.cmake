# The edition's page pipeline: 20 duplex A4 300 dpi sheets through the real scan
# and transfer threads and the real image framework, in automatic mode and in
# fixed mode 1. Needs the scripted scanner model and the test pages of the
# device controller's tests.
if(TARGET krdevctl_scripted AND TARGET krdevctl_page_maker)
  add_executable(bench_image_pipeline ${CMAKE_CURRENT_LIST_DIR}/bench_image_pipeline.cpp)
  target_include_directories(bench_image_pipeline PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_image_pipeline PRIVATE krdevctl_scripted krdevctl_page_maker krdevctl
    krdevctl_standalone_scan kr_tempfile krlog KrSvcImgFrmwk Threads::Threads)
  set_target_properties(bench_image_pipeline PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
endif()
