# The OCR server per requester, driven in the test process with fake clients.
kr_add_gtest(OCRProcessServerTest QT SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/server_OCRProcessServerTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/server_OCRProcessServerLaunchTest.cpp
  LIBS kr_ocr_controller_core kr_ocr_protocol kr_messages KrSvcOCRFrmwk kr_ocr_records)
target_include_directories(OCRProcessServerTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
kr_use_ocr_fake_client(OCRProcessServerTest)
