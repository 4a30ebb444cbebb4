# krprobe scanjob: one job of the scan controller on the simulated scanner.
# The harness (KrScanJobHarness.h) is a library of its own so that the
# scan-job benchmark (bench/bench_scan_job.cmake) runs the same job.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui)
add_library(kr_scanjob_harness ${KR_LIBRARY_TYPE} ${CMAKE_CURRENT_LIST_DIR}/KrScanJobHarness.cpp)
target_include_directories(kr_scanjob_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# The simulator's start and stop (bench/KrBenchSim.h) and the recording
# plug-in (testsupport/KrRecordingPlugIn.h) are header-only.
target_include_directories(kr_scanjob_harness PRIVATE ${CMAKE_SOURCE_DIR}/bench ${CMAKE_SOURCE_DIR}/testsupport)
target_compile_definitions(kr_scanjob_harness PRIVATE KR_MANAGER_BUNDLE_ID="${KR_MANAGER_BUNDLE_ID}")
target_link_libraries(kr_scanjob_harness
  PUBLIC Qt6::Core
  PRIVATE kr_scan_controller kr_ui_controller kr_shell kr_startup_globals kr_monitor_bridge kr_notification
          kr_bundle_core kr_bundle_qt kr_prefs kr_folders kr_tempfile kr_plugin_bundle_iface krdevctl
          kr_ocr_process kr_messages Qt6::Widgets Qt6::Gui)

target_link_libraries(krprobe PRIVATE kr_scanjob_harness)
add_dependencies(krprobe kr-scanner-sim kr_device_profiles kr_gamma_tables)

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScanJobTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScanJobTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScanJobDuplexTest.cpp
    LIBS kr_test_support krdevctl_page_maker)
  target_compile_definitions(KrProbeScanJobTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeScanJobTest krprobe kr-scanner-sim kr_manager kr_ocr_controller kr_ocr_client ReadEngine InkSpot)
  # Receipts and cards rendered by the test through whole jobs.
  if(NOT TARGET kr_img_fixtures)
    include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
  endif()
  kr_add_gtest(KrProbeScanJobSmallSheetsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScanJobSmallSheetsTest.cpp
    LIBS kr_test_support kr_img_fixtures KrSvcImgFrmwk)
  target_compile_definitions(KrProbeScanJobSmallSheetsTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeScanJobSmallSheetsTest krprobe kr-scanner-sim kr_manager kr_ocr_controller kr_ocr_client
    ReadEngine InkSpot)
endif()
