# krprobe imgparams: the device controller's image-parameter builders.
target_link_libraries(krprobe PRIVATE krdevctl krdevctl_standalone_scan kr_dev_config kr_app_globals kr_manager_entry
  kr_common_core krlog)

# The records the probe prints against the library's own, built by the test.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeImgParamsTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeImgParamsTest.cpp
    LIBS krdevctl_scripted krdevctl_standalone_scan kr_dev_config kr_app_globals kr_manager_entry kr_common_core krlog
         kr_test_support)
  target_compile_definitions(KrProbeImgParamsTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeImgParamsTest krprobe)
endif()
