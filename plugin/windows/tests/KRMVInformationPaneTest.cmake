# The Information pane inside the settings window, under an offscreen
# QApplication: the scanner's data, the roller-counter reset, the version
# text and the online updater; and the manager bundle's version.plist as staged.
find_package(Qt6 REQUIRED COMPONENTS Test)
kr_add_gtest(KRMVInformationPaneTest WIDGETS
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRMVInformationPaneTest.cpp
  LIBS krmv_window_test_support kr_plugin_windows kr_plugin_host_libs kr_notification kr_clock kr_plist_qt
       kr_test_support Qt6::Test)
target_compile_definitions(KRMVInformationPaneTest PRIVATE KR_TEST_MANAGER_CONTENTS="${KR_MANAGER_CONTENTS}")
