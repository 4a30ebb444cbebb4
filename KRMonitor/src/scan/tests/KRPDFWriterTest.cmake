# The PDF writer: free names, the creator text, image pages and their one-page
# copies read back with qpdf, the disk and size limits with an injected
# free-space source, and the large-file pause against a scripted controller's
# scan mutex (an offscreen QApplication renders the test pages).
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
kr_add_gtest(KRPDFWriterTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRPDFWriterTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_img_fixtures kr_common
       kr_app_globals krlog PkgConfig::KR_PDF_QPDF WIDGETS)
target_compile_definitions(KRPDFWriterTest PRIVATE POINTERHOLDER_TRANSITION=4)
