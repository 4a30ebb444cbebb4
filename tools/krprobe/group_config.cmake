target_link_libraries(krprobe PRIVATE kr_config kr_ui_controller kr_prefs kr_plist_qt kr_bundle_core kr_folders
  kr_app_globals krlog)
target_compile_definitions(krprobe PRIVATE KR_PROBE_CONFIG_MANAGER_APP="${KR_MANAGER_APP}")

# `config` and its subcommands (group_config_pages.cpp: pagesizes and main;
# group_config_extapps.cpp: extapps),
# run as krprobe and compared with the store's own answers.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeConfigTest QT SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigHooksTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigAppsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigPagesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigExtAppsTest.cpp
    LIBS kr_config kr_ui_controller kr_launch kr_prefs kr_plist_qt kr_bundle_core kr_folders kr_app_globals krlog
         kr_test_support)
  target_compile_definitions(KrProbeConfigTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeConfigTest krprobe)
endif()
