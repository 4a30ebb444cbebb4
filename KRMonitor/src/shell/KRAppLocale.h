// The locale identifier copied at start-up; a null string until then. The
// number-formatting helpers use it when it is set. Main thread writes it once
// before any worker starts.
#pragma once

#include <QString>

extern QString g_strLocaleID;
