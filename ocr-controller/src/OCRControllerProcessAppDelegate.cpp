/*
 * Receives the events of requesters and OCR clients and passes them to the server objects that do
 * the jobs. A start event builds a server, launches it and adds it to the list; later events find
 * it by the requester's pid, and returned pages find it by the client's pid. The list is shared
 * state under m_serversMutex, and handlers mostly work on copies of it so that long server calls
 * run unlocked. awakeFromNib has to run first, since it loads the limits and installs the
 * handlers. The start, language reset and removal handlers ask the program to quit when they find
 * the list empty.
 */
#include "OCRControllerProcessAppDelegate.h"

#include <string>

#include "KRTempFile.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"

namespace proto = kr::ocrproto;
using kr::messages::KrAppleEvent;

namespace {

// The handlers installed on the message server, as (class, id).
constexpr std::pair<uint32_t, uint32_t> kHandled[] = {
    {proto::kClassController, proto::kEventStart},         {proto::kClassController, proto::kEventAddPage},
    {proto::kClassController, proto::kEventEnd},           {proto::kClassClient, proto::kEventReturnPage},
    {proto::kClassController, proto::kEventResetLanguage}, {proto::kClassController, proto::kEventPageStatus},
    {proto::kClassController, proto::kEventRemoveServer},  {proto::kClassController, proto::kEventClearPages},
};

// The start archive of 'ocsc' or 'ocrl'. Missing: no parameter or no data;
// Damaged: data that is no such archive.
enum class StartRead { Ok, Missing, Damaged };

StartRead readStartArchive(const KrAppleEvent& event, proto::OCRStartArchive* out) {
  if (!event.hasParam(proto::kKeyStartArchive)) return StartRead::Missing;
  const QVariant v = event.param(proto::kKeyStartArchive);
  // The type is checked before toByteArray because QVariant would also convert a string; only a
  // real, non-empty byte array goes to the decoder. Callers use `out` only after Ok.
  if (v.typeId() != QMetaType::QByteArray || v.toByteArray().isEmpty()) return StartRead::Missing;
  return proto::decodeStartArchive(v.toByteArray(), out) == 0 ? StartRead::Ok : StartRead::Damaged;
}

}  // namespace

OCRControllerProcessAppDelegate::OCRControllerProcessAppDelegate(KrOCRControllerPaths paths,
                                                                 std::function<void()> quit)
    : m_paths(std::move(paths)), m_quit(std::move(quit)) {}

// The handlers go first, so that no new event reaches a delegate that is being destroyed.
OCRControllerProcessAppDelegate::~OCRControllerProcessAppDelegate() {
  applicationWillTerminate();
  std::vector<ServerPtr> left;
  {
    std::lock_guard<std::mutex> lock(m_serversMutex);
    // Swapping empties the shared list in one step and lets the servers be retired below without
    // the lock held.
    left.swap(m_arrOCRServer);
  }
  // A server that still runs is ended first, so that its threads stop and its
  // clients are told to quit before it is destroyed.
  for (const ServerPtr& s : left) retire(s);
}

// Ends a server that is dropped without an end event from its requester. The pid is replaced
// before the end flag is set, so whoever sees the flag no longer finds the requester's pid on the
// server.
void OCRControllerProcessAppDelegate::retire(const ServerPtr& server) {
  server->setManagerPID(OCRProcessServer::kEndedPID);
  server->setEndFlag(proto::kEndCancel);
}

