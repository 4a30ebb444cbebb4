# The edition's USB controller's network-setup operations over the fake bus
# (frames byte for byte, the reply poll, status and result codes, records,
# host identifiers, the configuration text, the device command log).
kr_add_gtest(KRDevCtlGorskNetSetupTest SOURCES KRDevCtlGorskNetSetupTest.cpp
  LIBS krdevctl krusb_fake_bus kr_fake_scan_controller krdevctl_commandlog krlog kr_usb_ids kr_app_globals
       kr_bundle_core kr_clock QT)
add_dependencies(KRDevCtlGorskNetSetupTest kr_gamma_tables kr_device_profiles)
# The same operations against the simulated scanner's network-setup side.
kr_add_gtest(KRDevCtlGorskNetSetupSimTest SOURCES KRDevCtlGorskNetSetupSimTest.cpp
  LIBS krdevctl krusb_sim_support kr_fake_scan_controller kr_usb_ids kr_bundle_core kr_clock krlog QT)
add_dependencies(KRDevCtlGorskNetSetupSimTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
