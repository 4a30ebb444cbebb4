target_link_libraries(krprobe PRIVATE krlog)
target_compile_definitions(krprobe PRIVATE KR_PROBE_MANAGER_APP="${KR_MANAGER_APP}")
