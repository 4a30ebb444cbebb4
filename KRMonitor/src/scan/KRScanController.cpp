#include "KRScanController.h"
