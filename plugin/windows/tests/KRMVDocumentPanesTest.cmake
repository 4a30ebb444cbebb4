# The document-type panes inside the settings window, under an offscreen
# QApplication, with the staged plug-in bundle's texts.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMVDocumentPanesTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVDocumentPanesTest.cpp
  LIBS krmv_window_test_support kr_plugin_windows kr_plugin_host_libs kr_notification kr_clock Qt6::Test)
