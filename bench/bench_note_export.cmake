# Note export of fifty 5 MB JPEG files in one batch: peak memory against the largest file.
add_executable(bench_note_export ${CMAKE_CURRENT_LIST_DIR}/bench_note_export.cpp)
target_link_libraries(bench_note_export PRIVATE kr_plugin_export kr_plugin_host_libs kr_clock kr_launch kr_folders)
set_target_properties(bench_note_export PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
