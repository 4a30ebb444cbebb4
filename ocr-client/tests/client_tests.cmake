# Tests of the OCR client: the staged program run as the controller runs it
# (this test process its parent), on the staged engines and on a stand-in
# engine library; the creator table in the test's own process.
if(NOT TARGET kr_ocr_test_pages)
  include(${CMAKE_SOURCE_DIR}/outside/ReadEngine/tests/fixtures/pages.cmake)
endif()
find_package(OpenMP REQUIRED)

# The stand-in engine library (the tests copy it into folders of their own as libReadEngine.so).
add_library(kr_ocr_client_test_engine SHARED ${CMAKE_CURRENT_LIST_DIR}/OCRClientTestEngine.cpp)
target_link_libraries(kr_ocr_client_test_engine PRIVATE kr_ocr_records OpenMP::OpenMP_CXX)
set_target_properties(kr_ocr_client_test_engine PROPERTIES CXX_VISIBILITY_PRESET hidden)

# The stranger and the other parent beside the client.
add_executable(kr_ocr_client_test_peer ${CMAKE_CURRENT_LIST_DIR}/OCRClientTestPeer.cpp)
target_link_libraries(kr_ocr_client_test_peer PRIVATE kr_messages kr_ocr_protocol Qt6::Core)

kr_add_gtest(OCRClientTest WIDGETS SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/OCRClientProcessTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OCRClientCreatorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OCRClientTestSupport.cpp
  LIBS kr_ocr_client_core kr_ocr_test_pages KrSvcPDFMaker kr_tessdata kr_test_support)
target_include_directories(OCRClientTest PRIVATE ${CMAKE_SOURCE_DIR}/ocr-controller/shared/tests)
target_compile_definitions(OCRClientTest PRIVATE
  KR_OCR_CLIENT_EXE="$<TARGET_FILE:kr_ocr_client>"
  KR_OCR_CLIENT_TEST_ENGINE="$<TARGET_FILE:kr_ocr_client_test_engine>"
  KR_OCR_CLIENT_TEST_PEER="$<TARGET_FILE:kr_ocr_client_test_peer>")
add_dependencies(OCRClientTest kr_ocr_client kr_ocr_client_test_engine kr_ocr_client_test_peer ReadEngine InkSpot)
