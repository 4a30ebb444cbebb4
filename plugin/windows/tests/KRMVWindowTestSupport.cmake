# What the plug-in window tests share: the staged bundles, waits, pixel
# comparison and screenshots kept as artefacts.
add_library(krmv_window_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/KRMVWindowTestSupport.cpp)
target_include_directories(krmv_window_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(krmv_window_test_support PUBLIC kr_plugin_model kr_plist_qt kr_bundle_core kr_test_support
  Qt6::Widgets)
target_compile_definitions(krmv_window_test_support PRIVATE
  KR_TEST_PLUGIN_BUNDLE="${KR_MANAGER_CONTENTS}/PlugIns/KorrivanMavlorinEdition.bundle"
  KR_TEST_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
add_dependencies(krmv_window_test_support KorrivanMavlorinEdition)
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/artifacts/plugin-windows")
