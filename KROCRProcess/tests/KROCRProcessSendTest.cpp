// The requester's events as they reach a controller: a message server of the
// test's own process stands for the controller (its process id is set as the
// controller's), and the events are sent from a worker thread, as the
// manager's transfer and searchable-PDF threads send them. With no controller
// (id 0) nothing is sent and every send counts as done.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <vector>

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

// A class of the test's own, different from the controller's, so that markers can be told apart
// from the events under test.
constexpr uint32_t kMarkerClass = kr::fourCC("test");
constexpr uint32_t kMarkerEvent = kr::fourCC("mark");

// The test process plays both sides: the sender works on a worker thread, and the recording server
// takes the events in. Members are destroyed in reverse order, so the server goes before the
// controller object and the counter.
class OCRSend : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(server.listen(), 0); }
  // Tests that skip this call keep process id 0, the state without a controller.
  void connect() { KROCRProcessTestAccess::setProcessID(ocr(), getpid()); }
  KROCRProcess& ocr() { return installed.ocr(); }
  KRScanningSettingForKRCrop& settings() { return installed.sc().m_ScanningSettingForKRCrop; }
  // The events received so far that are not the test's own markers.
  std::vector<KrAppleEvent> received() {
    // The server's record is not cleared between rounds, so a test that sends several times sees
    // the earlier events here too.
    std::vector<KrAppleEvent> out;
    for (const KrAppleEvent& e : server.events())
      if (e.eventClass != kMarkerClass) out.push_back(e);
    return out;
  }
  // On the sending thread, after its events: a marker event. Once the marker
  // is in (waitForMarkers on the main thread), everything the thread sent
  // before it is in too, since one thread's events to one process keep their order.
  void sendMarker() {
    EXPECT_EQ(kr::messages::sendEvent(getpid(), kMarkerClass, kMarkerEvent), 0);
    // Counted after the send and before the worker's job ends, so the main thread compares against
    // a total that includes this marker.
    markersSent.fetch_add(1);
  }
  void waitForMarkers() {
    // Totals are compared, not single markers, so the wait also works when a test sends in rounds:
    // in the third round of the start test it needs three markers in the record.
    EXPECT_TRUE(spinUntil([&] {
      size_t n = 0;
      for (const KrAppleEvent& e : server.events()) n += e.eventClass == kMarkerClass ? 1 : 0;
      return n >= markersSent.load();
    }));
  }

  std::atomic<size_t> markersSent{0};
  kr::ocrtest::InstalledScanController installed;
  kr::ocrtest::RecordingServer server;
};

QVariantMap archiveOf(const KrAppleEvent& e, uint32_t keyword) {
  QVariantMap keys;
  // EXPECT lets the helper return its map even when unarchiving fails; the test is marked as
  // failed and the caller's value checks go on.
  EXPECT_EQ(kr::archive::unarchive(e.param(keyword).toByteArray(), &keys), kr::archive::kArchiveOk);
  return keys;
}

TEST_F(OCRSend, WithoutAControllerEverySendReturnsZeroAndNothingArrives) {
  // Everything below depends on this: connect() was not called, so there is no process to send to.
  ASSERT_EQ(ocr().getProcessID(), 0);
  KR_OCR_PAGE_INFO entry;
  entry.nFileIndex = 1;
  entry.urlOnePagePDF = QStringLiteral("/r/1.pdf");
  std::vector<int> results;
  onWorker([&] {
    results.push_back(ocr().sendScanStartToOCRProcess(1, 1));
    results.push_back(ocr().sendScanPageInfoToOCRProcess(QStringLiteral("/r/1.pdf"), 1, 1, true));
    results.push_back(ocr().sendScanFinishToOCRProcess(false));
    results.push_back(ocr().sendScanFinishToOCRProcess(true));
    results.push_back(ocr().sendCheckPageStatusEventToOCRProcess(&entry));
    KrAppleEvent reply;
    results.push_back(ocr().sendEventClassDataWithProcessID(proto::kClassController, proto::kEventAddPage,
                                                            proto::kKeyPageArchive, QByteArray("x"), 0, {}, 0, {},
                                                            0, &reply));
    results.push_back(ocr().sendEventClassDataDesWithProcessID(proto::kClassController, proto::kEventEnd, 1,
                                                               proto::kKeyEndMode, {}, 0, {}, 0, 0, nullptr));
    // Returns no result to collect. It sends nothing here either, but it still records its mode,
    // which the last check reads.
    ocr().cancelOCR(1);
    // The marker goes to this process by its own id, past the missing controller. Its arrival
    // proves that the server works, so an empty record means that nothing was sent.
    sendMarker();
  });
  waitForMarkers();
  // One 0 for each of the seven sends above; cancelOCR is not among them.
  EXPECT_EQ(results, std::vector<int>(7, 0));
  EXPECT_TRUE(received().empty()) << received().size() << " events reached the socket";
  EXPECT_TRUE(entry.isDone()) << "a page whose status cannot be asked is given up";
  EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
}

