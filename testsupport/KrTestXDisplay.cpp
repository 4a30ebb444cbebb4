/*
 * Provides a private X display for tests, with a client to inspect it and a minimal system tray
 * for icons to dock in. The server reports its display number through a pipe, and the client and
 * the tray each open their own connection to a display given by name. The client works by
 * synchronous round trips on the caller's thread. The tray claims the tray selection in start,
 * then serves dock requests on a background thread that shares the icon list under a mutex.
 * Stopping the tray joins that thread before closing the connection it uses.
 */
#include "KrTestXDisplay.h"

#include <QImage>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kr::test {

namespace {

template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// Replies are allocated with malloc and belong to the caller, so the deleter is free. A failed
// request yields a null reply, which the callers test.
template <typename T>
XcbReply<T> own(T* reply) {
  return XcbReply<T>(reply, &std::free);
}

// Creates the atom when the server does not know it yet; XCB_ATOM_NONE means that the request
// itself failed.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  return setup ? xcb_setup_roots_iterator(setup).data->root : 0;
}

// Only queues the event; the caller must flush. With an empty mask the server delivers it to the
// client that created the destination window, otherwise to the clients that selected those events
// on it.
void sendClientMessage(xcb_connection_t* c, xcb_window_t to, xcb_window_t window, xcb_atom_t type,
                       const uint32_t (&data)[5], uint32_t mask) {
  xcb_client_message_event_t ev;
  std::memset(&ev, 0, sizeof ev);
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = type;
  for (int i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c, 0, to, mask, reinterpret_cast<const char*>(&ev));
}

std::string stringProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
  // The length counts 32-bit units, so at most 1024 * 4 = 4096 bytes are read. A missing property
  // comes back with format 0 and gives an empty string.
  auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, 1024), nullptr));
  if (!reply || reply->format != 8) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

// ---- KrTestXServer

KrTestXServer::~KrTestXServer() { stop(SIGTERM); }

bool KrTestXServer::start(const QSize& size, const std::filesystem::path& log) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    // The pipe's write end becomes descriptor 3, the one named to -displayfd below.
    dup2(fds[1], 3);
    execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its copy of the write end, or read would never report end of file when
  // the server exits early.
  close(fds[1]);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // Short polls let the deadline be checked about every 100 ms. The server writes its number and
    // a newline, so "99\n" becomes display ":99".
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char ch = 0;
    if (read(fds[0], &ch, 1) != 1) break;
    if (ch == '\n') break;
    number += ch;
  }
  close(fds[0]);
  // No digit arrived: the server failed to start, ended early or was too slow. stop also reaps it.
  if (number.empty()) {
    stop(SIGKILL);
    return false;
  }
  display_ = ":" + number;
  return true;
}

void KrTestXServer::stop(int sig) {
  if (pid_ <= 0) return;
  kill(pid_, sig);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // waitpid gives 0 while the child still runs; its pid or an error ends the loop. After five
  // seconds SIGKILL makes the blocking wait short.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10 * 1000);
  }
  pid_ = -1;
}

// ---- KrTestXClient

KrTestXClient::KrTestXClient(const std::string& display) {
  // xcb_connect returns an object even on failure, so the error state has to be asked for and the
  // object still has to be disconnected.
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_) == 0) root_ = rootOf(c_);
}

KrTestXClient::~KrTestXClient() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

bool KrTestXClient::connected() const { return c_ != nullptr && xcb_connection_has_error(c_) == 0 && root_ != 0; }

QRect KrTestXClient::frameOf(uint32_t id) {
  auto geometry = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, id), nullptr));
  if (!geometry) return {};
  // Geometry positions are relative to the parent; translating the window's own origin gives root
  // coordinates even when it has been reparented.
  auto at = own(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, id, root_, 0, 0), nullptr));
  if (!at) return {};
  return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
}

bool KrTestXClient::viewable(uint32_t id) {
  auto attributes = own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, id), nullptr));
  return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Lists the direct children of the root, bottom of the stack first. A window destroyed during the
// walk stays in the list with an empty frame, not viewable and without a name. The UTF-8 title is
// preferred over the older WM_NAME.
std::vector<KrTestXWindow> KrTestXClient::topLevels() {
  std::vector<KrTestXWindow> windows;
  if (!connected()) return windows;
  auto tree = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  if (!tree) return windows;
  const xcb_atom_t netName = atom(c_, "_NET_WM_NAME");
  const xcb_atom_t utf8 = atom(c_, "UTF8_STRING");
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    KrTestXWindow w;
    w.id = children[i];
    w.frame = frameOf(w.id);
    w.viewable = viewable(w.id);
    w.name = stringProperty(c_, w.id, netName, utf8);
    if (w.name.empty()) w.name = stringProperty(c_, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
    windows.push_back(w);
  }
  return windows;
}

std::optional<KrTestXWindow> KrTestXClient::viewableNamed(const std::string& name) {
  for (const KrTestXWindow& w : topLevels())
    if (w.viewable && w.name == name) return w;
  return std::nullopt;
}

