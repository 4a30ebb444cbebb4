// The manager's whole scan job over the network: a 20-page job (10 duplex
// sheets) of the real scan controller on the simulated scanner's network
// personality over loopback, in this process (KrScanJobHarness.h: the
// delegate's dispatcher and the partner plug-in are stand-ins, the hub is the
// base hub). The scanner is found by the controller's device finder and
// attached as the network controller with deviceChangeForWifi; the job starts
// with a press of the simulator's button (its network event), runs the
// network scan thread with the real page pipeline and image framework, the
// per-face output and the announcements, and ends with the finish.
//
// The pages are bench_scan_job's: an A4 page of English text in real glyphs
// (DejaVu Sans) on the scanner's dark background at 300 dpi, another for the
// back, the same two for every sheet; the document profile is the plug-in's
// default but JPEG output.
//
// Prints the wall time of the whole job (the press to the end of the finish)
// and per page, and the resident memory before the press and at the peak (the
// peak reset before the press). Status 1 when the job did not finish with
// every page arrived. Runs in KR_ROOT, or in a temporary root it removes; the
// network is taken as reachable (KR_REACHABILITY_FILE). Build with
// -DKR_SANITIZE=OFF for figures.
//
//   bench_network_scan [sheets=10]
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlYumboWifi.h"
#include "KRScanController.h"
#include "KRTraceRing.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrBenchSim.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrScanJobHarness.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSimName[] = "netscanbench";
constexpr char kScannerMac[] = "0A:42:00:00:00:29";
// The bench's own scanner password, on both sides (never printed).
constexpr char kPassword[] = "bench-net-29";
constexpr auto kReadyBound = std::chrono::seconds(15);
constexpr auto kFindBound = std::chrono::seconds(10);

double mib(long kb) { return kb / 1024.0; }

void pumpFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The simulator with its network personality on free loopback ports; its
// device socket outside the folder the USB layer watches.
class NetSim {
 public:
  ~NetSim() { stop(); }
  bool start(const std::string& program, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string out = (dir / "sim.out").string();
    std::vector<std::string> args = {program,       "--name",          kSimName, "--no-log",
                                     "--socket",    (dir / "device.sock").string(),
                                     "--net",       "--net-search-port", "0",    "--net-port", "0"};
    pid_ = kr::bench::startSimulator(std::move(args), 0, out);
    if (pid_ < 0) return false;
    return kr::bench::waitForSimulator(pid_, kReadyBound, [&] {
      std::ifstream in(out);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const size_t at = text.find(" net-search=");
      if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
      searchPort_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 12));
      return true;
    }) && searchPort_ != 0;
  }
  void stop() {
    if (pid_ <= 0) return;
    kr::bench::stopSimulator(pid_);
    pid_ = -1;
  }
  uint16_t searchPort() const { return searchPort_; }

 private:
  pid_t pid_ = -1;
  uint16_t searchPort_ = 0;
};

// Finds the scanner with the controller's finder and attaches it as the
// network controller, as the automatic connection's poll does.
bool attachOverTheNetwork(KRScanController& scan, uint16_t searchPort, std::string* failure) {
  KrSvcPCWIFIDeviceFinder* finder = scan.pcWifiDeviceFinder();
  if (!finder) {
    *failure = "the scan controller has no device finder";
    return false;
  }
  finder->setSearchDestination("127.0.0.1", searchPort);
  const std::string none;
  if (const uint32_t rc = scan.startSearchWifiScanner(0, &none, 0.5, 3, true); rc != 0) {
    *failure = "search: " + std::to_string(rc);
    return false;
  }
  std::optional<KRDevValueMap> scanner;
  const auto end = std::chrono::steady_clock::now() + kFindBound;
  while (!scanner && std::chrono::steady_clock::now() < end) {
    pumpFor(50);
    std::vector<KRDevValueMap> found;
    if (scan.getWifiScannerList(&found) != 0) continue;
    for (const KRDevValueMap& m : found)
      if (m.getString(kKRFoundScannerMacAddress) == kScannerMac) scanner = m;
  }
  if (!scanner) {
    *failure = "the scanner was not found on 127.0.0.1:" + std::to_string(searchPort);
    return false;
  }
  const std::string password = kPassword;
  const uint32_t rc = scan.deviceChangeForWifi(true, &*scanner, &password);
  char text[64];
  std::snprintf(text, sizeof text, "deviceChangeForWifi: 0x%x", rc);
  if (rc != 0) {
    *failure = text;
    return false;
  }
  const bool attached = scan.m_DeviceCtl && scan.m_DeviceCtl->GetDeviceConnectStatus() &&
                        scan.m_DeviceCtl->GetDevCtlConnectStatus() == kDevConnectedStatusWIFI;
  if (!attached) *failure = std::string(text) + ", but slot 1 holds no opened network controller";
  return attached;
}

