# The Rell and Pask controllers over the fake bus (frames, hooks, the crop
# through the image framework).
kr_add_gtest(KRDevCtlRellPaskTest SOURCES KRDevCtlRellPaskTest.cpp
  LIBS krdevctl krdevctl_page_maker krusb_fake_bus kr_fake_scan_controller krdevctl_commandlog krlog kr_usb_ids
       kr_app_globals kr_bundle_core kr_clock QT)
add_dependencies(KRDevCtlRellPaskTest kr_gamma_tables kr_device_profiles)
