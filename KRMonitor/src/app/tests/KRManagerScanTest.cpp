// The scan road end to end: the real manager program of the staged bundle in
// its sandbox, the real partner plug-in in its PlugIns, the simulated scanner,
// and the partner application's stand-in. The partner settings are written
// the way the plug-in stores them; a press of the scanner's button starts the
// job. What is checked is what can be seen from outside: the scanner's frame
// log, the files, the stand-in's record (and its copy of the export file it
// was handed), and the manager's trace log, which records every file handed
// to the plug-in and every dialog that opens.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QRegularExpression>
#include <QString>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KRMVCommonFuc.h"
#include "KRManagerTestJob.h"
#include "KRManagerTestLog.h"
#include "KRUSBSimSupport.h"
#include "KrFolders.h"
#include "KrPartnerRecorder.h"
#include "KrPartnerSettings.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;
using kr::test::exportResources;
using kr::test::ringLines;
using kr::test::Sent;
using kr::test::sentToPlugIn;
using namespace kr::test::job;

namespace {

// The dialog buttons a running manager's alert offers (not pressing any).
std::vector<std::string> alertButtons(pid_t pid) {
  int status = -1;
  const std::string out = probe({"alert", "answer", std::to_string(pid), "(no such button)", "--wait", "30"}, &status);
  std::vector<std::string> titles;
  static const QRegularExpression button(QStringLiteral(R"re(button "(.*)")re"));
  for (auto it = button.globalMatch(QString::fromStdString(out)); it.hasNext();)
    titles.push_back(it.next().captured(1).toStdString());
  return titles;
}
bool pressAlertButton(pid_t pid, const std::string& title) {
  int status = -1;
  const std::string out = probe({"alert", "answer", std::to_string(pid), title, "--wait", "30"}, &status);
  return status == 0 && out.find("press \"" + title + "\"") != std::string::npos;
}

int pdfPages(const QByteArray& pdf) {
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
  int n = 0;
  for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next()) ++n;
  return n;
}

class ManagerScan : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kr::test::freshDir("scan"); }
  void TearDown() override {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 30s), 0) << manager_.stderrText();
    }
    sim_.stop();
  }

  // The simulator with `lines` (script lines) in place before the manager starts.
  void startSim(const std::vector<std::string>& lines) {
    // Pages stream in as a real scanner delivers them.
    std::string script = "set stream on chunk=256K waits=1\n";
    for (const std::string& l : lines) script += l + "\n";
    kr::test::writeFile(dir_ / "scanner.script", script);
    ASSERT_TRUE(sim_.start("scan-sim", {"--script", (dir_ / "scanner.script").string()}));
  }
  // Writes sheet pages and returns the script lines that stack them.
  std::vector<std::string> stack(const std::vector<std::string>& kinds,
                                 const std::vector<std::pair<double, double>>& sizesMm) {
    std::string list;
    std::vector<std::string> lines;
    for (size_t i = 0; i < kinds.size(); ++i) list += (i ? "," : "") + kinds[i];
    lines.push_back("set stack " + list);
    for (size_t i = 0; i < sizesMm.size(); ++i)
      for (const char* face : {"front", "back"}) {
        const fs::path f = dir_ / ("sheet" + std::to_string(i + 1) + "-" + face + ".jpg");
        kr::test::writeFile(f, pageJpeg(sizesMm[i].first, sizesMm[i].second, uint32_t(2 * i + (face[0] == 'b'))));
        lines.push_back("set stackface " + std::to_string(i + 1) + " " + face + " jpeg " + f.string());
      }
    return lines;
  }

  // Starts `exe` (with arguments) as the manager and waits until it polls the scanner.
  void startManager(const fs::path& exe = managerExe(), const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(manager_.start(exe, args));
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(kr::test::managerSocketOf(manager_.pid())) || !manager_.running(); }, 30s))
        << manager_.stderrText();
    ASSERT_TRUE(manager_.running()) << manager_.stderrText();
    // Opened and polled twice: the button thread is running.
    ASSERT_TRUE(kr::test::waitUntil([&] { return countLines(sim_.frameLog(), kHardwareStatus) >= 2; }, 30s))
        << manager_.stderrText();
    // The connection's power-off setup is done, so a press starts a job of its own.
    ASSERT_TRUE(kr::test::waitUntil([&] { return powerOffSetupEnd(sim_.frameLog()) >= 0; }, 30s))
        << manager_.stderrText();
  }
  void press() { ASSERT_TRUE(sim_.control("press button")); }
  // Waits for the batch-end page after the last scan command of the log so far.
  bool waitForBatchEnd(size_t scans, std::chrono::milliseconds timeout = 60s) {
    return kr::test::waitUntil(
        [&] {
          const auto log = sim_.frameLog();
          return countLines(log, kScanCommand) >= scans && lastLine(log, kBatchOff) > lastLine(log, kScanCommand);
        },
        timeout);
  }
  // Presses the open dialog's last button (its stop) and waits until the job
  // has ended: batch mode off after it was last switched on.
  void stopFromDialog() {
    const std::vector<std::string> buttons = alertButtons(manager_.pid());
    ASSERT_FALSE(buttons.empty()) << why();
    ASSERT_TRUE(pressAlertButton(manager_.pid(), buttons.back())) << why();
    ASSERT_TRUE(kr::test::waitUntil(
        [&] {
          const auto log = sim_.frameLog();
          return lastLine(log, kBatchOff) > lastLine(log, kBatchOn);
        },
        30s))
        << why();
  }
  // What a failure message shows: the manager's last console lines and the dialogs it opened.
  std::string why() {
    const std::string err = manager_.stderrText();
    std::string out = err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
    for (const std::string& w : errorWindows()) out += "\n" + w;
    return out;
  }

  fs::path dir_;
  kr::test::KRUSBSim sim_;
  KrTestProcess manager_;
};

