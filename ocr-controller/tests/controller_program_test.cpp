// The controller program end to end: the built executable in a sandbox copy
// of the manager's bundle, the fake client at the client's place, a fake proc
// folder for its processors and memory, and this test process as the
// requester (its own message server takes 'ocrp', 'opsf' and 'opoe'). The
// requester counts as the manager when the sandbox manager's executable is
// this very program (a link to it), else it is a background requester.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KRTempFile.h"
#include "KrAppleEvent.h"
#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrPlistQt.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "OCRPDFPageObject.h"
#include "controller_test_support.h"

namespace fs = std::filesystem;
namespace proto = kr::ocrproto;
using kr::messages::KrAppleEvent;

namespace {

// Upper limit of a wait, not a delay: each wait ends as soon as its condition holds.
constexpr auto kBound = std::chrono::seconds(30);
constexpr const char* kControllerInStage =
    "Korrivan Mavlorin Edition/Korrivan Manager Mavlorin Edition.app/Contents/Resources/"
    "OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin";

// What this process received as a requester.
struct Received {
  std::vector<KrAppleEvent> results;  // 'ocrp'
  std::vector<KrAppleEvent> failed;   // 'opsf'
  std::vector<KrAppleEvent> powerOff; // 'opoe'
};

// One object for the whole process. The handlers keep pointers to its three vectors, so tests
// clear it by assigning an empty Received to it; the vectors themselves must stay where they are.
Received& received() {
  static Received r;
  return r;
}

// The server is made once and kept until the process ends, because a socket path belongs to a pid
// and all tests run in this one process. Later calls return at once.
void listenAsRequester() {
  static KrMessageServer* server = nullptr;
  if (server) return;
  server = new KrMessageServer();
  // Makes a handler that appends a copy of each event to the given vector and reports success. The
  // vector must outlive the server.
  auto keep = [](std::vector<KrAppleEvent>* into) {
    return [into](const KrAppleEvent& e, KrAppleEvent*) {
      into->push_back(e);
      return 0;
    };
  };
  server->handle(proto::kClassController, proto::kEventPageResult, keep(&received().results));
  server->handle(proto::kClassController, proto::kEventClientsFailed, keep(&received().failed));
  server->handle(proto::kClassController, proto::kEventPowerOff, keep(&received().powerOff));
  ASSERT_EQ(server->listen(), 0);
}

// Polls `pred` while this process's events are handled.
template <typename Pred>
bool pumpUntil(Pred pred, std::chrono::milliseconds timeout = kBound) {
  // Pending events are handled before each look at the condition, so the condition sees what has
  // just arrived. Use this, not the plain waitUntil, to wait for something in received().
  return kr::test::waitUntil(
      [&] {
        QCoreApplication::processEvents();
        return pred();
      },
      timeout);
}

// File indexes of the results in the order they arrived, which is what the tests on delivery order
// compare.
std::vector<int32_t> resultIndexes() {
  std::vector<int32_t> out;
  for (const KrAppleEvent& e : received().results)
    out.push_back(OCRPDFPageObject::initWithData(e.param(proto::kKeyPageArchive).toByteArray()).nFileIndex());
  return out;
}

struct Machine {
  int cpus = 8;
  // In kB, as /proc/meminfo gives it: 16 * 1024 * 1024 kB are 16 GB.
  long long memKB = 16LL * 1024 * 1024;
};

// The tests fill this by position, so the order of the fields matters. Members left out keep their
// defaults: {{2}, true, "", {}} is a machine with 2 processors and 16 GB.
struct JobSetup {
  Machine machine;
  bool asManager = true;
  std::string clientScript;
  QVariantMap settings;  // empty: no settings file
};

class OCRControllerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listenAsRequester();
    // Events of the test before must not count for this one. Tests that run several cases in a
    // loop repeat this for each case.
    received() = Received();
  }

  // The sandbox bundle: <dir>/Manager.app with the controller copied to its
  // place and the fake client inside it.
  void build(const JobSetup& s) {
    dir_ = kr::test::freshDir("program");
    const fs::path manager = dir_ / "Manager.app";
    fs::create_directories(manager / "Contents/MacOS");
    const fs::path managerExe = manager / "Contents/MacOS/Manager";
    // The controller tells the manager by its executable file. A link to this test program
    // therefore makes this process the manager, while a link to /bin/true makes it some other
    // requester.
    fs::create_symlink(s.asManager ? fs::read_symlink("/proc/self/exe") : fs::path("/bin/true"), managerExe);
    controllerBundle_ = manager / "Contents/Resources/OCRControllerProcessForMavlorin.app";
    controllerExe_ = controllerBundle_ / "Contents/MacOS/OCRControllerProcessForMavlorin";
    fs::create_directories(controllerExe_.parent_path());
    const fs::path built = kr::test::stageDir() / kControllerInStage;
    std::error_code ec;
    // A hard link saves copying the program but is impossible across file systems, hence the copy
    // as second choice. A symbolic link would not do: /proc/self/exe names the file behind it, and
    // the controller would look for its bundle in the stage folder.
    fs::create_hard_link(built, controllerExe_, ec);
    if (ec) fs::copy_file(built, controllerExe_);
    // logOut switches on the trace lines in the syslog file. Without it traceCount would find none
    // of the texts the tests look for.
    ASSERT_EQ(kr::plist::writePlistFile(
                  QString::fromStdString((controllerBundle_ / "Contents/Info.plist").string()),
                  QVariantMap{{"CFBundleExecutable", "OCRControllerProcessForMavlorin"},
                              {"CFBundleIdentifier", "com.korrivan.OCRControllerProcessForMavlorin"},
                              {"CFBundleSignature", "KROM"},
                              {"logOut", true}},
                  kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    // With no settings given the file is left out altogether, which tests the controller's
    // defaults.
    if (!s.settings.isEmpty()) {
      ASSERT_EQ(kr::plist::writePlistFile(
                    QString::fromStdString((controllerBundle_ / "Contents/KRControllerProcess.plist").string()),
                    s.settings, kr::plist::PlistFormat::Xml),
                kr::plist::PlistStatus::Ok);
    }
    clientExe_ = controllerBundle_ /
                 "Contents/Resources/OCRClientProcessForMavlorin.app/Contents/MacOS/OCRClientProcessForMavlorin";
    record_ = dir_ / "record.txt";
    // The record file is what the tests know of the clients: their starts, arguments, events and
    // exits are read back from it.
    ASSERT_TRUE(kr::test::stageOCRFakeClient(clientExe_, s.clientScript + " record=" + record_.string()));

    procRoot_ = dir_ / "proc";
    std::string cpuinfo;
    // One "processor" line per processor, since the controller counts these lines.
    for (int i = 0; i < s.machine.cpus; ++i) cpuinfo += "processor\t: " + std::to_string(i) + "\n\n";
    kr::test::writeFile(procRoot_ / "cpuinfo", cpuinfo);
    kr::test::writeFile(procRoot_ / "meminfo", "MemTotal:       " + std::to_string(s.machine.memKB) + " kB\n");
    syslog_ = dir_ / "syslog.txt";
  }

  // Starts the controller and waits until it listens.
  void startController(kr::test::KrTestProcess* proc, std::map<std::string, std::optional<std::string>> env = {}) {
    // emplace keeps an entry that is already there, so a test's own value wins over these. The
    // entry without a value takes the engine folder variable out of the environment, and the
    // default folder applies.
    env.emplace("KR_OCR_PROC_ROOT", procRoot_.string());
    env.emplace("KR_SYSLOG_FILE", syslog_.string());
    env.emplace("KR_OCR_ENGINE_DIR", std::nullopt);
    ASSERT_TRUE(proc->start(controllerExe_, {}, env));
    const pid_t pid = proc->pid();
    // The socket file is the sign that events can be sent. An event sent earlier would find nobody
    // listening.
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(kr::messages::socketPathFor(pid)); }, kBound))
        << proc->stderrText();
  }
  void startController() { startController(&controller_); }
  pid_t pid() const { return controller_.pid(); }

  // ----- the requester's events --------------------------------------------------------
  void sendStart(int32_t clients, int32_t lang = 1) {
    QByteArray data;
    ASSERT_EQ(proto::encodeStartArchive({clients, 300, lang}, &data), 0);
    sendStartData(data);
  }
  // Without data the event goes out with no start archive at all, which is a different case from
  // an archive that cannot be read. The id lets the same archive be sent to change the language.
  void sendStartData(const std::optional<QByteArray>& data, uint32_t id = proto::kEventStart) {
    KrAppleEvent e(proto::kClassController, id);
    if (data) e.setParam(proto::kKeyStartArchive, *data);
    ASSERT_EQ(kr::messages::sendEvent(pid(), e), 0);
  }
  // Sends one searchable page. The page index is always 0, so the file index alone tells the pages
  // of a test apart, and pageStatus asks for the same pair. The PDF is only a header, which is
  // enough because the fake client stands at the real client's place.
  void sendPage(int32_t fileIndex) {
    std::string folder;
    ASSERT_EQ(GetTempFolder(folder, "ResultFiles"), 0);
    const fs::path pdf = fs::path(folder) / ("page" + std::to_string(fileIndex) + ".pdf");
    kr::test::writeFile(pdf, "%PDF-1.4\n");
    OCRPDFPageObject job;
    job.setNFileIndex(fileIndex);
    job.setPdfPath(QString::fromStdString(pdf.string()));
    job.setNPageIndex(0);
    job.setBSearchable(true);
    KrAppleEvent e(proto::kClassController, proto::kEventAddPage);
    e.setParam(proto::kKeyPageArchive, job.encodeData());
    ASSERT_EQ(kr::messages::sendEvent(pid(), e), 0);
  }
  // Without a flag the event carries no 'oeok', which the controller must take as a finish.
  void sendEnd(std::optional<int32_t> flag) {
    KrAppleEvent e(proto::kClassController, proto::kEventEnd);
    if (flag) e.setParam(proto::kKeyEndMode, *flag);
    ASSERT_EQ(kr::messages::sendEvent(pid(), e), 0);
  }
  // The page-status answer ('opsk'); -100 when none came. Also a sync point:
  // every event sent before it has been handled when it returns.
  int32_t pageStatus(int32_t fileIndex, QByteArray* page = nullptr, std::optional<QByteArray> request = {}) {
    QByteArray opic;
    // Three kinds of request: none given asks for the page with this file index and page index 0;
    // a null QByteArray sends the question without 'opic'; any other bytes are sent as they are,
    // such as "garbage".
    if (!request) proto::encodePageStatusArchive({fileIndex, 0}, &opic);
    KrAppleEvent q(proto::kClassController, proto::kEventPageStatus);
    if (!request || !request->isNull()) q.setParam(proto::kKeyPageStatusRequest, request ? *request : opic);
    KrAppleEvent reply;
    if (kr::messages::sendQuestion(pid(), q, &reply, 20000) != 0) return -100;
    int32_t status = -100;
    if (proto::decodePageStatusAnswer(reply.param(proto::kKeyPageStatusAnswer).toByteArray(), &status) != 0)
      return -100;
    if (page) *page = reply.param(proto::kKeyPageArchive).toByteArray();
    return status;
  }

  // ----- what the controller and its clients did ----------------------------------------
  std::set<pid_t> clientPids() const {
    // Holds every client ever started in this sandbox, including those that have ended, because
    // the record only grows. Its size therefore counts starts, not running clients.
    std::set<pid_t> out;
    for (const std::string& l : kr::test::recordLines(record_, "start ")) out.insert(std::stoi(l));
    return out;
  }
  int traceCount(const std::string& text) const {
    const std::string log = kr::test::readFile(syslog_);
    int n = 0;
    // Counts the places where the text occurs in the whole log so far. Call pageStatus first when
    // the line belongs to an event just sent, or the controller may not have handled it yet.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // The controller ended by itself with status 0.
  void expectQuits(kr::test::KrTestProcess* proc) {
    std::optional<int> rc;
    // wait() with a time of 0 only looks whether the process has ended, so this process keeps
    // taking in events between the looks. The exit status is stored in rc by the same expression
    // that ends the wait.
    ASSERT_TRUE(pumpUntil([&] { return (rc = proc->wait(std::chrono::milliseconds(0))).has_value(); }))
        << "the controller did not quit";
    EXPECT_EQ(*rc, 0) << proc->stderrText();
  }
  void expectQuits() { expectQuits(&controller_); }
  void expectClientsGone() {
    for (pid_t c : clientPids())
      EXPECT_TRUE(kr::test::waitUntil([&] { return !fs::exists("/proc/" + std::to_string(c)); }, kBound))
          << "client " << c << " still runs";
  }

  fs::path dir_, controllerBundle_, controllerExe_, clientExe_, record_, procRoot_, syslog_;
  kr::test::KrTestProcess controller_;
};

}  // namespace

