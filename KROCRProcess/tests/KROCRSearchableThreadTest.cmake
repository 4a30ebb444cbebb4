# The searchable-PDF thread with a scan controller and page entries in the
# test process (the test process stands for the controller); the outputs are
# read back with pdftotext and pdfinfo.
kr_add_gtest(KROCRSearchableThreadTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KROCRSearchableThreadTest.cpp
  LIBS kr_ocr_process kr_scan_controller kr_ocr_protocol kr_messages kr_archive KrSvcOCRFrmwk KrSvcPDFMaker
       kr_monitor_bridge kr_notification kr_app_globals kr_clock krlog kr_test_support)
target_include_directories(KROCRSearchableThreadTest PRIVATE ${CMAKE_CURRENT_LIST_DIR})