// The page file name of the temporary folders: local date and time, and a
// three-digit serial for the second and later files of the same second.
const QRegularExpression kPageName(QStringLiteral(R"(^(\d{14})(\d{3})?\.(jpg|pdf)$)"));

TEST_F(ManagerScan, DuplexTwoSheetJpegJobReachesThePartnerAndTheSaveFolder) {
  const fs::path saveFolder = kr::test::freshDir("saved");
  kr::test::PartnerSettings s = settings(kKRMVScanModeDocumentJPEG, 0, documentJpeg);
  s.shouldSaveToFolder = 1;
  s.saveFolder = saveFolder;
  ASSERT_TRUE(kr::test::storePartnerSettings(s));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  startSim(stack({"sheet", "sheet"}, {{218, 305}, {218, 305}}));
  startManager();
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  press();
  ASSERT_TRUE(partner.waitForCount(1, 90s)) << why();
  const QDateTime after = QDateTime::currentDateTime().addSecs(1);

  // Both sheets, front and back, handed over with their scan index.
  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_EQ(sent.size(), 4u) << why();
  const int indexes[] = {1, 1, 2, 2};
  std::string lastStamp;
  int serial = -1;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].path);
    EXPECT_EQ(sent[i].index, indexes[i]);
    EXPECT_EQ(sent[i].type, kKRMVDocumentTypeDocument);
    EXPECT_EQ(sent[i].fileType, 0);
    EXPECT_EQ(sent[i].result, 0);
    // A sheet's back file is its own, beside its front's.
    if (i % 2 == 1) {
      EXPECT_NE(sent[i].path, sent[i - 1].path);
    }
    const std::string name = fs::path(sent[i].path).filename().string();
    const QRegularExpressionMatch m = kPageName.match(QString::fromStdString(name));
    ASSERT_TRUE(m.hasMatch()) << name;
    EXPECT_EQ(m.captured(3), QStringLiteral("jpg"));
    const QDateTime stamp = QDateTime::fromString(m.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    EXPECT_TRUE(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after) << name;
    // Same-second files: the plain name first, then 000, 001, ...
    const int thisSerial = m.captured(2).isEmpty() ? -1 : m.captured(2).toInt();
    EXPECT_EQ(thisSerial, m.captured(1).toStdString() == lastStamp ? serial + 1 : -1) << name;
    lastStamp = m.captured(1).toStdString();
    serial = thisSerial;
    // Saved to the folder as well, under its own name.
    EXPECT_TRUE(fs::exists(saveFolder / name)) << name;
  }

  // The export handed to the partner holds the four pages as JPEG resources.
  const QStringList got = partner.received();
  ASSERT_EQ(got.size(), 1);
  const std::vector<QByteArray> resources = exportResources(partner.copyOf(got.first()));
  ASSERT_EQ(resources.size(), 4u);
  for (size_t i = 0; i < resources.size(); ++i) {
    EXPECT_FALSE(QImage::fromData(resources[i], "JPEG").isNull()) << i;
    // Sheet 1 front and back, then sheet 2's: the pages as they were saved.
    EXPECT_EQ(resources[i], QByteArray::fromStdString(kr::test::readFile(saveFolder / fs::path(sent[i].path).filename())))
        << i;
  }
  // ScanEnd answered 0: no error dialog came.
  EXPECT_EQ(errorWindows(), std::vector<std::string>{});
  // One export for the job: no second one follows once the batch has ended.
  ASSERT_TRUE(waitForBatchEnd(2)) << why();
  EXPECT_FALSE(partner.waitForCount(2, 2s)) << partner.received().join(QStringLiteral(", ")).toStdString();

  // Batch mode on before the first scan command, off after the last.
  const auto log = afterPowerOffSetup(sim_.frameLog());
  const long on = findLine(log, kBatchOn), firstScan = findLine(log, kScanCommand);
  ASSERT_GE(on, 0);
  ASSERT_GE(firstScan, 0);
  EXPECT_LT(on, firstScan);
  EXPECT_GT(lastLine(log, kBatchOff), lastLine(log, kScanCommand));
  EXPECT_EQ(countLines(log, kScanCommand), 2u);
}

