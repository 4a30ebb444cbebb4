// The client's life: its event handlers, the worker loop, the watch on the
// launcher and the ending. One job's work is in OCRProcessClientJob.cpp.
#include "OCRProcessClient.h"

#include <unistd.h>

#include <QMetaType>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <utility>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "OCRClientLog.h"

using namespace kr::ocrproto;
using kr::messages::KrAppleEvent;
using kr::ocrclient::failureLog;
using kr::ocrclient::traceLog;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(100);

}  // namespace

OCRProcessClient::OCRProcessClient(KrMessageServer& server, pid_t launcher, std::function<void()> quit)
    : m_server(server), m_quit(std::move(quit)) {
  m_server.handle(kClassClient, kEventClientAddPage,
                  [this](const KrAppleEvent& ev, KrAppleEvent*) { return handleAddPageAppleEvent(ev); });
  m_server.handle(kClassClient, kEventClientEnd,
                  [this](const KrAppleEvent& ev, KrAppleEvent*) { return handleEndAppleEvent(ev); });
  m_server.handle(kClassClient, kEventTerminal,
                  [this](const KrAppleEvent& ev, KrAppleEvent*) { return handleTerminalAppleEvent(ev); });
  m_pParentID = launcher;
  m_psnController = KrProcessSerial::of(m_pParentID);
  m_pStructOCRParam = std::make_unique<_STRUCTOCRPARM>();
  kr::ocrclient::setLogSwitch(kr::ocrclient::readLogOutSwitch());
  // Marked running before they start, so that nobody sees them ended before they began.
  m_bThreadEnd = false;
  m_worker = std::thread(&OCRProcessClient::runOCRProcess, this);
  m_bCheckThreadEnd = false;
  m_watch = std::thread(&OCRProcessClient::checkParentExist, this);
}

OCRProcessClient::~OCRProcessClient() {
  m_server.removeHandler(kClassClient, kEventClientAddPage);
  m_server.removeHandler(kClassClient, kEventClientEnd);
  m_server.removeHandler(kClassClient, kEventTerminal);
  m_bQuitThread = true;
  if (m_worker.joinable()) m_worker.join();
  if (m_watch.joinable()) m_watch.join();
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_arrPageObj.clear();
  }
  freeEngine();
}

bool OCRProcessClient::initOCR() {
  traceLog("OCRProcessClient initOCR START");
  int32_t r = KrSvcOCRSingleLoadLibrary(m_pStructOCRParam.get(), m_nLangID);
  if (r != 0) {
    failureLog("OCRProcessClient KrSvcOCRSingleLoadLibrary Error: %d", r);
    return false;
  }
  r = KrSvcOCRInitLibrary(m_pStructOCRParam.get(), m_nLangID);
  if (r != 0) {
    failureLog("OCRProcessClient KrSvcOCRInitLibrary Error: %d", r);
    return false;
  }
  traceLog("OCRProcessClient initOCR END");
  return true;
}

int OCRProcessClient::handleAddPageAppleEvent(const KrAppleEvent& event) {
  if (!isFromParent(event)) return kr::messages::kMsgEventNotHandled;
  traceLog("OCRProcessClient handleAddPageAppleEvent");
  const QVariant archive = event.param(kKeyPageArchive);
  if (archive.metaType().id() != QMetaType::QByteArray) return kr::messages::kMsgOk;
  OCRPDFPageObject job = OCRPDFPageObject::initWithData(archive.toByteArray(), OCRPDFPageObject::Variant::Client);
  if (!job.bInitDataFlg()) return kr::messages::kMsgOk;
  const int32_t pageID = job.nFileIndex();
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_arrPageObj.push_back(std::move(job));
  }
  traceLog("OCRProcessClient handleAddPageAppleEvent pageID = %d", pageID);
  return kr::messages::kMsgOk;
}