void OCRControllerProcessAppDelegate::awakeFromNib(KrMessageServer* server) {
  // Comes first, so that the trace lines below already follow the bundle's setting.
  setLogSwitch(readLogOutSwitch(m_paths.controllerBundle));
  WriteNSLog("OCRController awakeFromNib Load SettingPlist Path = %s", m_paths.settingsFile.c_str());
  const KrOCRControllerSettings settings = KrOCRControllerSettings::read(m_paths.settingsFile);
  m_iMaxClientNumber = settings.maxClientNumber;
  m_iMemCheckSize = settings.memCheckSize;
  m_iCPUCheckNum = settings.cpuCheckNumber;

  // Both start from the current members, so a value the probe does not store stays as it was.
  int32_t cpus = m_iCurrentCPUNumber;
  float memory = m_fCurrentMemSize;
  // A failed probe counts as one processor, the most cautious figure, while a memory size that was
  // read before the failure is kept.
  if (!getHardWareConfig(&cpus, &memory) || cpus <= 0) cpus = 1;
  m_iCurrentCPUNumber = cpus;
  m_fCurrentMemSize = memory;
  // No more clients than processors: a setting of 2 becomes 1 on a single processor and stays 2 on
  // eight.
  if (m_iCurrentCPUNumber < m_iMaxClientNumber) m_iMaxClientNumber = m_iCurrentCPUNumber;
  WriteNSLog("OCRController awakeFromNib maxCPU = %d memCheckSize = %d memRealSize = %f", m_iCurrentCPUNumber,
             m_iMemCheckSize, static_cast<double>(m_fCurrentMemSize));

  m_server = server;
  // Without a message server the settings and limits are still loaded; only the handlers are left
  // out.
  if (!m_server) return;
  // Wraps a member handler for the message server. The lambdas capture `this`, so each pair
  // registered below must also stand in kHandled; otherwise applicationWillTerminate would leave a
  // handler that points to a destroyed delegate.
  auto on = [this](uint32_t cls, uint32_t id, auto fn) {
    m_server->handle(cls, id, [fn](const KrAppleEvent& event, KrAppleEvent* reply) { return fn(event, reply); });
  };
  on(proto::kClassController, proto::kEventStart,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleStartAppleEvent(e); });
  on(proto::kClassController, proto::kEventAddPage,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handlePageObjAppleEvent(e); });
  on(proto::kClassController, proto::kEventEnd,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleEndAppleEvent(e); });
  on(proto::kClassClient, proto::kEventReturnPage,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleReturnPageAppleEvent(e); });
  on(proto::kClassController, proto::kEventResetLanguage,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleResetOCRLangAppleEvent(e); });
  // The only handler that uses the reply; the others answer with their return code alone.
  on(proto::kClassController, proto::kEventPageStatus,
     [this](const KrAppleEvent& e, KrAppleEvent* r) { return handleCheckPageStatusAppleEvent(e, r); });
  on(proto::kClassController, proto::kEventRemoveServer,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleRemoveServerAppleEvent(e); });
  on(proto::kClassController, proto::kEventClearPages,
     [this](const KrAppleEvent& e, KrAppleEvent*) { return handleClearPageObjAppleEvent(e); });
}

void OCRControllerProcessAppDelegate::applicationWillTerminate() {
  // A second call does nothing. That matters because the main program calls this after its event
  // loop and the destructor calls it again.
  if (!m_server) return;
  for (const auto& [cls, id] : kHandled) m_server->removeHandler(cls, id);
  m_server = nullptr;
}

bool OCRControllerProcessAppDelegate::checkManagerServerExist() {
  std::lock_guard<std::mutex> lock(m_serversMutex);
  for (const ServerPtr& s : m_arrOCRServer) {
    if (s->bManagerServer()) return true;
  }
  return false;
}

// Returns a copy whose shared pointers keep each server alive while the caller works on it, even
// if another handler removes it from the list meanwhile.
std::vector<OCRControllerProcessAppDelegate::ServerPtr> OCRControllerProcessAppDelegate::servers() {
  std::lock_guard<std::mutex> lock(m_serversMutex);
  return m_arrOCRServer;
}

// Keeps the order of the list, oldest first; the page status handler relies on this to pick the
// newest server. A pid of 0 or less matches nothing.
std::vector<OCRControllerProcessAppDelegate::ServerPtr> OCRControllerProcessAppDelegate::serversOf(pid_t sender) {
  std::vector<ServerPtr> out;
  if (sender <= 0) return out;
  std::lock_guard<std::mutex> lock(m_serversMutex);
  for (const ServerPtr& s : m_arrOCRServer) {
    if (s->managerPID() == sender) out.push_back(s);
  }
  return out;
}

bool OCRControllerProcessAppDelegate::serverListEmpty() {
  std::lock_guard<std::mutex> lock(m_serversMutex);
  return m_arrOCRServer.empty();
}

