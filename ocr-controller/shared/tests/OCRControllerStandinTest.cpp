// The stand-in OCR controller program through the real message layer, with
// this test process as the requester.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRControllerStandin.h"
#include "KrOCRProtocol.h"
#include "KrOCRTestArchives.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "OCRPDFPageObject.h"

using namespace kr::ocrproto;
using namespace kr::messages;
using kr::ocrproto::test::managerPageArchive;
using kr::ocrproto::test::topKeys;

namespace {

using namespace std::chrono_literals;

// Runs this thread's event loop until `done` or 10 s have passed.
bool spinUntil(const std::function<bool()>& done) {
  // The condition is tested before the clock, so one that already holds returns true without
  // handling any event.
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 10000) return false;
    // The 10 ms limit on a pass makes the loop return to the condition and the clock even while
    // events keep coming.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A result in both forms. The job ignores "MAXPROCESSNUM" when it is read, so a test of that key
// needs the raw map.
struct Delivery {
  OCRPDFPageObject job;
  QVariantMap raw;
};

// Plays the requester: the server takes the events the controller sends back to this process, and
// its handlers append them to the vectors in order of arrival. The helpers send events to the
// controller by its process id, so startStandin must come first. Tests wait for results with
// spinUntil, for the end of the program with exitStatus, and read the log for what no event tells.
class OCRControllerStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDefaultTimeoutMs(5000);
    ASSERT_EQ(server.listen(), kMsgOk);
    server.handle(kClassController, kEventPageResult, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      const QByteArray data = ev.param(kKeyPageArchive).toByteArray();
      // Read as the controller's variant, the default, because the client's would leave the
      // process time at 0.
      Delivery d{OCRPDFPageObject::initWithData(data), {}};
      // Called for the values only; the returned key order is not needed. The map stays empty when
      // the data cannot be read.
      topKeys(data, &d.raw);
      deliveries.push_back(d);
      return 0;
    });
    server.handle(kClassController, kEventClientsFailed, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      // An event without 'opck' is recorded as 0, which the expected -1 tells apart.
      clientsFailed.push_back(ev.hasParam(kKeyCheck) ? ev.param(kKeyCheck).toInt() : 0);
      return 0;
    });
    logPath = kr::test::freshDir("standin") / "events.log";
  }
  // Puts back the default that SetUp shortened, so that later tests do not inherit the 5 s.
  void TearDown() override { setDefaultTimeoutMs(kDefaultTimeoutMs); }

  void startStandin(const std::string& script) {
    ASSERT_TRUE(controller.start(kr::test::ocrControllerStandinPath(), {},
                                 {{"KR_OCR_STANDIN_SCRIPT", script}, {"KR_OCR_STANDIN_LOG", logPath.string()}}));
    // The socket file appears after the process has started, so events are held back until it
    // exists.
    ASSERT_TRUE(kr::test::waitUntil([&] { return std::filesystem::exists(socketPathFor(controller.pid())); }, 10s));
  }
  void send(uint32_t id, const QVariantMap& params = {}) {
    EXPECT_EQ(sendEvent(controller.pid(), kClassController, id, params), kMsgOk);
  }
  // The client count travels as "SCANMODE": the defaults give SCANMODE=2, RESOLUTION=300 and
  // LANGID=1.
  void startJob(int32_t clients = 2, int32_t lang = 1) {
    QByteArray data;
    ASSERT_EQ(encodeStartArchive({clients, 300, lang}, &data), 0);
    send(kEventStart, {{KrAppleEvent::keyword(kKeyStartArchive), data}});
  }
  // The path is made from the file index, 3 giving "/pages/3.pdf", so a result can be matched to
  // its page. The page index is 0 throughout, which leaves the file index to tell pages apart.
  void addPage(int32_t file, bool searchable = true, int32_t marker = 0) {
    send(kEventAddPage, {{KrAppleEvent::keyword(kKeyPageArchive),
                          managerPageArchive(file, QStringLiteral("/pages/%1.pdf").arg(file), searchable, marker)}});
  }
  void endJob(const QVariant& mode) {
    QVariantMap params;
    // An invalid mode leaves 'oeok' out of the event altogether, which is how the
    // missing-parameter case is made.
    if (mode.isValid()) params.insert(KrAppleEvent::keyword(kKeyEndMode), mode);
    send(kEventEnd, params);
  }
  // The answer to 'ocps' for a page (or for the given 'opic' parameters); the
  // reply's 'ocpo' goes to *job.
  int32_t pageStatus(int32_t file, QByteArray* job = nullptr) {
    // Page index 0 matches what managerPageArchive writes.
    QByteArray request;
    EXPECT_EQ(encodePageStatusArchive({file, 0}, &request), 0);
    return askStatus({{KrAppleEvent::keyword(kKeyPageStatusRequest), request}}, job);
  }
  int32_t askStatus(const QVariantMap& params, QByteArray* job = nullptr) {
    KrAppleEvent reply;
    const int rc = sendQuestion(controller.pid(), KrAppleEvent(kClassController, kEventPageStatus, params), &reply);
    EXPECT_EQ(rc, kMsgOk);
    // Overwrites *job on every call: a reply without 'ocpo' empties it, so no job from an earlier
    // question remains.
    if (job) *job = reply.param(kKeyPageArchive).toByteArray();
    // 99 lies outside the range -3 to 3 of the status values, so a failed decode cannot pass for
    // an answer.
    int32_t status = 99;
    EXPECT_EQ(decodePageStatusAnswer(reply.param(kKeyPageStatusAnswer).toByteArray(), &status), 0);
    return status;
  }
  std::vector<int32_t> deliveredFiles() const {
    std::vector<int32_t> files;
    for (const Delivery& d : deliveries) files.push_back(d.job.nFileIndex());
    return files;
  }
  // The controller quits by itself; its exit status.
  int exitStatus() {
    const auto st = controller.wait(10s);
    // -1 stands for no status within 10 s and never equals the expected 0.
    return st ? *st : -1;
  }
  std::string log() const { return kr::test::readFile(logPath); }
  // Matches whole lines only: the line break at the end keeps "requester=12" from being found in
  // "requester=123", and the one put before the log lets its first line match too.
  bool logHas(const std::string& line) const { return ("\n" + log()).find("\n" + line + "\n") != std::string::npos; }

  KrMessageServer server;
  kr::test::KrTestProcess controller;
  std::filesystem::path logPath;
  std::vector<Delivery> deliveries;
  std::vector<int32_t> clientsFailed;
};

}  // namespace

