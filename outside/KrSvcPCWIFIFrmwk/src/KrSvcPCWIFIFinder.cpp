// The device finder: the power-on notice listener on the reception port and
// the searches (PROTOCOL.md, "Search and notices").
//
// The listener runs one receive thread while a reception port is bound; a
// search runs one thread that sends its datagrams and collects the answers
// on its own socket. Both threads poll a wake-up descriptor beside their
// socket, so stopping one never waits longer than a poll wake-up.
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <mutex>
#include <thread>

#include "KrSvcPCWIFIFrmwk.h"
#include "KrSvcPCWIFILog.h"
#include "KrSvcPCWIFISocket.h"
#include "KrSvcPCWIFIWire.h"

using namespace krpcwifi;

namespace {
// After its last datagram a search listens this long at least for answers.
constexpr double kMinAnswerWaitSeconds = 1.0;
// Longest interval between two sends (a day); longer asks are bad arguments.
constexpr double kMaxIntervalSeconds = 86400.0;
// Most datagrams one search sends.
constexpr int32_t kMaxSendCount = 10000;
constexpr size_t kMaxDatagram = 65536;

// One running thread with its wake-up descriptor and its socket. The thread
// holds the worker too, so a thread told to stop from inside its own
// callback (then detached) keeps both until it ends.
struct Worker {
  std::thread thread;
  Wakeup wake;
  Fd sock;
  std::atomic<bool> stopping{false};
  void stop() {
    stopping = true;
    wake.signal();
    if (thread.joinable()) {
      if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
      else
        thread.join();
    }
  }
};
}  // namespace

struct KrSvcPCWIFIDeviceFinder::Impl {
  // Settings and the reception socket.
  std::mutex m;
  in_addr destination{};
  uint16_t destinationPort = KRSVCPCWIFI_DEFAULT_SEARCH_PORT;
  KrSvcPCWIFIPowerOnCallback callback = nullptr;
  bool notifying = false;
  uint16_t receptionPort = 0;
  std::shared_ptr<Worker> receiver;  // while a reception port is bound
  std::shared_ptr<Worker> search;

  // The found list, guarded by its own lock (the threads add to it).
  std::mutex listMutex;
  std::vector<KrSvcPCWIFIScannerInfo> found;

  Impl() { parseIPv4(KRSVCPCWIFI_DEFAULT_SEARCH_ADDRESS, &destination); }

  void enter(const KrSvcPCWIFIScannerInfo& info) {
    std::lock_guard<std::mutex> lock(listMutex);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const KrSvcPCWIFIScannerInfo& e) { return e.macAddress == info.macAddress; });
    if (it != found.end())
      *it = info;
    else
      found.push_back(info);
  }

  void receiveLoop(Worker& self);
  void searchLoop(Worker& self, std::vector<sockaddr_in> targets, uint8_t kind, double interval, int32_t count);
};

namespace {
// Reads every datagram waiting on `fd` and hands each good message of type
// `type` with a scanner record to `use`.
template <typename Use>
void drainDatagrams(Worker& w, uint16_t type, Use use) {
  Bytes buf(kMaxDatagram);
  while (!w.stopping) {
    const ssize_t n = ::recv(w.sock.get(), buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more (or an error the next poll shows again)
    Message msg;
    KrSvcPCWIFIScannerInfo info;
    if (decodeDatagram(buf.data(), static_cast<size_t>(n), &msg) && msg.type == type &&
        decodeScannerRecord(msg.payload.data(), msg.payload.size(), &info))
      use(info);
  }
}
}  // namespace

void KrSvcPCWIFIDeviceFinder::Impl::receiveLoop(Worker& self) {
  while (!self.stopping) {
    pollfd p[2] = {{self.sock.get(), POLLIN, 0}, {self.wake.fd(), POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[1].revents & POLLIN)) return;
    if (p[0].revents & POLLNVAL) return;
    drainDatagrams(self, kPowerOn, [&](const KrSvcPCWIFIScannerInfo& info) {
      enter(info);
      KrSvcPCWIFIPowerOnCallback cb = nullptr;
      {
        std::lock_guard<std::mutex> lock(m);
        if (notifying) cb = callback;
      }
      log::write(log::kInfo, "power-on notice from %s (%s)%s", info.ip.c_str(), info.macAddress.c_str(),
                 cb ? "" : ", not delivered");
      // The callback may call the finder: no lock is held here.
      if (cb) cb(info.ip.c_str(), info.macAddress.c_str());
    });
  }
}

void KrSvcPCWIFIDeviceFinder::Impl::searchLoop(Worker& self, std::vector<sockaddr_in> targets, uint8_t kind,
                                               double interval, int32_t count) {
  const Bytes payload = encodeMessage(kSearch, 0, Bytes{kind});
  const auto step = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
  const auto tail = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(std::max(interval, kMinAnswerWaitSeconds)));
  auto nextSend = Clock::now();
  int32_t sent = 0;
  Clock::time_point end = Clock::time_point::max();
  // Checked on every turn: a burst without pauses never reaches the poll.
  while (!self.stopping) {
    const auto now = Clock::now();
    if (sent < count && now >= nextSend) {
      for (const sockaddr_in& to : targets)
        ::sendto(self.sock.get(), payload.data(), payload.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
      ++sent;
      nextSend = now + step;
      if (sent == count) end = now + tail;
      continue;
    }
    if (now >= end) break;
    const auto due = sent < count ? nextSend : end;
    pollfd p[2] = {{self.sock.get(), POLLIN, 0}, {self.wake.fd(), POLLIN, 0}};
    const int n = ::poll(p, 2, msUntil(due));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (p[1].revents & POLLIN)) break;
    if (p[0].revents & POLLIN)
      drainDatagrams(self, kAnnounce, [&](const KrSvcPCWIFIScannerInfo& info) { enter(info); });
  }
  log::write(log::kDetail, "search ended after %d datagrams", static_cast<int>(sent));
}