TEST_F(OCRControllerProgramTest, ASecondStartExitsZeroWhileTheFirstRuns) {
  build({});
  startController();
  kr::test::KrTestProcess second;
  // The same executable file is started again, while the first one is known to listen already.
  ASSERT_TRUE(second.start(controllerExe_, {}, {{"KR_OCR_PROC_ROOT", procRoot_.string()}}));
  const std::optional<int> rc = second.wait(kBound);
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  // The second copy must leave before it opens a socket of its own; otherwise requesters could
  // find two controllers.
  EXPECT_FALSE(fs::exists(kr::messages::socketPathFor(second.pid())));
  EXPECT_TRUE(controller_.running());
  EXPECT_EQ(pageStatus(1), proto::kPageStatusNoServer);  // the first one still answers
  EXPECT_EQ(controller_.stop(SIGTERM, std::chrono::seconds(20)), 0);
}

TEST_F(OCRControllerProgramTest, WithoutAnyStartItQuitsAfterItsBound) {
  build({});
  // The bound is cut to 300 ms, and no start is sent, so the controller has to end by itself.
  startController(&controller_, {{"KR_OCR_FIRST_START_LIMIT_MS", "300"}});
  expectQuits();
}

TEST_F(OCRControllerProgramTest, ClientsPerJobCappedBySettingsAndProcessors) {
  struct Case {
    const char* what;
    JobSetup setup;
    int32_t asked;
    size_t clients;
  };
  // The number of clients is the smallest of what was asked, maxClientNumber (2 without settings)
  // and the processors. Asking for 5 on 8 processors without settings gives 2; a setting of 4
  // gives 2 on 2 processors and 4 on 8. A background requester has the same cap: 3 becomes 2.
  const Case cases[] = {
      {"no settings, 8 processors", {{8}, true, "", {}}, 2, 2},
      {"no settings, asking for 5", {{8}, true, "", {}}, 5, 2},
      {"maxClientNumber 4 on 2 processors", {{2}, true, "", {{"maxClientNumber", 4}}}, 4, 2},
      {"maxClientNumber 4 on 8 processors", {{8}, true, "", {{"maxClientNumber", 4}}}, 4, 4},
      {"a background requester", {{8}, false, "", {}}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received() = Received();
    build(c.setup);
    startController();
    sendStart(c.asked);
    for (int32_t i = 1; i <= 6; ++i) sendPage(i);
    sendEnd(proto::kEndFinish);
    ASSERT_TRUE(pumpUntil([&] { return received().results.size() == 6; }));
    // Several clients work at the same time, yet the results must come in the order the pages were
    // sent.
    EXPECT_EQ(resultIndexes(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    expectQuits();
    // Counted only after the controller has quit, when no further client can be started.
    EXPECT_EQ(clientPids().size(), c.clients);
    EXPECT_TRUE(received().failed.empty());
    expectClientsGone();
  }
}

TEST_F(OCRControllerProgramTest, AStartForNoClientGetsOpsfAndTheControllerQuits) {
  for (bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "manager" : "background");
    received() = Received();
    build({{8}, manager, "", {}});
    startController();
    // A start for 0 clients cannot open a server. The requester is told with 'opsf', whose check
    // value is -1, and the controller, left without a server, quits without having started a
    // client.
    sendStart(0);
    ASSERT_TRUE(pumpUntil([] { return !received().failed.empty(); }));
    EXPECT_EQ(received().failed.front().param(proto::kKeyCheck).toInt(), -1);
    expectQuits();
    EXPECT_TRUE(clientPids().empty());
  }
}

TEST_F(OCRControllerProgramTest, ASecondStartIsIgnoredUntilTheEndThenASecondServerOpens) {
  // Page 1 stays at its client until the test lets it go: the first server is
  // still finishing when the start after its end arrives.
  build({{8}, true, "hold-until-release=1", {}});
  startController();
  sendStart(2);
  ASSERT_TRUE(kr::test::waitUntil([&] { return clientPids().size() == 2; }, kBound));
  // Language 5 marks this start: its value in a client's arguments would show that the start had
  // been obeyed.
  sendStart(2, 5);
  EXPECT_EQ(pageStatus(1), proto::kPageStatusUnknownPage);  // handled, and the first server still answers
  EXPECT_EQ(traceCount("handleStartAppleEvent ManagerPID exist endFlag = 0"), 1);
  EXPECT_EQ(traceCount("newServer from Manager"), 1);
  EXPECT_EQ(clientPids().size(), 2u);

  sendPage(1);
  // After the finish the first server takes no more pages but lives on, as page 1 is still held.
  // That is why the same start that was ignored above now opens a second server.
  sendEnd(proto::kEndFinish);
  sendStart(2, 5);
  sendPage(2);  // to the new server
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 1; }));
  // Page 2 overtakes page 1 because delivery order holds within a server, not between two servers
  // of one requester.
  EXPECT_EQ(resultIndexes(), std::vector<int32_t>{2});
  EXPECT_EQ(traceCount("newServer from Manager"), 2);
  EXPECT_FALSE(kr::test::recordLines(record_, "argv\t5").empty());  // the new server's clients
  EXPECT_TRUE(controller_.running());

  // Only now can the first server deliver page 1 and end. The second one is still open, so the
  // controller keeps running until the next finish.
  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(clientExe_));
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 2; }));
  EXPECT_EQ(resultIndexes(), (std::vector<int32_t>{2, 1}));
  sendEnd(proto::kEndFinish);
  expectQuits();  // with its last server
  expectClientsGone();
}

