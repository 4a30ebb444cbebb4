// USB product identifiers of the maker's models as the logging core needs
// them (log device name and dump file prefix). The values are build settings
// of the USB layer (KR_USB_PID_* in KRUSBDriver/CMakeLists.txt), kept there in
// one place for every component.
#pragma once

#include "KRUSBProductIDs.h"
