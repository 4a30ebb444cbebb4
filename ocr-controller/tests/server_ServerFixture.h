// A fixture for driving an OCRProcessServer in the test process: the test is
// the requester (results and 'opsf' come to its own message server) and the
// controller's process ('ocrs' to getpid(), 'oprp' routed to the server as the
// delegate routes it), and fake clients stand at the client's place of the
// test's own paths.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRControllerEnv.h"
#include "KrOCRFakeClient.h"
#include "KrOCRProtocol.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrTestSandbox.h"
#include "OCRPDFPageObject.h"
#include "OCRProcessServer.h"

namespace kr::ocrserver::test {

using kr::messages::KrAppleEvent;
using namespace kr::ocrproto;
using namespace std::chrono_literals;

// Runs this thread's event loop until `done` or `limit` has passed.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// The character of the one OCR box the fake client makes for a job, 0 when
// the data holds no such box.
inline uint16_t fakeBoxChar(const QByteArray& ocrResult) {
  tagPAGEOCRWORDRESULT* list = nullptr;
  if (ocrResult.isEmpty() || KrSvcOCRGreateResultFromData(ocrResult, &list) != 0 || !list) return 0;
  const uint16_t c = list->pNext ? 0 : list->usChar;
  KrSvcOCRFreeResult(nullptr, &list);
  return c;
}
inline uint16_t expectedBoxChar(int32_t fileIndex) { return static_cast<uint16_t>('A' + fileIndex % 26); }

class OCRServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::messages::setDefaultTimeoutMs(5000);
    ASSERT_EQ(msg.listen(), kr::messages::kMsgOk);
    msg.handle(kClassController, kEventPageResult, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      const QByteArray data = ev.param(kKeyPageArchive).toByteArray();
      delivered.push_back(OCRPDFPageObject::initWithData(data));
      QVariantMap keys;
      kr::archive::unarchive(data, &keys);
      deliveredKeys.push_back(keys);
      return 0;
    });
    msg.handle(kClassController, kEventClientsFailed, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      clientsFailed.push_back(ev.param(kKeyCheck).toInt());
      return 0;
    });
    msg.handle(kClassController, kEventRemoveServer, [this](const KrAppleEvent&, KrAppleEvent*) {
      ++removeRequests;
      return 0;
    });
    msg.handle(kClassClient, kEventReturnPage, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      if (server && server->containTaskWithPID(ev.senderPid)) server->handleReturnPageAppleEvent(ev);
      return 0;
    });
    dir = kr::test::freshDir("server");
    paths.clientExecutable = (dir / "OCRClientProcessForMavlorin.app/Contents/MacOS" / kClientProcessName).string();
    paths.engineFolder = (dir / "Lib").string();
    paths.startCheckLimitMs = 5000;
    std::filesystem::create_directories(paths.engineFolder);
    resultFolder = dir / "ResultFiles";
    std::filesystem::create_directories(resultFolder);
    record = dir / "client.record";
  }

  void TearDown() override {
    std::vector<OCRProcessServer::TaskPtr> pool;
    if (server) pool = server->tasks();
    server.reset();
    // Every client was told to quit by the server's watch; reap them (or stop them).
    for (const auto& t : pool) {
      if (!spinUntil([&] { return !t->isProcessRunning(); }, 5s)) {
        KillProcessWithPID(t->taskProcessID());
        spinUntil([&] { return !t->isProcessRunning(); }, 2s);
      }
    }
    kr::messages::setDefaultTimeoutMs(kr::messages::kDefaultTimeoutMs);
  }

  // Stages the fake client with `script` (its record always goes to `record`).
  void stageClient(const std::string& script) {
    ASSERT_TRUE(kr::test::stageOCRFakeClient(paths.clientExecutable, script + " record=" + record.string()));
  }

  // A manager server of this process with `clients` clients; the pool's
  // maximum is `maxClients` (default: `clients`). Not yet launched.
  void makeServer(int32_t clients, int32_t maxClients = 0, pid_t requester = getpid()) {
    server = std::make_unique<OCRProcessServer>(clients, requester, 1, KrProcessSerial::of(requester), &paths);
    server->setBManagerServer(true);
    server->setMaxProcessNum(maxClients > 0 ? maxClients : clients);
    server->setManagerResultFolder(resultFolder.string());
  }

  // makeServer, launch, watch.
  void startServer(int32_t clients, int32_t maxClients = 0) {
    makeServer(clients, maxClients);
    ASSERT_TRUE(server->launchTaskProcess());
    server->startWatch();
  }

  std::filesystem::path pagePath(int32_t fileIndex) {
    const auto p = resultFolder / ("page" + std::to_string(fileIndex) + ".pdf");
    if (!std::filesystem::exists(p)) kr::test::writeFile(p, "%PDF-1.4\n");
    return p;
  }

  // The manager's archive of a page: FILEINDEX, PDFPATH, SEARCHABLEFLG, MARKERFLG, PAGEINDEX.
  static QByteArray pageArchive(int32_t fileIndex, const std::string& path, int32_t marker = 0) {
    const QVariantMap keys{{"FILEINDEX", qlonglong{fileIndex}},
                           {"PDFPATH", QString::fromStdString(path)},
                           {"SEARCHABLEFLG", true},
                           {"MARKERFLG", marker},
                           {"PAGEINDEX", qlonglong{0}}};
    QByteArray out;
    kr::archive::archive(keys, {"FILEINDEX", "PDFPATH", "SEARCHABLEFLG", "MARKERFLG", "PAGEINDEX"}, &out);
    return out;
  }

  void addPageData(const QByteArray& data) {
    KrAppleEvent ev(kClassController, kEventAddPage);
    ev.setParam(kKeyPageArchive, data);
    ev.senderPid = getpid();
    server->handlePageObjAppleEvent(ev);
  }
  void addPage(int32_t fileIndex, int32_t marker = 0) {
    addPageData(pageArchive(fileIndex, pagePath(fileIndex), marker));
  }

  // The end event; flag < 0 sends it without 'oeok'.
  void end(int32_t flag) {
    KrAppleEvent ev(kClassController, kEventEnd);
    if (flag >= 0) ev.setParam(kKeyEndMode, flag);
    ev.senderPid = getpid();
    server->handleEndAppleEvent(ev);
  }

  std::vector<int32_t> deliveredIndexes() const {
    std::vector<int32_t> out;
    for (const auto& j : delivered) out.push_back(j.nFileIndex());
    return out;
  }

  // Record lines of the clients whose text (after "<pid> ") starts with `what`.
  std::vector<std::string> recorded(const std::string& what) const {
    std::vector<std::string> out;
    for (const std::string& line : kr::test::readOCRFakeClientRecord(record)) {
      const size_t sp = line.find(' ');
      if (sp != std::string::npos && line.compare(sp + 1, what.size(), what) == 0) out.push_back(line);
    }
    return out;
  }
  // The pid of the client that recorded `line` exactly (after its pid), 0 when none did.
  pid_t recordedBy(const std::string& line) const {
    for (const std::string& l : kr::test::readOCRFakeClientRecord(record)) {
      const size_t sp = l.find(' ');
      if (sp != std::string::npos && l.substr(sp + 1) == line) return static_cast<pid_t>(std::stol(l.substr(0, sp)));
    }
    return 0;
  }
  bool ended() const { return server->endFlag() == kEndCancel && server->managerPID() == OCRProcessServer::kEndedPID; }

  KrMessageServer msg;
  KrOCRControllerPaths paths;
  std::filesystem::path dir, resultFolder, record;
  std::unique_ptr<OCRProcessServer> server;
  std::vector<OCRPDFPageObject> delivered;
  std::vector<QVariantMap> deliveredKeys;  // each delivery's archive keys as written
  std::vector<int32_t> clientsFailed;
  int removeRequests = 0;
};

}  // namespace kr::ocrserver::test