TEST_F(OCRControllerProgramTest, PageStatusAnswersForTheRequestersNewestJob) {
  // The first job's page 1 stays at its client, so its page 2 stays returned
  // and undelivered while the next job, numbering its pages from 1 too, starts.
  build({{8}, true, "hold-until-release=1", {}});
  startController();
  sendStart(2);
  sendPage(1);
  sendPage(2);
  // Two clients are needed here: one is stuck with page 1 while the other returns page 2. Delivery
  // is in order, so page 2 has to wait behind page 1.
  ASSERT_TRUE(kr::test::waitUntil([&] { return pageStatus(2) == proto::kPageStatusReturned; }, kBound));
  sendEnd(proto::kEndFinish);
  sendStart(2);
  QByteArray page;
  // The older server holds a returned page 2, but the question goes to the newest one, which has
  // no pages yet. An answer from the older server would hand the requester a page of the wrong
  // job.
  EXPECT_EQ(pageStatus(2, &page), proto::kPageStatusUnknownPage);
  EXPECT_TRUE(page.isEmpty());
  EXPECT_EQ(traceCount("newServer from Manager"), 2);

  sendPage(2);
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 1; }));
  EXPECT_EQ(pageStatus(2), proto::kPageStatusDelivered);  // the new job's own page 2
  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(clientExe_));
  // Three in all: page 2 of the new job came first, then pages 1 and 2 of the old job once page 1
  // was let go.
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 3; }));
  sendEnd(proto::kEndFinish);
  expectQuits();
  expectClientsGone();
}

