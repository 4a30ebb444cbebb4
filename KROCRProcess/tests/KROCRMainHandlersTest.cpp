// The manager's handlers of the controller's events: page results into the
// job's page entries (earlier waiting pages given up, out-of-range results
// dropped), the clients-failed notice, events from other processes dropped,
// and their installation on a message server. The test process stands for
// the controller: the OCR client's controller id is its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "KROCRMainHandlers.h"
#include "KROCRTestSupport.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"

namespace {

using kr::messages::KrAppleEvent;
namespace proto = kr::ocrproto;
using kr::ocrtest::onWorker;
using kr::ocrtest::spinUntil;

// An 'ocrp' event for `fileIndex` with the marker text "M<index>" and time 50,
// as the receiver hands it over from the process `sender`.
KrAppleEvent pageResult(int32_t fileIndex, pid_t sender = getpid()) {
  QByteArray marker;
  EXPECT_EQ(proto::encodeMarkerResult({QStringLiteral("M%1").arg(fileIndex)}, &marker), 0);
  const QVariantMap keys{{"FILEINDEX", fileIndex},  {"MARKERRESULT", marker}, {"MARKERERR", 0},
                         {"SEARCHABLEERR", 0},      {"OCRPROCESSTIME", 50},   {"MAXPROCESSNUM", 2}};
  QByteArray data;
  EXPECT_EQ(kr::archive::archive(keys, &data), 0);
  KrAppleEvent e(proto::kClassController, proto::kEventPageResult);
  e.setParam(proto::kKeyPageArchive, data);
  e.senderPid = sender;
  return e;
}

// An 'opsf' notice with 'opck' `check` (none when unset) from `sender`.
KrAppleEvent clientsFailed(std::optional<int32_t> check, pid_t sender = getpid()) {
  KrAppleEvent e(proto::kClassController, proto::kEventClientsFailed);
  if (check) e.setParam(proto::kKeyCheck, *check);
  e.senderPid = sender;
  return e;
}

class OCRHandlers : public ::testing::Test {
 protected:
  OCRHandlers() { KROCRProcessTestAccess::setProcessID(installed.ocr(), getpid()); }
  kr::ocrtest::InstalledScanController installed;
  KROCRMainHandlers handlers;
};

// Entry states: '.' waiting, 'd' done without results, 'R' done with the result.
std::string states(kr::ocrtest::InstalledScanController& installed) {
  std::string s;
  for (KR_OCR_PAGE_INFO* e : installed.sc().m_arrPDFInfoForOCR)
    s += !e->isDone() ? '.' : (e->arrMarker ? 'R' : 'd');
  return s;
}

TEST_F(OCRHandlers, APageResultFillsItsEntryAndGivesUpTheEarlierWaitingOnes) {
  struct Case {
    const char* name;
    std::string before;  // '.' waiting, 'd' done
    int32_t fileIndex;
    std::string after;
  };
  const Case cases[] = {
      {"the next page", "...", 1, "R.."},
      {"page 3 while 1 and 2 wait", "...", 3, "ddR"},
      {"page 3 while 2 is done and 1 waits", ".d.", 3, ".dR"},
      {"page 4 while 3 waits, 1 and 2 done", "dd..", 4, "dddR"},
      {"file index 0", "...", 0, "..."},
      {"beyond the entries", "...", 4, "..."},
      {"negative", "...", -1, "..."},
      {"a page that is done already keeps what it has", "d..", 1, "d.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(installed.sc().m_arrPDFInfoForOCR);
    installed.addEntries(static_cast<int>(c.before.size()));
    for (size_t i = 0; i < c.before.size(); ++i)
      if (c.before[i] == 'd') installed.entry(static_cast<int>(i) + 1).markDone();
    EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(c.fileIndex), nullptr), 0);
    EXPECT_EQ(states(installed), c.after);
    if (c.fileIndex >= 1 && static_cast<size_t>(c.fileIndex) <= c.after.size() && c.after[c.fileIndex - 1] == 'R') {
      const KR_OCR_PAGE_INFO& e = installed.entry(c.fileIndex);
      EXPECT_EQ(*e.arrMarker, QStringList{QStringLiteral("M%1").arg(c.fileIndex)});
      EXPECT_EQ(e.nOCRTime, 50);
    }
  }
}

TEST_F(OCRHandlers, AResultForAnEntryOfAnotherFileIndexOrThatCannotBeDecodedChangesNothing) {
  installed.addEntries(2);
  installed.entry(2).nFileIndex = 7;  // not its position
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(2), nullptr), 0);
  EXPECT_EQ(states(installed), "d.") << "the earlier page is given up, the mismatched one is not filled";

  KrAppleEvent noArchive(proto::kClassController, proto::kEventPageResult);
  noArchive.senderPid = getpid();
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(noArchive, nullptr), 0);
  EXPECT_EQ(states(installed), "d.");
}

