# The per-face output on faces and sheet records the test makes: JPEG and PDF
# faces, thumbnails, compression rates, the size and page limits, held-back
# faces, the end-of-batch commands, the error record and the file names.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
kr_add_gtest(KRScanControllerFaceOutputTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerFaceOutputTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_img_fixtures kr_config
       kr_tempfile kr_app_globals kr_clock kr_ocr_process krlog WIDGETS)