TEST_F(OCRControllerProgramTest, SmallMachinesPutTheManagersJobInWaitMode) {
  struct Case {
    const char* what;
    JobSetup setup;
    bool waits;
  };
  // The manager's job waits when the processors are not more than cpuCheckNumber or the memory in
  // GB not more than memCheckSize, both 1 by default. So 1 processor or 1024 * 1024 kB (1 GB)
  // waits, and 2 processors wait only when cpuCheckNumber is raised to 2. A background requester's
  // job does not wait even on 1 processor.
  const Case cases[] = {
      {"one processor", {{1, 16LL * 1024 * 1024}, true, "", {}}, true},
      {"1 GB of memory", {{8, 1024LL * 1024}, true, "", {}}, true},
      {"cpuCheckNumber 2 on 2 processors", {{2, 16LL * 1024 * 1024}, true, "", {{"cpuCheckNumber", 2}}}, true},
      {"2 processors", {{2, 16LL * 1024 * 1024}, true, "", {}}, false},
      {"a background requester on one processor", {{1, 16LL * 1024 * 1024}, false, "", {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    received() = Received();
    build(c.setup);
    startController();
    sendStart(2);
    sendPage(1);
    sendPage(2);
    if (c.waits) {
      // This answer also proves that the start and both pages have been handled, so the two checks
      // after it do not pass merely because they came too early.
      EXPECT_EQ(pageStatus(2), proto::kPageStatusQueued);
      EXPECT_TRUE(clientPids().empty());
      EXPECT_TRUE(received().results.empty());
    } else {
      ASSERT_TRUE(pumpUntil([] { return received().results.size() == 2; }));
    }
    // In wait mode this finish is what sets the clients to work. In the other cases both results
    // are already here and it only ends the server.
    sendEnd(proto::kEndFinish);
    ASSERT_TRUE(pumpUntil([] { return received().results.size() == 2; }));
    EXPECT_EQ(resultIndexes(), (std::vector<int32_t>{1, 2}));
    expectQuits();
    // Proves that the results came from clients started after the wait, not from none at all.
    EXPECT_FALSE(clientPids().empty());
  }
}

TEST_F(OCRControllerProgramTest, AStartThatCannotBeReadIsDropped) {
  // Without a server the controller then quits.
  for (const std::optional<QByteArray>& data : {std::optional<QByteArray>(QByteArray("not an archive")),
                                                 std::optional<QByteArray>()}) {
    build({});
    startController();
    sendStartData(data);
    expectQuits();
    EXPECT_TRUE(clientPids().empty());
    // A start that cannot be read is dropped silently: 'opsf' is kept for a start that was read
    // but got no clients.
    EXPECT_TRUE(received().failed.empty());
  }
  // Beside a server it changes nothing.
  build({});
  startController();
  sendStart(1);
  sendStartData(QByteArray("not an archive"));
  // A language change with an unreadable archive must be dropped in the same way and leave the
  // running client alone.
  sendStartData(QByteArray("not an archive"), proto::kEventResetLanguage);
  EXPECT_EQ(pageStatus(1), proto::kPageStatusUnknownPage);
  sendPage(1);
  sendEnd(std::nullopt);  // no 'oeok': finish
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 1; }));
  expectQuits();
}