// Asks the window to close as a window manager would, leaving the decision to its program. True
// means that the request was sent, not that the window closed.
bool KrTestXClient::sendDeleteWindow(uint32_t id) {
  if (!connected()) return false;
  const xcb_atom_t protocols = atom(c_, "WM_PROTOCOLS");
  const uint32_t data[5] = {atom(c_, "WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0};
  sendClientMessage(c_, id, id, protocols, data, XCB_EVENT_MASK_NO_EVENT);
  return xcb_flush(c_) > 0;
}

bool KrTestXClient::screenshot(const std::filesystem::path& png, int scale) {
  if (!connected()) return false;
  auto geometry = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
  if (!geometry) return false;
  auto image = own(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, geometry->width, geometry->height, ~0u), nullptr));
  if (!image || image->depth != 24) return false;
  const int w = geometry->width;
  const int h = geometry->height;
  // Four bytes a pixel without row padding: 1280 x 800 needs 4,096,000 bytes.
  if (xcb_get_image_data_length(image.get()) < w * h * 4) return false;
  // A 24-bit screen is kept 32 bits a pixel, blue first: Qt's RGB32.
  QImage picture = QImage(xcb_get_image_data(image.get()), w, h, w * 4, QImage::Format_RGB32).copy();
  // A scale of 2 turns 1280 x 800 into 2560 x 1600; 1 or less keeps the size.
  if (scale > 1) picture = picture.scaled(picture.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return picture.save(QString::fromStdString(png.string()), "PNG");
}

// ---- KrTestXTray

KrTestXTray::~KrTestXTray() { stop(); }

bool KrTestXTray::start(const std::string& display, const QRect& frame) {
  stop();
  c_ = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c_) != 0) return false;
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  const xcb_atom_t selection = atom(c_, "_NET_SYSTEM_TRAY_S0");
  opcode_ = atom(c_, "_NET_SYSTEM_TRAY_OPCODE");
  xembed_ = atom(c_, "_XEMBED");

  window_ = xcb_generate_id(c_);
  // The values must follow the bit order of the mask: back pixel before event mask.
  const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<int16_t>(frame.x()),
                    static_cast<int16_t>(frame.y()), static_cast<uint16_t>(frame.width()),
                    static_cast<uint16_t>(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  const uint32_t horizontal = 0;
  // Orientation and visual are set before the selection is claimed, so a client that finds the
  // tray can read them at once.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(c_, "_NET_SYSTEM_TRAY_ORIENTATION"), XCB_ATOM_CARDINAL,
                      32, 1, &horizontal);
  const uint32_t visual = screen->root_visual;
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom(c_, "_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID, 32,
                      1, &visual);
  xcb_map_window(c_, window_);
  xcb_set_selection_owner(c_, window_, selection, XCB_CURRENT_TIME);
  // Claiming a selection has no reply, so the owner is read back to learn whether the claim held.
  auto owner = own(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
  if (!owner || owner->owner != window_) {
    stop();
    return false;
  }
  // Tells clients that were already waiting for a tray that one now exists: time, selection, owner
  // window.
  const uint32_t announce[5] = {XCB_CURRENT_TIME, selection, window_, 0, 0};
  sendClientMessage(c_, screen->root, screen->root, atom(c_, "MANAGER"), announce, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  xcb_flush(c_);
  quit_ = false;
  // Started last, once the connection, window and atoms that run reads are set.
  thread_ = std::thread([this] { run(); });
  return true;
}

void KrTestXTray::stop() {
  quit_ = true;
  // run uses c_ until it returns, so the join must come before the disconnect. Calling this on a
  // tray that never started does no harm, as start and the destructor rely on.
  if (thread_.joinable()) thread_.join();
  if (c_ != nullptr) xcb_disconnect(c_);
  c_ = nullptr;
  window_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  icons_.clear();
}

std::vector<uint32_t> KrTestXTray::icons() {
  std::lock_guard<std::mutex> lock(mutex_);
  return icons_;
}

void KrTestXTray::run() {
  constexpr uint32_t kRequestDock = 0;
  while (!quit_.load() && xcb_connection_has_error(c_) == 0) {
    // Polling instead of blocking lets the loop notice quit_ within about 5 ms.
    xcb_generic_event_t* event = xcb_poll_for_event(c_);
    if (event == nullptr) {
      usleep(5 * 1000);
      continue;
    }
    // The top bit marks events sent by another client: 33 | 0x80 = 161, and the mask brings back
    // 33, a client message.
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      // data32[1] holds the tray opcode and data32[2] the window to dock.
      if (message->type == opcode_ && message->format == 32 && message->data.data32[1] == kRequestDock)
        dock(message->data.data32[2]);
    }
    std::free(event);
  }
}

void KrTestXTray::dock(uint32_t icon) {
  size_t slot = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    slot = icons_.size();
  }
  // In the save-set: when this tray's connection closes, the icon goes back to the root.
  xcb_change_save_set(c_, XCB_SET_MODE_INSERT, icon);
  // Icons stand in a row with 2 pixels between them: slot 0 at x = 1, slot 1 at 1 + kIconSize + 2.
  xcb_reparent_window(c_, icon, window_, static_cast<int16_t>(1 + slot * (kIconSize + 2)), 1);
  const uint32_t size[] = {kIconSize, kIconSize};
  xcb_configure_window(c_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_map_window(c_, icon);
  constexpr uint32_t kEmbeddedNotify = 0;
  // XEMBED message: time, opcode, detail, the embedding window, protocol version 0.
  const uint32_t data[5] = {XCB_CURRENT_TIME, kEmbeddedNotify, 0, window_, 0};
  sendClientMessage(c_, icon, icon, xembed_, data, XCB_EVENT_MASK_NO_EVENT);
  xcb_flush(c_);
  std::lock_guard<std::mutex> lock(mutex_);
  // Added only after the flush, so an id seen through icons() has had its docking requests sent.
  // Only this thread appends, so the slot read above is still right.
  icons_.push_back(icon);
}

}  // namespace kr::test
