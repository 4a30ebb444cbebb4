// The manager's logging core, plain C++ without Qt, callable from any thread:
// the trace ring (KRTraceRing.h), system-log events and dumps (KRSysLog.h),
// the console line and timing log (KRConsoleLog.h), helpers (KRLogHelpers.h),
// the support-tool property list (KRSupportToolPlist.h) and `LANG_ID`
// (KRLogGlobals.h).
#pragma once

#include "KRConsoleLog.h"
#include "KRLogGlobals.h"
#include "KRLogHelpers.h"
#include "KRProductIDs.h"
#include "KRSupportToolPlist.h"
#include "KRSysLog.h"
#include "KRTraceRing.h"
