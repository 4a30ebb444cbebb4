// The OCR client program's application delegate: the start (the language
// from the command line, the client, the engine-init thread), the start check
// it answers once the engine is ready, and the end.
//
// Create and call it on the main thread, beside the process's message server.
// `launcher` is the process that started this one (see OCRProcessClient).
// `quit` ends the application and may be called from any thread. The
// destructor waits for the engine-init thread. Nothing here throws.
#pragma once

#include <sys/types.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <thread>

#include "KrAppleEvent.h"
#include "OCRProcessClient.h"

class KrMessageServer;

class OCRClientProcessAppDelegate {
 public:
  OCRClientProcessAppDelegate(KrMessageServer& server, pid_t launcher, std::function<void()> quit);
  ~OCRClientProcessAppDelegate();
  OCRClientProcessAppDelegate(const OCRClientProcessAppDelegate&) = delete;
  OCRClientProcessAppDelegate& operator=(const OCRClientProcessAppDelegate&) = delete;

  // `arguments` as the command line gives them (the program first). Without a
  // language it logs "arguments counts Error!" and quits.
  void applicationDidFinishLaunching(const QStringList& arguments);
  // After the event loop: removes the start check, lets the client finish
  // and releases it.
  void applicationWillTerminate();

  OCRProcessClient* ocrClient() const { return m_ocrClient.get(); }

 private:
  void initOCR();  // the engine-init thread
  int handleCheckStartEvent(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);

  KrMessageServer& m_server;
  pid_t m_launcher;
  std::function<void()> m_quit;
  std::unique_ptr<OCRProcessClient> m_ocrClient;
  std::thread m_initThread;
};