TEST_F(OCRSend, TheStartEventCarriesTheClientCountTheResolutionsLowBitsAndTheLanguage) {
  connect();
  // The whole value is 65536 + 300 = 65836, so finding 300 in the archive shows that the upper
  // bits were dropped.
  settings().iResolution = 0x1012C;  // low 16 bits: 300
  struct Case {
    unsigned scanType;
    int32_t scanMode;
  };
  // Scan type 1 asks for two clients, types 0 and 2 for one. The count travels in the archive's
  // nScanMode.
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 1}}) {
    SCOPED_TRACE(c.scanType);
    int rc = -1;
    onWorker([&] {
      rc = ocr().sendScanStartToOCRProcess(c.scanType, 11);
      sendMarker();
    });
    waitForMarkers();
    EXPECT_EQ(rc, 0);
    const std::vector<KrAppleEvent> events = received();
    ASSERT_FALSE(events.empty());
    // The record grows by one start event a round, so the last one belongs to the current case.
    const KrAppleEvent& e = events.back();
    EXPECT_EQ(e.eventClass, proto::kClassController);
    EXPECT_EQ(e.eventId, proto::kEventStart);
    EXPECT_EQ(e.returnId, 1);
    // Compares the complete key list, so an extra parameter would fail the test as well as a
    // missing one.
    EXPECT_EQ(e.params.keys(), QStringList{"occk"});
    proto::OCRStartArchive start;
    ASSERT_EQ(proto::decodeStartArchive(e.param(proto::kKeyStartArchive).toByteArray(), &start), 0);
    EXPECT_EQ(start.nScanMode, c.scanMode);
    EXPECT_EQ(start.nResolution, 300);
    EXPECT_EQ(start.nLangID, 11);
  }
}

TEST_F(OCRSend, AddPageCarriesTheManagersPageArchiveAndAnEmptyPathSendsNothing) {
  connect();
  int rc = 0, rcEmpty = 0;
  onWorker([&] {
    // The page without a path goes first: had it been sent, it would be the first event and the
    // count below would be 2. Since rcEmpty starts at 0, the -1 must come from the call.
    rcEmpty = ocr().sendScanPageInfoToOCRProcess(QString(), 1, 1, true);
    rc = ocr().sendScanPageInfoToOCRProcess(QStringLiteral("/r/ResultFiles/p 2.pdf"), 2, 2, false);
    sendMarker();
  });
  waitForMarkers();
  EXPECT_EQ(rcEmpty, -1);
  EXPECT_EQ(rc, 0);
  const std::vector<KrAppleEvent> events = received();
  ASSERT_EQ(events.size(), 1u) << "only the page with a path was sent";
  EXPECT_EQ(events[0].eventId, proto::kEventAddPage);
  EXPECT_EQ(events[0].returnId, 1);
  const QVariantMap page = archiveOf(events[0], proto::kKeyPageArchive);
  EXPECT_EQ(page.value("FILEINDEX").toInt(), 2);
  EXPECT_EQ(page.value("PDFPATH").toString(), QStringLiteral("/r/ResultFiles/p 2.pdf"));
  // The marker flag and the searchable flag are passed on as given, here 2 and false. PAGEINDEX
  // has no argument of its own and is 0.
  EXPECT_EQ(page.value("MARKERFLG").toInt(), 2);
  EXPECT_FALSE(page.value("SEARCHABLEFLG").toBool());
  EXPECT_EQ(page.value("PAGEINDEX").toInt(), 0);
}

