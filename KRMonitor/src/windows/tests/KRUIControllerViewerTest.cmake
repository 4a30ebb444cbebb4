# The test stand-in of the PDF-to-image plug-in's library (and of an extension
# application's bundle library): tests only, never staged into a bundle.
add_library(kr_test_pdf2image_stub MODULE ${CMAKE_CURRENT_LIST_DIR}/stub/KRPDF2ImageStub.cpp)
target_include_directories(kr_test_pdf2image_stub PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
set_target_properties(kr_test_pdf2image_stub PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

kr_add_gtest(KRUIControllerViewerTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerViewerTest.cpp
  LIBS kr_ui_hub kr_alert_test_app kr_fake_scan_controller krdevctl krusbdriver kr_config kr_common kr_common_core
       kr_launch kr_tempfile kr_app_globals kr_plist_qt kr_bundle_core kr_bundle_qt kr_test_support krlog ${CMAKE_DL_LIBS})
target_compile_definitions(KRUIControllerViewerTest PRIVATE
  KR_TEST_PDF2IMAGE_STUB="$<TARGET_FILE:kr_test_pdf2image_stub>")
add_dependencies(KRUIControllerViewerTest kr_test_pdf2image_stub kr_outside_standin)
