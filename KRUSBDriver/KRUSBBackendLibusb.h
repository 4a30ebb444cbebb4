// Internals of the libusb backend that tests reach.
#pragma once

#include "KRUSBTransport.h"

// A libusb result as a backend result (the first step of the error table:
// no device, I/O failure as not responding, pipe error as a stall, time-out,
// the rest as their errno).
KRUSBResult KRUSBResultFromLibusb(int code);
