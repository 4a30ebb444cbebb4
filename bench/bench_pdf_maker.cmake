# 300 compressed JPEG text pages into one PDF through the PDF framework, timed
# with its peak memory against the file size, beside img2pdf on the same files.
# Needs the image framework's rendered test pages (Qt Gui).
if(NOT TARGET kr_img_fixtures)
  include(${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/tests/fixtures/fixtures.cmake)
endif()
add_executable(bench_pdf_maker ${CMAKE_CURRENT_LIST_DIR}/bench_pdf_maker.cpp)
target_include_directories(bench_pdf_maker PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_pdf_maker PRIVATE KrSvcPDFMaker kr_img_fixtures KrSvcImgFrmwk)
set_target_properties(bench_pdf_maker PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
