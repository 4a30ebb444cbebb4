// A stand-in for the image-filter library: one exported mark whose global
// visibility the launcher test checks after loadDylib_MiniDriver.
extern "C" __attribute__((visibility("default"))) int krTestFilterLibraryMark() { return 1; }