TEST_F(ManagerScan, AutomaticModeChoosesEachSheetsProfileByItsKind) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeAuto, 1, [](KRMVDocumentTypeSettingsInfo& p) {
    if (p.type() == kKRMVDocumentTypeDocument || p.type() == kKRMVDocumentTypeReceipt) p.setFileFormat(1);
  })));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  // Letters, and a till receipt of 80 x 200 mm third.
  startSim(stack({"sheet", "sheet", "sheet", "sheet"}, {{218, 305}, {218, 305}, {88, 208}, {218, 305}}));
  startManager();
  press();
  ASSERT_TRUE(partner.waitForCount(1, 90s)) << why();

  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_EQ(sent.size(), 3u) << why();
  const struct {
    int type, pages;
  } want[] = {{kKRMVDocumentTypeDocument, 2}, {kKRMVDocumentTypeReceipt, 1}, {kKRMVDocumentTypeDocument, 1}};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].path);
    EXPECT_EQ(sent[i].type, want[i].type);
    EXPECT_EQ(sent[i].fileType, 1);
    EXPECT_EQ(sent[i].result, 0);
    EXPECT_TRUE(matches(fs::path(sent[i].path).filename().string(), kPageName));
  }
  // The partner's export carries the three PDFs with their pages.
  const std::vector<QByteArray> resources = exportResources(partner.copyOf(partner.received().first()));
  ASSERT_EQ(resources.size(), 3u);
  for (size_t i = 0; i < resources.size(); ++i) {
    EXPECT_TRUE(resources[i].startsWith("%PDF-")) << i;
    EXPECT_EQ(pdfPages(resources[i]), want[i].pages) << i;
  }
}

