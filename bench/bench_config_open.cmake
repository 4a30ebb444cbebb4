# Opening the configuration with 20 profiles (19 stored plus profile 0).
add_executable(bench_config_open ${CMAKE_CURRENT_LIST_DIR}/bench_config_open.cpp)
target_link_libraries(bench_config_open PRIVATE kr_config kr_prefs kr_folders kr_plist_qt kr_bundle_core kr_folders
  kr_ui_controller krlog Qt6::Core)
set_target_properties(bench_config_open PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
