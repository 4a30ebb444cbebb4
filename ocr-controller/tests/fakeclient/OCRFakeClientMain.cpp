// A stand-in OCR client program for the controller's tests: it speaks the
// client side of the OCR event protocol without an OCR engine, and behaves as
// the script file "<its executable>.script" tells it (KrOCRFakeClient.h lists
// the words). The script lives beside the executable because the controller
// gives a client an exact environment, so nothing can reach it through a
// variable of the test's own.
//
// What it does, as the real client does: takes the language as its only
// argument (none: exits 1), answers 'opcs' with 'opck' 1 once "ready", queues
// the jobs of 'opap' and returns each with 'oprp' to its parent, one at a time
// in arrival order (held jobs wait), obeys 'opek' 1 (finish the queue, then
// quit) and 2 (quit now), takes events only from its parent, and quits when
// its parent goes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "KrMessageClient.h"
#include "KrMessageServer.h"
#include "KrOCRArchives.h"
#include "KrOCRProtocol.h"
#include "KrProcInfo.h"
#include "KrSvcOCRFrmwkQt.h"
#include "OCRPDFPageObject.h"

extern char** environ;

namespace {

using kr::messages::KrAppleEvent;
using namespace kr::ocrproto;

struct Script {
  int readyAfterMs = 0;
  bool neverReady = false;
  int jobMs = 0;
  std::set<int32_t> crashOn;
  long crashTimes = -1;    // -1: every time
  size_t crashQueued = 0;  // jobs held before a crash
  long failStartFrom = 0;  // 0: never
  std::set<int32_t> hold;
  std::set<int32_t> holdUntilRelease;
  bool waitRelease = false;
  std::string record;
};

bool parseNumber(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end || errno) return false;
  *out = v;
  return true;
}

// Words separated by blanks, commas or line breaks; false names the bad word.
bool parseScript(const std::string& text, Script* s, std::string* bad) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t from = text.find_first_not_of(" \t\r\n,", i);
    if (from == std::string::npos) break;
    size_t to = text.find_first_of(" \t\r\n,", from);
    if (to == std::string::npos) to = text.size();
    i = to;
    const std::string word = text.substr(from, to - from);
    const size_t eq = word.find('=');
    const std::string name = word.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
    long n = 0;
    bool ok = eq == std::string::npos || parseNumber(value, &n) || name == "record";
    if (!ok) {
    } else if (name == "never-ready" && eq == std::string::npos) {
      s->neverReady = true;
    } else if (name == "ready-after" && eq != std::string::npos && n >= 0) {
      s->readyAfterMs = static_cast<int>(n);
    } else if (name == "job-ms" && eq != std::string::npos && n >= 0) {
      s->jobMs = static_cast<int>(n);
    } else if (name == "crash-on" && eq != std::string::npos) {
      s->crashOn.insert(static_cast<int32_t>(n));
    } else if (name == "crash-times" && eq != std::string::npos && n >= 0) {
      s->crashTimes = n;
    } else if (name == "crash-queued" && eq != std::string::npos && n >= 0) {
      s->crashQueued = static_cast<size_t>(n);
    } else if (name == "fail-start-from" && eq != std::string::npos && n > 0) {
      s->failStartFrom = n;
    } else if (name == "wait-release" && eq == std::string::npos) {
      s->waitRelease = true;
    } else if (name == "hold" && eq != std::string::npos) {
      s->hold.insert(static_cast<int32_t>(n));
    } else if (name == "hold-until-release" && eq != std::string::npos) {
      s->holdUntilRelease.insert(static_cast<int32_t>(n));
    } else if (name == "record" && !value.empty()) {
      s->record = value;
    } else {
      ok = false;
    }
    if (!ok) {
      *bad = word;
      return false;
    }
  }
  return true;
}

