target_link_libraries(krprobe PRIVATE kr_config kr_ui_controller kr_prefs kr_plist_qt kr_bundle_core kr_folders
  kr_app_globals krlog)
target_compile_definitions(krprobe PRIVATE KR_PROBE_CONFIG_MANAGER_APP="${KR_MANAGER_APP}")

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeConfigHooksTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigHooksTest.cpp
    LIBS kr_config kr_ui_controller kr_prefs kr_plist_qt kr_bundle_core kr_folders kr_app_globals krlog)
  target_compile_definitions(KrProbeConfigHooksTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeConfigHooksTest krprobe)
endif()

if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeConfigAppsTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeConfigAppsTest.cpp
    LIBS kr_config kr_ui_controller kr_launch kr_prefs kr_plist_qt kr_bundle_core kr_folders kr_app_globals krlog)
  target_compile_definitions(KrProbeConfigAppsTest PRIVATE KR_PROBE_BIN="${CMAKE_BINARY_DIR}/bin/krprobe")
  add_dependencies(KrProbeConfigAppsTest krprobe)
endif()