// Called with m_serversMutex free, because the callback is the owner's code and may call
// servers(), which takes the same non-recursive mutex.
void OCRControllerProcessAppDelegate::quit() {
  if (m_quit) m_quit();
}

// ----- start -----------------------------------------------------------------------------

int OCRControllerProcessAppDelegate::handleStartAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handleStartAppleEvent");
  const pid_t sender = event.senderPid;
  proto::OCRStartArchive start;
  const StartRead read = readStartArchive(event, &start);
  if (read == StartRead::Damaged) {
    // A start that cannot be decoded must not keep an otherwise idle controller running, but it
    // leaves existing servers undisturbed. The handler returns 0 in each case.
    if (serverListEmpty()) {
      WriteNSLog("OCRController handleStartAppleEvent OCRServerArray Count = 0 Controller Exit");
      quit();
    }
    return 0;
  }
  if (read == StartRead::Ok) startServer(sender, start);
  // startServer reports no result; whether it kept a server shows in the list. The same test
  // covers a start without an archive.
  if (serverListEmpty()) {
    WriteNSLog("OCRController handleStartAppleEvent OCRServerArray Count = 0 Controller Exit");
    quit();
  }
  return 0;
}

// Creates and launches one server for `sender`. It enters the list only after everything has
// succeeded, so a start that fails leaves the list as it was.
void OCRControllerProcessAppDelegate::startServer(pid_t sender, const proto::OCRStartArchive& start) {
  WriteNSLog("OCRController handleStartAppleEvent nProcessNumber = %d nLangID = %d", start.nScanMode,
             start.nLangID);
  // A requester has one active job: while one of its servers has end flag 0, a further start is
  // ignored. Servers that are already ending do not block it, so a requester can own more than one
  // entry for a while.
  for (const ServerPtr& s : serversOf(sender)) {
    WriteNSLog("OCRController handleStartAppleEvent ManagerPID exist endFlag = %d", s->endFlag());
    if (s->endFlag() == 0) return;
  }
  if (sender <= 0) return;

  // The smaller of the requested number and the limit: 4 requested with a limit of 2 gives 2, 1
  // requested gives 1.
  const int32_t count = start.nScanMode < m_iMaxClientNumber ? start.nScanMode : m_iMaxClientNumber;
  auto server = std::make_shared<OCRProcessServer>(count, sender, start.nLangID, KrProcessSerial::of(sender),
                                                   &m_paths);
  const bool fromManager = isManagerProcess(sender, m_paths.managerExecutable);
  if (fromManager) {
    // A weak computer makes the manager's job wait. With the default checks of 1 and 1, a single
    // processor waits, and so do four processors with 0.9 GB; four processors with 15.55 GB do
    // not.
    const bool wait = m_iCurrentCPUNumber <= m_iCPUCheckNum || m_fCurrentMemSize <= static_cast<float>(m_iMemCheckSize);
    server->setMaxProcessNum(m_iMaxClientNumber);
    server->setBManagerServer(true);
    server->setBWaitUntilEnd(wait);
    std::string resultFolder;
    // Failing to get the folder does not stop the start; the server then gets an empty folder
    // name.
    if (GetTempFolder(resultFolder, "ResultFiles") != 0) resultFolder.clear();
    server->setManagerResultFolder(resultFolder);
    WriteNSLog("OCRController handleStartAppleEvent newServer from Manager, waitMode = %d", wait ? 1 : 0);
  } else {
    WriteNSLog("OCRController handleStartAppleEvent newServer notFrom Manager, waitMode = %d", 0);
    // Requesters other than the manager get at most one process and no waiting, whatever the
    // hardware check would say.
    server->setMaxProcessNum(1);
    server->setBManagerServer(false);
    server->setBWaitUntilEnd(false);
  }
  // Set before the launch and before any thread of the server starts.
  server->setDelegate(this);

  // In wait mode nothing is launched here, so the launch cannot fail at this point. After a
  // failure the server is retired and, never having been listed, is released when this method
  // returns.
  if (!server->bWaitUntilEnd() && !server->launchTaskProcess()) {
    WriteNSLog("OCRController handleStartAppleEvent LaunchTask Fail");
    retire(server);
    return;
  }
  // The background distribution thread starts only for a server that is kept:
  // a dropped server must have no thread left that waits for its end.
  if (!fromManager) server->startBackgroundDistribution();
  server->startWatch();
  // The lock covers only the insertion: other handlers first see the server when it is fully set
  // up and watched.
  std::lock_guard<std::mutex> lock(m_serversMutex);
  m_arrOCRServer.push_back(server);
}

