// The OCR controller process as the manager meets it: launched from the
// manager bundle's Resources (the stand-in controller program staged into a
// sandbox bundle), found by its executable's name (and only in this sandbox
// root), watched until it goes, and a job through it: start, pages, results
// delivered in order into the page entries, page status, finish; and the
// notice that its clients could not start.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "KROCRMainHandlers.h"
#include "KROCRTestSupport.h"
#include "KrBundleCore.h"
#include "KrMessageClient.h"
#include "KrOCRControllerStandin.h"
#include "KrOCRProtocol.h"
#include "KrProcInfo.h"
#include "KrSvcOCRFrmwk.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::ocrtest::ConsoleCapture;
using kr::ocrtest::spinUntil;

// Follows pNext to the null end and narrows each usChar to a char, so it suits ASCII words such as
// P1. A null list gives an empty string, so an entry without a result fails the comparison instead
// of crashing.
std::string word(const tagPAGEOCRWORDRESULT* list) {
  std::string s;
  for (; list; list = list->pNext) s += static_cast<char>(list->usChar);
  return s;
}

// Each test gets its own empty bundle and has to call stage() if it wants a controller in it. The
// main bundle path and the script variable belong to the whole test process, so both are put back
// after the test.
class OCRController : public ::testing::Test {
 protected:
  void SetUp() override {
    app = kr::test::freshDir("bundle") / "Manager.app";
    fs::create_directories(app / "Contents" / "Resources");
    kr::bundle::setMainBundlePath(app.string());
    // The environment outlives a test, and a launched controller would inherit a script left
    // behind by an earlier one.
    unsetenv("KR_OCR_STANDIN_SCRIPT");
  }
  void TearDown() override {
    // Every controller of this sandbox root ends with the test.
    for (int32_t pid; (pid = KROCRProcess::findOCRController()) != 0;) {
      // The wait matters before the next lookup, which could otherwise find the same dying process
      // again. A process still running after 10 s leaves the loop through the ASSERT.
      kill(pid, SIGKILL);
      ASSERT_TRUE(kr::test::waitUntil([&] { return !kr::process::isRunning(pid); }, 10s));
    }
    unsetenv("KR_OCR_STANDIN_SCRIPT");
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }
  fs::path stage() {
    const fs::path staged = kr::test::stageOCRControllerStandin(app);
    // EXPECT rather than ASSERT, because an ASSERT can only be used in a function that returns
    // void.
    EXPECT_FALSE(staged.empty());
    return staged;
  }
  KROCRProcess& ocr() { return installed.ocr(); }

  fs::path app;
  kr::ocrtest::InstalledScanController installed;
};

TEST_F(OCRController, LaunchStartsTheControllerFromTheBundlesResourcesAndKeepsItsProcessID) {
  const fs::path staged = stage();
  // With no controller before the launch, the process found afterwards must be the one the launch
  // started.
  ASSERT_EQ(KROCRProcess::findOCRController(), 0);
  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t pid = ocr().getProcessID();
  ASSERT_NE(pid, 0);
  kr::process::KrProcInfo info;
  ASSERT_EQ(kr::process::readProcInfo(pid, &info), 0);
  // The lookup goes by name, so the path is compared as well: it shows that the program came from
  // this bundle's Resources.
  EXPECT_EQ(fs::path(info.executable), staged);
  EXPECT_EQ(KROCRProcess::findOCRController(), pid);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
}

TEST_F(OCRController, ARunningControllerIsFoundAndNoSecondOneIsStarted) {
  const fs::path staged = stage();
  kr::test::KrTestProcess running;
  ASSERT_TRUE(running.start(staged));
  // A started process is not found at once. Launching before it is would send the launch looking
  // for a program that the next step removes.
  ASSERT_TRUE(kr::test::waitUntil([&] { return KROCRProcess::findOCRController() == running.pid(); }, 10s));
  // Nothing could be started now: the launch must take the running one.
  fs::remove(staged);
  ConsoleCapture console;
  ASSERT_TRUE(ocr().launchOCRProcess()) << console.text();
  EXPECT_EQ(ocr().getProcessID(), running.pid());
  EXPECT_EQ(ocr().getOCRCanceledMode(), 0);
}

