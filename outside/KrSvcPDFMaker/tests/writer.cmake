# Tests of the writing half: documents, attributes, JPEG, PNG and bitmap
# pages, the spool and the save, read back with qpdf and rendered with
# poppler-cpp.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_CURRENT_LIST_DIR}/../../KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()

kr_add_gtest(krpdf_writer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrPdfWriterTest.cpp
  LIBS KrSvcPDFMaker kr_img_fixtures kr_test_fuzz PkgConfig::KR_PDF_QPDF PkgConfig::KR_PDF_POPPLER PkgConfig::LEPT)
target_include_directories(krpdf_writer_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
target_compile_definitions(krpdf_writer_tests PRIVATE POINTERHOLDER_TRANSITION=4)
