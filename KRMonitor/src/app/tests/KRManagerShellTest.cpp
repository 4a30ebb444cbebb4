// The manager's application shell end to end: the real manager program of the
// staged bundle in its sandbox, the real partner plug-in, the simulated
// scanner and the partner application's stand-in. What is checked is what
// can be seen from outside: the device dictionaries handed to the plug-in
// (the manager's trace log), the Dock icon picture and the menu bar's actions
// (the manager's diagnostic events, through krprobe manager dock-icon and
// krprobe manager menu), the About window's close button (the diagnostic
// press of a window's button) and the scanner's frame log.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QString>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KRDevCtlPageMaker.h"
#include "KRMVSettingsInfo.h"
#include "KRManagerTestJob.h"
#include "KRManagerTestLog.h"
#include "KRUSBSimSupport.h"
#include "KrAppleEvent.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrPartnerRecorder.h"
#include "KrPartnerSettings.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::DeviceInfoSent;
using kr::test::KrTestProcess;
using kr::test::ringLines;
using namespace kr::test::job;

namespace {

fs::path picturesFolder() { return kr::test::managerApp() / "Contents/Resources/Pictures"; }

// A picture of the staged bundle at `size`: the entry of that size of an
// ICNS file; a null image when it has none.
QImage stagedPicture(const std::string& name, const QSize& size) {
  QImageReader reader(QString::fromStdString((picturesFolder() / name).string()));
  const int count = std::max(reader.imageCount(), 1);
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !reader.jumpToImage(i)) break;
    const QImage img = reader.read();
    if (img.size() == size) return img;
  }
  return {};
}

// Pixels of `a` and `b` (same size) inside `area` (the whole image when
// empty) whose channels differ by more than 2, or -1 when the sizes differ.
long differingPixels(const QImage& a, const QImage& b, QRect area = {}) {
  if (a.isNull() || a.size() != b.size()) return -1;
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  if (area.isNull()) area = x.rect();
  long n = 0;
  for (int row = area.top(); row <= area.bottom(); ++row)
    for (int col = area.left(); col <= area.right(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2 ||
          std::abs(qAlpha(p) - qAlpha(q)) > 2)
        ++n;
    }
  return n;
}

// The badge's corner of an icon: the right half of its top 5/16, room for a
// capsule of a few digits (the badge is sized for a 128-unit picture, about
// 28 % of its height).
QRect badgeCorner(const QSize& s) { return QRect(s.width() / 2, 0, s.width() / 2, s.height() * 5 / 16); }
// Opaque pixels of the badge's fill colour (14, 0, 255) inside `area`.
long badgePixels(const QImage& image, const QRect& area) {
  const QImage x = image.convertToFormat(QImage::Format_ARGB32);
  long n = 0;
  for (int row = area.top(); row <= area.bottom(); ++row)
    for (int col = area.left(); col <= area.right(); ++col) {
      const QRgb p = x.pixel(col, row);
      n += (std::abs(qRed(p) - 14) <= 2 && qGreen(p) <= 2 && qBlue(p) >= 253 && qAlpha(p) == 255) ? 1 : 0;
    }
  return n;
}

// Opaque white pixels of `image` inside `area` that are not white in `plain`.
long newWhitePixels(const QImage& image, const QImage& plain, const QRect& area) {
  const QImage x = image.convertToFormat(QImage::Format_ARGB32), y = plain.convertToFormat(QImage::Format_ARGB32);
  const auto white = [](QRgb p) { return qRed(p) >= 250 && qGreen(p) >= 250 && qBlue(p) >= 250 && qAlpha(p) == 255; };
  long n = 0;
  for (int row = area.top(); row <= area.bottom(); ++row)
    for (int col = area.left(); col <= area.right(); ++col)
      n += white(x.pixel(col, row)) && !white(y.pixel(col, row)) ? 1 : 0;
  return n;
}

// The Dock icon as the manager reports it.
struct DockIcon {
  int status = -1;
  int type = -1;
  QImage image;
};