bool askSimulator(const std::string& line) {
  // The control socket, as the harness reaches it.
  const std::string path = kr::folders::path(kr::folders::Folder::Runtime) + "/usbsim/control/" + kSimName + ".sock";
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string out = line + "\n";
    if (write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
      char c = 0;
      while (read(fd, &c, 1) == 1 && c != '\n') answer.push_back(c);
    }
  }
  close(fd);
  return answer.rfind("ok", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int sheets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const size_t pages = 2 * static_cast<size_t>(sheets);

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kr::bundle::setMainBundlePath(KR_BENCH_MANAGER_APP);
  const fs::path work = fs::path(std::getenv("KR_ROOT")) / "netscanbench";
  std::error_code ec;
  fs::create_directories(work, ec);
  // The network is there: the reachability monitor reads this file.
  { std::ofstream(work / "reachable") << "1\n"; }
  setenv("KR_REACHABILITY_FILE", (work / "reachable").c_str(), 1);

  int rc = 1;
  {
    QApplication app(argc, argv);
    const kr::log::ToolRing ring = kr::log::useRingForTool();
    static size_t consoleLines = 0;
    kr::log::setConsoleSink([](const std::string&, void*) { ++consoleLines; }, nullptr);

    NetSim sim;
    const std::string program = (fs::path(argv[0]).parent_path() / "kr-scanner-sim").string();
    if (!sim.start(program, work / "sim")) {
      std::printf("the simulator %s did not come up with its network ports\n", program.c_str());
    } else if (!askSimulator(std::string("set netsetup mac ") + kScannerMac) ||
               !askSimulator(std::string("set scanner-password ") + kPassword)) {
      std::printf("the simulator refused its network settings\n");
    } else {
      kr::scanjob::KrScanJobOptions o;
      o.sheets = sheets;
      o.startSim = false;
      o.simName = kSimName;
      o.idleBound = std::chrono::seconds(120);
      const uint16_t searchPort = sim.searchPort();
      o.attach = [searchPort](KRScanController& scan, std::string* failure) {
        return attachOverTheNetwork(scan, searchPort, failure);
      };
      kr::scanjob::KrScanJobCallbacks callbacks;
      callbacks.event = [](const std::string& line) {
        if (kr::scanjob::isAlertOrDialog(line)) std::printf("  %s\n", line.c_str());
      };

      const long before = kr::bench::statusKb("VmRSS");
      const bool peakReset = kr::bench::resetPeak();
      kr::scanjob::KrScanJobHarness harness(o, callbacks);
      const kr::scanjob::KrScanJobResult r = harness.run();
      const long peak = kr::bench::statusKb("VmHWM");

      size_t arrived = 0;
      for (const kr::scanjob::KrScanJobAnnouncement& a : r.announcements)
        arrived += (a.path.isEmpty() ? 0 : 1) + (a.backPath.isEmpty() ? 0 : 1);
      std::printf("network scan job: %d duplex A4 300 dpi sheets (%zu pages) of rendered text, JPEG output, "
                  "over loopback\n",
                  sheets, pages);
      if (!r.failure.empty()) std::printf("harness: %s\n", r.failure.c_str());
      std::printf("end: %s, %zu of %zu pages arrived, last return 0x%x, delivery error %d\n", r.end.c_str(), arrived,
                  pages, r.lastReturn, r.errSendMavlorin);
      std::printf("wall time, press to end of finish: %.2f s (%.0f ms per page, %.1f pages per minute)\n", r.seconds,
                  1000.0 * r.seconds / static_cast<double>(pages),
                  r.seconds > 0 ? 60.0 * static_cast<double>(pages) / r.seconds : 0.0);
      std::printf("resident memory: %.1f MiB before the press, peak %s%.1f MiB\n", mib(before),
                  peakReset ? "" : "(not reset) ", mib(peak));
      std::printf("console lines written (not shown): %zu\n", consoleLines);
      rc = r.ok() && arrived == pages ? 0 : 1;
    }
    sim.stop();
    kr::log::setConsoleSink(nullptr, nullptr);
    kr::log::releaseRingForTool(ring);
  }
  if (!ownRoot.empty()) fs::remove_all(ownRoot, ec);
  return rc;
}