TEST_F(OCRControllerProgramTest, PageStatusAnswersAndResultsOnlyFromItsOwnClients) {
  build({{8}, true, "hold=1", {}});
  startController();
  EXPECT_EQ(pageStatus(1), proto::kPageStatusNoServer);
  sendStart(1);
  // A question that lacks 'opic' and one whose 'opic' cannot be read get the same answer, although
  // a server is open by now.
  EXPECT_EQ(pageStatus(0, nullptr, QByteArray()), proto::kPageStatusNoRequest);  // no 'opic'
  EXPECT_EQ(pageStatus(0, nullptr, QByteArray("garbage")), proto::kPageStatusNoRequest);
  EXPECT_EQ(pageStatus(1), proto::kPageStatusUnknownPage);
  sendPage(1);
  // The page has to be at its client before the forged result is sent, because only then would a
  // result for it be expected.
  ASSERT_TRUE(kr::test::waitUntil([&] { return pageStatus(1) == proto::kPageStatusAtClient; }, kBound));

  // A result from a process that is none of the server's clients is dropped.
  OCRPDFPageObject forged;
  forged.setNFileIndex(1);
  forged.setNPageIndex(0);
  // The error 7 marks the forged result. If it were taken, the page delivered further down would
  // carry 7 instead of 0.
  forged.setNSearchableErr(7);
  KrAppleEvent oprp(proto::kClassClient, proto::kEventReturnPage);
  oprp.setParam(proto::kKeyPageArchive, forged.encodeData());
  ASSERT_EQ(kr::messages::sendEvent(pid(), oprp), 0);
  EXPECT_EQ(pageStatus(1), proto::kPageStatusAtClient);
  // The trace line shows that the forged event did reach the controller, so the unchanged status
  // means it was refused and not lost on the way.
  EXPECT_GE(traceCount("handleReturnPageAppleEvent"), 1);

  ASSERT_TRUE(kr::test::releaseOCRFakeClientHolds(clientExe_));
  ASSERT_TRUE(pumpUntil([] { return received().results.size() == 1; }));
  QByteArray page;
  // The server stays open until its end event, so a delivered page can still be asked for, and the
  // answer brings its archive along.
  EXPECT_EQ(pageStatus(1, &page), proto::kPageStatusDelivered);
  const OCRPDFPageObject delivered = OCRPDFPageObject::initWithData(page);
  EXPECT_EQ(delivered.nFileIndex(), 1);
  EXPECT_EQ(delivered.nSearchableErr(), 0);
  EXPECT_FALSE(delivered.dataOCRResult().isEmpty());
  sendEnd(proto::kEndCancel);
  expectQuits();
}