class ManagerShell : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = kr::test::freshDir("shell"); }
  void TearDown() override {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 30s), 0) << manager_.stderrText();
    }
    sim_.stop();
  }

  // The manager, up once it listens for events (no scanner needed).
  void startManager() {
    ASSERT_TRUE(manager_.start(managerExe()));
    ASSERT_TRUE(kr::test::waitUntil(
        [&] { return fs::exists(kr::test::managerSocketOf(manager_.pid())) || !manager_.running(); }, 30s))
        << manager_.stderrText();
    ASSERT_TRUE(manager_.running()) << manager_.stderrText();
  }
  // The simulator with `lines` (script lines) and options in place; its
  // socket appearing is the scanner's arrival.
  void startSim(const std::vector<std::string>& lines, std::vector<std::string> options = {}) {
    std::string script = "set stream on chunk=256K waits=1\n";
    for (const std::string& l : lines) script += l + "\n";
    kr::test::writeFile(dir_ / "scanner.script", script);
    options.insert(options.end(), {"--script", (dir_ / "scanner.script").string()});
    ASSERT_TRUE(sim_.start("shell-sim", options));
  }
  // Opened and polled twice: the manager's button thread runs.
  void waitForPolls() {
    ASSERT_TRUE(kr::test::waitUntil([&] { return countLines(sim_.frameLog(), kHardwareStatus) >= 2; }, 30s))
        << why();
    // The connection's power-off setup is done, so a scan starts a job of its own.
    ASSERT_TRUE(kr::test::waitUntil([&] { return powerOffSetupEnd(sim_.frameLog()) >= 0; }, 30s)) << why();
  }
  // Writes `n` letter-sized sheets' pages and returns the script lines that stack them.
  std::vector<std::string> letters(size_t n) {
    std::vector<std::string> lines = {"set stack sheet"};
    for (size_t i = 1; i < n; ++i) lines.front() += ",sheet";
    for (size_t i = 0; i < n; ++i)
      for (const char* face : {"front", "back"}) {
        const fs::path f = dir_ / ("sheet" + std::to_string(i + 1) + "-" + face + ".jpg");
        kr::test::writeFile(f, pageJpeg(218, 305, uint32_t(2 * i + (face[0] == 'b'))));
        lines.push_back("set stackface " + std::to_string(i + 1) + " " + face + " jpeg " + f.string());
      }
    return lines;
  }
  bool waitForBatchEnd(size_t scans, std::chrono::milliseconds timeout = 60s) {
    return kr::test::waitUntil(
        [&] {
          const auto log = sim_.frameLog();
          return countLines(log, kScanCommand) >= scans && lastLine(log, kBatchOff) > lastLine(log, kScanCommand);
        },
        timeout);
  }

  // The device dictionaries handed to the plug-in so far, oldest first.
  std::vector<DeviceInfoSent> deviceInfos() { return kr::test::deviceInfoToPlugIn(); }
  // The first device dictionary from position `from` on whose connect flag
  // is `connected`, once it has come (bounded); none when it does not.
  std::optional<DeviceInfoSent> waitForDeviceInfo(size_t from, bool connected) {
    std::optional<DeviceInfoSent> found;
    kr::test::waitUntil(
        [&] {
          const std::vector<DeviceInfoSent> all = deviceInfos();
          for (size_t i = from; i < all.size() && !found; ++i)
            if (all[i].connected == connected) found = all[i];
          return found.has_value();
        },
        30s);
    return found;
  }

  // The menu bar's actions: object name -> enabled (krprobe manager menu).
  std::map<std::string, bool> menu(const std::string& press = {}) {
    std::vector<std::string> args = {"manager", "menu", "--pid", std::to_string(manager_.pid())};
    if (!press.empty()) args.insert(args.end(), {"--press", press});
    int status = -1;
    const std::string out = probe(args, &status);
    lastMenuStatus_ = status;
    std::map<std::string, bool> actions;
    static const QRegularExpression line(QStringLiteral(R"(^(\w+) (enabled|disabled)( .*)?$)"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(QString::fromStdString(out)); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      actions[m.captured(1).toStdString()] = m.captured(2) == QStringLiteral("enabled");
    }
    return actions;
  }
  // Waits until the action `name` reads `enabled`.
  bool waitForAction(const std::string& name, bool enabled) {
    return kr::test::waitUntil(
        [&] {
          const auto actions = menu();
          const auto it = actions.find(name);
          return it != actions.end() && it->second == enabled;
        },
        20s);
  }

  // The Dock icon picture (krprobe manager dock-icon).
  DockIcon dockIcon() {
    const fs::path out = dir_ / "dock.png";
    fs::remove(out);
    int status = -1;
    const std::string text =
        probe({"manager", "dock-icon", "--out", out.string(), "--pid", std::to_string(manager_.pid())}, &status);
    DockIcon d;
    d.status = status;
    static const QRegularExpression type(QStringLiteral(R"(^type (-?\d+)$)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = type.match(QString::fromStdString(text));
    if (m.hasMatch()) d.type = m.captured(1).toInt();
    if (status == 0) d.image = QImage(QString::fromStdString(out.string()));
    return d;
  }
  // Waits until the Dock icon is of `type` and shows the staged picture `name`.
  bool waitForDockPicture(int type, const std::string& name, DockIcon* last) {
    return kr::test::waitUntil(
        [&] {
          *last = dockIcon();
          return last->status == 0 && last->type == type &&
                 differingPixels(last->image, stagedPicture(name, last->image.size())) == 0;
        },
        30s);
  }

  // The diagnostic press of `button` in the visible window `window`: the
  // message layer's status (0 when a visible, enabled button was found).
  int pressWindowButton(const QString& window, const QString& button) {
    kr::messages::KrAppleEvent press(kr::messages::kDiagnosticEventClass, kr::fourCC("wbtn"));
    press.setParam(kr::messages::kDirectObjectKeyword, button);
    press.setParam(kr::fourCC("wind"), window);
    kr::messages::KrAppleEvent reply;
    return kr::messages::sendQuestion(manager_.pid(), press, &reply, 5000);
  }

  std::string why() {
    const std::string err = manager_.stderrText();
    std::string out = err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
    for (const std::string& w : errorWindows()) out += "\n" + w;
    return out;
  }

  fs::path dir_;
  kr::test::KRUSBSim sim_;
  KrTestProcess manager_;
  int lastMenuStatus_ = -1;
};

// The seven scanner keys every device change carries (empty when unknown).
const char* const kScannerKeys[] = {"Scanner Name", "Scanner IP", "Wi-Fi ssid", "Scanner Password",
                                    "Wi-Fi Security", "Computer Mac Address", "Scanner Mac Address"};

TEST_F(ManagerShell, AUSBArrivalAndRemovalReachThePlugInAsDeviceDictionaries) {
  ASSERT_NO_FATAL_FAILURE(startManager());
  const size_t before = deviceInfos().size();
  ASSERT_NO_FATAL_FAILURE(startSim({"set counters 1234 56 7"}));
  const std::optional<DeviceInfoSent> arrival = waitForDeviceInfo(before, true);
  ASSERT_TRUE(arrival) << why();

  EXPECT_EQ(arrival->value("Connected Type"), "1");
  // The simulator's USB information page reports release code 2.
  EXPECT_EQ(arrival->value("Connection type"), "USB 2.0");
  EXPECT_EQ(arrival->value("PortID"), "54220");
  EXPECT_EQ(arrival->value("Scanner name"), "Korrivan Mavlorin Edition");
  EXPECT_EQ(arrival->value("Firmware version"), "1.00");
  EXPECT_EQ(arrival->value("Get Scanner info succeed"), "1");
  // The simulator's total and roller counters.
  EXPECT_EQ(arrival->value("Total Page Count"), "1234");
  EXPECT_EQ(arrival->value("Roller set count"), "56");
  // Firmware 1.00 is no boot firmware: bit 1 clear.
  EXPECT_EQ(std::atoi(arrival->value("Should update firmware version").c_str()) & 2, 0);
  for (const char* key : kScannerKeys) {
    EXPECT_TRUE(arrival->has(key)) << key;
    EXPECT_EQ(arrival->value(key), "") << key;
  }

  // The scanner goes: a dictionary with connected 0.
  const size_t seen = deviceInfos().size();
  sim_.stop();
  const std::optional<DeviceInfoSent> removal = waitForDeviceInfo(seen, false);
  ASSERT_TRUE(removal) << why();
  EXPECT_EQ(removal->value("Connected Type"), "0");
  // The reconciliation after the change refreshes the Dock icon.
  DockIcon icon;
  EXPECT_TRUE(waitForDockPicture(0, "DisconnectedKorrivanMonitor.icns", &icon)) << "type " << icon.type;
}

TEST_F(ManagerShell, TheDockIconShowsTheScannerAndThePageCountWhileAJobScans) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeDocumentJPEG, 1, documentJpeg)));
  // The badge is drawn only with "Show Scan Window" off; its default is on.
  // Stored with the two keys the manager's configuration read wants.
  ASSERT_EQ(KRMVSettingsInfo::preferencesDomain().merge(
                QVariantMap{{"Device Type", 16}, {"Plist Version", 6010}, {"Show Scan Window", 0}}),
            kr::prefs::PrefsStatus::Ok);
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  ASSERT_NO_FATAL_FAILURE(startManager());
  DockIcon icon;
  // No scanner: the disconnected picture.
  ASSERT_TRUE(waitForDockPicture(0, "DisconnectedKorrivanMonitor.icns", &icon))
      << "status " << icon.status << " type " << icon.type << " " << why();

  // A scanner on its own power supply arrives: the scanner's picture. Its
  // pages come slowly enough for the job to be seen running.
  std::vector<std::string> script = letters(3);
  script.push_back("set usbinfo power off");
  ASSERT_NO_FATAL_FAILURE(startSim(script, {"--rate", "400000"}));
  ASSERT_TRUE(waitForDockPicture(1, "KorrivanMavlorin.icns", &icon))
      << "status " << icon.status << " type " << icon.type << " " << why();
  const QImage plain = icon.image;
  const QRect corner = badgeCorner(plain.size());
  ASSERT_EQ(badgePixels(plain, corner), 0);

  // While the job scans: the badge's colour in the top-right corner, the rest
  // of the picture untouched.
  ASSERT_NO_FATAL_FAILURE(waitForPolls());
  ASSERT_TRUE(sim_.control("press button"));
  ASSERT_TRUE(kr::test::waitUntil(
      [&] {
        icon = dockIcon();
        return icon.status == 0 && badgePixels(icon.image, corner) > 100;
      },
      60s))
      << why();
  EXPECT_EQ(icon.type, 1);
  EXPECT_GT(newWhitePixels(icon.image, plain, corner), 10);  // the digits
  EXPECT_EQ(differingPixels(icon.image, plain), differingPixels(icon.image, plain, corner));

  // After the job: the plain picture again.
  ASSERT_TRUE(partner.waitForCount(1, 60s)) << why();
  EXPECT_TRUE(waitForDockPicture(1, "KorrivanMavlorin.icns", &icon)) << "type " << icon.type << " " << why();
  EXPECT_EQ(errorWindows(), std::vector<std::string>{});
}

