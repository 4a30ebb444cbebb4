# The controller program end to end, with the fake client in a sandbox bundle.
kr_add_gtest(OCRControllerProgramTest QT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/controller_program_test.cpp
  LIBS kr_ocr_protocol kr_messages kr_plist_qt kr_tempfile)
kr_use_ocr_fake_client(OCRControllerProgramTest)
add_dependencies(OCRControllerProgramTest kr_ocr_controller)