int OCRProcessClient::handleEndAppleEvent(const KrAppleEvent& event) {
  if (!isFromParent(event)) return kr::messages::kMsgEventNotHandled;
  traceLog("OCRProcessClient handleEndAppleEvent");
  if (!event.hasParam(kKeyClientEnd)) {
    m_bOCREnd = true;
  } else {
    // A value that is not a number reads 0: like any other value, it changes nothing.
    switch (archivedInt32(event.params, kr::fourCCToString(kKeyClientEnd).c_str())) {
      case kEndFinish:
        m_bOCREnd = true;
        break;
      case kEndCancel:
        m_bQuitThread = true;
        break;
      default:
        break;
    }
  }
  traceLog("OCRProcessClient handleEndAppleEvent bOCREnd = %d, bQuitThread = %d", m_bOCREnd.load() ? 1 : 0,
           m_bQuitThread.load() ? 1 : 0);
  return kr::messages::kMsgOk;
}

int OCRProcessClient::handleTerminalAppleEvent(const KrAppleEvent& event) {
  if (event.senderPid != getpid()) return kr::messages::kMsgEventNotHandled;
  if (m_terminating.exchange(true)) return kr::messages::kMsgOk;  // the client already ends
  m_bQuitThread = true;
  traceLog("OCRProcessClient handleTerminalAppleEvent");
  if (!waitForThreadsEnd()) abandon();
  freeEngine();
  m_quit();
  return kr::messages::kMsgOk;
}

void OCRProcessClient::runOCRProcess() {
  m_bThreadEnd = false;
  traceLog("OCRProcessClient runOCRProcess");
  QStringList markers;  // one list for the life of the loop, emptied per job
  while (!m_bQuitThread) {
    std::optional<OCRPDFPageObject> job;
    bool empty = false;
    {
      std::lock_guard<std::mutex> lock(m_queueMutex);
      empty = m_arrPageObj.empty();
      // The engine-init thread owns the engine until it has ended.
      if (!empty && m_bInitOCREnd) job = m_arrPageObj.front();
    }
    if (empty && m_bOCREnd) {
      traceLog("OCRProcessClient runOCRProcess do OCR Finish");
      break;
    }
    if (!job) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    doOCRJob(*job, markers);
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_arrPageObj.pop_front();
  }
  markers.clear();
  m_bThreadEnd = true;
}

void OCRProcessClient::checkParentExist() {
  m_bCheckThreadEnd = false;
  do {
    // The parent is gone when this process was handed to another parent (also
    // before the client was built), its launcher is no process, or the
    // launcher's process (pid and start time) no longer runs.
    if (m_pParentID <= 1 || getppid() != m_pParentID || !m_psnController.stillRuns()) {
      failureLog("OCRClientProcess checkParentExist self's Parent is not exist err = %d",
                 kr::messages::kMsgNoSuchProcess);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  } while (!m_bQuitThread && !m_bThreadEnd);
  m_bQuitThread = true;
  m_bCheckThreadEnd = true;
  endClient();
}

void OCRProcessClient::endClient() {
  KrAppleEvent terminal(kClassClient, kEventTerminal);
  terminal.returnId = 1;
  const int status = kr::messages::sendEvent(getpid(), terminal);
  traceLog("OCRProcessClient endClient   pid = %d status = %d", static_cast<int>(getpid()), status);
  if (status == kr::messages::kMsgOk) return;  // the main thread's handler finishes
  m_bQuitThread = true;
  traceLog("OCRProcessClient quit");
  if (!waitForThreadsEnd()) abandon();
  freeEngine();
  m_quit();
}

bool OCRProcessClient::waitForThreadsEnd() const {
  for (int waited = 0; !(m_bThreadEnd && m_bCheckThreadEnd && m_bInitOCREnd); waited += 100) {
    if (waited >= kEndWaitLimitMs) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

void OCRProcessClient::freeEngine() {
  std::lock_guard<std::mutex> lock(m_engineMutex);
  if (!m_pStructOCRParam) return;
  if (m_pStructOCRParam->bIsLoadLibrary) {
    KrSvcOCRFreeLibrary(m_pStructOCRParam.get());
    KrSvcOCRUnLoadLibrary(m_pStructOCRParam.get());
  }
  m_pStructOCRParam.reset();
}

void OCRProcessClient::abandon() {
  // A thread still works (the engine or a send does not return): the engine
  // cannot be freed under it, so the process ends as it is.
  failureLog("OCRProcessClient quit: its threads did not end within %d ms", kEndWaitLimitMs);
  std::_Exit(1);
}
