// The hub's rename panel: the proposed name from the file-naming settings,
// the panel shown again until the scan controller accepts, the window type
// while it runs, and the confirmation rule with its date-and-time name. The
// panel runs through the test seam; the real panel's zoom rule offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <stdlib.h>
#include <time.h>

#include <vector>

#include "KRConfigKinds.h"
#include "KRMSavePanel.h"
#include "KRScanControllerRename.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrClock.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace kind = kr::config::kind;
// The test's refusal code. Scripted as an answer of the fake's savePanelDidEnd, it makes the hub
// show the panel again, while an answer of 0 ends the loop.
constexpr uint32_t kRefused = 0xf0000001u;
constexpr int kSavePanelWindowType = 22;

// 2026-03-04 05:06:07 UTC, and a microsecond counter of 5 × 2^32 + 42.
constexpr time_t kWall = 1772600767;
// Both halves of this counter are non-zero and different, so the stamp shows where each one lands:
// the high 32 bits give 5, the low 32 bits give 42.
constexpr uint64_t kMicros = (5ull << 32) + 42;
// The fields follow each other without padding: 2026, 3, 4, 5, 6, 7 from the wall time, then 5 and
// 42 from the counter. A zero-padded month or hour would give a longer string and fail the
// comparison.
const QString kStamp = QStringLiteral("2026345675" "42");

class KRUIControllerRename : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stamp is expected in UTC digits, so the zone is pinned before anything formats a time;
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    kr::clock::install(&clock);
    kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({}, false));
    hub.m_bPickPane = 0;
    g_pUIController = &hub;
    scan.install();
    scan.setHardwareType(16);
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    // Application 0 leaves the configuration's own naming settings in force. The test with
    // application 250 shows the other case, where the extension application's settings come first.
    NConfigMethods::SetConfig(kind::ApplicationID, 0L);
    folder = QString::fromStdString(kr::test::freshDir("rename").string());
    // The runner stands in for the modal panel and captures the fixture, so TearDown has to remove
    // it before the fixture is destroyed. It keeps each request and samples the window type at
    // that moment, while the hub still counts the panel as open.
    KRSetSavePanelRunner([this](const KRSavePanelRequest& request) {
      requests.push_back(request);
      windowTypes.push_back(hub.getScanIntValueWithType(kKRScanIntValueWindowType));
      // Scripted runs are used up from the front. Once the list is empty a default-constructed run
      // is returned, so tests that look just at the proposal need not script anything.
      KRSavePanelRun run = runs.empty() ? KRSavePanelRun{} : runs.front();
      if (!runs.empty()) runs.erase(runs.begin());
      return run;
    });
  }
  void TearDown() override {
    KRSetSavePanelRunner({});
    NConfigMethods::CloseConfig();
    g_pUIController = nullptr;
    kr::clock::install(nullptr);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  QUrl file(const QString& name) { return QUrl::fromLocalFile(folder + "/" + name); }
  // Stores the three settings the proposal and the end call depend on: the method picks the
  // pattern, the head is used for several files, and the digits under key 5 come back as the last
  // argument of savePanelDidEnd.
  void naming(long method, const QString& head, long digits) {
    NConfigMethods::SetConfig(kind::FileNamingMethod, method);
    NConfigMethods::SetConfig(kind::FileNameHead, head);
    NConfigMethods::SetConfig(5, digits);
  }
  // The panel's end as the scan controller got it: (URL, name field, return code, digits).
  struct Ended {
    QUrl url;
    QString name;
    int returnCode;
    int digits;
  };
  // Rebuilds the end calls in order from the fake's record. Argument 2 is skipped, so the return
  // code is read from index 3 and the digits from index 4.
  std::vector<Ended> ended() const {
    std::vector<Ended> out;
    for (const auto& c : scan.callsOf("savePanelDidEnd"))
      out.push_back({c.args[0].toUrl(), c.args[1].toString(), c.args[3].toInt(), c.args[4].toInt()});
    return out;
  }

  kr::clock::KrFakeClock clock{kWall, kMicros};
  kr::test::KrFakeScanController scan;
  KRUIController hub;
  QString folder;
  std::vector<KRSavePanelRequest> requests;
  std::vector<int> windowTypes;
  std::vector<KRSavePanelRun> runs;
};

}  // namespace