namespace {
// Starts `w`'s thread running `body(worker)`; the thread keeps the worker.
template <typename Body>
void launch(const std::shared_ptr<Worker>& w, Body body) {
  w->thread = std::thread([w, body]() mutable { body(*w); });
}
}  // namespace

KrSvcPCWIFIDeviceFinder::KrSvcPCWIFIDeviceFinder() : impl_(std::make_unique<Impl>()) {}

KrSvcPCWIFIDeviceFinder::~KrSvcPCWIFIDeviceFinder() {
  std::shared_ptr<Worker> search, receiver;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    search = std::move(impl_->search);
    receiver = std::move(impl_->receiver);
  }
  if (search) search->stop();
  if (receiver) receiver->stop();
}

void KrSvcPCWIFIDeviceFinder::setSearchDestination(const std::string& address, uint16_t port) {
  in_addr a{};
  std::lock_guard<std::mutex> lock(impl_->m);
  if (parseIPv4(address, &a)) impl_->destination = a;
  impl_->destinationPort = port;
}

int32_t KrSvcPCWIFIDeviceFinder::setScannerPowerOnNotificationWithPort(uint16_t port,
                                                                       KrSvcPCWIFIPowerOnCallback callback) {
  std::shared_ptr<Worker> old;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    if (impl_->receiver && impl_->receptionPort == port && port != 0) {
      impl_->callback = callback;
      return KRSVCPCWIFI_OK;
    }
    // The new port is bound first: when it is in use the old binding stays.
    auto worker = std::make_shared<Worker>();
    worker->sock = bindUdp(port);
    if (!worker->sock.valid() || !worker->wake.valid()) {
      log::write(log::kError, "reception port %u cannot be bound (errno %d)", unsigned(port), errno);
      return KRSVCPCWIFI_ERR_SOCKET;
    }
    old = std::move(impl_->receiver);
    impl_->callback = callback;
    impl_->receptionPort = port;
    launch(worker, [impl = impl_.get()](Worker& w) { impl->receiveLoop(w); });
    impl_->receiver = std::move(worker);
  }
  if (old) old->stop();
  log::write(log::kInfo, "reception port %u bound", unsigned(port));
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::startScannerPowerOnNotification() {
  std::lock_guard<std::mutex> lock(impl_->m);
  if (!impl_->receiver) return KRSVCPCWIFI_ERR_SOCKET;
  impl_->notifying = true;
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::stopScannerPowerOnNotification() {
  std::lock_guard<std::mutex> lock(impl_->m);
  if (!impl_->receiver) return KRSVCPCWIFI_ERR_SOCKET;
  impl_->notifying = false;
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::searchScanner(int32_t kind, const std::string& ipAddress, double sendTimeInterval,
                                               int32_t sendCount, bool clearDeviceList) {
  in_addr given{};
  if (kind < 0 || kind > 2 || sendCount < 1 || sendCount > kMaxSendCount || !std::isfinite(sendTimeInterval) ||
      sendTimeInterval < 0 || sendTimeInterval > kMaxIntervalSeconds || (kind != 0 && !parseIPv4(ipAddress, &given)))
    return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;

  cancelSearchScanner();
  if (clearDeviceList) {
    std::lock_guard<std::mutex> lock(impl_->listMutex);
    impl_->found.clear();
  }
  auto worker = std::make_shared<Worker>();
  worker->sock = bindUdp(0);
  if (!worker->sock.valid() || !worker->wake.valid()) return KRSVCPCWIFI_ERR_SOCKET;
  const int one = 1;
  ::setsockopt(worker->sock.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  log::write(log::kInfo, "search kind %d (%s), %d datagrams %.3f s apart%s", static_cast<int>(kind),
             kind == 0 ? "destination" : ipAddress.c_str(), static_cast<int>(sendCount), sendTimeInterval,
             clearDeviceList ? ", list cleared" : "");

  std::shared_ptr<Worker> old;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    std::vector<sockaddr_in> targets;
    if (kind != 0) targets.push_back(makeAddress(given, impl_->destinationPort));
    if (kind != 1) targets.push_back(makeAddress(impl_->destination, impl_->destinationPort));
    // Another search may have started meanwhile: the newest replaces it.
    old = std::move(impl_->search);
    launch(worker, [impl = impl_.get(), targets, kind, sendTimeInterval, sendCount](Worker& w) {
      impl->searchLoop(w, targets, uint8_t(kind), sendTimeInterval, sendCount);
    });
    impl_->search = std::move(worker);
  }
  if (old) old->stop();
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::getSearchScanner(std::vector<KrSvcPCWIFIScannerInfo>* scanners) {
  if (!scanners) return KRSVCPCWIFI_ERR_INVALID_ARGUMENT;
  std::lock_guard<std::mutex> lock(impl_->listMutex);
  *scanners = impl_->found;
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::cancelSearchScanner() {
  std::shared_ptr<Worker> old;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    old = std::move(impl_->search);
  }
  if (old) old->stop();
  return KRSVCPCWIFI_OK;
}

int32_t KrSvcPCWIFIDeviceFinder::deleteSearchScanner() {
  cancelSearchScanner();
  std::lock_guard<std::mutex> lock(impl_->listMutex);
  impl_->found.clear();
  return KRSVCPCWIFI_OK;
}
