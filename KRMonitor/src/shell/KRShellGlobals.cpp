#include "KRMainControllerIface.h"

KRMainControllerIface* g_pMainController = nullptr;
