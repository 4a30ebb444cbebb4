# Image framework codec speed on an A4 300 dpi colour page.
add_executable(bench_img_codec ${CMAKE_CURRENT_LIST_DIR}/bench_img_codec.cpp)
target_include_directories(bench_img_codec PRIVATE ${CMAKE_SOURCE_DIR}/outside/KrSvcImgFrmwk/src)
target_link_libraries(bench_img_codec PRIVATE KrSvcImgFrmwk PkgConfig::LEPT)
set_target_properties(bench_img_codec PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
