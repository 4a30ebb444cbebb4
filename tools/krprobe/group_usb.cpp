// krprobe usb: the USB transport and the arrival client from the command
// line, over the real backends (libusb and the simulated link): watch the
// bus, open a scanner, read and write raw bulk transfers, try the locks.
// The locks are the device's lock files, shared with every other process of
// the user: the probe takes and gives back only its own, so a run beside the
// manager never frees or replaces the manager's locks.
// A probe scan controller stands in for the manager's: it takes every
// connected scanner into device slot 1, so removals are reported too.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRIOServiceClient.h"
#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrProbe.h"

namespace {

// The defaults quoted in this text repeat the initialisers in Options (10 s, 13 bytes, 0x14100000,
// hardware type 16). Change both together.
const char kUsage[] =
    "  usb watch [--seconds N] [--count N]      report scanner arrivals and removals (default 10 s)\n"
    "  usb open [options]                       open the scanner, print its pipes and release number\n"
    "  usb write [options] <hex>                one bulk OUT transfer of the bytes\n"
    "  usb read [options] [--length N]          one bulk IN transfer of up to N bytes (default 13)\n"
    "  usb lock [--location L] [--hold N]       the device and interface locks of the scanner at L: their\n"
    "                                           lock files, a second take, another transport's take; with\n"
    "                                           --hold it keeps what it took for N s (ending it frees them)\n"
    "      options: --location L (default 0x14100000), --vendor V, --product P (default the edition's\n"
    "               model), --hardware-type T (time-outs: 20 s below 20, else 60 s; default 16)\n";

// Takes every arrival into slot 1; no scan job runs here.
class ProbeController final : public KRStandaloneScanController {
 public:
  bool checkCanDeviceAdd() override { return true; }
  // Slot 1 is the one slot that can hold a transport; other slot numbers give null, as does slot 1
  // while nothing is connected.
  KRUSBDriver* slotControllerTransport(int slot) override { return slot == 1 ? slot1 : nullptr; }
  // Borrowed pointer, set and cleared by onDeviceChange. The transport belongs to someone else and
  // is not deleted here.
  KRUSBDriver* slot1 = nullptr;
};

// onDeviceChange is a plain function without a context argument of its own, so it finds the
// controller here. `run` points it at a local object, so it is valid only while `run` is active.
ProbeController* gController = nullptr;
// Arrivals and removals both count, and watch compares the sum with --count. It is a plain integer
// read by watch's loop, so the callback has to run on that same thread.
unsigned long long gChanges = 0;

// `transport` must really be a KRUSBDriver, since the cast is unchecked. An arrival stores its
// location and pointer in the controller; a removal resets both, so slot 1 is free for the next
// scanner.
void onDeviceChange(bool connected, void* transport) {
  auto* t = static_cast<KRUSBDriver*>(transport);
  if (connected) {
    gController->m_uiConnectingDeviceLocationID = t->m_ulLocationID;
    gController->slot1 = t;
    std::printf("connected location=0x%08x product=0x%04x\n", t->m_ulLocationID, t->m_usProductID);
  } else {
    std::printf("disconnected location=0x%08x\n", t->m_ulLocationID);
    gController->m_uiConnectingDeviceLocationID = 0;
    gController->slot1 = nullptr;
  }
  ++gChanges;
  // Flushed after each report so that a reader on a pipe sees it at once and not when the buffer
  // fills.
  std::fflush(stdout);
}

struct Options {
  // The numbers are all 64-bit so that parse can fill them through one pointer type. The limits in
  // parse keep them within the narrower types they are cast to later.
  uint64_t location = 0x14100000, vendor = kKRUSBVendorID, product = kKRProductIdYumboMV;
  uint64_t hardwareType = 16, length = 13, seconds = 10, count = 0, hold = 0;
  // Arguments that are not options, in the order given; `usb write` takes its hex string from
  // here.
  std::vector<std::string> rest;
};

bool parse(const krprobe::Args& a, Options& o, std::string& error) {
  // Starts at 1 because a[0] is the subcommand.
  for (size_t i = 1; i < a.size(); ++i) {
    const std::string& k = a[i];
    uint64_t* target = nullptr;
    // Default limit for options that set none of their own, which keeps a location within 32 bits.
    uint64_t max = 0xFFFFFFFFull;
    // The chain picks the field to fill and, where needed, a tighter limit with the comma
    // operator. --length, for example, stops at 64 << 20 = 67108864 bytes, and --vendor at 0xFFFF.
    if (k == "--location") target = &o.location;
    else if (k == "--vendor") target = &o.vendor, max = 0xFFFF;
    else if (k == "--product") target = &o.product, max = 0xFFFF;
    else if (k == "--hardware-type") target = &o.hardwareType, max = 0xFF;
    else if (k == "--length") target = &o.length, max = 64ull << 20;
    else if (k == "--seconds") target = &o.seconds, max = 86400;
    else if (k == "--count") target = &o.count;
    else if (k == "--hold") target = &o.hold, max = 86400;
    if (!target) {
      // rfind with position 0 matches at the very start only, so this is a prefix test. "--foo" is
      // refused, while "0a0b" is kept as a plain argument.
      if (k.rfind("--", 0) == 0) {
        error = "unknown option " + k;
        return false;
      }
      o.rest.push_back(k);
      continue;
    }
    // A missing value and one that does not parse or exceeds the limit end in the same error.
    if (i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], max, target)) {
      error = "bad value for " + k;
      return false;
    }
    // Steps over the value just used, so that it is not read as an argument in the next round.
    ++i;
  }
  return true;
}