TEST_F(ManagerShell, ABusPoweredScannerShowsTheBusPowerPicture) {
  ASSERT_NO_FATAL_FAILURE(startManager());
  // A scanner powered over its USB cable.
  ASSERT_NO_FATAL_FAILURE(startSim({"set usbinfo power on"}));
  DockIcon icon;
  EXPECT_TRUE(waitForDockPicture(3, "BusPowerKorrivanMavlorin.icns", &icon))
      << "status " << icon.status << " type " << icon.type << " " << why();
}

TEST_F(ManagerShell, TheAboutWindowOpensFromTheMenuAndHoldsAboutAndQuitUntilItCloses) {
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_TRUE(waitForAction("aboutAction", true)) << why();
  std::map<std::string, bool> actions = menu();
  EXPECT_TRUE(actions["quitAction"]);

  menu("aboutAction");
  ASSERT_EQ(lastMenuStatus_, 0);
  ASSERT_TRUE(waitForAction("aboutAction", false)) << why();
  actions = menu();
  EXPECT_FALSE(actions["quitAction"]);
  // Help needs no idle manager, only no modal window.
  EXPECT_TRUE(actions["helpAction"]);

  // The window is up (its close button visible and enabled); closing it
  // gives About and Quit back.
  ASSERT_EQ(pressWindowButton(QStringLiteral("AboutWindow"), QStringLiteral("closeButton")), 0);
  ASSERT_TRUE(waitForAction("aboutAction", true)) << why();
  EXPECT_TRUE(menu()["quitAction"]);
  EXPECT_EQ(pressWindowButton(QStringLiteral("AboutWindow"), QStringLiteral("closeButton")),
            kr::messages::kMsgNoSuchObject);
}

TEST_F(ManagerShell, TheDuplexScanActionStartsAJobAsTheButtonDoes) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeDocumentJPEG, 0, documentJpeg)));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  ASSERT_NO_FATAL_FAILURE(startSim(letters(1)));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_NO_FATAL_FAILURE(waitForPolls());
  ASSERT_TRUE(waitForAction("duplexScanAction", true)) << why();
  menu("duplexScanAction");
  ASSERT_EQ(lastMenuStatus_, 0);
  ASSERT_TRUE(partner.waitForCount(1, 60s)) << why();
  // One sheet, front and back, in one batch.
  const std::vector<kr::test::Sent> sent = kr::test::sentToPlugIn();
  ASSERT_EQ(sent.size(), 2u) << why();
  for (const kr::test::Sent& s : sent) EXPECT_EQ(s.index, 1) << s.path;
  ASSERT_TRUE(waitForBatchEnd(1)) << why();
  const auto log = sim_.frameLog();
  EXPECT_EQ(countLines(log, kScanCommand), 1u);
  EXPECT_EQ(countLines(afterPowerOffSetup(log), kBatchOn), 1u);
  EXPECT_EQ(errorWindows(), std::vector<std::string>{});
}

}  // namespace
