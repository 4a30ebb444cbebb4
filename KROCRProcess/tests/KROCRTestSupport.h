// What the OCR client's tests share: access to the object's controller id and
// watchers, a scan controller installed as `g_pScanController` with its page
// lock and OCR client, page entries, console capture, a recording message
// server of the test's own process, and the main loop while a worker sends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRLog.h"
#include "KROCRProcess.h"
#include "KROCRWatchState.h"
#include "KRScanController.h"
#include "KrMessageServer.h"

struct KROCRProcessTestAccess {
  static void setProcessID(KROCRProcess& p, int32_t pid) {
    p.m_iOCRControllerProID.store(pid);
    p.m_iJobControllerProID.store(pid);
  }
  // Watcher threads that have not ended yet.
  static int runningWatchers(KROCRProcess& p) {
    std::lock_guard<std::mutex> lock(p.m_watch->mutex);
    return p.m_watch->running;
  }
};

namespace kr::ocrtest {

// Runs the main loop until `done` holds or 20 s have passed.
inline bool spinUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs `work` on a thread without an event loop (as the transfer and
// searchable-PDF threads send) while this thread serves its events.
inline void onWorker(const std::function<void()>& work) {
  std::atomic<bool> finished{false};
  std::thread t([&] {
    work();
    finished = true;
  });
  EXPECT_TRUE(spinUntil([&] { return finished.load(); }));
  t.join();
}

// Collects the console lines written while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture() { kr::log::setConsoleSink(&sink, this); }
  ~ConsoleCapture() { kr::log::setConsoleSink(nullptr, nullptr); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  bool contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }

 private:
  static void sink(const std::string& text, void* self) {
    auto* me = static_cast<ConsoleCapture*>(self);
    std::lock_guard<std::mutex> lock(me->mutex_);
    me->lines_.push_back(text);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A message server of this process that records every event it gets; a
// question 'ocec'/'ocps' is answered by `answer` (nothing set: no parameters).
class RecordingServer {
 public:
  RecordingServer() {
    server_.handleOthers([this](const kr::messages::KrAppleEvent& e, kr::messages::KrAppleEvent* reply) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(e);
      if (reply && answer) answer(e, reply);
      return 0;
    });
  }
  int listen() { return server_.listen(); }
  KrMessageServer& server() { return server_; }
  std::vector<kr::messages::KrAppleEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::function<void(const kr::messages::KrAppleEvent&, kr::messages::KrAppleEvent*)> answer;

 private:
  KrMessageServer server_;
  mutable std::mutex mutex_;
  std::vector<kr::messages::KrAppleEvent> events_;
};

// A first-stage scan controller installed as `g_pScanController`, with the
// page lock and its OCR client (connected to nothing).
class InstalledScanController {
 public:
  InstalledScanController() : sc_(std::make_unique<KRScanController>(nullptr)) {
    if (!g_OCRResultLock) {
      g_OCRResultLock = new std::mutex();
      ownLock_ = true;
    }
    g_pScanController = sc_.get();
    sc_->m_ocrProcess = new KROCRProcess(sc_.get());
  }
  ~InstalledScanController() {
    sc_.reset();  // frees the page entries and the OCR client
    if (ownLock_) {
      delete g_OCRResultLock;
      g_OCRResultLock = nullptr;
    }
  }
  InstalledScanController(const InstalledScanController&) = delete;
  InstalledScanController& operator=(const InstalledScanController&) = delete;

  KRScanController& sc() { return *sc_; }
  KROCRProcess& ocr() { return *sc_->m_ocrProcess; }
  // Appends `count` waiting entries numbered on from the last one.
  void addEntries(int count) {
    for (int i = 0; i < count; ++i) {
      auto* e = new KR_OCR_PAGE_INFO;
      e->nFileIndex = static_cast<int32_t>(sc_->m_arrPDFInfoForOCR.size()) + 1;
      e->urlOnePagePDF = QStringLiteral("/pages/page%1.pdf").arg(e->nFileIndex);
      sc_->m_arrPDFInfoForOCR.push_back(e);
    }
  }
  KR_OCR_PAGE_INFO& entry(int fileIndex) { return *sc_->m_arrPDFInfoForOCR.at(static_cast<size_t>(fileIndex - 1)); }

 private:
  std::unique_ptr<KRScanController> sc_;
  bool ownLock_ = false;
};

}  // namespace kr::ocrtest