TEST_F(ManagerScan, WithoutThePartnerApplicationAndNoSaveFolderTheJobStopsWith4161BeforeAnyScan) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeDocumentJPEG, 0, documentJpeg)));
  startSim(stack({"sheet"}, {{218, 305}}));
  startManager();
  press();
  ASSERT_TRUE(kr::test::waitUntil([] { return !errorWindows().empty(); }, 60s)) << why();
  EXPECT_EQ(errorWindows().front().rfind("Error window 4161 ", 0), 0u) << errorWindows().front();
  const auto log = afterPowerOffSetup(sim_.frameLog());
  EXPECT_GE(findLine(log, kBatchOn), 0);
  EXPECT_EQ(findLine(log, kScanCommand), -1);
  EXPECT_TRUE(sentToPlugIn().empty());
  // The dialog's stop ends the job: batch mode goes off and nothing is scanned.
  stopFromDialog();
  EXPECT_EQ(countLines(sim_.frameLog(), kScanCommand), 0u);
}

TEST_F(ManagerScan, ContinueScanHoldsTheDeliveryAndTheNextPressAppendsABatch) {
  kr::test::PartnerSettings s = settings(kKRMVScanModeDocumentJPEG, 1, documentJpeg);
  s.continueScan = 1;
  ASSERT_TRUE(kr::test::storePartnerSettings(s));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  startSim(stack({"sheet", "sheet"}, {{218, 305}, {218, 305}}));
  startManager();
  press();
  // The pause keeps the job, and with it the scanner's batch mode, open.
  ASSERT_TRUE(kr::test::waitUntil([] { return ringLines("Continue-scan window").size() == 1; }, 60s)) << why();
  EXPECT_EQ(countLines(sim_.frameLog(), kScanCommand), 2u);
  EXPECT_EQ(lastLine(afterPowerOffSetup(sim_.frameLog()), kBatchOff), -1);
  EXPECT_TRUE(sentToPlugIn().empty());
  EXPECT_TRUE(partner.received().isEmpty());

  // Two more sheets, and the button again: the same job goes on.
  for (const std::string& l : stack({"sheet", "sheet"}, {{218, 305}, {218, 305}})) ASSERT_TRUE(sim_.control(l)) << l;
  press();
  ASSERT_TRUE(kr::test::waitUntil([] { return ringLines("Continue-scan window").size() == 2; }, 60s)) << why();
  EXPECT_EQ(countLines(sim_.frameLog(), kScanCommand), 4u);
  // Finishing from the dialog (its second button) delivers the whole job.
  const std::vector<std::string> buttons = alertButtons(manager_.pid());
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(pressAlertButton(manager_.pid(), buttons[1]));
  ASSERT_TRUE(partner.waitForCount(1, 60s)) << why();
  std::vector<int> indexes;
  for (const Sent& s : sentToPlugIn()) indexes.push_back(s.index);
  EXPECT_EQ(indexes, (std::vector<int>{1, 2, 3, 4}));
  // One batch-begin page: the continuation sends none of its own; the finish
  // ends the batch.
  ASSERT_TRUE(waitForBatchEnd(4)) << why();
  EXPECT_EQ(countLines(afterPowerOffSetup(sim_.frameLog()), kBatchOn), 1u);
}

