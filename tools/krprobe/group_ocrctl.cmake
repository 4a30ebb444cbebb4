# krprobe ocrctl: a job of the staged OCR controller and its clients, with
# krprobe as the requester.
target_link_libraries(krprobe PRIVATE kr_ocr_process kr_ocr_protocol kr_archive kr_messages kr_process KrSvcOCRFrmwk)

if(KR_BUILD_TESTS)
  if(NOT TARGET kr_ocr_test_pages)
    include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
  endif()
  kr_add_gtest(KrProbeOcrCtlTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeOcrCtlTest.cpp
    LIBS KrSvcPDFMaker kr_ocr_test_pages kr_test_support)
  target_compile_definitions(KrProbeOcrCtlTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeOcrCtlTest krprobe kr_manager kr_ocr_controller kr_ocr_client ReadEngine InkSpot)
endif()
