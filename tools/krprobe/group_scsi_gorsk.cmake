# krprobe scsi hwstatus|poweroff|firstread|eeprom: the edition's scanner through
# its own controller (the device libraries come with group_scsi.cmake).
target_link_libraries(krprobe PRIVATE krdevctl krdevctl_standalone_scan krusbdriver kr_usb_ids kr_bundle_core
  kr_scan_iface)
target_compile_definitions(krprobe PRIVATE KR_PROBE_GORSK_MANAGER_APP="${KR_MANAGER_APP}")
add_dependencies(krprobe kr_device_profiles)

# Against the simulated scanner's personality of the edition's model.
if(KR_BUILD_TESTS)
  kr_add_gtest(KrProbeScsiGorskTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/KrProbeScsiGorskTest.cpp
    LIBS krusb_sim_support kr_test_support krdevctl kr_folders)
  add_dependencies(KrProbeScsiGorskTest krprobe kr-scanner-sim)
endif()