// The plug-in answers -1002 when its export folder has less room than the
// file it is given. A business card is handed over at once, sheet by sheet:
// the first one fills the small folder, the job is cancelled with 4163 and
// the scanner still feeds the rest of the paper.
TEST_F(ManagerScan, APlugInRefusalOfABusinessCardCancelsWith4163WhileThePaperFeedsToItsEnd) {
  // The manager runs in a mount namespace of its own, with a 4 KiB folder for
  // the plug-in's exports: as root a plain one, otherwise inside a user
  // namespace where the kernel allows unprivileged ones.
  const fs::path cache = KRMVCommonFuc::tempCacheFolderPath().toStdString();
  fs::create_directories(cache);
  const std::string mount = "mount -t tmpfs -o size=4k,mode=0700 tmpfs \"$1\"";
  const std::vector<std::string> ns = geteuid() == 0 ? std::vector<std::string>{"-m"}
                                                     : std::vector<std::string>{"-r", "-m"};
  auto inNamespace = [&](const std::string& cmd, const std::vector<std::string>& more) {
    std::vector<std::string> a = ns;
    for (const std::string& x : {std::string("/bin/sh"), std::string("-c"), cmd, std::string("sh"), cache.string()})
      a.push_back(x);
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  int status = -1;
  if (!fs::exists("/usr/bin/unshare") ||
      (kr::test::runToEnd("/usr/bin/unshare", inNamespace(mount, {}), &status, {}, 10s), status != 0))
    GTEST_SKIP() << "no mount namespace for a small folder (unshare " << (ns.size() == 1 ? "-m" : "-r -m") << ")";
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeBusinessCard, 1)));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  startSim(stack({"sheet", "sheet", "sheet", "sheet"}, {{99, 63}, {99, 63}, {99, 63}, {99, 63}}));
  startManager("/usr/bin/unshare", inNamespace(mount + " && shift && exec \"$@\"", {managerExe().string()}));
  press();
  ASSERT_TRUE(kr::test::waitUntil([] { return !errorWindows().empty(); }, 60s)) << why();
  EXPECT_EQ(errorWindows().front().rfind("Error window 4163 ", 0), 0u) << errorWindows().front();
  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().result, -1002);
  EXPECT_EQ(sent.front().type, kKRMVDocumentTypeBusinessCard);
  // The batch runs to the end of the paper: every sheet fed.
  ASSERT_TRUE(kr::test::waitUntil([&] { return sim_.ask("get stack") == "ok none"; }, 60s)) << why();
  ASSERT_TRUE(kr::test::waitUntil([&] { return countLines(sim_.frameLog(), kScanCommand) == 4u; }, 30s)) << why();
  EXPECT_EQ(countLines(sim_.frameLog(), kPaperLoad), 4u);
  // The dialog's stop ends the job without a hand-over to the partner.
  stopFromDialog();
  EXPECT_TRUE(partner.received().isEmpty());
}

// A double feed on sheet 2 of 4, kept for review: the batch stops with the
// multi-feed error; continuing from the dialog scans sheets 3 and 4, each
// saved from its own sheet record (its own page, never sheet 2's).
TEST_F(ManagerScan, ADoubleFeedKeptForReviewStopsTheBatchAndTheContinueSavesTheRestFromTheirOwnSheets) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeDocumentJPEG, 1, documentJpeg)));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  // Four sheets told apart by their widths.
  const std::vector<std::pair<double, double>> sizes = {{150, 250}, {170, 250}, {190, 250}, {210, 250}};
  startSim(stack({"sheet", "double", "sheet", "sheet"}, sizes));
  startManager();
  press();
  ASSERT_TRUE(kr::test::waitUntil([] { return !errorWindows().empty(); }, 60s)) << why();
  EXPECT_NE(errorWindows().front().find("detail 0xd0040050"), std::string::npos) << errorWindows().front();
  EXPECT_EQ(sim_.ask("get stack"), "ok sheet,sheet");

  // Continue (the dialog's first button).
  const std::vector<std::string> buttons = alertButtons(manager_.pid());
  ASSERT_EQ(buttons.size(), 2u);
  ASSERT_TRUE(pressAlertButton(manager_.pid(), buttons[0]));
  ASSERT_TRUE(partner.waitForCount(1, 90s)) << why();
  EXPECT_EQ(sim_.ask("get stack"), "ok none");

  // The export's pages: sheet 1, maybe sheet 2 kept for review, then sheets 3
  // and 4 by their own widths (the crop takes the dark margin off).
  std::vector<int> widthsMm;
  for (const QByteArray& r : exportResources(partner.copyOf(partner.received().first()))) {
    const QImage img = QImage::fromData(r, "JPEG");
    ASSERT_FALSE(img.isNull());
    // The nearest of the four widths.
    const double w = img.width() / kMm;
    int nearest = 150;
    for (int c : {170, 190, 210})
      if (std::abs(w - c) < std::abs(w - nearest)) nearest = c;
    widthsMm.push_back(nearest);
  }
  ASSERT_GE(widthsMm.size(), 3u);
  EXPECT_EQ(widthsMm.front(), 150);
  EXPECT_EQ(std::vector<int>(widthsMm.end() - 2, widthsMm.end()), (std::vector<int>{190, 210}));
}

}  // namespace
