# krprobe scsi scan: one page through the sheet-fed model's controller (the
# libraries come with group_scsi.cmake).
target_link_libraries(krprobe PRIVATE krdevctl krdevctl_standalone_scan krusbdriver kr_usb_ids)

# Against the simulated scanner streaming pages of the page maker.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScsiScanTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScsiScanTest.cpp
    LIBS krusb_sim_support krdevctl_page_maker kr_test_support)
  add_dependencies(KrProbeScsiScanTest krprobe kr-scanner-sim)
endif()
