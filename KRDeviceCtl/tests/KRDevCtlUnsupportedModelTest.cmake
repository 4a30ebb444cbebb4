# The controllers of the models this edition does not drive (plain C++, no Qt):
# their hooks, their construction and the mobile model's A3-half release.
kr_add_gtest(KRDevCtlUnsupportedModelTest SOURCES KRDevCtlUnsupportedModelTest.cpp
  LIBS krdevctl krdevctl_standalone_scan krusbdriver)
