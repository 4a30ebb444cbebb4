# The edition's USB controller over the fake bus (frames, console lines,
# occupancy notices, the paper load with real carrier-sheet pages).
kr_add_gtest(KRDevCtlGorskTest SOURCES KRDevCtlGorskTest.cpp
  LIBS krdevctl krdevctl_page_maker krusb_fake_bus kr_fake_scan_controller krdevctl_commandlog krlog kr_usb_ids
       kr_app_globals kr_bundle_core kr_clock kr_monitor_send QT)
add_dependencies(KRDevCtlGorskTest kr_gamma_tables kr_device_profiles)
