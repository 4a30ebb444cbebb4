# The scan controller's sheet bookkeeping over sheet records and files the
# test makes: file lists, multi-feed counts, removals, the batch end with its
# temporary folders, the card combination, the thumbnail and the A3 half.
kr_add_gtest(KRScanControllerSheetsTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerSheetsTest.cpp
  LIBS kr_scan_controller kr_scan_test_support kr_recording_hub kr_tempfile kr_app_globals kr_img_fixtures
       kr_test_support krlog QT)