TEST_F(OCRControllerProgramTest, ResetLanguageRestartsABackgroundRequestersClientsOnly) {
  for (bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "manager" : "background");
    build({{8}, manager, "", {}});
    startController();
    sendStart(1, 3);
    ASSERT_TRUE(kr::test::waitUntil([&] { return clientPids().size() == 1; }, kBound));
    // Remembered so that the exit of this very client can be told from that of the one that
    // replaces it.
    const pid_t first = *clientPids().begin();
    QByteArray reset;
    ASSERT_EQ(proto::encodeStartArchive({1, 300, 9}, &reset), 0);
    // Language 9 differs from the 3 of the start, so "argv\t9" in the record can come only from a
    // client started for the reset.
    sendStartData(reset, proto::kEventResetLanguage);
    // Makes sure the reset has been handled before the manager case checks that nothing changed.
    EXPECT_EQ(pageStatus(1), proto::kPageStatusUnknownPage);
    if (manager) {
      // For the manager the reset is without effect: still the one client, and none started with
      // language 9.
      EXPECT_EQ(clientPids().size(), 1u);
      EXPECT_TRUE(kr::test::recordLines(record_, "argv\t9").empty());
    } else {
      ASSERT_TRUE(kr::test::waitUntil([&] { return !kr::test::recordLines(record_, "argv\t9").empty(); }, kBound));
      // The old client records the end flag when it reads it, which may be after the new one started.
      ASSERT_TRUE(kr::test::waitUntil(
          [&] {
            const std::vector<std::string> lines = kr::test::recordOf(record_, first);
            return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("exit ", 0) == 0; });
          },
          kBound));
      EXPECT_EQ(kr::test::recordLines(record_, "event opek 2").size(), 1u);  // the old client told to quit
    }
    sendEnd(proto::kEndFinish);
    expectQuits();
    expectClientsGone();
  }
}

TEST_F(OCRControllerProgramTest, PowerOffTellsRequestersOfRunningServersAndQuits) {
  build({{8}, true, "hold=1", {}});
  startController();
  sendStart(2);
  sendPage(1);
  // Power-off is about running servers, so the test first makes sure that one is busy with a held
  // page.
  ASSERT_TRUE(kr::test::waitUntil([&] { return pageStatus(1) == proto::kPageStatusAtClient; }, kBound));
  // SIGTERM is the way the controller learns of a power-off here.
  ASSERT_EQ(kill(pid(), SIGTERM), 0);
  ASSERT_TRUE(pumpUntil([] { return !received().powerOff.empty(); }));
  // One message for the requester's one server, even though two clients were asked for.
  EXPECT_EQ(received().powerOff.size(), 1u);
  expectQuits();
  expectClientsGone();
  // The held page is given up: power-off delivers no result for it.
  EXPECT_TRUE(received().results.empty());
}