void printResult(const char* what, int rc, const KRUSBDriver& t) {
  std::printf("%s: rc=0x%08x lastError=0x%08x\n", what, static_cast<unsigned>(rc), t.m_ulLastError);
}

int openTransport(KRUSBDriver& t, const Options& o) {
  // The location selects the scanner, so it has to be set before OpenDevice. Callers treat 0 as
  // success.
  t.m_ulLocationID = static_cast<uint32_t>(o.location);
  const int rc = t.OpenDevice(static_cast<long>(o.vendor), static_cast<long>(o.product));
  printResult("open", rc, t);
  return rc;
}

int watch(const Options& o) {
  // The queue, its mutex and both drivers are declared before the client. Locals are destroyed in
  // reverse order, so they still exist while the client is being taken down.
  std::mutex m;
  std::deque<std::function<void()>> tasks;
  KRUSBDriver t1, t2;
  gController->m_usbDriver = &t1;
  gController->m_usbDriver2 = &t2;
  KRIOServiceHooks hooks;
  // May be called from a watcher's thread, so it just queues the task under the mutex and leaves
  // the running to the loop below.
  hooks.postToMain = [&](std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m);
    tasks.push_back(std::move(task));
  };
  hooks.postNotification = [](const char* name) { std::printf("notification %s\n", name); };
  KRIOServiceClient client(onDeviceChange, hooks);
  // The result is printed and does not end the watch; the loop runs on until its time or count is
  // reached.
  const int rc = client.Initialize();
  std::printf("watching: rc=0x%08x\n", static_cast<unsigned>(rc));
  std::fflush(stdout);
  // This thread is the main loop: it runs the reports the watchers post.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.seconds);
  // A count of 0 means no limit. With --count 2, plugging a scanner in and pulling it out ends the
  // watch. The test comes after the queue has been emptied, so more changes than asked for can be
  // reported.
  while (std::chrono::steady_clock::now() < end && (o.count == 0 || gChanges < o.count)) {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> lock(m);
        if (tasks.empty()) break;
        // The task is moved out under the lock but run after it is released. A task that posts
        // another one would otherwise block on the mutex this thread already holds.
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("usb", "missing subcommand");
  Options o;
  std::string error;
  if (!parse(a, o, error)) return krprobe::usageError("usb", error);
  ProbeController controller;
  // The hardware type decides the transport's time-outs, so it and the two global pointers are set
  // before a subcommand creates a transport.
  controller.m_ucHardWareType = static_cast<uint8_t>(o.hardwareType);
  gController = &controller;
  g_pScanControllerDevice = &controller;
  const std::string& cmd = a[0];

  if (cmd == "watch") return watch(o);
  if (cmd == "lock") {
    // Two transports at the same location stand in for two users of one scanner. `first` takes
    // both locks twice, then `second` tries them while `first` still has them.
    KRUSBDriver first, second;
    first.m_ulLocationID = second.m_ulLocationID = static_cast<uint32_t>(o.location);
    const uint32_t location = first.LockLocation();
    std::printf("device lock %s valid=%d\ninterface lock %s valid=%d\n", first.m_semDevice.path(location).c_str(),
                first.m_bDeviceSemValid, first.m_semInterface.path(location).c_str(), first.m_bInterfaceSemValid);
    const unsigned device = static_cast<unsigned>(first.LockDevice());
    const unsigned deviceAgain = static_cast<unsigned>(first.LockDevice());
    const unsigned interface = static_cast<unsigned>(first.LockInterface());
    const unsigned interfaceAgain = static_cast<unsigned>(first.LockInterface());
    std::printf("LockDevice 0x%08x, again 0x%08x, LockInterface 0x%08x, again 0x%08x, lastError=0x%08x\n", device,
                deviceAgain, interface, interfaceAgain, first.m_ulLastError);
    const unsigned otherDevice = static_cast<unsigned>(second.LockDevice());
    const unsigned otherInterface = static_cast<unsigned>(second.LockInterface());
    std::printf("another transport: LockDevice 0x%08x, LockInterface 0x%08x\n", otherDevice, otherInterface);
    // Each transport gives back only what it took itself.
    second.UnlockDevice();
    second.UnlockInterface();
    if (o.hold) {
      std::printf("holding for %llu s\n", static_cast<unsigned long long>(o.hold));
      // The lines so far must be out before the long sleep, so that another process can be tried
      // against the held locks meanwhile.
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(o.hold));
      // Returns without the unlock calls below: with --hold the locks are meant to last until the
      // probe ends.
      return 0;
    }
    const unsigned unlockDevice = static_cast<unsigned>(first.UnlockDevice());
    const unsigned unlockInterface = static_cast<unsigned>(first.UnlockInterface());
    std::printf("UnlockDevice 0x%08x, UnlockInterface 0x%08x\n", unlockDevice, unlockInterface);
    return 0;
  }
  if (cmd == "open") {
    KRUSBDriver t;
    if (openTransport(t, o) != 0) return 1;
    std::printf("pipes: in=%u out=%u release=0x%04x\n", t.m_inPipeRef, t.m_outPipeRef, t.m_usUSBReleaseNumber);
    return 0;
  }
  if (cmd == "write") {
    std::vector<uint8_t> bytes;
    // The bytes are checked before the device is opened, so a bad argument causes no USB traffic.
    if (o.rest.size() != 1 || !krprobe::parseHex(o.rest[0], bytes)) return krprobe::usageError("usb", "write needs one hex string");
    KRUSBDriver t;
    if (openTransport(t, o) != 0) return 1;
    const int rc = t.RawWriteData(bytes.data(), bytes.size());
    printResult("write", rc, t);
    return rc ? 1 : 0;
  }
  if (cmd == "read") {
    KRUSBDriver t;
    if (openTransport(t, o) != 0) return 1;
    std::vector<uint8_t> buf(o.length);
    unsigned long got = 0;
    const int rc = t.RawReadData(buf.data(), buf.size(), &got);
    printResult("read", rc, t);
    if (rc) return 1;
    std::printf("received %lu:", got);
    // At most 64 bytes are shown. A transfer of exactly 64 ends without dots; from 65 on the line
    // ends in " ...".
    for (unsigned long i = 0; i < got && i < 64; ++i) std::printf(" %02X", buf[i]);
    std::printf(got > 64 ? " ...\n" : "\n");
    return 0;
  }
  return krprobe::usageError("usb", "unknown subcommand " + cmd);
}

const krprobe::KrProbeGroup kGroup("usb", kUsage, run);

}  // namespace
