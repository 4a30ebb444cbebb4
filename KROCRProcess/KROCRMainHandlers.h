// The manager's two handlers of the OCR controller's events, held by a small
// object that the application start-up adopts (installs on the process's
// message server and removes at shutdown): the page result 'ocec'/'ocrp' and
// the notice 'ocec'/'opsf' that the controller could not start its clients.
// They act on the scan controller's job through `g_pScanController`, and only
// for an event whose sender is the controller process of the job's OCR client
// (its process id, not 0); an event from any other process is dropped. Main thread.
//
// install() registers both on a message server (replacing what it held for
// those two events); remove() and the destructor take them off again. The
// server may go first: the object then has nothing left to remove.
#pragma once

#include <QPointer>

#include "KrAppleEvent.h"

class KrMessageServer;

class KROCRMainHandlers {
 public:
  KROCRMainHandlers() = default;
  ~KROCRMainHandlers();
  KROCRMainHandlers(const KROCRMainHandlers&) = delete;
  KROCRMainHandlers& operator=(const KROCRMainHandlers&) = delete;

  void install(KrMessageServer* server);
  void remove();

  int ocrProcessPerPageCallBack(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);
  int ocrProcessEndCallBack(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);

 private:
  QPointer<KrMessageServer> m_server;
};
