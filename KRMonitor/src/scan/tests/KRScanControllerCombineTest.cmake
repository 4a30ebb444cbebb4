# Combining the job's result files over sheet records and PDF files the test
# makes: card lists, the open PDF, the card-mode rebuild and its limits.
kr_add_gtest(KRScanControllerCombineTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerCombineTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_config kr_plist_qt kr_monitor_bridge kr_tempfile kr_app_globals
       KrSvcPDFMaker kr_test_support krlog WIDGETS)