std::string readWhole(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// Adds 1 to the decimal counter in `path` (created at 0) under an exclusive
// lock, so clients started side by side count each start once, and returns
// the new value. When `limit` >= 0 and the counter already holds `limit`,
// nothing is added and -1 is returned.
long bumpCounter(const std::string& path, long limit = -1) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::flock(fd, LOCK_EX);
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  long v = n > 0 ? std::strtol(buf, nullptr, 10) : 0;
  long result = -1;
  if (limit < 0 || v < limit) {
    ++v;
    const std::string text = std::to_string(v) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
      result = v;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return result;
}

class Recorder {
 public:
  void open(const std::string& path) {
    if (!path.empty()) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  // One line "<pid> <text>", written whole under a lock shared by every client.
  void line(const std::string& text) {
    if (fd_ < 0) return;
    const std::string l = std::to_string(getpid()) + " " + text + "\n";
    ::flock(fd_, LOCK_EX);
    const ssize_t w = ::write(fd_, l.data(), l.size());
    (void)w;
    ::flock(fd_, LOCK_UN);
  }

 private:
  int fd_ = -1;
};

// The OCR words of a fake result: one box whose character tells the job
// ('A' + file index mod 26) and whose left edge is the file index.
QByteArray oneBoxResult(int32_t fileIndex, int32_t* status) {
  tagPAGEOCRWORDRESULT box{};
  box.lLeft = fileIndex;
  box.lTop = 72;
  box.lRight = fileIndex + 10;
  box.lBottom = 86;
  box.usChar = static_cast<uint16_t>('A' + ((fileIndex % 26) + 26) % 26);
  box.dSize = 12.0;
  box.pNext = nullptr;
  QByteArray data;
  *status = KrSvcOCRGetDataFromResult(&data, &box);
  return *status == 0 ? data : QByteArray();
}

class FakeClient {
 public:
  FakeClient(Script script, std::string base, pid_t parent)
      : script_(std::move(script)), base_(std::move(base)), parent_(parent) {
    rec_.open(script_.record);
  }
  ~FakeClient() {
    quitNow_ = true;
    if (worker_.joinable()) worker_.join();
  }

  void install(KrMessageServer* server) {
    server_ = server;
    server->handle(kClassClient, kEventClientAddPage, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      if (!fromParent(ev, "opap")) return 0;
      const QVariant data = ev.param(kKeyPageArchive);
      OCRPDFPageObject job = OCRPDFPageObject::initWithData(
          data.metaType().id() == QMetaType::QByteArray ? data.toByteArray() : QByteArray(),
          OCRPDFPageObject::Variant::Client);
      rec_.line("event opap FILEINDEX=" + std::to_string(job.nFileIndex()) +
                " PAGEINDEX=" + std::to_string(job.nPageIndex()) + (job.bInitDataFlg() ? "" : " unusable"));
      if (job.bInitDataFlg()) {
        std::lock_guard<std::mutex> g(mutex_);
        queue_.push_back(job);
      }
      return 0;
    });
    server->handle(kClassClient, kEventClientEnd, [this](const KrAppleEvent& ev, KrAppleEvent*) {
      if (!fromParent(ev, "opek")) return 0;
      const bool has = ev.hasParam(kKeyClientEnd);
      const int32_t flag = has ? ev.param(kKeyClientEnd).toInt() : kEndFinish;
      rec_.line(std::string("event opek ") + (has ? std::to_string(flag) : std::string("missing")));
      if (flag == kEndFinish) finishing_ = true;
      if (flag == kEndCancel) quit("opek 2");
      return 0;
    });
    if (!script_.neverReady) {
      QTimer::singleShot(script_.readyAfterMs, server, [this] {
        server_->handle(kClassClient, kEventCheckStart, [this](const KrAppleEvent& ev, KrAppleEvent* reply) {
          if (!fromParent(ev, "opcs")) return kr::messages::kMsgEventNotHandled;
          rec_.line("event opcs");
          if (reply) reply->setParam(kKeyCheck, int32_t{1});
          return 0;
        });
        rec_.line("ready");
      });
    }
    auto* watch = new QTimer(server);
    QObject::connect(watch, &QTimer::timeout, [this] {
      if (getppid() != parent_ || !kr::process::isRunning(parent_)) quit("parent gone");
    });
    watch->start(100);
    worker_ = std::thread([this] { work(); });
  }

 private:
  bool fromParent(const KrAppleEvent& ev, const char* what) {
    if (ev.senderPid == parent_) return true;
    rec_.line(std::string("ignored ") + what + " from " + std::to_string(ev.senderPid));
    return false;
  }

  // Any thread: the main loop ends, the worker stops at its next look.
  void quit(const std::string& why) {
    quitNow_ = true;
    bool expected = false;
    if (!quitting_.compare_exchange_strong(expected, true)) return;
    rec_.line("exit " + why);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }

  // Whether crash-times allows one more crash (a peek: the crash itself counts).
  bool crashesLeft() {
    if (script_.crashTimes < 0) return true;
    const std::string text = readWhole(base_ + ".crashes");
    return (text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10)) < script_.crashTimes;
  }

  bool releaseFileExists() {
    std::error_code ec;
    return std::filesystem::exists(base_ + ".release", ec);
  }

  void pause(int ms) {
    for (int left = ms; left > 0 && !quitNow_; left -= 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 10)));
  }

  void work() {
    while (!quitNow_) {
      OCRPDFPageObject job;
      bool have = false;
      size_t queued = 0;
      {
        std::lock_guard<std::mutex> g(mutex_);
        const bool fileReleased = releaseFileExists();
        const bool free = fileReleased || finishing_;
        for (const OCRPDFPageObject& j : queue_) {
          if (script_.waitRelease && !free) break;
          if (!fileReleased && script_.holdUntilRelease.count(j.nFileIndex())) continue;
          if (free || !script_.hold.count(j.nFileIndex())) {
            job = j;
            have = true;
            break;
          }
        }
        queued = queue_.size();
      }
      if (!have) {
        if (queued == 0 && finishing_) {
          quit("queue finished");
          return;
        }
        pause(10);
        continue;
      }
      const int32_t file = job.nFileIndex();
      const bool crashing = script_.crashOn.count(file) && crashesLeft();
      if (crashing && queued < script_.crashQueued) {
        pause(10);
        continue;
      }
      if (crashing && bumpCounter(base_ + ".crashes", script_.crashTimes) > 0) {
        rec_.line("crash FILEINDEX=" + std::to_string(file));
        ::_exit(3);
      }
      pause(script_.jobMs);
      if (quitNow_) return;
      job.setDataOCRResult({});
      job.setDataOCRMarkerResult({});
      job.setNMarkerErr(0);
      job.setNSearchableErr(0);
      if (job.nMarkerOCR() > 0) {
        QByteArray markers;
        job.setNMarkerErr(encodeMarkerResult({QStringLiteral("M%1").arg(file)}, &markers));
        job.setDataOCRMarkerResult(markers);
      }
      if (job.bSearchable()) {
        int32_t status = 0;
        job.setDataOCRResult(oneBoxResult(file, &status));
        job.setNSearchableErr(status);
      }
      job.setIOCRProcessTime(script_.jobMs);
      QVariantMap params;
      params.insert(KrAppleEvent::keyword(kKeyPageArchive), job.encodeData());
      const int rc = kr::messages::sendEvent(parent_, kClassClient, kEventReturnPage, params);
      rec_.line("return FILEINDEX=" + std::to_string(file) + " rc=" + std::to_string(rc));
      std::lock_guard<std::mutex> g(mutex_);
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->nFileIndex() == file && it->nPageIndex() == job.nPageIndex()) {
          queue_.erase(it);
          break;
        }
      }
    }
  }

  Script script_;
  std::string base_;
  pid_t parent_;
  Recorder rec_;
  KrMessageServer* server_ = nullptr;
  std::mutex mutex_;
  std::deque<OCRPDFPageObject> queue_;
  std::atomic<bool> finishing_{false};
  std::atomic<bool> quitNow_{false};
  std::atomic<bool> quitting_{false};
  std::thread worker_;
};

