# Helpers the scan controller's tests share (KRScanControllerTestSupport.h).
# The tests link it by target name, which CMake resolves at generate time, so
# the order in which the folder's .cmake files are included does not matter.
add_library(kr_scan_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerTestSupport.cpp)
target_include_directories(kr_scan_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kr_scan_test_support PUBLIC kr_recording_hub kr_notification krusb_sim_support kr_test_support
  Qt6::Core PRIVATE krlog)
