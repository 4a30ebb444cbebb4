target_link_libraries(krprobe PRIVATE kr_prefs)
