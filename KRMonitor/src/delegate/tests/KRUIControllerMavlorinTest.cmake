# A plug-in host, as the manager is: it loads the staged plug-in bundle.
kr_add_gtest(KRUIControllerMavlorinTest WIDGETS SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRUIControllerMavlorinTest.cpp
  LIBS kr_ui_hub kr_delegate_test_support kr_alert_test_app kr_fake_scan_controller krdevctl_scripted krusbdriver
       kr_partner_profiles kr_help kr_localized kr_prefs kr_plist_qt kr_bundle_core kr_plugin_bundle_iface krlog)
# The plug-in's directory, which defines kr_plugin_host(), comes later.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kr_plugin_host KRUIControllerMavlorinTest)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies KRUIControllerMavlorinTest KorrivanMavlorinEdition)
target_include_directories(KRUIControllerMavlorinTest PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
