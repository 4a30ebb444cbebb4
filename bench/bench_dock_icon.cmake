# The Dock icon update with the staged 512 x 512 pictures: mean and 99th
# percentile per call with the page-count badge and without it, and what the
# picture's decode, the badge and the window icon each cost.
if(TARGET kr_fake_scan_controller)
  add_executable(bench_dock_icon ${CMAKE_CURRENT_LIST_DIR}/bench_dock_icon.cpp)
  target_include_directories(bench_dock_icon PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_compile_definitions(bench_dock_icon PRIVATE KR_BENCH_MANAGER_APP="${KR_MANAGER_APP}")
  target_link_libraries(bench_dock_icon PRIVATE kr_ui_hub kr_fake_scan_controller kr_alert kr_bundle_core krlog
    Qt6::Widgets)
  set_target_properties(bench_dock_icon PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  add_dependencies(bench_dock_icon kr_manager_pictures)
endif()
