// The manager's OCR client against the real OCR controller and client
// programs of the staged tree, in a private copy of the manager bundle whose
// controller is a real file there (so its bundle, its settings file and its
// client are the copy's) and whose Contents/Lib holds the engine libraries:
// the launch from the bundle's Resources, a running controller taken (and a
// second start of it ending at once), another sandbox root's controller left
// alone, the watcher's disconnect, a job of rendered text pages whose words
// come back into the page entries in order, and clients that cannot start.
//
// The test process is not the manager's executable, so the controller serves
// it as a background requester: one client per job.
#include <gtest/gtest.h>

#include <QByteArray>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KROCRMainHandlers.h"
#include "KROCRTestSupport.h"
#include "KrBundleCore.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrOcrTestPagePdf.h"
#include "KrOcrTestPages.h"
#include "KrProcInfo.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;
namespace proto = kr::ocrproto;
using namespace std::chrono_literals;
using kr::ocrtest::spinUntil;

constexpr const char* kControllerRel =
    "Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin";
constexpr const char* kClientAppRel =
    "Resources/OCRControllerProcessForMavlorin.app/Contents/Resources/OCRClientProcessForMavlorin.app";


class RealOCRController : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clients read Debian's language packs; the controller hands the
    // variable on to them.
    setenv("KR_TESSDATA", "/usr/share/tesseract-ocr/5/tessdata", 1);
  }
  void TearDown() override {
    // Every controller of this sandbox root ends with the test, its clients with it.
    for (int32_t pid; (pid = KROCRProcess::findOCRController()) != 0;) {
      const std::vector<pid_t> clients = kr::process::childrenOf(pid);
      kill(pid, SIGKILL);
      for (pid_t c : clients) kill(c, SIGKILL);
      ASSERT_TRUE(kr::test::waitUntil([&] { return !kr::process::isRunning(pid); }, 10s));
    }
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // A bundle copy with the staged controller as a file of its own; `withClient`
  // false leaves the client application out.
  fs::path stage(bool withClient = true) {
    kr::test::KrManagerBundleOptions options;
    options.replace[kControllerRel] = kr::test::managerApp() / "Contents" / kControllerRel;
    if (!withClient) options.omit.push_back(kClientAppRel);
    bundle_ = kr::test::makeManagerBundleCopy(options);
    kr::bundle::setMainBundlePath(bundle_.app.string());
    return bundle_.contents / kControllerRel;
  }
  KROCRProcess& ocr() { return installed.ocr(); }

  // The start event asking for `clients` clients, as the manager builds it but
  // with any client count.
  int sendStart(int32_t clients) {
    QByteArray start;
    EXPECT_EQ(proto::encodeStartArchive({clients, 300, 10}, &start), 0);
    return ocr().sendEventClassDataWithProcessID(proto::kClassController, proto::kEventStart, proto::kKeyStartArchive,
                                                 start, 0, {}, 0, {}, ocr().getProcessID(), nullptr);
  }

  kr::test::KrManagerBundleCopy bundle_;
  kr::ocrtest::InstalledScanController installed;
};

TEST_F(RealOCRController, LaunchStartsTheControllerFromTheBundlesResourcesAndKeepsItsProcessID) {
  const fs::path staged = stage();
  ASSERT_EQ(KROCRProcess::findOCRController(), 0);
  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t pid = ocr().getProcessID();
  ASSERT_NE(pid, 0);
  kr::process::KrProcInfo info;
  ASSERT_EQ(kr::process::readProcInfo(pid, &info), 0);
  EXPECT_EQ(fs::path(info.executable), staged);
  EXPECT_EQ(KROCRProcess::findOCRController(), pid);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
}

TEST_F(RealOCRController, ARunningControllerIsTakenAndASecondStartOfItEndsAtOnce) {
  const fs::path staged = stage();
  kr::test::KrTestProcess running;
  ASSERT_TRUE(running.start(staged));
  ASSERT_TRUE(kr::test::waitUntil([&] { return KROCRProcess::findOCRController() == running.pid(); }, 10s));

  // A second copy hands over to the first and ends with 0.
  kr::test::KrTestProcess second;
  ASSERT_TRUE(second.start(staged));
  EXPECT_EQ(second.wait(10s), std::optional<int>(0)) << second.stderrText();
  EXPECT_TRUE(running.running());

  // Nothing could be started now: the launch must take the running one.
  fs::remove(staged);
  ASSERT_TRUE(ocr().launchOCRProcess());
  EXPECT_EQ(ocr().getProcessID(), running.pid());
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
}

