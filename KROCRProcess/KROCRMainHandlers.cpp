#include "KROCRMainHandlers.h"

KROCRMainHandlers::~KROCRMainHandlers() { remove(); }
void KROCRMainHandlers::install(KrMessageServer* server) { m_server = server; }
void KROCRMainHandlers::remove() { m_server = nullptr; }
int KROCRMainHandlers::ocrProcessPerPageCallBack(const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
  return 0;
}
int KROCRMainHandlers::ocrProcessEndCallBack(const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*) {
  return 0;
}
