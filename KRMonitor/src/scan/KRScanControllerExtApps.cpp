// The extension-application look-up and active settings.
#include "KRScanController.h"