// ----- pages, ends, results ------------------------------------------------------------------

int OCRControllerProcessAppDelegate::handlePageObjAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handlePageObjAppleEvent");
  for (const ServerPtr& s : serversOf(event.senderPid)) {
    // Only the first server that has not ended takes the page, so a page is not handed to two jobs
    // of the same requester.
    if (s->endFlag() == 0) {
      s->handlePageObjAppleEvent(event);
      break;
    }
  }
  return 0;
}

int OCRControllerProcessAppDelegate::handleEndAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handleEndAppleEvent");
  // Goes to each server of the sender, including those that are already ending.
  for (const ServerPtr& s : serversOf(event.senderPid)) s->handleEndAppleEvent(event);
  return 0;
}

int OCRControllerProcessAppDelegate::handleReturnPageAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handleReturnPageAppleEvent");
  // The sender here is an OCR client and not a requester, so serversOf would not fit; the owner is
  // the server that lists this pid among its tasks.
  if (event.senderPid <= 0) return 0;
  for (const ServerPtr& s : servers()) {
    if (s->containTaskWithPID(event.senderPid)) {
      s->handleReturnPageAppleEvent(event);
      break;
    }
  }
  return 0;
}

// ----- background requesters -------------------------------------------------------------------

int OCRControllerProcessAppDelegate::handleResetOCRLangAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handleResetOCRLangAppleEvent");
  const pid_t sender = event.senderPid;
  proto::OCRStartArchive start;
  const StartRead read = readStartArchive(event, &start);
  if (read == StartRead::Damaged) {
    if (serverListEmpty()) {
      WriteNSLog("OCRController handleResetOCRLangAppleEvent OCRServerArray Count = 0 Controller Exit");
      quit();
    }
    return 0;
  }
  if (read == StartRead::Ok) {
    WriteNSLog("OCRController handleResetOCRLangAppleEvent nProcessNumber = %d nLangID = %d", start.nScanMode,
               start.nLangID);
    // A reset from the manager changes nothing; only the servers of other requesters are
    // relaunched.
    if (!isManagerProcess(sender, m_paths.managerExecutable)) {
      for (const ServerPtr& s : serversOf(sender)) {
        WriteNSLog("OCRController handleResetOCRLangAppleEvent found background server");
        // The old tasks go first and the new number and language are set before the launch, so the
        // new processes start with the new values.
        s->removeAllTask();
        s->setNProcessConfigNum(start.nScanMode);
        s->setNLangID(start.nLangID);
        if (!s->launchTaskProcess()) {
          WriteNSLog("OCRController handleResetOCRLangAppleEvent Launch New Task Failed");
          retire(s);
          // A server that cannot relaunch leaves the list at once. The copy being looped over
          // still holds a reference, so the erase does not destroy the server while the mutex is
          // locked.
          std::lock_guard<std::mutex> lock(m_serversMutex);
          std::erase(m_arrOCRServer, s);
          break;
        }
      }
    }
  }
  // True also when the failed relaunch above removed the last server.
  if (serverListEmpty()) {
    WriteNSLog("OCRController handleResetOCRLangAppleEvent OCRServerArray Count = 0 Controller Exit");
    quit();
  }
  return 0;
}

int OCRControllerProcessAppDelegate::handleClearPageObjAppleEvent(const KrAppleEvent& event) {
  WriteNSLog("OCRController handleClearPageObjAppleEvent");
  // The manager's pages are not cleared by this event; it acts only for other requesters.
  if (isManagerProcess(event.senderPid, m_paths.managerExecutable)) return 0;
  for (const ServerPtr& s : serversOf(event.senderPid)) {
    WriteNSLog("OCRController handleClearPageObjAppleEvent found background server");
    s->removeAllPageObj();
  }
  return 0;
}