TEST_F(OCRControllerStandinTest, PageStatusWithoutRequestServerOrPage) {
  startStandin("");
  // The request is readable but no job has started, so the answer is -2; after startJob the same
  // question gives -1.
  EXPECT_EQ(pageStatus(1), kPageStatusNoServer);
  struct Case {
    const char* name;
    QVariantMap params;
  } noRequest[] = {
      {"no 'opic'", {}},
      {"not an archive", {{KrAppleEvent::keyword(kKeyPageStatusRequest), QByteArray("FILEINDEX=1")}}},
      {"not data", {{KrAppleEvent::keyword(kKeyPageStatusRequest), 1}}},
  };
  for (const Case& c : noRequest) {
    SCOPED_TRACE(c.name);
    // The request is checked before the server: no job has started here either, yet the answer is
    // -3 and not -2.
    EXPECT_EQ(askStatus(c.params), kPageStatusNoRequest);
  }
  startJob();
  EXPECT_EQ(pageStatus(1), kPageStatusUnknownPage);
  EXPECT_EQ(askStatus({}), kPageStatusNoRequest);
  // An event without a handler fails at the sender.
  KrAppleEvent reply;
  EXPECT_EQ(sendQuestion(controller.pid(), KrAppleEvent(kClassController, kr::fourCC("none")), &reply),
            kMsgEventNotHandled);
  EXPECT_TRUE(logHas("start requester=" + std::to_string(getpid()) + " SCANMODE=2 RESOLUTION=300 LANGID=1"));
}

