# One A4 300 dpi page per language (English, Japanese) through libReadEngine,
# timed per page on one core. Needs the OCR engines' rendered pages (Qt Gui).
if(NOT TARGET kr_ocr_test_pages)
  include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
endif()
add_executable(bench_ocr_page ${CMAKE_CURRENT_LIST_DIR}/bench_ocr_page.cpp)
target_include_directories(bench_ocr_page PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bench_ocr_page PRIVATE kr_ocr_test_pages ${CMAKE_DL_LIBS})
target_compile_definitions(bench_ocr_page PRIVATE KR_BENCH_READ_ENGINE="$<TARGET_FILE:ReadEngine>")
add_dependencies(bench_ocr_page ReadEngine)
set_target_properties(bench_ocr_page PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
