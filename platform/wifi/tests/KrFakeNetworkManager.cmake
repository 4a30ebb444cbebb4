# The tests' NetworkManager on the session bus (also used by krprobe's wifi tests).
add_library(kr_wifi_fake_nm STATIC ${CMAKE_CURRENT_LIST_DIR}/KrFakeNetworkManager.cpp)
target_include_directories(kr_wifi_fake_nm PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kr_wifi_fake_nm PUBLIC Qt6::Core Qt6::DBus)