TEST_F(KRUIControllerRename, TheProposalFollowsTheNamingMethod) {
  // Seventeen characters lie between the two pattern lengths: a limit of 14 cuts the name to
  // ABCDEFGHIJKLMN, while a limit of 19 leaves it whole. A shorter name could not tell the methods
  // apart.
  const QString longName = "ABCDEFGHIJKLMNOPQ";  // 17 characters
  const struct {
    const char* what;
    long method;
    int files;
    QString expected;
  } rows[] = {
      {"date pattern of 14", 2, 1, "ABCDEFGHIJKLMN"},
      {"localized pattern of 14", 1, 1, "ABCDEFGHIJKLMN"},
      {"dashed pattern of 19", 4, 1, longName},
      {"name head, several files", 3, 2, "Head"},
      {"name head, one file", 3, 1, longName},
      {"no pattern", 0, 1, longName},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    requests.clear();
    naming(row.method, "Head", 3);
    QList<QUrl> files{file(longName + ".pdf")};
    // The second file is what makes method 3 propose the head; with one file the same method keeps
    // the file's own base name.
    if (row.files > 1) files.append(file("second.pdf"));
    EXPECT_EQ(hub.openSavePanelAndRenameFiles(files), 0u);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].proposedName, row.expected);
    EXPECT_EQ(requests[0].folder, folder);
    EXPECT_EQ(requests[0].allowedExtension, "pdf");
  }
  EXPECT_EQ(ended().back().digits, 3);
}

TEST_F(KRUIControllerRename, AnExtensionApplicationsNamingSettingsComeFirst) {
  NConfigMethods::SetConfig(kind::ApplicationID, 250L);
  naming(4, "ConfigHead", 3);
  // Keys 21, 22 and 23 are the application's counterparts of method, head and digits. Each value
  // differs from the configuration's (3 against 4, AppHead against ConfigHead, 5 against 3), so
  // the result shows which source was read.
  scan.extAppSettings().setInt(21, 3);
  scan.extAppSettings().setString(22, "AppHead");
  scan.extAppSettings().setInt(23, 5);
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({file("a.pdf"), file("b.pdf")}), 0u);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].proposedName, "AppHead");
  EXPECT_EQ(ended().at(0).digits, 5);

  // A setting the application lacks falls back to the configuration's.
  requests.clear();
  // Just the method is put back, so the fallback works per setting: method 3 still comes from the
  // application, while head and digits come from the configuration.
  scan.extAppSettings().clearValues();
  scan.extAppSettings().setInt(21, 3);
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({file("a.pdf"), file("b.pdf")}), 0u);
  EXPECT_EQ(requests.at(0).proposedName, "ConfigHead");
  EXPECT_EQ(ended().back().digits, 3);
}

TEST_F(KRUIControllerRename, ThePanelRepeatsWithTheLastNameUntilTheScanControllerAccepts) {
  naming(0, "", 0);
  const QUrl original = file("scan.pdf");
  scan.setResultFileURLs({original});
  // One answer for each panel run: two refusals, then acceptance. Three runs are scripted to
  // match, the middle one a cancel with return code 0 and no URL.
  scan.setSavePanelAnswers({kRefused, kRefused, 0});
  runs = {{1, file("bad:name.pdf"), "bad:name"}, {0, QUrl(), "typed"}, {1, file("Good.pdf"), "Good"}};
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({original}), 0u);

  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].proposedName, "scan");
  EXPECT_EQ(requests[1].proposedName, "bad:name");
  EXPECT_EQ(requests[2].proposedName, "typed") << "a cancelled panel's name field is the next proposal";
  EXPECT_EQ(windowTypes, (std::vector<int>{kSavePanelWindowType, kSavePanelWindowType, kSavePanelWindowType}));
  EXPECT_EQ(hub.getScanIntValueWithType(kKRScanIntValueWindowType), 0);

  const std::vector<Ended> e = ended();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].returnCode, 1);
  EXPECT_EQ(e[0].name, "bad:name");
  EXPECT_EQ(e[0].url, file("bad:name.pdf"));
  EXPECT_EQ(e[1].returnCode, 0) << "Cancel is handed over like any result";
  EXPECT_EQ(e[2].name, "Good");
  EXPECT_EQ(e[2].url, file("Good.pdf"));
}

