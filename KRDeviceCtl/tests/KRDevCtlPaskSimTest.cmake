# The Pask controller against the simulated scanner (preparation, one
# streamed duplex sheet, the ejected last sheet).
kr_add_gtest(KRDevCtlPaskSimTest SOURCES KRDevCtlPaskSimTest.cpp
  LIBS krdevctl krdevctl_page_maker krusb_sim_support kr_fake_scan_controller kr_usb_ids kr_bundle_core kr_clock krlog
       QT)
add_dependencies(KRDevCtlPaskSimTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
