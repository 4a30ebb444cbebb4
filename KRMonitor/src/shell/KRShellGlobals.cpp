/*
 * Defines the shared controller pointer, initially null, and the locale string.
 */
#include "KRMainControllerIface.h"

KRMainControllerIface* g_pMainController = nullptr;

#include "KRAppLocale.h"

QString g_strLocaleID;