TEST_F(KRUIControllerRename, AnEmptyListShowsNoPanelAndResetsTheWindowType) {
  // Starts from the panel's type, so that the 0 expected below can come from nothing but the hub's
  // reset, even though no panel ran.
  hub.setWindowTypeWhenWindowOpen(kSavePanelWindowType);
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({}), 0u);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(ended().empty());
  EXPECT_EQ(hub.getScanIntValueWithType(kKRScanIntValueWindowType), 0);
}

TEST_F(KRUIControllerRename, AConfirmedNameIsKeptOnlyForOneFileMovedOrRenamed) {
  const QUrl own = file("scan.pdf");
  // A typed name survives when there is a single result file and the choice differs from it in
  // name or folder. It is then returned exactly as typed, spaces included; in the other rows the
  // stamp replaces it.
  const struct {
    const char* what;
    QList<QUrl> results;
    QUrl chosen;
    QString typed;
    QString expected;
  } rows[] = {
      {"a new name", {own}, file("Invoice.pdf"), " Invoice ", " Invoice "},
      {"another folder", {own}, QUrl::fromLocalFile(folder + "/sub/scan.pdf"), "scan", "scan"},
      {"its own name and place", {own}, own, "scan", kStamp},
      {"a blank name", {own}, file("x.pdf"), "  ", kStamp},
      {"several files", {own, file("two.pdf")}, file("Invoice.pdf"), "Invoice", kStamp},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    scan.setResultFileURLs(row.results);
    EXPECT_EQ(hub.panelUserEnteredFilename(row.chosen, row.typed, true), row.expected);
  }

  // Through the panel: the single file confirmed under its own name gets the stamp.
  scan.setResultFileURLs({own});
  naming(0, "", 0);
  runs = {{1, own, "scan"}};
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({own}), 0u);
  ASSERT_EQ(ended().size(), 1u);
  EXPECT_EQ(ended()[0].name, kStamp);
  // The URL is rewritten together with the name: same folder, the stamp as base name, and the pdf
  // extension kept. A caller that took the URL alone would still get the new name.
  EXPECT_EQ(ended()[0].url, file(kStamp + ".pdf"));
}

TEST_F(KRUIControllerRename, TheJobsListFollowsTheRenamedFiles) {
  class Renaming : public kr::test::KrFakeScanController {
   public:
    // Acts as a scan controller that really renames: the base call keeps the record, then the
    // first entry of the list is replaced in place by the panel's URL. The hub must have kept a
    // copy of the list beforehand, or old and new names would be equal in resultFilesRenamed.
    uint32_t savePanelDidEnd(const KRSavePanelState* panel, int32_t code, int32_t digits, QList<QUrl>* files) override {
      KrFakeScanController::savePanelDidEnd(panel, code, digits, files);
      (*files)[0] = panel->url;
      return 0;
    }
  } renaming;
  renaming.install();
  renaming.setResultFileURLs({file("old.pdf")});
  naming(0, "", 0);
  runs = {{1, file("New.pdf"), "New"}};
  EXPECT_EQ(hub.openSavePanelAndRenameFiles({file("old.pdf")}), 0u);
  const auto calls = renaming.callsOf("resultFilesRenamed");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0].toList(), QVariantList{file("old.pdf")});
  EXPECT_EQ(calls[0].args[1].toList(), QVariantList{file("New.pdf")});
  // The local controller is about to go out of scope, so the fixture's controller is installed
  // again before TearDown and the hub's destruction.
  scan.install();
}

TEST_F(KRUIControllerRename, ThePanelZoomsOnlyWhileExpanded) {
  KRMSavePanel panel;
  panel.setAllowedExtension("pdf");
  panel.show();
  ASSERT_TRUE(panel.isExpanded());
  panel.zoomButtonClick();
  EXPECT_TRUE(panel.windowState() & Qt::WindowMaximized);
  panel.zoomButtonClick();
  EXPECT_FALSE(panel.windowState() & Qt::WindowMaximized);

  panel.setExpanded(false);
  EXPECT_FALSE(panel.isExpanded());
  panel.zoomButtonClick();
  EXPECT_FALSE(panel.windowState() & Qt::WindowMaximized);
  // Sets the state directly, past zoomButtonClick, to show that the collapsed panel also undoes a
  // maximize that did not come from its own button.
  panel.setWindowState(Qt::WindowMaximized);  // the title bar's zoom
  EXPECT_FALSE(panel.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
  EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(panel.defaultSuffix(), "pdf");
}
