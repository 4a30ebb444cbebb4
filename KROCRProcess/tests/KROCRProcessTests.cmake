# Tests of the manager's OCR client: the archives and answers it decodes, the
# events it sends (to a message server of the test's own), the two event
# handlers, the keyword, creator and page-entry helpers; and, with the
# stand-in controller program staged in a sandbox manager bundle, the launch,
# search and watch of the controller and a job through it.
set(_kr_ocrp_dir ${CMAKE_CURRENT_LIST_DIR})
kr_add_gtest(KROCRProcessTest QT SOURCES
  ${_kr_ocrp_dir}/KROCRProcessDecodeTest.cpp
  ${_kr_ocrp_dir}/KROCRProcessSendTest.cpp
  ${_kr_ocrp_dir}/KROCRMainHandlersTest.cpp
  ${_kr_ocrp_dir}/KROCRProcessFilesTest.cpp
  LIBS kr_ocr_process kr_scan_controller kr_ocr_protocol kr_messages kr_archive KrSvcOCRFrmwk KrSvcPDFMaker
       kr_common_core krlog kr_test_support)
target_include_directories(KROCRProcessTest PRIVATE ${_kr_ocrp_dir})

kr_add_gtest(KROCRProcessLaunchTest QT SOURCES ${_kr_ocrp_dir}/KROCRProcessLaunchTest.cpp
  LIBS kr_ocr_process kr_scan_controller kr_ocr_protocol kr_messages kr_process kr_bundle_core KrSvcOCRFrmwk
       krlog kr_test_support)
target_include_directories(KROCRProcessLaunchTest PRIVATE ${_kr_ocrp_dir})
kr_use_ocr_controller_standin(KROCRProcessLaunchTest)

# The same client against the real controller and client programs of the
# staged tree, in a private bundle copy (rendered text pages: a widget test).
if(NOT TARGET kr_ocr_test_pages)
  include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
endif()
kr_add_gtest(KROCRProcessRealControllerTest WIDGETS SOURCES ${_kr_ocrp_dir}/KROCRProcessRealControllerTest.cpp
  LIBS kr_ocr_process kr_scan_controller kr_ocr_protocol kr_messages kr_process kr_bundle_core KrSvcOCRFrmwk
       KrSvcPDFMaker kr_ocr_test_pages krlog kr_test_support)
target_include_directories(KROCRProcessRealControllerTest PRIVATE ${_kr_ocrp_dir})
add_dependencies(KROCRProcessRealControllerTest kr_manager kr_ocr_controller kr_ocr_client ReadEngine InkSpot)
