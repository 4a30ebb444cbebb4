# Tests of the reading half: sources, page import with the OCR text layer
# (checked with pdftotext, pdffonts and FreeType), attributes and page
# bitmaps; and the fuzz target over the reading entry points.
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_CURRENT_LIST_DIR}/../../KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
pkg_check_modules(KR_PDF_TEST_FT REQUIRED IMPORTED_TARGET freetype2)

kr_add_gtest(krpdf_reader_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrPdfReaderTest.cpp
  LIBS KrSvcPDFMaker kr_img_fixtures PkgConfig::KR_PDF_QPDF PkgConfig::KR_PDF_POPPLER PkgConfig::KR_PDF_TEST_FT)
target_compile_definitions(krpdf_reader_tests PRIVATE POINTERHOLDER_TRANSITION=4)

kr_add_gtest(krpdf_reader_fuzz_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrPdfReaderFuzzTest.cpp
  LIBS KrSvcPDFMaker kr_img_fixtures kr_test_fuzz PkgConfig::KR_PDF_QPDF)
target_compile_definitions(krpdf_reader_fuzz_tests PRIVATE POINTERHOLDER_TRANSITION=4)
