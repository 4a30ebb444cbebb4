// The reachability monitor (KRNetworkReachability.h) with its three sources:
// the settable file of KR_REACHABILITY_FILE, Qt Network's reachability, and
// the kernel's interfaces over netlink. Each reports a change only when the
// status it maps to differs from the one it reported (or read at start) last.
#include "KRNetworkReachability.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QNetworkInformation>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace {

using Status = KRNetworkReachability::Status;

// The common part: the callback and the last status reported.
class KRReachabilityBase : public KRNetworkReachability {
 public:
  bool startNotifier(std::function<void(KRNetworkReachability*)> changed) override {
    stopNotifier();
    // Every source is watched through the event loop: without an application there is none.
    if (!QCoreApplication::instance()) return false;
    changed_ = std::move(changed);
    last_ = currentReachabilityStatus();
    running_ = begin();
    if (!running_) changed_ = nullptr;
    return running_;
  }
  void stopNotifier() override {
    if (running_) end();
    running_ = false;
    changed_ = nullptr;
  }

 protected:
  // Starts / stops watching the source (main thread).
  virtual bool begin() = 0;
  virtual void end() = 0;

  // The source may have changed: report it when the status did.
  void recheck() {
    if (!running_) return;
    const Status now = currentReachabilityStatus();
    if (now == last_) return;
    last_ = now;
    if (changed_) changed_(this);
  }

  QObject context_;

 private:
  std::function<void(KRNetworkReachability*)> changed_;
  Status last_ = NotReachable;
  bool running_ = false;
};

// ----- the settable stand-in: a file holding "1" (reachable) or anything else ----------------
// A writer truncates before it writes, or removes before it renames: a read
// that finds the file missing or empty keeps the status read last (not
// reachable before any content was read), so a rewrite of the same value
// reports no change.
class KRFileReachability final : public KRReachabilityBase {
 public:
  explicit KRFileReachability(QString path) : path_(std::move(path)) {}
  ~KRFileReachability() override { stopNotifier(); }

  Status currentReachabilityStatus() const override {
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) return known_;
    const QByteArray content = file.read(64).trimmed();
    if (content.isEmpty() && file.size() == 0) return known_;
    known_ = content == "1" ? ReachableViaWiFi : NotReachable;
    return known_;
  }

 protected:
  bool begin() override {
    // The folder is watched as well: a file replaced by a rename (or made
    // later) drops out of the file watch and is picked up again from there.
    watcher_ = std::make_unique<QFileSystemWatcher>();
    const QString folder = QFileInfo(path_).absolutePath();
    watcher_->addPath(folder);
    if (QFileInfo::exists(path_)) watcher_->addPath(path_);
    const auto changed = [this] {
      if (QFileInfo::exists(path_) && !watcher_->files().contains(path_)) watcher_->addPath(path_);
      recheck();
    };
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, &context_, changed);
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, &context_, changed);
    return !watcher_->directories().isEmpty() || !watcher_->files().isEmpty();
  }
  void end() override { watcher_.reset(); }

 private:
  QString path_;
  // The status of the last read that found content (main thread).
  mutable Status known_ = NotReachable;
  std::unique_ptr<QFileSystemWatcher> watcher_;
};

// ----- Qt Network's reachability (a backend that supports it was loaded) -------------------
class KRQtReachability final : public KRReachabilityBase {
 public:
  ~KRQtReachability() override { stopNotifier(); }

  // A backend that cannot tell (Unknown) never cuts the network scanner off;
  // a local network alone is enough to reach it.
  Status currentReachabilityStatus() const override {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return NotReachable;
    return info->reachability() == QNetworkInformation::Reachability::Disconnected ? NotReachable
                                                                                    : ReachableViaWiFi;
  }

 protected:
  bool begin() override {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return false;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, [this] { recheck(); });
    return true;
  }
  void end() override {
    if (QNetworkInformation* info = QNetworkInformation::instance()) QObject::disconnect(info, nullptr, &context_, nullptr);
  }
};

// ----- the kernel's interfaces: link and IPv4 address changes over netlink ------------------
class KRNetlinkReachability final : public KRReachabilityBase {
 public:
  ~KRNetlinkReachability() override { stopNotifier(); }

  // Reachable while an interface other than loopback is up and running with an IPv4 address.
  Status currentReachabilityStatus() const override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return NotReachable;
    Status status = NotReachable;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      const unsigned flags = a->ifa_flags;
      if ((flags & IFF_LOOPBACK) || !(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
      status = ReachableViaWiFi;
      break;
    }
    freeifaddrs(list);
    return status;
  }

 protected:
  bool begin() override {
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd_ < 0) return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
      return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_, [this] {
      // The messages only say that something changed; the interfaces are read afresh.
      char buffer[8192];
      for (;;) {
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;  // drained (EAGAIN), or an overrun (ENOBUFS): read the state anyway
      }
      recheck();
    });
    return true;
  }
  void end() override {
    notifier_.reset();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<KRNetworkReachability> KRMakeNetworkReachability() {
  if (const char* file = std::getenv("KR_REACHABILITY_FILE"); file && *file)
    return std::make_unique<KRFileReachability>(QString::fromLocal8Bit(file));
  // Qt's backends need the application; without one the kernel's state is read.
  if (QCoreApplication::instance() &&
      QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
    return std::make_unique<KRQtReachability>();
  return std::make_unique<KRNetlinkReachability>();
}
