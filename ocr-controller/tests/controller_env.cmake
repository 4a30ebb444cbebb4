# The controller's environment: paths, settings, hardware probe, client
# environment, peers and the trace switch.
kr_add_gtest(OCRControllerEnvTest QT SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/controller_env_test.cpp
  LIBS kr_ocr_controller_core kr_plist_qt krlog)
kr_use_ocr_fake_client(OCRControllerEnvTest)
