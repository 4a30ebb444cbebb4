# The duplex image-data loop over the fake bus.
kr_add_gtest(KRDevCtlDuplexReadTest SOURCES KRDevCtlDuplexReadTest.cpp
  LIBS krdevctl krusb_fake_bus kr_fake_scan_controller krlog kr_usb_ids kr_app_globals kr_bundle_core kr_clock QT)
add_dependencies(KRDevCtlDuplexReadTest kr_gamma_tables kr_device_profiles)

# The loop against the simulated scanner streaming pages of the page maker.
kr_add_gtest(KRDevCtlDuplexReadSimTest SOURCES KRDevCtlDuplexReadSimTest.cpp
  LIBS krdevctl krusb_sim_support krdevctl_page_maker kr_fake_scan_controller kr_usb_ids kr_bundle_core kr_clock krlog
       QT)
add_dependencies(KRDevCtlDuplexReadSimTest kr-scanner-sim)
