# The extension-application discovery pass over 100 installed settings files.
add_executable(bench_ext_app_discovery ${CMAKE_CURRENT_LIST_DIR}/bench_ext_app_discovery.cpp)
target_link_libraries(bench_ext_app_discovery PRIVATE kr_config kr_prefs kr_plist_qt kr_bundle_core kr_folders
  kr_ui_controller krlog Qt6::Core)
set_target_properties(bench_ext_app_discovery PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
