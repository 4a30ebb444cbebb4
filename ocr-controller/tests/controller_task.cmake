# The client task against the fake client.
kr_add_gtest(OCRControllerTaskTest QT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/controller_task_test.cpp
  LIBS kr_ocr_controller_core)
kr_use_ocr_fake_client(OCRControllerTaskTest)
