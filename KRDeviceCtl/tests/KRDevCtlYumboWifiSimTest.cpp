// The network controller for real: the real framework over loopback against
// the simulated scanner's network personality. The scanner is found with the
// real device finder, reserved with the password proven on both sides, and
// scanned through the network scan thread, the transfer thread and the page
// pipeline: a job of pages ends with the last-page call when the paper runs
// out, a start that fails closes the control connection and reports its code,
// a busy device lock ends the job at the wait bound without touching the
// connection, a cover open at the first sheet and a double feed end it with
// their codes. A wrong password leaves the scanner and the locks free.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtlJobTestSupport.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevCtlYumboWifiTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KRMainControllerIface.h"
#include "KRTempFile.h"
#include "KRUSBDriver.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrTestNetSim.h"
#include "KRTraceRing.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using yumbotest::Bytes;

constexpr char kPassword[] = "Net-Sim-Pw1";

// The simulator with its network personality, this test's scanner password
// and a script of sheets; its power-on notice goes to a port of this test that
// nobody reads.
class NetScanner : public kr::test::KrTestNetSim {
 public:
  bool start(const std::vector<std::string>& scriptLines) {
    if (sink_.port() == 0) return false;
    std::string script;
    for (const std::string& l : scriptLines) script += l + "\n";
    const fs::path file = kr::test::freshDir("net-sim") / "scanner.script";
    kr::test::writeFile(file, script);
    Options o;
    o.notifyPort = sink_.port();
    o.usb = true;
    o.extra = {"--scanner-password", kPassword, "--script", file.string()};
    return KrTestNetSim::start("yumbo-net", o);
  }

  // Whether the field reaches `value` within a few seconds.
  bool netFieldBecomes(const std::string& key, const std::string& value) const {
    return kr::test::waitNetField(usb(), key, value, 5s);
  }

 private:
  kr::test::KrUdpPort sink_;
};

// Requests of the log named `type` (the part before ':'); a name with ':' matches the whole line.
size_t countOf(const std::vector<std::string>& log, const std::string& type) {
  size_t n = 0;
  for (const std::string& l : log) n += l.substr(0, l.find(':')) == type ? 1 : 0;
  return n;
}
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& names) {
  size_t at = 0;
  for (const auto& l : all)
    if (at < names.size() && (l == names[at] || l.substr(0, l.find(':')) == names[at])) ++at;
  return at == names.size();
}

