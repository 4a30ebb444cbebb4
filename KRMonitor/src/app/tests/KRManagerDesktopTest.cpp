// The staged manager on an X display of its own (Xvfb, QT_QPA_PLATFORM=xcb):
// without a system tray its popover is an ordinary window at start and at
// every second start, and its close button hides it while the manager runs
// on; with an XEmbed tray its icons are docked, no window opens at start, a
// second start opens the popover under the plug-in's icon, and a tray that
// goes or comes moves it between the two ways; losing the display ends it
// without a crash report. Screenshots stay in
// <build>/artifacts/manager-desktop/.
#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "KrTestXDisplay.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;
using kr::test::KrTestXClient;
using kr::test::KrTestXTray;
using kr::test::KrTestXWindow;

namespace {

const std::string kManagerName = "Korrivan Manager Mavlorin Edition";
const QSize kScreen(1440, 900);
// The popover's chooser view: its size as a borderless popover.
const QSize kChooserSize(360, 278);

fs::path managerExe() { return kr::test::managerApp() / "Contents/MacOS" / kManagerName; }

fs::path artifact(const std::string& name) {
  const fs::path folder = fs::path(KR_TEST_BINARY_DIR) / "artifacts/manager-desktop";
  fs::create_directories(folder);
  return folder / (name + ".png");
}

// The last lines of a manager's standard error, for the CI log.
std::string tail(const std::string& text, size_t lines = 30) {
  size_t at = text.size();
  for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
  return "--- manager's log (tail) ---\n" + text.substr(at == std::string::npos ? 0 : at + 1);
}

// The share of the frame's pixels in the screenshot that are not the empty screen's black.
double drawnShare(const fs::path& png, const QRect& frame) {
  const QImage image(QString::fromStdString(png.string()));
  if (image.isNull() || frame.isEmpty()) return 0;
  int drawn = 0;
  for (int y = frame.top(); y <= frame.bottom(); ++y)
    for (int x = frame.left(); x <= frame.right(); ++x)
      if (image.rect().contains(x, y) && (image.pixel(x, y) & 0xffffff) != 0) ++drawn;
  return static_cast<double>(drawn) / (frame.width() * frame.height());
}

class ManagerDesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "no Xvfb (scripts/install-deps.sh installs xvfb)";
    ASSERT_TRUE(server_.start(kScreen, kr::test::freshDir("xvfb") / "xvfb.log"));
    client_ = std::make_unique<KrTestXClient>(server_.display());
    ASSERT_TRUE(client_->connected()) << server_.display();
  }

  // The manager on this display (its session bus is the test command's own,
  // where no StatusNotifierItem host runs).
  bool startManager(KrTestProcess& p) {
    return p.start(managerExe(), {},
                   {{"QT_QPA_PLATFORM", "xcb"},
                    {"DISPLAY", server_.display()},
                    {"XAUTHORITY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt}});
  }
  static bool saysSoon(KrTestProcess& p, const char* line) {
    return kr::test::waitUntil([&] { return p.stderrText().find(line) != std::string::npos; }, 5s);
  }

  std::optional<KrTestXWindow> waitForWindow(std::chrono::milliseconds timeout) {
    std::optional<KrTestXWindow> w;
    kr::test::waitUntil([&] { return (w = client_->viewableNamed(kManagerName)).has_value(); }, timeout);
    return w;
  }
  bool waitForNoWindow(std::chrono::milliseconds timeout) {
    return kr::test::waitUntil([&] { return !client_->viewableNamed(kManagerName); }, timeout);
  }

  // A second start hands over to the running manager and ends with 0.
  void startAgain(KrTestProcess& first) {
    KrTestProcess second;
    ASSERT_TRUE(startManager(second));
    EXPECT_EQ(second.wait(20s), 0) << second.stderrText() << tail(first.stderrText());
  }

  kr::test::KrTestXServer server_;
  std::unique_ptr<KrTestXClient> client_;
};

// An ordinary window: taller than the chooser by its menu bar, centred on the screen.
void expectOrdinaryWindow(const KrTestXWindow& w) {
  EXPECT_EQ(w.frame.width(), kChooserSize.width());
  EXPECT_GT(w.frame.height(), kChooserSize.height());
  EXPECT_LE(std::abs(w.frame.center().x() - kScreen.width() / 2), 2) << w.frame.x();
  EXPECT_LE(std::abs(w.frame.center().y() - kScreen.height() / 2), 2) << w.frame.y();
}

}  // namespace

TEST_F(ManagerDesktopTest, WithoutATrayThePopoverIsAWindowAtEveryStartAndClosingItLeavesTheManagerRunning) {
  KrTestProcess manager;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(startManager(manager));
  const auto window = waitForWindow(5s);
  ASSERT_TRUE(window) << "no window within 5 s" << tail(manager.stderrText());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  expectOrdinaryWindow(*window);
  EXPECT_TRUE(saysSoon(manager, "The desktop has no system tray")) << tail(manager.stderrText());

  // On screen: the screenshot shows the window drawn where it is mapped.
  const fs::path shot = artifact("no-tray-popover-window");
  ASSERT_TRUE(kr::test::waitUntil(
      [&] { return client_->screenshot(shot) && drawnShare(shot, window->frame) > 0.9; }, 5s))
      << shot << tail(manager.stderrText());

  // Its close button hides it; the manager runs on.
  ASSERT_TRUE(client_->sendDeleteWindow(window->id));
  ASSERT_TRUE(waitForNoWindow(5s)) << tail(manager.stderrText());
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(manager.running()) << tail(manager.stderrText());

  // Started again: shown again, in the same place.
  startAgain(manager);
  const auto again = waitForWindow(5s);
  ASSERT_TRUE(again) << tail(manager.stderrText());
  EXPECT_EQ(again->frame, window->frame);
  client_->screenshot(artifact("no-tray-popover-window-again"));

  EXPECT_EQ(manager.stop(SIGTERM, 20s), 0) << tail(manager.stderrText());
}

TEST_F(ManagerDesktopTest, WithATrayTheIconsAreDockedAndASecondStartOpensThePopoverUnderThePlugInsIcon) {
  // The tray in a top panel, away from the screen's edges so nothing is moved.
  const QRect trayFrame(600, 0, 100, 24);
  KrTestXTray tray;
  ASSERT_TRUE(tray.start(server_.display(), trayFrame));
  KrTestProcess manager;
  ASSERT_TRUE(startManager(manager));

  // The Dock icon and the plug-in's status item, both docked and shown.
  ASSERT_TRUE(kr::test::waitUntil(
      [&] {
        const auto icons = tray.icons();
        return icons.size() == 2 && client_->viewable(icons[0]) && client_->viewable(icons[1]);
      },
      10s))
      << tray.icons().size() << " icons docked" << tail(manager.stderrText());
  EXPECT_TRUE(saysSoon(manager, "The desktop has a system tray")) << tail(manager.stderrText());
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(client_->viewableNamed(kManagerName)) << "a window opened at start";
  client_->screenshot(artifact("tray-icons"));

  // A second start: the borderless popover, its top edge on the bottom of one icon, centred on it.
  startAgain(manager);
  const auto popover = waitForWindow(5s);
  ASSERT_TRUE(popover) << tail(manager.stderrText());
  EXPECT_EQ(popover->frame.size(), kChooserSize);
  bool underAnIcon = false;
  for (uint32_t icon : tray.icons()) {
    const QRect frame = client_->frameOf(icon);
    if (popover->frame.top() == frame.bottom() + 1 && std::abs(popover->frame.center().x() - frame.center().x()) <= 1)
      underAnIcon = true;
  }
  EXPECT_TRUE(underAnIcon) << popover->frame.x() << "," << popover->frame.y();
  const fs::path shot = artifact("tray-popover");
  EXPECT_TRUE(kr::test::waitUntil(
      [&] { return client_->screenshot(shot) && drawnShare(shot, popover->frame) > 0.9; }, 5s))
      << shot << tail(manager.stderrText());

  // The tray goes: the popover becomes the ordinary window.
  tray.stop();
  std::optional<KrTestXWindow> window;
  ASSERT_TRUE(kr::test::waitUntil(
      [&] { return (window = client_->viewableNamed(kManagerName)) && window->frame.height() > kChooserSize.height(); },
      10s))
      << tail(manager.stderrText());
  expectOrdinaryWindow(*window);
  EXPECT_TRUE(saysSoon(manager, "The system tray went away")) << tail(manager.stderrText());

  // It comes back: the icons again, and the window closes.
  ASSERT_TRUE(tray.start(server_.display(), trayFrame));
  EXPECT_TRUE(kr::test::waitUntil([&] { return tray.icons().size() == 2; }, 10s)) << tail(manager.stderrText());
  EXPECT_TRUE(waitForNoWindow(10s)) << tail(manager.stderrText());
  EXPECT_TRUE(manager.running());
  EXPECT_EQ(manager.stop(SIGTERM, 20s), 0) << tail(manager.stderrText());
}

TEST_F(ManagerDesktopTest, LosingTheDisplayWhileTheWindowIsOpenEndsTheManagerWithoutACrashReport) {
  KrTestProcess manager;
  ASSERT_TRUE(startManager(manager));
  ASSERT_TRUE(waitForWindow(10s)) << tail(manager.stderrText());
  client_.reset();
  server_.stop(SIGKILL);
  const auto status = manager.wait(20s);
  ASSERT_TRUE(status) << "still running without its display" << tail(manager.stderrText());
  // The display's loss ends it with status 1, as Qt ends a program whose X11 connection broke.
  EXPECT_EQ(*status, 1) << tail(manager.stderrText());
  const std::string err = manager.stderrText();
  EXPECT_NE(err.find("The display went away: the manager ends"), std::string::npos) << tail(err);
  for (const char* report : {"Sanitizer", "runtime error:", "Segmentation", "core dumped"})
    EXPECT_EQ(err.find(report), std::string::npos) << report << tail(err);
}