TEST_F(OCRSend, TheEndEventCarriesFinishOrCancel) {
  connect();
  onWorker([&] {
    // Finish and cancel use the same event and differ only in the end mode: false gives 1, true
    // gives 2. Both come from one thread, so they arrive in this order.
    EXPECT_EQ(ocr().sendScanFinishToOCRProcess(false), 0);
    EXPECT_EQ(ocr().sendScanFinishToOCRProcess(true), 0);
    sendMarker();
  });
  waitForMarkers();
  const std::vector<KrAppleEvent> events = received();
  ASSERT_EQ(events.size(), 2u);
  for (const KrAppleEvent& e : events) {
    EXPECT_EQ(e.eventClass, proto::kClassController);
    EXPECT_EQ(e.eventId, proto::kEventEnd);
    EXPECT_EQ(e.params.keys(), QStringList{"oeok"});
  }
  EXPECT_EQ(events[0].param(proto::kKeyEndMode).toInt(), 1);
  EXPECT_EQ(events[1].param(proto::kKeyEndMode).toInt(), 2);
}

TEST_F(OCRSend, CancelSendsTheCancelRecordsTheModeStopsTheThreadAndDisconnects) {
  connect();
  onWorker([&] {
    ocr().cancelOCR(2);
    sendMarker();
  });
  waitForMarkers();
  const std::vector<KrAppleEvent> events = received();
  // The cancel has to go out before the disconnect, because with process id 0 nothing is sent. One
  // event here together with id 0 at the end shows that order.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, proto::kEventEnd);
  EXPECT_EQ(events[0].param(proto::kKeyEndMode).toInt(), 2);
  // This 2 is the argument of cancelOCR, while the 2 in the event is the end mode for a cancel.
  // They only happen to be equal: cancelOCR(1) records 1.
  EXPECT_EQ(ocr().getOCRCanceledMode(), 2);
  EXPECT_TRUE(installed.sc().m_bCreatePDFThreadCancel.load());
  EXPECT_EQ(ocr().getProcessID(), 0);
}

TEST_F(OCRSend, TheSendersSetOnlyThePairsThatArePresent) {
  connect();
  onWorker([&] {
    // A key alone does not make a pair: kKeyCheck comes with empty data and is left out, while the
    // pairs before and after it are sent.
    EXPECT_EQ(ocr().sendEventClassDataWithProcessID(proto::kClassController, proto::kEventAddPage,
                                                    proto::kKeyPageArchive, QByteArray("a"), proto::kKeyCheck, {},
                                                    proto::kKeyEndMode, QByteArray("c"), getpid(), nullptr),
              0);
    // In this sender each value stands before its key. The empty value drops kKeyEndMode, and 7
    // goes out under kKeyCheck.
    EXPECT_EQ(ocr().sendEventClassDataDesWithProcessID(proto::kClassController, proto::kEventEnd, {},
                                                       proto::kKeyEndMode, 7, proto::kKeyCheck, {}, 0, getpid(),
                                                       nullptr),
              0);
    sendMarker();
  });
  waitForMarkers();
  const std::vector<KrAppleEvent> events = received();
  ASSERT_EQ(events.size(), 2u);
  // The parameters are listed in key order, not in the order in which they were passed.
  EXPECT_EQ(events[0].params.keys(), (QStringList{"ocpo", "oeok"}));
  EXPECT_EQ(events[0].param(proto::kKeyPageArchive).toByteArray(), QByteArray("a"));
  EXPECT_EQ(events[1].params.keys(), QStringList{"opck"});
  EXPECT_EQ(events[1].param(proto::kKeyCheck).toInt(), 7);
}

