/*
 * Releases the OCR engines through the shared `g_StructOCRParam`; the exit path quits the
 * application whatever that release returned.
 */
#include "KRCommonOCR.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>

#include "KRLog.h"

int KRFreeEngine() {
  if (!g_StructOCRParam.bIsLoadLibrary) return 0;
  const int r = KrSvcOCRFreeLibrary(&g_StructOCRParam);
  if (r != 0) {
    char text[80];
    std::snprintf(text, sizeof text, "KrSvcOCRFreeLibrary failed return error code %d", r);
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(r), text);
  }
  return r;
}

void KRTerminateAppWithEngine() {
  KRFreeEngine();
  // Queued, so the caller gets back to the event loop before quit runs.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}
