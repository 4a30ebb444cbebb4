/*
 * Lets a test wait on asynchronous work and then inspect what that work left behind. The waiting
 * helpers pump the Qt event loop on the calling thread, and the two recorders fill up meanwhile:
 * one through a console sink, the other through notification observers. Both register in their
 * constructor and unregister in their destructor, so they must exist before the action under test.
 * The remaining helpers filter the recording hub's calls or prepare a bundle folder and simulator
 * arguments.
 */
#include "KRScanControllerTestSupport.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "KRConsoleLog.h"
#include "KRUIControllerBase.h"
#include "KrTestSandbox.h"

namespace kr::test {

namespace {
// The user-information key of a notification's error code (spelled as the
// monitor bridge spells it; the bridge itself is not linked here).
constexpr char kErrorCodeKey[] = "Error Code Keystring";
}  // namespace

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Events run before the condition is checked, and the condition before the deadline, so even a
    // zero timeout gives one full attempt.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int execWithGuard(const std::function<void()>& first, std::chrono::milliseconds guard) {
  // A zero timer fires only once the loop runs; called directly, a quit inside `first` would come
  // before exec() and have no effect.
  QTimer::singleShot(0, first);
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  timer.start(guard);
  return QCoreApplication::exec();
}

ConsoleLines::ConsoleLines() { kr::log::setConsoleSink(&ConsoleLines::sink, this); }
ConsoleLines::~ConsoleLines() { kr::log::setConsoleSink(nullptr, nullptr); }

void ConsoleLines::sink(const std::string& text, void* self) {
  auto* me = static_cast<ConsoleLines*>(self);
  // Writers may be on other threads, so each access to lines_ takes the mutex.
  std::lock_guard<std::mutex> lock(me->mutex_);
  me->lines_.push_back(text);
}

bool ConsoleLines::has(const std::string& line) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The whole string must match, including the trailing newline the logged lines carry.
  return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
}

bool ConsoleLines::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

std::string ConsoleLines::text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string all;
  for (const std::string& l : lines_) all += l;
  return all;
}

void ConsoleLines::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

void PrintTo(const PostedCode& p, std::ostream* os) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08x", p.code);
  *os << p.name << " " << code;
}

Observed::Observed(std::initializer_list<const char*> names) {
  for (const char* name : names)
    tokens_.push_back(KRNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(name), nullptr, [this](const KRNotification& n) { seen_.push_back(n); }));
}

Observed::~Observed() {
  // Each callback holds `this`, so the observers must go before seen_ is destroyed.
  for (KRObserverToken t : tokens_) KRNotificationCenter::defaultCenter().removeObserver(t);
}

PostedCode Observed::posted(size_t i) const {
  // at() throws when fewer than i + 1 notifications have arrived, so wait for the count first.
  const KRNotification& n = seen_.at(i);
  const QString key = QString::fromLatin1(kErrorCodeKey);
  // A missing key also yields 0. The cast restores codes with the top bit set: int -1 becomes
  // 0xffffffff.
  const uint32_t code = n.userInfo ? static_cast<uint32_t>(n.userInfo->value(key).toInt()) : 0;
  return {n.name.toStdString(), code};
}

std::vector<KRDevValueMap> usbReports(const KrRecordingUIController& hub) {
  std::vector<KRDevValueMap> out;
  for (const auto& c : hub.callsOf("deviceChangeForUSB")) out.push_back(c.args);
  return out;
}

size_t usbReportsWithConnect(const KrRecordingUIController& hub, int connected) {
  const std::vector<KRDevValueMap> reports = usbReports(hub);
  return static_cast<size_t>(std::count_if(reports.begin(), reports.end(), [&](const KRDevValueMap& r) {
    // The default of -1 keeps a report without the key from counting as 0 (disconnected).
    return r.getInt(kKRUSBDeviceInfoDeviceConnect, -1) == connected;
  }));
}

std::filesystem::path makeOwnBundle(const std::string& stem, const std::string& infoPlist) {
  const std::filesystem::path app = freshDir(stem) / "Manager.app";
  // This also creates Contents, which the Info.plist needs.
  std::filesystem::create_directories(app / "Contents" / "Resources");
  if (!infoPlist.empty()) writeFile(app / "Contents" / "Info.plist", infoPlist);
  return app;
}

std::string hexLocation(uint32_t value) {
  char text[16];
  // Zero-padded to eight digits: 0x7777 gives "0x00007777".
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

bool startSimAt(KRUSBSim& sim, const std::string& name, uint32_t location, const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--location", hexLocation(location)};
  args.insert(args.end(), more.begin(), more.end());
  return sim.start(name, args);
}

}  // namespace kr::test