// The status question waits for its answer (return id 3) and acts on it.
TEST_F(OCRSend, ThePageStatusQuestionAsksForTheEntrysPageAndActsOnTheAnswer) {
  connect();
  // The entry carries no flags of its own, so a page that is sent again takes them from these
  // settings.
  settings().iIsDoMarkerOCR = 1;
  settings().iOCRMode = 1;
  settings().iIsDoSearchablePDF = 1;
  std::optional<int32_t> status;
  // Captures status by reference, so each round below can change the answer without a new handler.
  // With status empty, or for another event, the reply is left without an answer.
  server.answer = [&](const KrAppleEvent& q, KrAppleEvent* reply) {
    if (q.eventId != proto::kEventPageStatus || !status) return;
    QByteArray answer;
    proto::encodePageStatusAnswer(*status, &answer);
    reply->setParam(proto::kKeyPageStatusAnswer, answer);
  };
  KR_OCR_PAGE_INFO entry;
  entry.nFileIndex = 4;
  entry.urlOnePagePDF = QStringLiteral("/r/ResultFiles/four.pdf");

  // -1: the controller never got the page: it is sent again, as first sent.
  status = -1;
  int rc = -99;
  onWorker([&] {
    rc = ocr().sendCheckPageStatusEventToOCRProcess(&entry);
    sendMarker();
  });
  waitForMarkers();
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(entry.isDone());
  std::vector<KrAppleEvent> events = received();
  // The question comes first and the page second, because the page is only sent again once the
  // answer -1 is in.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventId, proto::kEventPageStatus);
  EXPECT_EQ(events[0].returnId, 3);
  EXPECT_EQ(events[0].params.keys(), QStringList{"opic"});
  proto::OCRPageStatusArchive asked;
  ASSERT_EQ(proto::decodePageStatusArchive(events[0].param(proto::kKeyPageStatusRequest).toByteArray(), &asked), 0);
  EXPECT_EQ(asked.nFileIndex, 4);
  EXPECT_EQ(asked.nPageIndex, 0);
  EXPECT_EQ(events[1].eventId, proto::kEventAddPage);
  const QVariantMap page = archiveOf(events[1], proto::kKeyPageArchive);
  EXPECT_EQ(page.value("FILEINDEX").toInt(), 4);
  EXPECT_EQ(page.value("PDFPATH").toString(), entry.urlOnePagePDF);
  // Marker recognition switched on with iOCRMode 1 gives flag 2, and the searchable flag follows
  // iIsDoSearchablePDF.
  EXPECT_EQ(page.value("MARKERFLG").toInt(), 2);
  EXPECT_TRUE(page.value("SEARCHABLEFLG").toBool());

  // 1: still at a client; nothing changes.
  status = 1;
  // No marker is needed in this round: only the return value and the entry are checked, and
  // onWorker comes back after the call has finished.
  onWorker([&] { rc = ocr().sendCheckPageStatusEventToOCRProcess(&entry); });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(entry.isDone());

  // No answer at all (the handler writes none): the page is given up.
  status.reset();
  // A missing answer is not reported as an error: the call still returns 0, and the entry is
  // marked done so that the job does not wait for this page.
  onWorker([&] { rc = ocr().sendCheckPageStatusEventToOCRProcess(&entry); });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(entry.isDone());
}

TEST_F(OCRSend, APageStatusQuestionToAControllerThatIsGoneGivesThePageUp) {
  // A process id whose process has ended: nothing listens there.
  pid_t gone = fork();
  // _exit ends the child at once, without running the exit handlers and static destructors it
  // shares with the test program.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  int status = 0;
  // Reaping the child removes it from the process table; until then its id would still belong to a
  // zombie.
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  KROCRProcessTestAccess::setProcessID(ocr(), gone);
  KR_OCR_PAGE_INFO entry;
  entry.nFileIndex = 1;
  int rc = -99, startRc = 0;
  onWorker([&] {
    rc = ocr().sendCheckPageStatusEventToOCRProcess(&entry);
    // Starts from 0, so a nonzero value must come from the call. A plain send reports the failure
    // to its caller, whereas the status question above turns it into a page given up and returns
    // 0.
    startRc = ocr().sendScanStartToOCRProcess(0, 1);
  });
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(entry.isDone());
  EXPECT_NE(startRc, 0) << "a send to a process that is gone fails";
}

}  // namespace
