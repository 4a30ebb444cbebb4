# The scan controller's calls of the hub's windows: the job's save folder and
# the finish the alert windows choose.
kr_add_gtest(KRScanControllerHubTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerHubTest.cpp
  LIBS kr_scan_controller kr_test_support QT)
