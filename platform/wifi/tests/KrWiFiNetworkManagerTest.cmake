kr_add_gtest(KrWiFiNetworkManagerTest QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/KrWiFiNetworkManagerTest.cpp
  LIBS kr_wifi kr_wifi_fake_nm)
