target_link_libraries(krprobe PRIVATE kr_config kr_ui_controller kr_prefs kr_plist_qt kr_bundle_core kr_folders
  kr_app_globals krlog)
target_compile_definitions(krprobe PRIVATE KR_PROBE_CONFIG_MANAGER_APP="${KR_MANAGER_APP}")