// Page 2 is held at the client while page 3 is already done. Page 3 must then wait behind it, and
// both go out after the finish, in the order in which the pages arrived.
TEST_F(OCRControllerStandinTest, ResultsGoOutInArrivalOrderWithTheirResults) {
  startStandin("hold=2");
  startJob(2, 1);
  startJob(1, 9);  // ignored: the first server still takes pages
  addPage(1, false, 1);
  addPage(2);
  addPage(3);
  ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 1; }));
  QByteArray job;
  EXPECT_EQ(pageStatus(1, &job), kPageStatusDelivered);
  EXPECT_EQ(OCRPDFPageObject::initWithData(job).nFileIndex(), 1);
  EXPECT_EQ(pageStatus(2, &job), kPageStatusAtClient);
  // A page still at the client has no job in the reply, whereas delivered and returned pages carry
  // theirs.
  EXPECT_TRUE(job.isEmpty());
  EXPECT_EQ(pageStatus(3, &job), kPageStatusReturned);
  EXPECT_EQ(OCRPDFPageObject::initWithData(job).nFileIndex(), 3);
  // Page 3 is back but not delivered, because page 2 before it is still out.
  EXPECT_EQ(deliveredFiles(), std::vector<int32_t>{1});

  endJob(kEndFinish);
  ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 3; }));
  EXPECT_EQ(deliveredFiles(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_TRUE(logHas("start ignored requester=" + std::to_string(getpid())));

  // What the framework makes of the stand-in's word list decides what page 2 carries.
  tagPAGEOCRWORDRESULT probe{};
  // A single word is converted in this process to learn whether the framework can do it. Either
  // outcome is accepted, as long as page 2 shows the same one.
  probe.usChar = 'P';
  QByteArray probeData;
  const int32_t wordsStatus = KrSvcOCRGetDataFromResult(&probeData, &probe);
  for (const Delivery& d : deliveries) {
    SCOPED_TRACE(d.job.nFileIndex());
    EXPECT_EQ(d.job.pdfPath(), QStringLiteral("/pages/%1.pdf").arg(d.job.nFileIndex()));
    EXPECT_EQ(d.job.iOCRProcessTime(), 7);
    // The 2 is the client count of the first start; the ignored second one asked for 1.
    EXPECT_EQ(d.raw.value("MAXPROCESSNUM").toInt(), 2);
    EXPECT_EQ(d.job.nMarkerErr(), 0);
  }
  QStringList markers;
  ASSERT_EQ(decodeMarkerResult(deliveries[0].job.dataOCRMarkerResult(), &markers), 0);
  EXPECT_EQ(markers, QStringList{"M1"});
  EXPECT_TRUE(deliveries[0].job.dataOCRResult().isEmpty());  // not searchable
  EXPECT_EQ(deliveries[0].job.nSearchableErr(), 0);
  // Page 2 was sent with marker 0, so it has no marker result, not even an archived empty list.
  EXPECT_TRUE(deliveries[1].job.dataOCRMarkerResult().isEmpty());
  if (wordsStatus == 0) {
    EXPECT_EQ(deliveries[1].job.nSearchableErr(), 0);
    tagPAGEOCRWORDRESULT* words = nullptr;
    ASSERT_EQ(KrSvcOCRGreateResultFromData(deliveries[1].job.dataOCRResult(), &words), 0);
    QString text;
    // The words form a linked list with one character each; joined they give "P2".
    for (const tagPAGEOCRWORDRESULT* w = words; w; w = w->pNext) text.append(QChar(w->usChar));
    EXPECT_EQ(text, QStringLiteral("P2"));
    KrSvcOCRFreeResult(nullptr, &words);
  } else {
    // When the conversion fails, the page carries the status the probe got and no data.
    EXPECT_EQ(deliveries[1].job.nSearchableErr(), wordsStatus);
    EXPECT_TRUE(deliveries[1].job.dataOCRResult().isEmpty());
  }
}

TEST_F(OCRControllerStandinTest, WaitModeQueuesUntilTheFinishAndDuplicatesAreIgnored) {
  startStandin("wait");
  startJob();
  addPage(1);
  // The same file index again while the first is still queued; it must be logged and add no second
  // result.
  addPage(1);
  addPage(2);
  EXPECT_EQ(pageStatus(1), kPageStatusQueued);
  EXPECT_EQ(pageStatus(2), kPageStatusQueued);
  endJob(kEndFinish);
  ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 2; }));
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_EQ(deliveredFiles(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(logHas("page duplicate FILEINDEX=1"));
  EXPECT_TRUE(logHas("deliver FILEINDEX=2 rc=0"));
  // The inner search finds the first delivery of page 1 and the outer one starts a character
  // later, so npos means there is no second one.
  EXPECT_EQ(log().find("deliver FILEINDEX=1", log().find("deliver FILEINDEX=1") + 1), std::string::npos);
}

TEST_F(OCRControllerStandinTest, LostPageIsUnknownUntilSentAgainAndGivenUpPagesComeBackEmpty) {
  startStandin("skip=1,giveup=2");
  startJob();
  addPage(1);
  // Asked before the page is sent again: the first copy was dropped, so the controller does not
  // know it. That is also why the second copy is accepted and not taken for a duplicate.
  EXPECT_EQ(pageStatus(1), kPageStatusUnknownPage);
  addPage(1);
  // Both words and markers are wanted here, so the two empty results below come from giving up and
  // not from the request.
  addPage(2, true, 1);
  // Both results arrive before the end event, so a page given up does not block the delivery.
  ASSERT_TRUE(spinUntil([&] { return deliveries.size() == 2; }));
  EXPECT_EQ(deliveredFiles(), (std::vector<int32_t>{1, 2}));
  const OCRPDFPageObject& givenUp = deliveries[1].job;
  EXPECT_EQ(givenUp.nSearchableErr(), kPageErrClientEnded);
  EXPECT_TRUE(givenUp.dataOCRResult().isEmpty());
  EXPECT_TRUE(givenUp.dataOCRMarkerResult().isEmpty());
  endJob(kEndFinish);
  EXPECT_EQ(exitStatus(), 0);
}

TEST_F(OCRControllerStandinTest, EndEventFinishesOrCancels) {
  struct Case {
    const char* name;
    QVariant mode;
    std::vector<int32_t> delivered;
  } cases[] = {
      {"finish", QVariant(kEndFinish), {1, 2}},
      {"no 'oeok' finishes", QVariant(), {1, 2}},
      {"cancel", QVariant(kEndCancel), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so the results and the log of the previous controller are
    // removed before the next one starts.
    deliveries.clear();
    std::filesystem::remove(logPath);
    startStandin("hold=1");
    startJob();
    addPage(1);
    addPage(2);
    // Waiting behind the held page 1, page 2 is already back. Asking for this first makes sure
    // that a cancel has a finished result to drop.
    EXPECT_EQ(pageStatus(2), kPageStatusReturned);
    endJob(c.mode);
    EXPECT_EQ(exitStatus(), 0);
    // For the cancel case the size is at least 0 from the start, so this returns at once; the log
    // check below is what shows that nothing was sent.
    ASSERT_TRUE(spinUntil([&] { return deliveries.size() >= c.delivered.size(); }));
    EXPECT_EQ(deliveredFiles(), c.delivered);
    // With a finish the first "deliver " line must be that of page 1; with a cancel there must be
    // none.
    EXPECT_EQ(log().find("deliver "), c.delivered.empty() ? std::string::npos : log().find("deliver FILEINDEX=1"));
  }
}

TEST_F(OCRControllerStandinTest, ClientsThatCannotStartAreReportedAndTheControllerQuits) {
  startStandin("failstart");
  startJob();
  ASSERT_TRUE(spinUntil([&] { return !clientsFailed.empty(); }));
  // One entry means one report for the whole job, although two clients were asked for.
  EXPECT_EQ(clientsFailed, std::vector<int32_t>{-1});
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_TRUE(logHas("quit (start without a server)"));
}

TEST_F(OCRControllerStandinTest, RequesterThatGoesAwayEndsItsServer) {
  startStandin("");
  // A child process is the requester: it starts a job, sends a page and ends.
  const pid_t standin = controller.pid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits the parent's open connections through the fork and drops them before it
    // sends under its own process id.
    closeThreadConnections();
    QByteArray start;
    encodeStartArchive({1, 300, 1}, &start);
    int rc = sendEvent(standin, kClassController, kEventStart, {{KrAppleEvent::keyword(kKeyStartArchive), start}});
    // Or-ing the codes keeps a failure of either send, so the exit status is 0 only when both went
    // through.
    rc |= sendEvent(standin, kClassController, kEventAddPage,
                    {{KrAppleEvent::keyword(kKeyPageArchive), managerPageArchive(1, "/p/1.pdf", true, 0)}});
    // _exit skips the destructors and exit handlers, which in this copy of the process would act
    // on the parent's fixture and test output.
    _exit(rc == 0 ? 0 : 1);
  }
  int st = -1;
  // Also reaps the child, so its process id is gone and does not linger as a zombie.
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // No end event was sent, so the controller has to quit because its requester is gone.
  EXPECT_EQ(exitStatus(), 0);
  EXPECT_TRUE(logHas("server ended requester=" + std::to_string(child) + " (requester gone)"));
  EXPECT_TRUE(logHas("quit (no server left)"));
}

TEST_F(OCRControllerStandinTest, StagedIntoAManagerBundleAtTheControllerPath) {
  const std::filesystem::path app = kr::test::freshDir("bundle") / "Manager.app";
  const std::filesystem::path staged = kr::test::stageOCRControllerStandin(app);
  ASSERT_FALSE(staged.empty());
  // The path is written out in full and not built from kControllerBundlePath, so a change of the
  // layout shows up here.
  EXPECT_EQ(staged, app / "Contents/Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS" /
                        "OCRControllerProcessForMavlorin");
  ASSERT_TRUE(controller.start(staged, {}, {{"KR_OCR_STANDIN_SCRIPT", "idle=5000"}}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return std::filesystem::exists(socketPathFor(controller.pid())); }, 10s));
  EXPECT_EQ(pageStatus(1), kPageStatusNoServer);
  // A second copy in the same runtime folder ends at once, without serving.
  int status = -1;
  // The script comes as an argument this time. Only this copy is given the log path, so the empty
  // log below speaks for it alone.
  kr::test::runToEnd(staged, {"idle=3000"}, &status, {{"KR_OCR_STANDIN_LOG", logPath.string()}});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log(), "");
  // An unknown script word ends the program with status 2.
  kr::test::runToEnd(staged, {"hold=x"}, &status);
  EXPECT_EQ(status, 2);
}
