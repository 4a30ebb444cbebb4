// A private X display for the tests that run programs on a desktop: an Xvfb
// server whose display number the server picks (-displayfd), a client
// connection that lists, closes and photographs the windows on it, and a
// small XEmbed system tray (the freedesktop.org tray protocol) that docks the
// icons that ask for it. Each test makes its own; nothing outlives it.
#pragma once

#include <QRect>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace kr::test {

class KrTestXServer {
 public:
  KrTestXServer() = default;
  ~KrTestXServer();
  KrTestXServer(const KrTestXServer&) = delete;
  KrTestXServer& operator=(const KrTestXServer&) = delete;

  // Starts Xvfb with one screen of `size`, its output in `log`; false when
  // it could not be started or named no display within 10 s.
  bool start(const QSize& size, const std::filesystem::path& log);
  // ":N".
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }
  // Sends `sig` and reaps the server (SIGKILL after 5 s).
  void stop(int sig);

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// One window, its frame in root coordinates.
struct KrTestXWindow {
  uint32_t id = 0;
  QRect frame;
  bool viewable = false;
  std::string name;  // _NET_WM_NAME, else WM_NAME
};

class KrTestXClient {
 public:
  explicit KrTestXClient(const std::string& display);
  ~KrTestXClient();
  KrTestXClient(const KrTestXClient&) = delete;
  KrTestXClient& operator=(const KrTestXClient&) = delete;

  bool connected() const;
  // The root window's children.
  std::vector<KrTestXWindow> topLevels();
  // The viewable top-level window named `name`, if any.
  std::optional<KrTestXWindow> viewableNamed(const std::string& name);
  // The window's frame in root coordinates (empty when it is gone).
  QRect frameOf(uint32_t id);
  bool viewable(uint32_t id);
  // What a window manager's close button sends: WM_DELETE_WINDOW.
  bool sendDeleteWindow(uint32_t id);
  // The whole screen as a PNG file, enlarged `scale` times (for reading its
  // text back); false when it could not be read or written.
  bool screenshot(const std::filesystem::path& png, int scale = 1);

 private:
  xcb_connection_t* c_ = nullptr;
  uint32_t root_ = 0;
};

class KrTestXTray {
 public:
  static constexpr int kIconSize = 22;

  KrTestXTray() = default;
  ~KrTestXTray();
  KrTestXTray(const KrTestXTray&) = delete;
  KrTestXTray& operator=(const KrTestXTray&) = delete;

  // Opens the tray at `frame` (root coordinates): its window, the selection
  // _NET_SYSTEM_TRAY_S0 and the MANAGER announcement; docking then runs on a
  // thread of its own. False when the tray could not be set up.
  bool start(const std::string& display, const QRect& frame);
  // Closes its connection as a tray that quits does: the docked icons go
  // back to the root window and the tray window is destroyed.
  void stop();
  // The icons docked so far (their windows), in docking order.
  std::vector<uint32_t> icons();

 private:
  void run();
  void dock(uint32_t icon);

  xcb_connection_t* c_ = nullptr;
  uint32_t window_ = 0;
  uint32_t opcode_ = 0;
  uint32_t xembed_ = 0;
  std::thread thread_;
  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  std::vector<uint32_t> icons_;
};

}  // namespace kr::test
