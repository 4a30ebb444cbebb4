# The edition's USB controller against the simulated scanner of its model:
# opening, EEPROM repair, first-read date, power-off time, button poll, and
# whole jobs through the real scan and transfer threads and page pipeline.
kr_add_gtest(KRDevCtlGorskSimTest SOURCES KRDevCtlGorskSimTest.cpp
  LIBS krdevctl krdevctl_page_maker krusb_sim_support kr_fake_scan_controller kr_monitor_bridge kr_tempfile kr_usb_ids
       kr_bundle_core kr_folders kr_clock krlog QT)
add_dependencies(KRDevCtlGorskSimTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
