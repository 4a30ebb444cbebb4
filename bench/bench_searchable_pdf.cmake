# Searchable PDFs through the whole manager path (the scan-job harness with a
# searchable profile, the real OCR controller and clients) against ocrmypdf,
# the plain PDF against img2pdf, a paced run and a long batch's memory. Needs
# the rendered text pages of the OCR engines' tests (Qt Gui).
if(TARGET kr_scanjob_harness)
  if(NOT TARGET kr_ocr_test_pages)
    include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  add_executable(bench_searchable_pdf ${CMAKE_CURRENT_LIST_DIR}/bench_searchable_pdf.cpp)
  target_include_directories(bench_searchable_pdf PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(bench_searchable_pdf PRIVATE KR_BENCH_MANAGER_APP="${KR_MANAGER_APP}")
  target_link_libraries(bench_searchable_pdf PRIVATE kr_scanjob_harness kr_ocr_process kr_ocr_test_pages KrSvcPDFMaker
    kr_bundle_core kr_process krlog Qt6::Widgets)
  set_target_properties(bench_searchable_pdf PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_searchable_pdf kr-scanner-sim krprobe kr_device_profiles kr_gamma_tables kr_manager
    kr_ocr_controller kr_ocr_client ReadEngine InkSpot)
endif()