// ----- page status, removal, power-off ---------------------------------------------------------

int OCRControllerProcessAppDelegate::handleCheckPageStatusAppleEvent(const KrAppleEvent& event,
                                                                     KrAppleEvent* reply) {
  // Stands when the request is valid but the sender has no server; an unreadable request gets
  // kPageStatusNoRequest instead.
  int32_t status = proto::kPageStatusNoServer;
  QByteArray pageData;
  const QVariant v = event.param(proto::kKeyPageStatusRequest);
  proto::OCRPageStatusArchive page;
  if (!event.hasParam(proto::kKeyPageStatusRequest) || v.typeId() != QMetaType::QByteArray ||
      v.toByteArray().isEmpty() || proto::decodePageStatusArchive(v.toByteArray(), &page) != 0) {
    status = proto::kPageStatusNoRequest;
  } else {
    const std::vector<ServerPtr> mine = serversOf(event.senderPid);
    if (!mine.empty()) {
      // The requester's current job is its newest server; an older one may be
      // finishing with the same page numbers.
      const ServerPtr& current = mine.back();
      status = current->checkPageStatusForFileIndex(page.nFileIndex, page.nPageIndex);
      // Page data is looked up only for these two states; in any other the answer carries the
      // status alone.
      if (status == proto::kPageStatusReturned || status == proto::kPageStatusDelivered)
        pageData = current->getPageDataForFileIndex(page.nFileIndex, page.nPageIndex);
    }
    WriteNSLog("OCRController handleCheckPageStatusAppleEvent iFileIndex = %d, iPageIndex = %d page status = %d",
               page.nFileIndex, page.nPageIndex, status);
  }
  if (reply) {
    QByteArray answer;
    proto::encodePageStatusAnswer(status, &answer);
    reply->setParam(proto::kKeyPageStatusAnswer, answer);
    // Without data the parameter is left out, not sent empty, so its presence tells the requester
    // that a page came along.
    if (!pageData.isEmpty()) reply->setParam(proto::kKeyPageArchive, pageData);
  }
  return 0;
}

// The sender is not looked at: servers go by their own remove flag, so one event can clear several
// at once.
int OCRControllerProcessAppDelegate::handleRemoveServerAppleEvent(const KrAppleEvent&) {
  std::vector<ServerPtr> removed;
  bool empty = false;
  {
    std::lock_guard<std::mutex> lock(m_serversMutex);
    WriteNSLog("OCRController AppDelegate handleRemoveServerAppleEvent, before remove server count = %d",
               static_cast<int>(m_arrOCRServer.size()));
    // Runs from the back because an erase shifts only later entries, which are already checked.
    // With B and C flagged in A, B, C, index 2 removes C, index 1 removes B, and index 0 keeps A.
    for (size_t i = m_arrOCRServer.size(); i-- > 0;) {
      if (m_arrOCRServer[i]->bRemoveFlag()) {
        removed.push_back(m_arrOCRServer[i]);
        m_arrOCRServer.erase(m_arrOCRServer.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    WriteNSLog("OCRController AppDelegate handleRemoveServerAppleEvent, after remove server count = %d",
               static_cast<int>(m_arrOCRServer.size()));
    // Noted while the lock is held, since quit() has to run after it is released.
    empty = m_arrOCRServer.empty();
  }
  removed.clear();  // destroyed outside the list's lock: a server waits for its threads
  if (empty) quit();
  return 0;
}

void OCRControllerProcessAppDelegate::handleSystemWillPowerOff() {
  WriteNSLog("OCRController system will power off");
  for (const ServerPtr& s : servers()) {
    const int32_t pid = s->managerPID();
    // Cancelled servers and those without a valid requester pid are passed over. The loop runs on
    // a copy, so the mutex is not held while events are sent, and the servers stay in the list.
    if (s->endFlag() != proto::kEndCancel && pid > 0)
      kr::messages::sendEvent(pid, proto::kClassController, proto::kEventPowerOff);
  }
}
