# The page pipeline's hand-overs against the real scan controller: a job of
# the scripted edition scanner through the real scan and transfer threads.
kr_add_gtest(KRScanControllerHandOverTest QT SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRScanControllerHandOverTest.cpp
  LIBS kr_scan_controller krdevctl_pipeline_fixture kr_recording_hub kr_tempfile krlog)