bool sharedLockFree() {
  const int fd = ::open(kr::folders::mapMacPath(kKRWifiLockFilePath).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::mutex g_eventsMutex;
std::vector<int32_t> g_events;
void recordEvent(const KrSvcPCWIFIScannerInfo&, int32_t type) {
  std::lock_guard<std::mutex> lock(g_eventsMutex);
  g_events.push_back(type);
}

class YumboWifiSim : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog();  // the trace lines go to a ring of the sandbox
    dir_ = kr::test::freshDir("yumbo-sim");
    KRDevCtlSetWaitLimitMsForTest(30000);
    g_pMainController = &main_;
    sc.finder = &finder;
    sc.install();
    sc.m_ucHardWareType = kKRHardwareTypeEdition;
    sc.m_IsDeviceConnected.store(true);
    g_uiHostID = 0x0123456789ABCDEFull;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    kr::test::KRUseJobScanSettings(sc);
    // The saving step keeps a double-fed sheet's faces as the scan controller does.
    sc.onScanFace = [this](KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO*, int) {
      std::lock_guard<std::mutex> lock(keptMutex_);
      if (face && face->siDFCKStatus == kKRSheetDoubleFeed && (face->theKRIMG || face->hDesc))
        kept_.emplace_back(face->theKRIMG, face->hDesc);
    };
    DeleteTempFolder("ScanFiles");
    DeleteTempFolder("DFCKFiles");
  }
  void TearDown() override {
    if (ctl) {
      EXPECT_TRUE(ctl->WaitForScanThreadEnd(30000));
      if (ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice(true);
      ctl.reset();
    }
    TerminateLog();
    kr::test::KRPumpNotifications();
    sc.onScanFace = nullptr;
    for (auto& [img, desc] : kept_) {
      KrSvcDisposeKRIMG(img);
      KrSvcHUnlock(desc);
      KrSvcDisposeHandle(desc);
    }
    g_pMainController = nullptr;
    KRDevCtlSetWaitLimitMsForTest(0);
  }

  // The simulator with a stack of sheets whose two faces are A6 text pages at 150 dpi.
  bool startScanner(const std::string& stack, std::vector<std::string> more = {}) {
    const Bytes front = kr::test::KRDocumentPageJpeg(620, 874, 150, 31);
    const Bytes back = kr::test::KRDocumentPageJpeg(620, 874, 150, 32);
    kr::test::writeFile(dir_ / "front.jpg", std::string(front.begin(), front.end()));
    kr::test::writeFile(dir_ / "back.jpg", std::string(back.begin(), back.end()));
    std::vector<std::string> lines = {"set face front jpeg " + (dir_ / "front.jpg").string(),
                                      "set face back jpeg " + (dir_ / "back.jpg").string(), "set stack " + stack};
    lines.insert(lines.end(), more.begin(), more.end());
    return sim.start(lines);
  }

  // The scanner as the device finder hears it on loopback.
  KRDevValueMap findScanner() {
    finder.setSearchDestination("127.0.0.1", sim.searchPort());
    EXPECT_EQ(finder.searchScanner(0, "", 0.2, 5, true), 0);
    std::vector<KrSvcPCWIFIScannerInfo> found;
    EXPECT_TRUE(kr::test::waitUntil(
        [&] {
          found.clear();
          finder.getSearchScanner(&found);
          return !found.empty();
        },
        5s));
    finder.cancelSearchScanner();
    return found.empty() ? KRDevValueMap() : KRFoundScannerInfoToMap(found.front());
  }

  // A controller made as the scan controller makes it, bound to the transport and opened.
  int open(const std::string& password = kPassword) {
    ctl = std::make_unique<KRDevCtlYumboWifi>();
    EXPECT_NE(ctl->framework(), nullptr);
    EXPECT_EQ(ctl->Initialize(&usb), 0);
    const KRDevValueMap scanner = findScanner();
    EXPECT_EQ(scanner.getInt(kKRFoundScannerPort), sim.controlPort());
    return ctl->CreateDevice(scanner, &password, 30.0, recordEvent);
  }

  static KR_PROP prop(uint16_t id, uint32_t value) {
    KR_PROP p{};
    p.id = id;
    for (int i = 0; i < 4; ++i) p.value.data[i] = static_cast<uint8_t>(value >> (8 * i));
    return p;
  }

  // Duplex colour JPEG at 150 dpi on A4 with the multi-feed check `mixedPaper`, run to its end.
  void runJob(uint8_t mixedPaper) {
    sc.m_ScanningSettingForKRCrop.iCheckMultiFeed = mixedPaper;
    KR_PROP props[] = {prop(kKRPropScanFace, 3),      prop(kKRPropScanResX, 150),     prop(kKRPropScanResY, 150),
                       prop(kKRPropPagesSizeCode, 1), prop(kKRPropColorMode, 1),      prop(kKRPropFileFormat, 2),
                       prop(kKRPropCompressLevel, 3), prop(kKRPropMixedPaperSizeSupport, mixedPaper)};
    ASSERT_EQ(ctl->WriteProps(props, static_cast<uint8_t>(std::size(props))), 0);
    g_pobjActiveDeviceCtl = ctl.get();
    ASSERT_EQ(ctl->Start(), 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!ctl->WaitForScanThreadEnd(1) && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ctl->WaitForScanThreadEnd(1)) << "the job did not end";
    kr::test::KRPumpNotifications();
    g_pobjActiveDeviceCtl = nullptr;
  }

  std::string faceOrder() const {
    std::string order;
    for (const auto& c : sc.callsOf("scanComplete2mavlorin"))
      if (!c.args.value(3).toBool()) order += c.args.value(0).toInt() ? 'F' : 'B';
    return order;
  }
  std::vector<unsigned long long> scanErrors() const {
    std::vector<unsigned long long> out;
    for (const auto& c : sc.callsOf("occurScanError")) out.push_back(c.args.value(0).toULongLong());
    return out;
  }
  size_t lastPageCalls() const { return sc.callsOf("scanComplete").size(); }
  // The device lock is free: nothing of the job holds it any more.
  bool deviceLockFree() {
    if (ctl->LockDevice() != 0) return false;
    ctl->UnlockDevice();
    return true;
  }

  fs::path dir_;
  NetScanner sim;
  KrSvcPCWIFIDeviceFinder finder;
  yumbotest::WifiScanController sc;
  kr::test::KRIdentityMainController main_;
  KRUSBDriver usb;
  std::unique_ptr<KRDevCtlYumboWifi> ctl;
  std::mutex keptMutex_;
  std::vector<std::pair<KRIMG*, ImageDescriptionHandle>> kept_;
};

// The simulator reports the empty hopper in the hardware status after the
// last sheet, so the job ends normally at the paper check after its last page.
TEST_F(YumboWifiSim, AJobOfPagesEndsWithTheLastPageCallAndTheReservationKept) {
  ASSERT_TRUE(startScanner("sheet,sheet,sheet"));
  ASSERT_EQ(open(), 0);
  EXPECT_EQ(sim.netField("reserved"), "1");
  std::string host = sim.netField("host");
  for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(host, "0123456789abcdef") << "the reservation carries this computer's host identifier";
  EXPECT_EQ(usb.m_usUSBReleaseNumber, 0x1000);
  ASSERT_EQ(sim.ask("set net log clear"), "ok");
  runJob(0);

  EXPECT_TRUE(scanErrors().empty());
  EXPECT_EQ(faceOrder(), "FBFBFB");
  ASSERT_EQ(lastPageCalls(), 1u);
  EXPECT_EQ(sc.callsOf("scanComplete")[0].args, (QVariantList{false, true}));
  ASSERT_EQ(sc.m_arrSheetImage.count(), 3u);
  for (long i = 0; i < 3; ++i) EXPECT_EQ(sc.m_arrSheetImage.at(i)->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(sim.ask("get stack"), "ok none");

  const std::vector<std::string> log = sim.netLog();
  EXPECT_TRUE(inOrder(log, {"CANCEL_SCAN", "SET_PREREAD_MODE", "SET_PARAMS", "HARDWARE_STATUS", "REQUEST_SENSE",
                            "START_JOB", "START_PAPER", "GET_IMAGE_DATA", "GET_IMAGE_DATA", "HARDWARE_STATUS",
                            "START_PAPER"}))
      << ::testing::PrintToString(log);
  EXPECT_EQ(countOf(log, "START_JOB"), 1u);
  EXPECT_EQ(countOf(log, "START_PAPER"), 3u) << "the empty hopper shows after the third sheet";
  EXPECT_EQ(countOf(log, "GET_IMAGE_DATA"), 6u) << "each face read once";
  EXPECT_EQ(countOf(log, "END_JOB"), 0u) << "the batch stays open until the release";
  // The A4 page-size record and the window went out as the records say.
  bool preRead = false;
  for (std::string l : log) {
    for (char& ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    preRead |= l.rfind("set_preread_mode:96009600c1260000d0360000", 0) == 0;
  }
  EXPECT_TRUE(preRead) << ::testing::PrintToString(log);

  EXPECT_TRUE(sim.netFieldBecomes("control", "0")) << "the job closes the control connection";
  EXPECT_EQ(sim.netField("reserved"), "1");
  EXPECT_TRUE(deviceLockFree());

  ASSERT_EQ(ctl->ReleaseDevice(true), 0);
  const std::vector<std::string> after = sim.netLog();
  EXPECT_TRUE(inOrder(after, {"END_JOB", "RELEASE:1"})) << ::testing::PrintToString(after);
  EXPECT_TRUE(sim.netFieldBecomes("reserved", "0"));
  EXPECT_TRUE(sharedLockFree());
}

TEST_F(YumboWifiSim, AFailedStartClosesTheConnectionAndReportsTheCode) {
  ASSERT_TRUE(startScanner("sheet,sheet"));
  ASSERT_EQ(open(), 0);
  // The scanner answers busy to the job's first command.
  ASSERT_EQ(sim.ask("set busy 1"), "ok");
  ASSERT_EQ(sim.ask("set net log clear"), "ok");
  runJob(0);
  EXPECT_EQ(scanErrors(), std::vector<unsigned long long>{static_cast<unsigned long long>(KRSVCPCWIFI_ERR_SCANNER_STATUS)});
  EXPECT_EQ(ctl->m_ucLastStatus, kKRHodaStatusBusy);
  const std::vector<std::string> log = sim.netLog();
  EXPECT_EQ(countOf(log, "START_JOB"), 0u) << ::testing::PrintToString(log);
  EXPECT_EQ(countOf(log, "START_PAPER"), 0u);
  EXPECT_EQ(lastPageCalls(), 0u);
  EXPECT_TRUE(sim.netFieldBecomes("control", "0"));
  EXPECT_TRUE(deviceLockFree());
  EXPECT_EQ(sim.ask("get stack"), "ok sheet,sheet");
}

TEST_F(YumboWifiSim, ABusyDeviceLockEndsTheJobAtTheWaitLimitAndLeavesTheConnectionToItsHolder) {
  ASSERT_TRUE(startScanner("sheet"));
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(sim.netField("control"), "1") << "opening used the control connection";
  ASSERT_EQ(ctl->LockDevice(), 0);  // another user of the controller
  KRDevCtlSetWaitLimitMsForTest(200);
  ASSERT_EQ(sim.ask("set net log clear"), "ok");
  runJob(0);
  ctl->UnlockDevice();
  EXPECT_EQ(scanErrors(), std::vector<unsigned long long>{kKRDevErrLockBusy});
  EXPECT_TRUE(sim.netLog().empty()) << ::testing::PrintToString(sim.netLog());
  EXPECT_EQ(sim.netField("control"), "1") << "the connection belongs to the lock's holder";
}

TEST_F(YumboWifiSim, ACoverOpenAtTheFirstSheetIsReportedAsTheCoverOpen) {
  ASSERT_TRUE(startScanner("sheet,sheet", {"set cover open"}));
  ASSERT_EQ(open(), 0);
  runJob(0);
  EXPECT_EQ(scanErrors(), std::vector<unsigned long long>{kKRDevErrCoverOpen});
  EXPECT_EQ(faceOrder(), "");
  EXPECT_EQ(lastPageCalls(), 0u);
  EXPECT_TRUE(sim.netFieldBecomes("control", "0"));
  EXPECT_TRUE(deviceLockFree());
}

TEST_F(YumboWifiSim, ADoubleFeedStopsTheJobAfterTheDoubleFedSheet) {
  ASSERT_TRUE(startScanner("sheet,double,sheet"));
  ASSERT_EQ(open(), 0);
  runJob(2);
  EXPECT_EQ(scanErrors(), std::vector<unsigned long long>{kKRDevErrDoubleFeedCheck});
  ASSERT_EQ(sc.m_arrSheetImage.count(), 2u);
  EXPECT_EQ(sc.m_arrSheetImage.at(0)->siDFCKStatus, kKRSheetNormal);
  EXPECT_EQ(sc.m_arrSheetImage.at(1)->siDFCKStatus, kKRSheetDoubleFeed);
  EXPECT_FALSE(sc.m_arrSheetImage.at(1)->bCarrierSheet);
  EXPECT_EQ(sim.ask("get stack"), "ok sheet") << "no sheet is fed after the double feed";
  EXPECT_EQ(faceOrder(), "FBFB");
  EXPECT_EQ(lastPageCalls(), 0u) << "an ended job reports its error, not a last page";
  EXPECT_TRUE(deviceLockFree());
}

TEST_F(YumboWifiSim, AWrongPasswordLeavesTheScannerAndTheLocksFree) {
  ASSERT_TRUE(startScanner("sheet"));
  EXPECT_EQ(open("not-the-password"), KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD);
  EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  EXPECT_EQ(sim.netField("reserved"), "0");
  EXPECT_TRUE(sharedLockFree());
  // An old interface is refused before anything goes out.
  ASSERT_EQ(sim.ask("set net log clear"), "ok");
  KRDevValueMap old = findScanner();
  old.setInt(kKRFoundScannerUseIFVersion, 2);
  const std::string pw = kPassword;
  EXPECT_EQ(ctl->CreateDevice(old, &pw, 30, recordEvent), KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT);
  EXPECT_EQ(countOf(sim.netLog(), "RESERVE"), 0u);
  EXPECT_EQ(open(), 0) << "the right password reserves it";
}

}  // namespace