TEST_F(OCRController, AControllerOfAnotherSandboxRootIsNotTheManagers) {
  const fs::path staged = stage();
  kr::test::KrTestProcess elsewhere;
  const fs::path otherRoot = kr::test::freshDir("other-root");
  ASSERT_TRUE(elsewhere.start(staged, {}, {{"KR_ROOT", otherRoot.string()}}));
  // It listens in its own root's runtime folder.
  const fs::path otherSocket = otherRoot / "run" / "korrivan" / (std::to_string(elsewhere.pid()) + ".sock");
  // The socket shows that the other controller is up. Without this wait, the lookup below could
  // give 0 merely because the process had not got that far.
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(otherSocket); }, 10s));
  EXPECT_EQ(KROCRProcess::findOCRController(), 0);
  // Checked after the lookup, since a controller that had already ended would also give 0 there.
  EXPECT_TRUE(elsewhere.running()) << "the other root's controller was running while it was looked for";
}

TEST_F(OCRController, AMissingControllerGivesAJobWithoutOCR) {
  ConsoleCapture console;
  EXPECT_FALSE(ocr().launchOCRProcess());
  EXPECT_EQ(ocr().getProcessID(), 0);
  // A failed launch leaves mode 1, where the successful launches above leave 0; the process id
  // stays 0, so there is nothing to send to.
  EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
  EXPECT_TRUE(console.contains("launchResidentApp Failed, err:[-43].")) << console.text();
}

TEST_F(OCRController, AControllerThatNeverAppearsGivesAJobWithoutOCR) {
  // A program at the controller's place that never runs under the controller's name.
  const fs::path staged = app / "Contents" / "Resources" /
                          fs::path(std::string(kr::ocrproto::kControllerBundlePath).substr(1));
  // The constant's first character is cut off before the join, because an absolute right-hand path
  // would replace the bundle folder instead of extending it.
  fs::create_directories(staged.parent_path());
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is made executable and run. A file still open for writing cannot be executed on Linux.
  std::ofstream(staged) << "#!/bin/sh\nexit 0\n";
  fs::permissions(staged, fs::perms::owner_all);
  ConsoleCapture console;
  EXPECT_FALSE(ocr().launchOCRProcess());
  EXPECT_EQ(ocr().getProcessID(), 0);
  EXPECT_EQ(ocr().getOCRCanceledMode(), 1);
  // This message tells the case apart from the missing program above: here there is something to
  // start, but no controller is found afterwards.
  EXPECT_TRUE(console.contains("Fail to launch OCRControllerProcess.cpp")) << console.text();
}

TEST_F(OCRController, TheWatcherDisconnectsWhenTheControllerGoes) {
  stage();
  // Set before the launch, because the launch starts the watcher and this flag decides whether it
  // disconnects when the controller goes.
  ocr().setOCRProcessThreadActive(true);
  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t pid = ocr().getProcessID();
  ASSERT_NE(pid, 0);
  EXPECT_EQ(KROCRProcessTestAccess::runningWatchers(ocr()), 1);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(kr::test::waitUntil([&] { return ocr().getProcessID() == 0; }, 20s));
  // Waited for separately: the process id can already be 0 while the watcher thread is still on
  // its way out.
  EXPECT_TRUE(kr::test::waitUntil([&] { return KROCRProcessTestAccess::runningWatchers(ocr()) == 0; }, 20s));
}

TEST_F(OCRController, TheWatcherStopsWithoutDisconnectingOnceTheThreadIsInactive) {
  stage();
  ocr().setOCRProcessThreadActive(false);
  ASSERT_TRUE(ocr().launchOCRProcess());
  const int32_t pid = ocr().getProcessID();
  EXPECT_TRUE(kr::test::waitUntil([&] { return KROCRProcessTestAccess::runningWatchers(ocr()) == 0; }, 20s));
  // The watcher has ended, yet the id is kept and the process still runs, so ending the watch
  // touched neither the connection nor the controller.
  EXPECT_EQ(ocr().getProcessID(), pid);
  EXPECT_TRUE(kr::process::isRunning(pid));
}

