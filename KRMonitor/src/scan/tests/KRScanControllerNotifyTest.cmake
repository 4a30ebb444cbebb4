# The finished-file announcements ("Receive Scan Data") and the copies into
# the save folder.
kr_add_gtest(KRScanControllerNotifyTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerNotifyTest.cpp
  LIBS kr_scan_controller kr_scan_test_support krdevctl_scripted kr_recording_hub kr_notification krlog QT)