TEST_F(OCRHandlers, TheClientsFailedNoticeDisconnectsAndWithAFailureCancelsTheJob) {
  kr::ocrtest::RecordingServer controller;  // stands for the controller
  ASSERT_EQ(controller.listen(), 0);
  struct Case {
    const char* name;
    std::optional<int32_t> check;
    bool cancels;
  };
  for (const Case& c : {Case{"no 'opck'", std::nullopt, false}, Case{"'opck' 0", 0, false},
                        Case{"'opck' -1", -1, true}}) {
    SCOPED_TRACE(c.name);
    installed.ocr().setOCRProcessErrorCode(0);
    KROCRProcessTestAccess::setProcessID(installed.ocr(), getpid());
    const size_t before = controller.events().size();
    EXPECT_EQ(handlers.ocrProcessEndCallBack(clientsFailed(c.check), nullptr), 0);
    EXPECT_EQ(installed.ocr().getProcessID(), 0);
    EXPECT_EQ(installed.ocr().getOCRProcessErrorCode(), c.cancels ? 148u : 0u);
    if (c.cancels) {
      // The end event went to the controller before the disconnect.
      ASSERT_TRUE(spinUntil([&] { return controller.events().size() > before; }));
      const KrAppleEvent end = controller.events().back();
      EXPECT_EQ(end.eventId, proto::kEventEnd);
      EXPECT_EQ(end.param(proto::kKeyEndMode).toInt(), 2);
    } else {
      // Nothing was sent: this process's own marker comes in first.
      ASSERT_EQ(kr::messages::sendEvent(getpid(), kr::fourCC("test"), kr::fourCC("mark")), 0);
      ASSERT_TRUE(spinUntil([&] { return controller.events().size() > before; }));
      EXPECT_EQ(controller.events()[before].eventClass, kr::fourCC("test"));
    }
  }
}

TEST_F(OCRHandlers, InstalledOnAServerTheyReceiveTheControllersEventsUntilRemoved) {
  KrMessageServer server;
  ASSERT_EQ(server.listen(), 0);
  handlers.install(&server);
  installed.addEntries(2);
  onWorker([] { EXPECT_EQ(kr::messages::sendEvent(getpid(), pageResult(2)), 0); });
  ASSERT_TRUE(spinUntil([&] { return installed.entry(2).isDone(); }));
  EXPECT_EQ(states(installed), "dR");

  KrAppleEvent answer;
  EXPECT_EQ(server.dispatch(clientsFailed(std::nullopt), true, &answer), 0);
  EXPECT_EQ(installed.ocr().getProcessID(), 0);

  handlers.remove();
  KrAppleEvent reply;
  EXPECT_EQ(server.dispatch(pageResult(1), true, &reply), kr::messages::kMsgEventNotHandled);
  EXPECT_EQ(server.dispatch(clientsFailed(std::nullopt), true, &reply), kr::messages::kMsgEventNotHandled);
}

TEST_F(OCRHandlers, EventsFromAProcessOtherThanTheControllerAreDropped) {
  struct Case {
    const char* name;
    int32_t controller;  // the OCR client's controller id
    pid_t sender;
  };
  const Case cases[] = {
      {"another process", getpid(), getpid() + 1},
      {"no sender known", getpid(), 0},
      {"no controller connected, sender 0", 0, 0},
      {"no controller connected, this process", 0, getpid()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KROCRProcess::releaseStructPDFOCRInfo(installed.sc().m_arrPDFInfoForOCR);
    installed.addEntries(2);
    installed.ocr().setOCRProcessErrorCode(0);
    KROCRProcessTestAccess::setProcessID(installed.ocr(), c.controller);
    EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(2, c.sender), nullptr), 0);
    EXPECT_EQ(states(installed), "..") << "neither the page nor the one before it is touched";
    EXPECT_EQ(handlers.ocrProcessEndCallBack(clientsFailed(-1, c.sender), nullptr), 0);
    EXPECT_EQ(installed.ocr().getOCRProcessErrorCode(), 0u);
    EXPECT_EQ(installed.ocr().getProcessID(), c.controller) << "still connected";
  }
  // The same events from the controller are taken.
  KROCRProcessTestAccess::setProcessID(installed.ocr(), getpid() + 1);
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(2, getpid() + 1), nullptr), 0);
  EXPECT_EQ(states(installed), "dR");
  EXPECT_EQ(handlers.ocrProcessEndCallBack(clientsFailed(0, getpid() + 1), nullptr), 0);
  EXPECT_EQ(installed.ocr().getProcessID(), 0);
}

// The controller ends right after its last delivery; the watcher may notice
// that before this process reads the results, which are still the job's.
TEST_F(OCRHandlers, ResultsOfTheJobsControllerAreTakenAfterItsEndWasNoticed) {
  installed.addEntries(2);
  installed.ocr().disconnectWithOCRCtrl();
  ASSERT_EQ(installed.ocr().getProcessID(), 0);
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(1), nullptr), 0);
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(2, getpid() + 1), nullptr), 0);
  EXPECT_EQ(states(installed), "R.") << "only the job's own controller is heard";
  // A new job forgets the last one's controller.
  installed.ocr().resetOCRProcessParameter();
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(2), nullptr), 0);
  EXPECT_EQ(states(installed), "R.");
}

TEST_F(OCRHandlers, WithoutAScanControllerTheEventsAreIgnored) {
  installed.addEntries(1);
  g_pScanController = nullptr;
  EXPECT_EQ(handlers.ocrProcessPerPageCallBack(pageResult(1), nullptr), 0);
  EXPECT_EQ(handlers.ocrProcessEndCallBack(clientsFailed(-1), nullptr), 0);
  EXPECT_EQ(states(installed), ".");
  EXPECT_EQ(installed.ocr().getOCRProcessErrorCode(), 0u);
}

}  // namespace
