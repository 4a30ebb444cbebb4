# The page job, the protocol's archives, and the stand-in controller program.
kr_add_gtest(KrOCRProtocolTest SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/OCRPDFPageObjectTest.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/KrOCRArchivesTest.cpp
  LIBS kr_ocr_protocol PkgConfig::PLIST)
target_include_directories(KrOCRProtocolTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)

kr_add_gtest(KrOCRControllerStandinTest QT SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/OCRControllerStandinTest.cpp
  LIBS kr_ocr_protocol kr_messages kr_process KrSvcOCRFrmwk kr_ocr_records)
target_include_directories(KrOCRControllerStandinTest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
kr_use_ocr_controller_standin(KrOCRControllerStandinTest)
