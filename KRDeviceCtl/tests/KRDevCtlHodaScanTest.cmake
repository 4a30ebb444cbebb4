# The family's base controller running a scan job: window, image data, page
# pacing and the image hooks over the fake bus, and a page from the simulated
# scanner.
kr_add_gtest(KRDevCtlHodaScanTest SOURCES ${CMAKE_CURRENT_LIST_DIR}/KRDevCtlHodaScanTest.cpp
  LIBS krdevctl krusb_fake_bus krusb_sim_support krdevctl_page_maker kr_fake_scan_controller krdevctl_commandlog
       krlog kr_usb_ids kr_app_globals kr_bundle_core kr_clock QT)
add_dependencies(KRDevCtlHodaScanTest kr-scanner-sim kr_gamma_tables kr_device_profiles)