TEST_F(RealOCRController, AControllerOfAnotherSandboxRootIsNotTheManagers) {
  const fs::path staged = stage();
  kr::test::KrTestProcess elsewhere;
  const fs::path otherRoot = kr::test::freshDir("other-root");
  ASSERT_TRUE(elsewhere.start(staged, {}, {{"KR_ROOT", otherRoot.string()}}));
  const fs::path otherSocket = otherRoot / "run" / "korrivan" / (std::to_string(elsewhere.pid()) + ".sock");
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(otherSocket); }, 10s)) << elsewhere.stderrText();
  EXPECT_EQ(KROCRProcess::findOCRController(), 0);
  // And the launch starts this root's own.
  ASSERT_TRUE(ocr().launchOCRProcess());
  EXPECT_NE(ocr().getProcessID(), elsewhere.pid());
  EXPECT_TRUE(elsewhere.running());
}

TEST_F(RealOCRController, TheWatcherDisconnectsWhenTheControllerGoes) {
  stage();
  ocr().setOCRProcessThreadActive(true);
  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t pid = ocr().getProcessID();
  ASSERT_NE(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(kr::test::waitUntil([&] { return ocr().getProcessID() == 0; }, 20s));
  EXPECT_TRUE(kr::test::waitUntil([&] { return KROCRProcessTestAccess::runningWatchers(ocr()) == 0; }, 20s));
}

TEST_F(RealOCRController, AJobOfRenderedPagesFillsThePageEntriesInOrderWithTheirWords) {
  stage();
  KrMessageServer server;
  ASSERT_EQ(server.listen(), 0);
  KROCRMainHandlers handlers;
  handlers.install(&server);
  installed.sc().m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;

  // Full pages of text: each result crosses the message layer as an archive of some 200 kB.
  const fs::path dir = kr::test::freshDir("pages");
  const QStringList& all = ot::paragraphs(ot::Script::English);
  std::vector<ot::TextPage> pages;
  installed.addEntries(3);
  for (int i = 1; i <= 3; ++i) {
    QStringList paras;
    for (int k = 0; k < all.size(); ++k) paras << all[(i + k) % all.size()];
    pages.push_back(ot::renderPage(ot::Script::English, paras));
    const fs::path pdf = dir / ("page" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(ot::writePagePdf(pages.back(), pdf));
    installed.entry(i).urlOnePagePDF = QString::fromStdString(pdf.string());
  }

  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t controller = ocr().getProcessID();
  ASSERT_EQ(ocr().sendScanStartToOCRProcess(0, 10), 0);
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(ocr().sendScanPageInfoToOCRProcess(installed.entry(i).urlOnePagePDF, i, 0, true), 0);
  ASSERT_EQ(ocr().sendScanFinishToOCRProcess(false), 0);

  // A result that overtook an earlier page would have given that page up
  // without words: every entry holding its own words shows the order.
  QElapsedTimer t;
  t.start();
  while (!installed.entry(3).isDone() && t.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(installed.entry(3).isDone());
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const KR_OCR_PAGE_INFO& e = installed.entry(i);
    ASSERT_TRUE(e.isDone());
    ASSERT_NE(e.pOCRResult, nullptr);
    EXPECT_GT(ot::accuracy(pages[static_cast<size_t>(i - 1)].inkText(), ot::recordText(e.pOCRResult)), 0.9)
        << ot::utf8(ot::recordText(e.pOCRResult));
    EXPECT_GT(e.nOCRTime, 0);
    EXPECT_FALSE(e.arrMarker.has_value());
  }
  EXPECT_EQ(ocr().maxOCRProcessNumber(), 1);
  // Its last server gone, the controller quits.
  EXPECT_TRUE(kr::test::waitUntil([&] { return !kr::process::isRunning(controller); }, 20s));
}

TEST_F(RealOCRController, ClientsThatCannotStartCancelTheJobWith148AndDisconnect) {
  struct Case {
    const char* name;
    bool withClient;
    int32_t clients;
  };
  for (const Case& c : {Case{"no client in the bundle", false, 1}, Case{"a start asking for no client", true, 0}}) {
    SCOPED_TRACE(c.name);
    stage(c.withClient);
    KrMessageServer server;
    ASSERT_EQ(server.listen(), 0);
    KROCRMainHandlers handlers;
    handlers.install(&server);
    ocr().resetOCRProcessParameter();
    ASSERT_TRUE(ocr().launchOCRProcess());
    const int32_t controller = ocr().getProcessID();
    ASSERT_EQ(sendStart(c.clients), 0);
    ASSERT_TRUE(spinUntil([&] { return ocr().getProcessID() == 0; }));
    EXPECT_EQ(ocr().getOCRProcessErrorCode(), 148u);
    // No server is left: the controller quits.
    EXPECT_TRUE(kr::test::waitUntil([&] { return !kr::process::isRunning(controller); }, 20s));
  }
}

}  // namespace