TEST_F(OCRController, AJobThroughTheControllerFillsThePageEntriesInOrder) {
  stage();
  KrMessageServer server;
  // The results come back as events to this process, so the server must listen and have its
  // handlers before any page is sent.
  ASSERT_EQ(server.listen(), 0);
  KROCRMainHandlers handlers;
  handlers.install(&server);
  KRScanningSettingForKRCrop& settings = installed.sc().m_ScanningSettingForKRCrop;
  settings.iIsDoSearchablePDF = 1;
  settings.iIsDoMarkerOCR = 1;
  // Must precede the launch: a child process gets a copy of the environment when it starts, and
  // later changes do not reach it.
  setenv("KR_OCR_STANDIN_SCRIPT", "hold=2", 1);
  ASSERT_TRUE(ocr().launchOCRProcess());
  ASSERT_EQ(ocr().sendScanStartToOCRProcess(0, 10), 0);
  // Results are written into these entries, which are numbered from 1, so they must exist before
  // the first page goes out.
  installed.addEntries(3);
  for (int i = 1; i <= 3; ++i)
    ASSERT_EQ(ocr().sendScanPageInfoToOCRProcess(installed.entry(i).urlOnePagePDF, i, 1, true), 0);

  // Page 1 comes back; page 2 stays at its client, so page 3 is held behind it.
  ASSERT_TRUE(spinUntil([&] { return installed.entry(1).isDone(); }));
  EXPECT_EQ(word(installed.entry(1).pOCRResult), "P1");
  EXPECT_EQ(installed.entry(1).arrMarker, std::optional<QStringList>(QStringList{"M1"}));
  // Asked on the thread that sent the pages, so the controller has them all.
  EXPECT_EQ(ocr().sendCheckPageStatusEventToOCRProcess(&installed.entry(2)), 0);
  // For a page still under way the question changes nothing: it returns 0 and the entry stays
  // open, both for page 2 at its client and for page 3 waiting behind it.
  EXPECT_EQ(ocr().sendCheckPageStatusEventToOCRProcess(&installed.entry(3)), 0);
  EXPECT_FALSE(installed.entry(2).isDone());
  EXPECT_FALSE(installed.entry(3).isDone());

  // The finish lets page 2 come back and page 3 follow it.
  ASSERT_EQ(ocr().sendScanFinishToOCRProcess(false), 0);
  // Waiting for page 3 is enough, since it can only be delivered after page 2; the words of both
  // are then compared.
  ASSERT_TRUE(spinUntil([&] { return installed.entry(3).isDone(); }));
  EXPECT_EQ(word(installed.entry(2).pOCRResult), "P2");
  EXPECT_EQ(word(installed.entry(3).pOCRResult), "P3");
  EXPECT_GT(installed.entry(3).nOCRTime, 0);
  EXPECT_EQ(ocr().maxOCRProcessNumber(), 2);
}

TEST_F(OCRController, APageTheControllerNeverGotIsSentAgainOnItsStatusAndComesBack) {
  stage();
  KrMessageServer server;
  ASSERT_EQ(server.listen(), 0);
  KROCRMainHandlers handlers;
  handlers.install(&server);
  KRScanningSettingForKRCrop& settings = installed.sc().m_ScanningSettingForKRCrop;
  settings.iIsDoSearchablePDF = 1;
  settings.iIsDoMarkerOCR = 1;
  setenv("KR_OCR_STANDIN_SCRIPT", "skip=2", 1);  // the first copy of page 2 is lost
  ASSERT_TRUE(ocr().launchOCRProcess());
  ASSERT_EQ(ocr().sendScanStartToOCRProcess(0, 10), 0);
  installed.addEntries(2);
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(ocr().sendScanPageInfoToOCRProcess(installed.entry(i).urlOnePagePDF, i, 1, true), 0);
  ASSERT_TRUE(spinUntil([&] { return installed.entry(1).isDone(); }));
  // The 0 only says that the question was dealt with. The page itself is sent again and its result
  // arrives later, hence the wait that follows.
  EXPECT_EQ(ocr().sendCheckPageStatusEventToOCRProcess(&installed.entry(2)), 0);
  ASSERT_TRUE(spinUntil([&] { return installed.entry(2).isDone(); }));
  EXPECT_EQ(word(installed.entry(2).pOCRResult), "P2");
  // Words and marker are both there, so the entry ends up as if the first copy had arrived.
  EXPECT_EQ(installed.entry(2).arrMarker, std::optional<QStringList>(QStringList{"M2"}));
}

TEST_F(OCRController, ClientsThatCannotStartCancelTheJobAndDisconnect) {
  stage();
  KrMessageServer server;
  ASSERT_EQ(server.listen(), 0);
  KROCRMainHandlers handlers;
  handlers.install(&server);
  setenv("KR_OCR_STANDIN_SCRIPT", "failstart", 1);
  ASSERT_TRUE(ocr().launchOCRProcess());
  // Sending the start succeeds even though the clients will fail. The failure comes back later as
  // an event, and its handler clears the process id and records the error code.
  ASSERT_EQ(ocr().sendScanStartToOCRProcess(0, 10), 0);
  ASSERT_TRUE(spinUntil([&] { return ocr().getProcessID() == 0; }));
  EXPECT_EQ(ocr().getOCRProcessErrorCode(), 148u);
}

}  // namespace
