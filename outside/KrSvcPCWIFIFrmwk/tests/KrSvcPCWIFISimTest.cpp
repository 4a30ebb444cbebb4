// The framework against the simulated scanner's network personality
// (kr-scanner-sim --net on loopback): search, notices, reservation with the
// password proofs, commands, events and the log.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "PcWifiEventRecorder.h"
#include "PcWifiSimScanner.h"
#include "PcWifiUdpPeer.h"

namespace {

using namespace pcwifitest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The reservation tests also spell this ID out as the text "1A2B3C4D5E6F7081" when they ask the
// simulator who holds it, so the constant and those strings must change together.
constexpr uint64_t kHost = 0x1A2B3C4D5E6F7081ULL;

// Power-on notices as the finder's callback gives them.
struct Notices {
  // Guards `seen`, because notices can arrive while the test is polling. It is not recursive, so
  // `count()` must not be called by code that already holds it.
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> seen;
  // The finder takes a plain function pointer with no context argument, so the callback can reach
  // its record only through a static object. That object outlives each test, and a test that uses
  // it has to clear it first.
  static Notices& instance() {
    static Notices n;
    return n;
  }
  static void callback(const char* address, const char* mac) {
    std::lock_guard<std::mutex> lock(instance().m);
    instance().seen.emplace_back(address, mac);
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return seen.size();
  }
};

// Compares whole entries, not substrings, so looking for "RESERVE" in the net log is not satisfied
// by "RESERVE_PROOF".
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string upper(std::string s) {
  // The cast matters because `toupper` is undefined for a negative `char`.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Two uppercase digits per byte, high half first: 0x2C gives "2C". Text from the simulator goes
// through `upper()` before it is compared with this.
std::string hexOf(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (uint8_t x : b) {
    out += d[x >> 4];
    out += d[x & 15];
  }
  return out;
}

// A small grey JPEG made here, written to `path`; its bytes.
Bytes writeJpeg(const fs::path& path, int w, int h) {
  std::vector<uint8_t> pixels(size_t(w) * h);
  // A gradient that wraps at 256, so the image is not flat: x = 40, y = 0 gives 280, stored as 24.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = uint8_t((x * 7 + y * 3) & 0xFF);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The null buffer with size 0 makes TurboJPEG allocate the output, and pitch 0 means rows
  // without padding. The check is an EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  EXPECT_EQ(tjCompress2(tj, pixels.data(), w, 0, h, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 85, 0), 0);
  // Copied before `tjFree`, since the buffer belongs to TurboJPEG.
  Bytes out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  kr::test::writeFile(path, std::string(out.begin(), out.end()));
  return out;
}

class PcWifiSim : public ::testing::Test {
 protected:
  // The notice port is picked first because the simulator is started with it, and the search port
  // is read only once the simulator runs. If the start fails, the ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    EventRecorder::instance().reset();
    notifyPort = freeUdpPort();
    ASSERT_TRUE(sim.start(notifyPort));
    finder.setSearchDestination("127.0.0.1", sim.searchPort());
  }
  void TearDown() override { EventRecorder::instance().reset(); }

  // One search; waits until the scanner is in the list (false when not).
  bool search(int32_t kind, const std::string& ip, KrSvcPCWIFIScannerInfo* found = nullptr) {
    if (finder.searchScanner(kind, ip, 0.1, 2, true) != KRSVCPCWIFI_OK) return false;
    std::vector<KrSvcPCWIFIScannerInfo> list;
    // The search runs on after `searchScanner` returns, so the list is polled until it has an
    // entry or five seconds pass. Taking the front entry is enough with a single simulator.
    const bool ok = kr::test::waitUntil(
        [&] {
          finder.getSearchScanner(&list);
          return !list.empty();
        },
        5000ms);
    if (ok && found) *found = list.front();
    return ok;
  }
  // On a failed search this marks the test as failed but still returns a default record, so the
  // caller carries on with it.
  KrSvcPCWIFIScannerInfo scanner() {
    KrSvcPCWIFIScannerInfo s;
    EXPECT_TRUE(search(0, "", &s));
    return s;
  }
  // Searches anew on each call, so the record handed to `reserveScanner` reflects the simulator's
  // current settings, such as whether it has a password.
  int32_t reserve(const std::string& password = kSimPassword, uint8_t keepAlive = 30) {
    return fw.reserveScanner(scanner(), password, keepAlive, &EventRecorder::callback, kHost);
  }

  uint16_t notifyPort = 0;
  SimScanner sim;
  KrSvcPCWIFIDeviceFinder finder;
  // Holds a pointer to `finder` and so must stay declared after it: members are destroyed in
  // reverse order, which ends the framework before the finder and the simulator.
  KrSvcPCWIFIFrmwk fw{&finder};
};

TEST_F(PcWifiSim, SearchKindsReachTheirAddresses) {
  // A scanner elsewhere: it only counts the SEARCH datagrams and their kinds.
  UdpPeer elsewhere("127.0.0.2", sim.searchPort());
  // Fatal, because without this second listener on the same port nothing could tell a search that
  // went elsewhere from one never sent.
  ASSERT_TRUE(elsewhere.bound());
  // Kind 0 uses only the destination set in `SetUp`, kind 1 only the given address, and kind 2
  // both.
  struct Case {
    int32_t kind;
    const char* ip;
    bool found;
    bool elsewhereHears;
  };
  const Case cases[] = {
      {0, "", true, false},
      {1, "127.0.0.1", true, false},
      {1, "127.0.0.2", false, true},  // only the given address: the scanner hears nothing
      {2, "127.0.0.2", true, true},   // the given address and the search destination
  };
  for (const Case& c : cases) {
    // List and log are emptied for each row, otherwise the scanner found by the previous row would
    // satisfy this one.
    finder.deleteSearchScanner();
    sim.must("set net log clear");
    // The row that finds nothing calls the finder directly, since `search()` would spend its full
    // five seconds waiting.
    if (c.found) {
      EXPECT_TRUE(search(c.kind, c.ip)) << "kind " << c.kind << " " << c.ip;
    } else {
      ASSERT_EQ(finder.searchScanner(c.kind, c.ip, 0.1, 2, true), KRSVCPCWIFI_OK);
    }
    if (c.elsewhereHears) {
      // Two entries because the searches ask for 2 rounds; kind 2 must therefore be heard as {2,
      // 2}. In the row that finds nothing, this also shows that the datagrams went out before the
      // list is checked for being empty.
      EXPECT_EQ(elsewhere.searchKinds(2), (std::vector<int>{c.kind, c.kind}));
    }
    finder.cancelSearchScanner();
    if (!c.found) {
      std::vector<KrSvcPCWIFIScannerInfo> list;
      finder.getSearchScanner(&list);
      EXPECT_TRUE(list.empty()) << "kind " << c.kind << " " << c.ip;
      EXPECT_FALSE(contains(sim.netLog(), "SEARCH"));
    }
  }
  // Refused at the call itself: a kind above 2, text that is not an address, and a round count of
  // zero.
  EXPECT_EQ(finder.searchScanner(3, "", 0.1, 1, true), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(finder.searchScanner(1, "not an address", 0.1, 1, true), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(finder.searchScanner(0, "", 0.1, 0, true), KRSVCPCWIFI_ERR_INVALID_ARGUMENT);
}

TEST_F(PcWifiSim, FoundRecordCarriesTheScannersFields) {
  sim.must("set netsetup name Hall scanner");
  // Set in lower case, while the record is expected to give it in upper case.
  sim.must("set netsetup mac 0a:1b:2c:3d:4e:5f");
  struct Case {
    const char* setup;
    uint64_t hostId;
  };
  const Case cases[] = {
      {"set netsetup hostid add 1A2B3C4D5E6F7081", 0x1A2B3C4D5E6F7081ULL},
      {"set netsetup hostid none", UINT64_MAX},
  };
  // The order of the rows counts: the first adds a host ID, the second removes it again, and a
  // scanner without one is reported as `UINT64_MAX`.
  for (const Case& c : cases) {
    sim.must(c.setup);
    KrSvcPCWIFIScannerInfo s;
    ASSERT_TRUE(search(0, "", &s)) << c.setup;
    EXPECT_EQ(s.hostID, c.hostId) << c.setup;
    EXPECT_EQ(s.name, "Hall scanner");
    EXPECT_EQ(s.macAddress, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(s.ip, "127.0.0.1");
    // The port to connect to for control, not the one the search was sent to.
    EXPECT_EQ(s.port, sim.controlPort());
    EXPECT_EQ(s.deviceStatus, 1);  // switched on, never reserved since
    EXPECT_EQ(s.connectStatus1, 0);
    EXPECT_EQ(s.hostIPAddress, "0.0.0.0");
    // The trailing space belongs to the value: the product name is padded to 16 characters, as in
    // the inquiry data.
    EXPECT_EQ(s.productID, "KorrivanYumboMV ");
    EXPECT_EQ(s.useIFVersion, 3);
    EXPECT_EQ(s.passWordExist, 1);
  }

  // While reserved, and after the release.
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  KrSvcPCWIFIScannerInfo s;
  ASSERT_TRUE(search(0, "", &s));
  EXPECT_EQ(s.deviceStatus, 2);
  EXPECT_EQ(s.connectStatus1, 1);
  EXPECT_EQ(s.hostIPAddress, "127.0.0.1");
  ASSERT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_OK);
  sim.must("set net ifversion 2");
  // With no argument the command removes the password, which the next record must show as
  // `passWordExist` 0.
  sim.must("set scanner-password");
  ASSERT_TRUE(search(0, "", &s));
  // Status 4 and not the initial 1, because the scanner has been reserved and released since it
  // was switched on.
  EXPECT_EQ(s.deviceStatus, 4);
  EXPECT_EQ(s.connectStatus1, 0);
  EXPECT_EQ(s.useIFVersion, 2);
  EXPECT_EQ(s.passWordExist, 0);
}

TEST_F(PcWifiSim, PowerOnNoticesReachTheCallbackOnlyWhileStarted) {
  Notices::instance().seen.clear();
  ASSERT_EQ(finder.setScannerPowerOnNotificationWithPort(notifyPort, &Notices::callback), KRSVCPCWIFI_OK);
  ASSERT_EQ(finder.startScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  sim.must("net poweron");
  ASSERT_TRUE(kr::test::waitUntil([] { return Notices::instance().count() >= 1; }, 5000ms));
  {
    // The inner block ends this lock before `count()` is called again below, which takes the same
    // mutex.
    std::lock_guard<std::mutex> lock(Notices::instance().m);
    EXPECT_EQ(Notices::instance().seen[0].first, "127.0.0.1");
    EXPECT_EQ(Notices::instance().seen[0].second, "02:4B:52:53:49:4D");
  }
  // A notice also enters the found list; while stopped it goes nowhere else.
  ASSERT_EQ(finder.stopScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  // Emptied so that the entry awaited below can only come from the second notice. Its arrival also
  // shows that this notice has been handled before the count is read.
  finder.deleteSearchScanner();
  sim.must("net poweron");
  std::vector<KrSvcPCWIFIScannerInfo> list;
  ASSERT_TRUE(kr::test::waitUntil(
      [&] {
        finder.getSearchScanner(&list);
        return !list.empty();
      },
      5000ms));
  EXPECT_EQ(list[0].macAddress, "02:4B:52:53:49:4D");
  EXPECT_EQ(list[0].port, sim.controlPort());
  const size_t before = Notices::instance().count();
  // Started again without setting the port or callback, so a stop must keep both.
  ASSERT_EQ(finder.startScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  sim.must("net poweron");
  ASSERT_TRUE(kr::test::waitUntil([&] { return Notices::instance().count() > before; }, 5000ms));
  // Counted relative to `before`: with one notice seen so far, the third power-on must make it
  // exactly 2.
  EXPECT_EQ(Notices::instance().count(), before + 1);
}

TEST(PcWifiFinder, AReceptionPortInUseFails) {
  KrSvcPCWIFIDeviceFinder first, second;
  EXPECT_EQ(second.startScannerPowerOnNotification(), KRSVCPCWIFI_ERR_SOCKET);  // nothing bound yet
  const uint16_t port = freeUdpPort();
  ASSERT_EQ(first.setScannerPowerOnNotificationWithPort(port, &Notices::callback), KRSVCPCWIFI_OK);
  EXPECT_EQ(second.setScannerPowerOnNotificationWithPort(port, &Notices::callback), KRSVCPCWIFI_ERR_SOCKET);
  // The failed attempt to take the port leaves `second` with nothing to receive on, so starting it
  // still fails.
  EXPECT_EQ(second.startScannerPowerOnNotification(), KRSVCPCWIFI_ERR_SOCKET);
  // The next port does.
  const uint16_t next = freeUdpPort();
  ASSERT_EQ(second.setScannerPowerOnNotificationWithPort(next, &Notices::callback), KRSVCPCWIFI_OK);
  EXPECT_EQ(second.startScannerPowerOnNotification(), KRSVCPCWIFI_OK);
  // Asking for the port it already holds keeps it.
  EXPECT_EQ(first.setScannerPowerOnNotificationWithPort(port, &Notices::callback), KRSVCPCWIFI_OK);
}

TEST_F(PcWifiSim, ReservationProvesThePasswordBothWays) {
  struct Case {
    const char* what;
    const char* setup;  // control line before the attempt (none: "")
    std::string password;
    int32_t expected;
    bool proofSent;
  };
  // When only one side has a password, the attempt ends with WRONGPWDOPT and no proof. A wrong
  // password and an impostor scanner both end with WRONGPWD, also before RESERVE_PROOF is sent:
  // the computer gives its own proof only to a scanner that has proved itself. With no password on
  // either side the proof is still exchanged.
  const Case cases[] = {
      {"right password", "", kSimPassword, KRSVCPCWIFI_OK, true},
      {"computer without a password", "", "", KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT, false},
      {"scanner without a password", "set scanner-password", kSimPassword, KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT,
       false},
      {"neither has one", "set scanner-password", "", KRSVCPCWIFI_OK, true},
      {"wrong password", "", "not-the-password", KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD, false},
      {"impostor scanner", "set net impostor on", kSimPassword, KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD, false},
      {"mobile device holds it", "net mobile hold", kSimPassword, KRSVCPCWIFI_ERR_SCANNER_RESERVED, false},
  };
  for (const Case& c : cases) {
    // Each row starts from the same state, so a removed password, an impostor or a mobile hold
    // does not leak into the next. The row's own setup must come after these three lines.
    sim.must(std::string("set scanner-password ") + kSimPassword);
    sim.must("set net impostor off");
    sim.must("net mobile release");
    if (*c.setup) sim.must(c.setup);
    // Searched after the setup so the record matches it, and before the log is cleared so the log
    // holds this attempt alone.
    const KrSvcPCWIFIScannerInfo s = scanner();
    sim.must("set net log clear");
    EXPECT_EQ(fw.reserveScanner(s, c.password, 30, &EventRecorder::callback, kHost), c.expected) << c.what;
    const std::vector<std::string> log = sim.netLog();
    EXPECT_TRUE(contains(log, "RESERVE")) << c.what;
    EXPECT_EQ(contains(log, "RESERVE_PROOF"), c.proofSent) << c.what;
    if (c.expected == KRSVCPCWIFI_OK) {
      EXPECT_EQ(sim.net("reserved"), "1") << c.what;
      EXPECT_EQ(upper(sim.net("host")), "1A2B3C4D5E6F7081") << c.what;
      EXPECT_EQ(sim.net("hostip"), "127.0.0.1") << c.what;
      EXPECT_EQ(sim.net("status"), "2") << c.what;
      EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_OK) << c.what;
      EXPECT_EQ(sim.net("status"), "4") << c.what;
    } else {
      uint8_t inq[96];
      int32_t st = 0;
      // A refused reservation must leave no usable connection behind.
      EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.what;
    }
    // Holds for both branches. In the mobile device row it shows that such a hold is not counted
    // as a reservation by a computer.
    EXPECT_EQ(sim.net("reserved"), "0") << c.what;
  }
}

TEST_F(PcWifiSim, HeldByAnotherComputer) {
  // A second framework on the same finder, with its own host ID and no event callback.
  KrSvcPCWIFIFrmwk other(&finder);
  const KrSvcPCWIFIScannerInfo s = scanner();
  ASSERT_EQ(other.reserveScanner(s, kSimPassword, 30, nullptr, 0x0102030405060708ULL), KRSVCPCWIFI_OK);
  EXPECT_EQ(fw.reserveScanner(s, kSimPassword, 30, &EventRecorder::callback, kHost), KRSVCPCWIFI_ERR_SCANNER_RESERVED);
  // The refused attempt must not have replaced the holder's ID.
  EXPECT_EQ(upper(sim.net("host")), "0102030405060708");
  ASSERT_EQ(other.releaseScanner(false), KRSVCPCWIFI_OK);
  // The record found at the start still serves after the other computer's release; no new search
  // is needed.
  EXPECT_EQ(fw.reserveScanner(s, kSimPassword, 30, &EventRecorder::callback, kHost), KRSVCPCWIFI_OK);
}

// A 300 dpi window of 1 x 1 inch; the parameter record as sent by a caller.
void sendParams(KrSvcPCWIFIFrmwk& fw, SimScanner& sim, Bytes* sentPayload) {
  uint8_t params[32];
  // Gives 0, 5, 10 up to 155, all different, so a shifted or swapped byte shows up in the
  // comparison.
  for (int i = 0; i < 32; ++i) params[i] = uint8_t(i * 5);
  // Zeroed because all 48 bytes are compared later, including the fields not set here.
  _KrSvcPCWIFI_SendDataOutSetParamsWindowDescriptor wd{};
  wd.ucFlag = 0x10;
  wd.usXResolution = 300;
  wd.usYResolution = 300;
  wd.ucByte6 = 5;
  wd.ucByte7 = 0x81;
  wd.ucJpegQuality = 80;
  // Lengths count in 1/1200 inch, so 1200 is one inch, or 300 pixels at 300 dpi.
  wd.ulWidth = 1200;
  wd.ulLength = 1200;
  wd.ucByte18 = 4;
  sim.must("set net log clear");
  int32_t st = -7;
  // A failed ASSERT leaves only this helper, with `sentPayload` untouched; a caller that depends
  // on the payload has to check `HasFailure()`.
  ASSERT_EQ(fw.setParams(80, params, &wd, &st), KRSVCPCWIFI_OK);
  // Expected layout: the length 80 (32 + 48) as four bytes, high byte first, then the parameters
  // and the descriptor, 84 bytes in all. The descriptor is taken as it lies in memory, so its
  // layout is part of what is sent.
  Bytes payload = {0, 0, 0, 80};
  payload.insert(payload.end(), params, params + 32);
  const auto* w = reinterpret_cast<const uint8_t*>(&wd);
  payload.insert(payload.end(), w, w + 48);
  *sentPayload = payload;
}

TEST_F(PcWifiSim, CommandsReachTheScannerAndAnswerFromItsState) {
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  int32_t st = -7;
  uint8_t inq[96];
  ASSERT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK);
  // The inquiry fields are padded with spaces and not null-terminated, hence the explicit lengths
  // 8 and 16.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inq) + 8, 8), "TARVANE ");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inq) + 16, 16), "KorrivanYumboMV ");

  // The button: an event, and one hardware status reports the press.
  sim.must("press button");
  ASSERT_TRUE(EventRecorder::instance().waitForCount(1));
  EXPECT_EQ(EventRecorder::instance().events()[0], KRSVCPCWIFI_EVENT_BUTTON);
  EXPECT_EQ(EventRecorder::instance().scanners()[0].macAddress, "02:4B:52:53:49:4D");
  uint8_t hw[32];
  ASSERT_EQ(fw.getHardwareStatus(hw, &st, false), KRSVCPCWIFI_OK);
  // Bit 0 of byte 4 is the press. It is set in the first read and gone in the second, so the order
  // of the two reads matters.
  EXPECT_EQ(hw[4] & 1, 1);
  ASSERT_EQ(fw.getHardwareStatus(hw, &st, true), KRSVCPCWIFI_OK);
  EXPECT_EQ(hw[4] & 1, 0);

  sim.must("set counters 1000 200 30");
  uint32_t counters[3];
  ASSERT_EQ(fw.getConsumablesInfo(counters, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(counters[0], 1000u);
  EXPECT_EQ(counters[1], 200u);
  EXPECT_EQ(counters[2], 30u);

  sim.must("set poweroff 0x0F 0x01");
  uint8_t power[2];
  ASSERT_EQ(fw.getPowerInfo(power, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(power[0], 0x0F);
  EXPECT_EQ(power[1], 0x01);
  // Differs from the values set through the control line, so the answer below can only come from
  // this call.
  const uint8_t newPower[2] = {0x1E, 0x02};
  ASSERT_EQ(fw.setPowerInfo(newPower, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(upper(sim.control("get poweroff")), "OK 1E 02");

  sim.must("set net signal 42");
  int32_t intensity = 0;
  ASSERT_EQ(fw.getWifiStatus(&intensity), KRSVCPCWIFI_OK);
  EXPECT_EQ(intensity, 42);

  // An empty hopper: check condition and the USB model's sense data.
  sim.must("set paper off");
  Bytes payload;
  sendParams(fw, sim, &payload);
  // Parameters and job start succeed without paper; only `startPaper` meets the empty hopper.
  ASSERT_EQ(fw.startJob(&st), KRSVCPCWIFI_OK);
  // This error says that the scanner answered, but with a bad status. The status is in `st`, and
  // the reason has to be fetched with `requestSense`.
  EXPECT_EQ(fw.startPaper(&st), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(st, KRSVCPCWIFI_STATUS_CHECK_CONDITION);
  uint8_t sense[18];
  ASSERT_EQ(fw.requestSense(sense), KRSVCPCWIFI_OK);
  // The sense key is the low half of byte 2; bytes 12 and 13 hold the additional code and its
  // qualifier.
  EXPECT_EQ(sense[2] & 0x0F, 3);
  EXPECT_EQ(sense[12], 0x80);
  EXPECT_EQ(sense[13], 0x03);
  ASSERT_EQ(fw.endJob(&st), KRSVCPCWIFI_OK);
}

TEST_F(PcWifiSim, ParametersAndImageDataByteForByte) {
  const fs::path jpeg = kr::test::freshDir("faces") / "front page.jpg";
  const Bytes front = writeJpeg(jpeg, 96, 64);
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  sim.must("set paper on");
  sim.must("set face front jpeg " + jpeg.string());
  Bytes payload;
  sendParams(fw, sim, &payload);
  // Stops here if the helper failed, since its ASSERT does not end this test.
  ASSERT_FALSE(HasFailure());
  bool seen = false;
  for (const std::string& e : sim.netLog())
    if (e.rfind("SET_PARAMS:", 0) == 0) {
      seen = true;
      // 11 is the length of "SET_PARAMS:"; the rest of the entry is the payload in hex.
      EXPECT_EQ(upper(e.substr(11)), hexOf(payload));
    }
  // Without this check, a log with no SET_PARAMS entry would pass the loop unnoticed.
  EXPECT_TRUE(seen);

  int32_t st = -7;
  ASSERT_EQ(fw.startJob(&st), KRSVCPCWIFI_OK);
  ASSERT_EQ(fw.startPaper(&st), KRSVCPCWIFI_OK);
  char* data = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(fw.getImageData(0x00, &data, &size, &st), KRSVCPCWIFI_OK);
  ASSERT_NE(data, nullptr);
  // The front must come back as the very bytes of the file, not compressed again.
  EXPECT_EQ(Bytes(data, data + size), front);
  // The caller owns the image buffer and returns it with `deleteImageData`, which also sets the
  // pointer to null.
  fw.deleteImageData(&data);
  EXPECT_EQ(data, nullptr);
  // The back: a real JPEG of the window.
  ASSERT_EQ(fw.getImageData(0x80, &data, &size, &st), KRSVCPCWIFI_OK);
  ASSERT_GE(size, 4u);
  // FF D8 opens every JPEG. The cast is needed because a signed `char` would read 0xFF as -1.
  EXPECT_EQ(uint8_t(data[0]), 0xFF);
  EXPECT_EQ(uint8_t(data[1]), 0xD8);
  fw.deleteImageData(&data);
  // A face read already: check condition, sense key 5, ASC 0x2C.
  EXPECT_EQ(fw.getImageData(0x00, &data, &size, &st), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(st, 2);
  // A failed read hands out no buffer, so there is nothing to release.
  EXPECT_EQ(data, nullptr);
  uint8_t sense[18];
  ASSERT_EQ(fw.requestSense(sense), KRSVCPCWIFI_OK);
  EXPECT_EQ(sense[2] & 0x0F, 5);
  EXPECT_EQ(sense[12], 0x2C);

  // The next sheet, both faces in one transfer.
  ASSERT_EQ(fw.startPaper(&st), KRSVCPCWIFI_OK);
  char *f = nullptr, *b = nullptr;
  // From here on `fs` is the front's byte count and hides the namespace alias.
  uint32_t fs = 0, bs = 0;
  ASSERT_EQ(fw.getImageDataForMutualTransfer(&f, &fs, &b, &bs, &st), KRSVCPCWIFI_OK);
  EXPECT_EQ(Bytes(f, f + fs), front);
  ASSERT_GE(bs, 4u);
  EXPECT_EQ(uint8_t(b[0]), 0xFF);
  EXPECT_EQ(uint8_t(b[1]), 0xD8);
  fw.deleteImageData(&f);
  fw.deleteImageData(&b);
  ASSERT_EQ(fw.endJob(&st), KRSVCPCWIFI_OK);
  // A new control connection after closing the old one.
  fw.closeScannerCtrlConnection();
  sim.must("set net log clear");
  uint8_t inq[96];
  ASSERT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK);
  // The next command opens the connection again by itself, and the exact list shows that no new
  // RESERVE was needed.
  EXPECT_EQ(sim.netLog(), (std::vector<std::string>{"CONTROL_OPEN", "INQUIRY"}));
}

TEST_F(PcWifiSim, EventsArriveInOrderAndAClosingOneEndsTheReservation) {
  struct Case {
    const char* line;
    int32_t event;
  };
  const Case cases[] = {
      {"net event 6", KRSVCPCWIFI_EVENT_USB_CLAIMED},
      {"net event 10", KRSVCPCWIFI_EVENT_LEFT_NETWORK},
      {"net event 5", KRSVCPCWIFI_EVENT_POWER_OFF},
      {"net mobile hold", KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED},
      {"net close", KRSVCPCWIFI_EVENT_CONNECTION_ENDED},
  };
  // Button and sleep events leave the reservation standing, while each of the five table lines
  // ends it.
  for (const Case& c : cases) {
    EventRecorder::instance().reset();
    // Undoes what an earlier row left behind; a mobile hold, for one, would make the reservation
    // below fail.
    sim.must("net mobile release");
    sim.must("set sleep off");
    ASSERT_EQ(reserve(), KRSVCPCWIFI_OK) << c.line;
    sim.must("press button");
    // Each event is awaited before the next is triggered, which is what makes the order checked
    // below certain.
    ASSERT_TRUE(EventRecorder::instance().waitForCount(1)) << c.line;
    sim.must("set sleep on");
    ASSERT_TRUE(EventRecorder::instance().waitForCount(2)) << c.line;
    sim.must(c.line);
    ASSERT_TRUE(EventRecorder::instance().waitForCount(3)) << c.line;
    uint8_t inq[96];
    int32_t st = 0;
    EXPECT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.line;
    // The framework has already dropped the reservation on its own, so there is nothing left to
    // release.
    EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_ERR_NOT_CONNECTED) << c.line;
    EXPECT_EQ(EventRecorder::instance().events(),
              (std::vector<int32_t>{KRSVCPCWIFI_EVENT_BUTTON, KRSVCPCWIFI_EVENT_SLEEP, c.event}))
        << c.line;
    EXPECT_EQ(sim.net("reserved"), "0") << c.line;
  }
}

TEST_F(PcWifiSim, ASilentScannerTimesOutTheKeepAlive) {
  // A keep-alive of 2 in place of the default 30 lets the timeout fall within the 8000 ms wait
  // below.
  ASSERT_EQ(reserve(kSimPassword, 2), KRSVCPCWIFI_OK);
  EXPECT_EQ(sim.net("keepalive"), "2");
  sim.must("net silence on");
  ASSERT_TRUE(EventRecorder::instance().waitForCount(1, 8000ms));
  EXPECT_EQ(EventRecorder::instance().events(), std::vector<int32_t>{KRSVCPCWIFI_EVENT_KEEPALIVE_TIMEOUT});
  int32_t st = 0;
  EXPECT_EQ(fw.startJob(&st), KRSVCPCWIFI_ERR_NOT_CONNECTED);
  sim.must("net silence off");
}

TEST_F(PcWifiSim, ReleaseFromInsideTheEventCallback) {
  // -1 means that the callback has not released yet. It is atomic because the callback may run on
  // another thread while the test polls it.
  std::atomic<int32_t> released{-1};
  // Installed before the reservation so that it is in place for the first event.
  EventRecorder::instance().setOnEvent([&](int32_t type) {
    if (type == KRSVCPCWIFI_EVENT_BUTTON) released = fw.releaseScanner(true);
  });
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  sim.must("set net log clear");
  sim.must("press button");
  // A release that waited for its own callback to return would never finish; the limit turns that
  // into a failure.
  ASSERT_TRUE(kr::test::waitUntil([&] { return released.load() != -1; }, 10000ms));
  EXPECT_EQ(released.load(), KRSVCPCWIFI_OK);
  // The 1 is the `true` passed to `releaseScanner` in the callback.
  EXPECT_TRUE(contains(sim.netLog(), "RELEASE:1"));
  EXPECT_EQ(sim.net("reserved"), "0");
  EXPECT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_ERR_NOT_CONNECTED);
}

TEST_F(PcWifiSim, LogHoldsNoSecret) {
  const fs::path log = kr::test::freshDir("pcwifi-log") / "KrSvcPCWIFIFrmwk.log";
  // Set before the reservation so that the password exchange falls within the logged part.
  KrSvcPCWIFIFrmwk::setLogInfo(log.string(), 3, 2048);
  ASSERT_EQ(reserve(), KRSVCPCWIFI_OK);
  int32_t st = 0;
  uint8_t inq[96];
  ASSERT_EQ(fw.inquiry(0, inq, &st), KRSVCPCWIFI_OK);
  sim.must("press button");
  ASSERT_TRUE(EventRecorder::instance().waitForCount(1));
  ASSERT_EQ(fw.releaseScanner(false), KRSVCPCWIFI_OK);
  // Adds the refused path to the log, so the second password is looked for as well.
  EXPECT_EQ(fw.reserveScanner(scanner(), "a-wrong-one", 30, nullptr, kHost), KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD);
  // The setting is static and would outlast this test, so it is replaced before the file is read.
  KrSvcPCWIFIFrmwk::setLogInfo("", 3, 2048);

  const std::string text = kr::test::readFile(log);
  // These four finds show that every stage was really logged; without them, an empty file would
  // pass the two password checks that follow.
  EXPECT_NE(text.find("reserved"), std::string::npos);
  EXPECT_NE(text.find("event 1"), std::string::npos);
  EXPECT_NE(text.find("released"), std::string::npos);
  EXPECT_NE(text.find("does not prove the password"), std::string::npos);
  EXPECT_EQ(text.find(kSimPassword), std::string::npos);
  EXPECT_EQ(text.find("a-wrong-one"), std::string::npos);
}

}  // namespace
