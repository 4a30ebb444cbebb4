# krprobe scsi: one command of the SCSI-command family through the family's base controller.
target_link_libraries(krprobe PRIVATE krdevctl krdevctl_standalone_scan krusbdriver kr_usb_ids)

# Against the simulated scanner, started by the test.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScsiTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScsiTest.cpp
    LIBS krusb_sim_support kr_test_support)
  add_dependencies(KrProbeScsiTest krprobe kr-scanner-sim)
endif()
