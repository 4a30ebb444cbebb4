# The edition's power-off time, first-read date, EEPROM commands, parameter
# table and EEPROM repair over the fake bus.
kr_add_gtest(KRDevCtlGorskRomTest SOURCES KRDevCtlGorskRomTest.cpp
  LIBS krdevctl krusb_fake_bus kr_fake_scan_controller krdevctl_commandlog krlog kr_usb_ids
       kr_app_globals kr_bundle_core kr_clock QT)
