target_link_libraries(krprobe PRIVATE kr_alert kr_ui_hub kr_messages)
target_compile_definitions(krprobe PRIVATE KR_PROBE_ALERT_MANAGER_APP="${KR_MANAGER_APP}")