std::string ownExecutable() {
  std::error_code ec;
  const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

}  // namespace

int main(int argc, char** argv) {
  const pid_t parent = getppid();
  const std::string base = ownExecutable();
  Script script;
  std::string bad;
  if (!parseScript(readWhole(base + ".script"), &script, &bad)) {
    std::fprintf(stderr, "OCRClientProcessForMavlorin (fake): unknown script word \"%s\"\n", bad.c_str());
    return 2;
  }
  const long start = bumpCounter(base + ".starts");
  Recorder rec;
  rec.open(script.record);
  rec.line("start " + std::to_string(start));
  std::string args = "argv";
  for (int i = 1; i < argc; ++i) args += std::string("\t") + argv[i];
  rec.line(args);
  for (char** e = environ; e && *e; ++e) rec.line(std::string("env ") + *e);
  if (argc < 2) {
    rec.line("exit arguments counts Error!");
    std::fprintf(stderr, "arguments counts Error!\n");
    return 1;
  }
  if (script.failStartFrom > 0 && start >= script.failStartFrom) {
    rec.line("exit start refused");
    return 1;
  }

  QCoreApplication app(argc, argv);
  KrMessageServer server;
  if (server.listen() != 0) {
    rec.line("exit cannot listen");
    return 3;
  }
  FakeClient client(script, base, parent);
  client.install(&server);
  const int rc = app.exec();
  return rc;
}
