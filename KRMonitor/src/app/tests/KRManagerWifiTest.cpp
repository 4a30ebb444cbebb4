// The network scanner end to end: the real manager program (a private copy of
// the staged bundle whose Info.plist names this computer's host identifier),
// the real partner plug-in, the simulated scanner's network personality on
// loopback (its USB socket outside the folder the manager watches, so it is
// reached over the network only) and the partner application's stand-in.
// The manager's reception port ("PortID") and search destination
// ("WifiSearchDestination") are its user defaults; its reachability follows a
// file the test writes (KR_REACHABILITY_FILE). The scanner password lives in
// the scanner's Wi-Fi password keychain item, where the manager reads it.
//
// The manager connects by itself at start-up to the scanner its user defaults
// name ("WiFi") or the Wi-Fi setup tool left in the wizard property list; the
// other tests drive it through its diagnostic events (krprobe manager wifi),
// whose target wins over the user defaults. What is checked is what can be
// seen from outside: the simulator's network state and request log, the
// manager's answers, the device dictionaries it hands to the plug-in, the
// keychain item, the wizard list and the files of a job (its trace log).
#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KRKeychain.h"
#include "KRMVSettingsInfo.h"
#include "KRScramble.h"
#include "KRScrambler.h"
#include "KRManagerTestJob.h"
#include "KRManagerTestLog.h"
#include "KrPartnerRecorder.h"
#include "KrFolders.h"
#include "KrPartnerSettings.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestKeyring.h"
#include "KrTestManagerBundle.h"
#include "KrTestNetSim.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::DeviceInfoSent;
using kr::test::KrTestNetSim;
using kr::test::KrTestProcess;
using kr::test::Sent;
using kr::test::sentToPlugIn;
using namespace kr::test::job;

namespace {

// The manager's host identifier (its Info.plist "HostID") and another computer's.
constexpr char kOurHostId[] = "1A2B3C4D5E6F7081";
constexpr char kOtherHostId[] = "0011223344556677";
// The scanner password of the simulated scanner and of its keychain item.
constexpr char kScannerPassword[] = "Net-Pass-29";
constexpr char kScannerName[] = "Office-Scanner";

// The poll of the automatic connection runs once a second: a scanner that is
// to be left alone is watched for this long after the poll could see it.
constexpr auto kPolls = 3s;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of a probe's output.
std::vector<std::string> linesOf(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A found scanner as `manager wifi list` prints it: "MAC IP NAME STATUS HOSTID".
struct Found {
  std::string mac, ip, name, hostId;
  int status = -1;
};
std::vector<Found> foundScanners(const std::string& out) {
  std::vector<Found> found;
  for (const std::string& l : linesOf(out)) {
    std::istringstream in(l);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() < 5 || words[0].size() != 17 || words[0][2] != ':') continue;
    Found f;
    f.mac = words[0];
    f.ip = words[1];
    f.hostId = words.back();
    f.status = std::atoi(words[words.size() - 2].c_str());
    for (size_t i = 2; i + 2 < words.size(); ++i) f.name += (f.name.empty() ? "" : " ") + words[i];
    found.push_back(f);
  }
  return found;
}

class ManagerWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
    dir_ = kr::test::freshDir("wifi");
    // A MAC address of this run (runs share the keyring), as the scanner reports it.
    mac_ = upper(kr::test::freshKeychainIdentity());
    reachability_ = dir_ / "reachable";
    kr::test::writeFile(reachability_, "1\n");
    // No scanner chosen in the user defaults, none left by the setup tool.
    ASSERT_EQ(defaults().removeValue(QStringLiteral("WiFi")), kr::prefs::PrefsStatus::Ok);
    fs::remove(wizardPath());
  }
  void TearDown() override {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 30s), 0) << manager_.stderrText();
    }
    sim_.stop();
  }

  // The scanner registered to `hostId`, with the scanner password and its
  // keychain item holding `keychainPassword` (none stored when empty).
  void startSim(const std::string& hostId = kOurHostId, const std::string& keychainPassword = kScannerPassword) {
    port_ = kr::test::freeUdpPort();
    ASSERT_NE(port_, 0);
    kr::test::KrTestNetSimOptions options;
    options.notifyPort = port_;
    ASSERT_TRUE(sim_.start("wifi-sim", options));
    for (const std::string& line :
         {"set netsetup mac " + mac_, "set netsetup name " + std::string(kScannerName), "set netsetup hostid add " + hostId,
          "set scanner-password " + std::string(kScannerPassword), std::string("set net signal 57")})
      ASSERT_TRUE(sim_.control(line));
    if (keychainPassword.empty()) return;
    ASSERT_EQ(savePassword(QString::fromStdString(keychainPassword), QString::fromStdString(mac_),
                           QString::fromStdString(mac_)),
              0);
  }

  // The manager of a bundle copy naming kOurHostId (and the Info.plist
  // entries `moreInfo`), with its reception port and search destination set,
  // up once it listens on the reception port.
  void startManager(const std::string& moreInfo = {}) {
    std::string info = kr::test::readFile(kr::test::managerApp() / "Contents/Info.plist");
    const size_t dict = info.find("<dict>");
    ASSERT_NE(dict, std::string::npos);
    info.insert(dict + 6, std::string("\n\t<key>HostID</key>\n\t<string>") + kOurHostId + "</string>" + moreInfo);
    kr::test::writeFile(dir_ / "Info.plist", info);
    bundle_ = kr::test::makeManagerBundleCopy({.replace = {{"Info.plist", dir_ / "Info.plist"}}});
    ASSERT_EQ(defaults().setValue(QStringLiteral("PortID"), int(port_)), kr::prefs::PrefsStatus::Ok);
    ASSERT_EQ(
        defaults().setValue(QStringLiteral("WifiSearchDestination"), QString::fromStdString(sim_.searchDestination())),
        kr::prefs::PrefsStatus::Ok);
    ASSERT_TRUE(manager_.start(bundle_.executable, {}, {{"KR_REACHABILITY_FILE", reachability_.string()}}));
    ASSERT_TRUE(kr::test::waitUntil([&] { return !kr::test::udpPortFree(port_) || !manager_.running(); }, 60s))
        << manager_.stderrText();
    ASSERT_TRUE(manager_.running()) << manager_.stderrText();
  }

  // krprobe manager wifi <args> for this manager: its output; `status` its exit status.
  std::string wifi(std::vector<std::string> args, int* status = nullptr) {
    args.insert(args.begin(), {"manager", "wifi"});
    args.insert(args.end(), {"--pid", std::to_string(manager_.pid())});
    int st = -1;
    const std::string out = probe(args, &st);
    if (status) *status = st;
    return out;
  }
  // "state": its lines by their first word.
  std::map<std::string, std::string> state() {
    std::map<std::string, std::string> s;
    for (const std::string& l : linesOf(wifi({"state"}))) {
      const size_t space = l.find(' ');
      if (space != std::string::npos) s[l.substr(0, space)] = l.substr(space + 1);
    }
    return s;
  }
  // Starts the automatic connection to the scanner (at `ip`, `specified` or not).
  void tryConnect(const std::string& ip = "127.0.0.1", bool specified = false) {
    std::vector<std::string> args = {"try", mac_, ip};
    if (specified) args.push_back("specified");
    int st = -1;
    const std::string out = wifi(args, &st);
    ASSERT_EQ(st, 0) << out;
    // The password read and the cycle's start (its search: 0).
    ASSERT_TRUE(kr::test::waitUntil([&] { return state()["try"] != "reading"; }, 30s));
    ASSERT_EQ(state()["try"], "started 0x00000000");
  }
  // The scanner reserved by this manager, and the manager's attached network scanner.
  bool waitAttached(std::chrono::milliseconds timeout = 30s) {
    if (!kr::test::waitUntil([&] { return sim_.reserved(); }, timeout)) return false;
    return kr::test::waitUntil([&] { return state()["attached"] == "1"; }, 10s);
  }
  void attach() {
    ASSERT_NO_FATAL_FAILURE(startSim());
    ASSERT_NO_FATAL_FAILURE(startManager());
    ASSERT_NO_FATAL_FAILURE(tryConnect());
    ASSERT_TRUE(waitAttached()) << why();
  }
  // Device dictionaries handed to the plug-in so far with `connected`.
  size_t deviceInfos(bool connected) {
    size_t n = 0;
    for (const DeviceInfoSent& d : kr::test::deviceInfoToPlugIn()) n += d.connected == connected ? 1 : 0;
    return n;
  }

  // The manager's user defaults.
  static kr::prefs::KrPrefsDomain defaults() { return kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)); }
  // "WiFi" as the plug-in writes it for the network scanner `mac` at `ip`.
  static void chooseScanner(const std::string& mac, const std::string& ip) {
    const QString m = QString::fromStdString(mac), a = QString::fromStdString(ip);
    const QVariantMap wifi{{"Scanner info dictionary", QVariantMap{{"Name", kScannerName}, {"MacAddress", m}, {"Ip", a}}},
                           {"Scanner Mac Address", m},
                           {"Scanner IP", a}};
    ASSERT_EQ(defaults().setValue(QStringLiteral("WiFi"), wifi), kr::prefs::PrefsStatus::Ok);
  }
  // The MAC address of the scanner "WiFi" names ("" when none).
  static std::string chosenScannerMac() {
    const std::optional<QVariant> wifi = defaults().value(QStringLiteral("WiFi"));
    if (!wifi) return {};
    const QVariantMap m = wifi->toMap();
    const QString mac = m.value("Scanner info dictionary").toMap().value("MacAddress").toString();
    return (mac.isEmpty() ? m.value("Scanner Mac Address").toString() : mac).toStdString();
  }
  // The wizard property list in the user's Application Support folder.
  static fs::path wizardPath() {
    return fs::path(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) /
           "QOR/Korrivan/Korrivan Manager Mavlorin Edition/Wizard/QorKrWizard.plist";
  }
  static void writeWizardList(const QVariantMap& list) {
    fs::create_directories(wizardPath().parent_path());
    ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString(wizardPath().string()), list, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
  }
  static QVariantMap wizardList() {
    QVariantMap list;
    kr::plist::readPlistDictionary(QString::fromStdString(wizardPath().string()), &list);
    return list;
  }
  // What the setup tool leaves for this scanner at 127.0.0.1, with the
  // scanner password scrambled as the tool scrambles it, or without one.
  QVariantMap toolList(bool withPassword) const {
    QVariantMap list{{"Wifi_ScannerName", kScannerName},
                     {"Wifi_MACaddr", QString::fromStdString(mac_)},
                     {"Wifi_IPaddr", "127.0.0.1"},
                     {"ConnectionWizard", 1},
                     {"WiFiTool", 1}};
    if (withPassword) {
      char scrambled[128];
      EXPECT_EQ(Encription(kScannerPassword, scrambled, sizeof scrambled, kr::scrambler::wizardKey(),
                           kr::scrambler::kShift),
                3 * std::strlen(kScannerPassword));
      list.insert("Wifi_Password", QString::fromLatin1(scrambled));
    }
    return list;
  }
  // The password of the scanner's keychain item, empty when none can be read.
  std::string keychainPassword() const {
    QString password;
    if (copyPassword(&password, QString::fromStdString(mac_), QString::fromStdString(mac_)) != 0) return {};
    return password.toStdString();
  }
  // The password reached neither the manager's console nor its trace log.
  void expectNoPasswordInTheLogs() {
    for (const std::string& text : {manager_.stderrText(), kr::test::readFile(kr::test::managerRingFile())})
      EXPECT_EQ(text.find(kScannerPassword), std::string::npos);
  }

  std::string why() {
    const std::string err = manager_.stderrText();
    std::string out = err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
    out += "\nnet: " + sim_.ask("get net") + "\nnet log: " + sim_.ask("get net log");
    return out;
  }

  fs::path dir_, reachability_;
  std::string mac_;
  uint16_t port_ = 0;
  KrTestNetSim sim_;
  kr::test::KrManagerBundleCopy bundle_;
  KrTestProcess manager_;
};

// ----- finding and connecting ----------------------------------------------------------------

TEST_F(ManagerWifi, OnlyAScannerRegisteredToThisComputerIsConnected) {
  ASSERT_NO_FATAL_FAILURE(startSim(kOtherHostId));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_NO_FATAL_FAILURE(tryConnect());
  // The cycle's search found it, registered to another computer ...
  std::vector<Found> found;
  ASSERT_TRUE(kr::test::waitUntil([&] { return !(found = foundScanners(wifi({"list"}))).empty(); }, 20s)) << why();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].mac, mac_);
  EXPECT_EQ(found[0].ip, "127.0.0.1");
  EXPECT_EQ(found[0].name, kScannerName);
  EXPECT_EQ(found[0].hostId, kOtherHostId);
  EXPECT_EQ(found[0].status, 1);
  // ... and is left alone by every poll.
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), 0u) << why();
  EXPECT_EQ(state()["attached"], "0");

  // Registered to this computer instead: the next search shows it so and the
  // running cycle connects it.
  ASSERT_TRUE(sim_.control("set netsetup hostid none"));
  ASSERT_TRUE(sim_.control(std::string("set netsetup hostid add ") + kOurHostId));
  int st = -1;
  const std::string out = wifi({"search"}, &st);
  EXPECT_EQ(st, 0) << out;
  found = foundScanners(out);
  ASSERT_EQ(found.size(), 1u) << out;
  EXPECT_EQ(found[0].hostId, kOurHostId);
  ASSERT_TRUE(waitAttached()) << why();

  // The reservation names this computer, as the scanner and the manager see it.
  std::map<std::string, std::string> net = sim_.net();
  EXPECT_EQ(upper(net["host"]), kOurHostId);
  EXPECT_EQ(net["hostip"], "127.0.0.1");
  EXPECT_EQ(net["status"], "2");
  const std::map<std::string, std::string> s = state();
  EXPECT_EQ(s.at("connect-status"), "2");
  EXPECT_EQ(s.at("mac"), mac_);
  EXPECT_EQ(s.at("intensity"), "57");
  // The plug-in was told of the network scanner.
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(true) >= 1; }, 20s)) << why();
  const DeviceInfoSent attached = kr::test::deviceInfoToPlugIn().back();
  EXPECT_TRUE(attached.connected);
  EXPECT_EQ(attached.value("Connected Type"), "2");
  EXPECT_EQ(upper(attached.value("Scanner Mac Address")), mac_);
  EXPECT_EQ(attached.value("Scanner IP"), "127.0.0.1");
  // The password never reached the manager's console and trace log or the simulator's records.
  for (const std::string& text : {manager_.stderrText(), kr::test::readFile(kr::test::managerRingFile()),
                                  sim_.ask("get net log"), kr::test::readFile(sim_.frameLogPath())})
    EXPECT_EQ(text.find(kScannerPassword), std::string::npos);
}

TEST_F(ManagerWifi, WithASpecifiedAddressAScannerAtAnotherAddressIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(startSim());
  ASSERT_NO_FATAL_FAILURE(startManager());
  // Nothing answers at 127.0.0.2; the manager's own search then lists the
  // scanner at 127.0.0.1, which the poll must not take for it.
  ASSERT_NO_FATAL_FAILURE(tryConnect("127.0.0.2", true));
  const std::vector<Found> found = foundScanners(wifi({"search"}));
  ASSERT_EQ(found.size(), 1u) << why();
  EXPECT_EQ(found[0].ip, "127.0.0.1");
  EXPECT_EQ(found[0].hostId, kOurHostId);
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), 0u) << why();

  // At its own address it is connected.
  ASSERT_NO_FATAL_FAILURE(tryConnect("127.0.0.1", true));
  EXPECT_TRUE(waitAttached()) << why();
}

TEST_F(ManagerWifi, AWrongPasswordInTheKeychainIsRefusedByTheScannerAndNotRetried) {
  ASSERT_NO_FATAL_FAILURE(startSim(kOurHostId, "not-the-password"));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_NO_FATAL_FAILURE(tryConnect());
  // One reservation attempt; its proof does not match, so the cycle ends.
  ASSERT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") >= 1; }, 20s)) << why();
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), 1u) << why();
  EXPECT_FALSE(sim_.reserved());
  EXPECT_EQ(state()["attached"], "0");
  // The failed attempt ('wiac' carries the password to the hub) left it in no log.
  for (const std::string& text : {manager_.stderrText(), kr::test::readFile(kr::test::managerRingFile())})
    EXPECT_EQ(text.find("not-the-password"), std::string::npos);
}

TEST_F(ManagerWifi, TheProbeRefusesMalformedRequests) {
  ASSERT_NO_FATAL_FAILURE(startSim());
  ASSERT_NO_FATAL_FAILURE(startManager());
  // Refused by the probe (usage, status 2) or by the manager (status -50, exit 1).
  const struct {
    std::vector<std::string> args;
    int exit;
    const char* status;
  } cases[] = {
      {{}, 2, nullptr},
      {{"connect"}, 2, nullptr},
      {{"try", "AA:BB:CC:DD:EE:FF"}, 2, nullptr},
      {{"search", "--wait", "soon"}, 2, nullptr},
      {{"state", "--wait", "1"}, 2, nullptr},
      {{"try", "AA:BB:CC:DD:EE", "127.0.0.1"}, 1, "status -50"},
      {{"try", "AA:BB:CC:DD:EE:GG", "127.0.0.1"}, 1, "status -50"},
      {{"try", "AA:BB:CC:DD:EE:FF", "127.0.0.256"}, 1, "status -50"},
      {{"release"}, 1, "status -1728"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    int st = -1;
    const std::string out = wifi(c.args, &st);
    EXPECT_EQ(st, c.exit) << out;
    if (c.status) {
      EXPECT_NE(out.find(c.status), std::string::npos) << out;
    }
  }
  // Nothing was started by any of them.
  EXPECT_EQ(state()["try"], "none");
  EXPECT_EQ(sim_.count("RESERVE"), 0u);
}

// ----- the connection the manager makes by itself at start-up -------------------------------------

TEST_F(ManagerWifi, AtStartItConnectsTheScannerOfTheUserDefaultsWithItsKeychainPassword) {
  ASSERT_NO_FATAL_FAILURE(startSim());
  ASSERT_NO_FATAL_FAILURE(chooseScanner(mac_, "127.0.0.1"));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_TRUE(waitAttached()) << why();
  EXPECT_EQ(state()["try"], "none") << "no diagnostic was asked for";
  EXPECT_EQ(sim_.count("RESERVE"), 1u) << why();
  EXPECT_EQ(upper(sim_.net()["host"]), kOurHostId);
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(true) >= 1; }, 20s)) << why();
  EXPECT_EQ(upper(kr::test::deviceInfoToPlugIn().back().value("Scanner Mac Address")), mac_);
  expectNoPasswordInTheLogs();
}

// The setup tool's list (name, MAC and IP address, the scrambled password):
// the password moves into the scanner's keychain item and leaves the list,
// the manager connects in the tool's mode (nothing else names the scanner),
// and once connected the list loses the scanner's address.
TEST_F(ManagerWifi, AtStartItTakesOverTheScannerTheSetupToolLeftInTheWizardList) {
  ASSERT_NO_FATAL_FAILURE(startSim(kOurHostId, ""));
  ASSERT_EQ(keychainPassword(), "");
  ASSERT_NO_FATAL_FAILURE(writeWizardList(toolList(true)));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_TRUE(waitAttached()) << why();
  EXPECT_EQ(state()["try"], "none");
  EXPECT_EQ(keychainPassword(), kScannerPassword);
  ASSERT_TRUE(kr::test::waitUntil([&] { return !wizardList().contains("Wifi_IPaddr"); }, 20s))
      << wizardList().keys().join(' ').toStdString();
  const QVariantMap list = wizardList();
  EXPECT_FALSE(list.contains("Wifi_Password"));
  EXPECT_EQ(list.value("Wifi_MACaddr").toString().toStdString(), mac_);
  EXPECT_EQ(list.value("Wifi_ScannerName").toString(), kScannerName);
  EXPECT_EQ(list.value("Wifi_ManagerID").toString(), kOurHostId);
  EXPECT_EQ(list.value("Wifi_ManagerID_Additional").toString(), "0000000000000000");
  EXPECT_EQ(list.value("WiFiTool").toInt(), 1);
  expectNoPasswordInTheLogs();
  // From now on the scanner is the user's: the plug-in names it in the user
  // defaults, and when the scanner ends the session the manager connects it
  // again from there, with the password it moved into the keychain item.
  EXPECT_TRUE(kr::test::waitUntil([&] { return upper(chosenScannerMac()) == mac_; }, 20s));
  const size_t reserves = sim_.count("RESERVE"), releases = deviceInfos(false);
  ASSERT_TRUE(sim_.control("net close"));
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(false) > releases; }, 20s)) << why();
  EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves && sim_.reserved(); }, 30s))
      << why();
  EXPECT_TRUE(waitAttached()) << why();
  EXPECT_TRUE(wizardList().value("Wifi_IPaddr").isNull()) << "not taken over again";
}

TEST_F(ManagerWifi, DisableWiFiInTheInfoPlistKeepsItFromConnectingByItself) {
  ASSERT_NO_FATAL_FAILURE(startSim());
  ASSERT_NO_FATAL_FAILURE(chooseScanner(mac_, "127.0.0.1"));
  ASSERT_NO_FATAL_FAILURE(writeWizardList(toolList(false)));
  ASSERT_NO_FATAL_FAILURE(startManager("\n\t<key>DisableWiFi</key>\n\t<integer>1</integer>"));
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("SEARCH"), 0u) << why();
  // It answers a search and is registered here, yet nobody reserves it.
  const std::vector<Found> found = foundScanners(wifi({"search"}));
  ASSERT_EQ(found.size(), 1u) << why();
  EXPECT_EQ(found[0].hostId, kOurHostId);
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), 0u) << why();
  EXPECT_EQ(state()["attached"], "0");
  EXPECT_TRUE(wizardList().contains("Wifi_IPaddr"));
}

// While a diagnostic target is set it wins over the user defaults, also for
// the connection the manager makes again by itself after the scanner let go;
// once it is stopped the user defaults count again.
TEST_F(ManagerWifi, TheDiagnosticTargetWinsOverTheUserDefaults) {
  ASSERT_NO_FATAL_FAILURE(startSim());
  ASSERT_NO_FATAL_FAILURE(chooseScanner(mac_, "127.0.0.1"));
  ASSERT_NO_FATAL_FAILURE(startManager());
  ASSERT_TRUE(waitAttached()) << why();
  // The same scanner, but only at an address where nothing answers.
  ASSERT_NO_FATAL_FAILURE(tryConnect("127.0.0.2", true));
  const size_t reserves = sim_.count("RESERVE"), releases = deviceInfos(false);
  ASSERT_TRUE(sim_.control("net close"));
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(false) > releases; }, 20s)) << why();
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), reserves) << why();
  EXPECT_EQ(state()["attached"], "0");

  int st = -1;
  wifi({"stop"}, &st);
  EXPECT_EQ(st, 0);
  kr::test::writeFile(reachability_, "0\n");
  std::this_thread::sleep_for(1s);
  kr::test::writeFile(reachability_, "1\n");
  EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves && sim_.reserved(); }, 30s))
      << why();
  EXPECT_TRUE(waitAttached()) << why();
}

// ----- scanning over the network ---------------------------------------------------------------

TEST_F(ManagerWifi, TheScannersButtonRunsAJobWhosePagesReachThePartner) {
  ASSERT_TRUE(kr::test::storePartnerSettings(settings(kKRMVScanModeDocumentJPEG, 1, documentJpeg)));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  ASSERT_NO_FATAL_FAILURE(attach());
  ASSERT_TRUE(sim_.control("set stack sheet,sheet"));
  for (int i = 1; i <= 2; ++i) {
    const fs::path f = dir_ / ("sheet" + std::to_string(i) + ".jpg");
    kr::test::writeFile(f, pageJpeg(218, 305, uint32_t(i)));
    ASSERT_TRUE(sim_.control("set stackface " + std::to_string(i) + " front jpeg " + f.string()));
  }
  ASSERT_TRUE(sim_.control("press button"));
  ASSERT_TRUE(partner.waitForCount(1, 90s)) << why();

  // Both sheets' fronts were read over the network and handed over in order.
  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_EQ(sent.size(), 2u) << why();
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(sent[i].path);
    EXPECT_EQ(sent[i].index, int(i + 1));
    EXPECT_EQ(sent[i].type, kKRMVDocumentTypeDocument);
    EXPECT_EQ(sent[i].fileType, 0);
    EXPECT_EQ(sent[i].result, 0);
  }
  EXPECT_EQ(sim_.ask("get stack"), "ok none");
  EXPECT_EQ(errorWindows(), std::vector<std::string>{});
  // The scanner stays connected after the job.
  EXPECT_TRUE(sim_.reserved());
  EXPECT_EQ(state()["attached"], "1");
}

// ----- events of the connected scanner -----------------------------------------------------------

TEST_F(ManagerWifi, EndingEventsReleaseTheScannerAndTheManagerConnectsAgainByItself) {
  ASSERT_NO_FATAL_FAILURE(attach());
  // What the scanner does, and whether the connection ends: a closed session
  // (2), switched off (5), claimed over USB (6), off the network (10); going
  // to sleep (8) keeps it.
  const struct {
    const char* line;
    bool ends;
  } cases[] = {{"net close", true}, {"net event 5", true}, {"net event 6", true}, {"net event 10", true},
               {"set sleep on", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const size_t reserves = sim_.count("RESERVE"), releases = deviceInfos(false);
    ASSERT_TRUE(sim_.control(c.line));
    if (c.ends) {
      // Released (and the plug-in told), then reserved anew.
      EXPECT_TRUE(kr::test::waitUntil([&] { return deviceInfos(false) > releases; }, 20s)) << why();
      EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves && sim_.reserved(); }, 30s))
          << why();
      EXPECT_TRUE(waitAttached()) << why();
    } else {
      // A search's round trip later the connection is still the same one.
      wifi({"search"});
      EXPECT_TRUE(sim_.reserved());
      EXPECT_EQ(sim_.count("RESERVE"), reserves);
      EXPECT_EQ(deviceInfos(false), releases);
      EXPECT_EQ(state()["attached"], "1");
    }
  }
}

TEST_F(ManagerWifi, AMobileDeviceHoldReleasesTheScannerAndItsEndConnectsItAgain) {
  ASSERT_NO_FATAL_FAILURE(attach());
  const size_t reserves = sim_.count("RESERVE"), releases = deviceInfos(false);
  ASSERT_TRUE(sim_.control("net mobile hold"));
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(false) > releases; }, 20s)) << why();
  EXPECT_FALSE(sim_.reserved());
  EXPECT_EQ(sim_.net()["status"], "3");
  EXPECT_EQ(state()["attached"], "0");
  // While it is held nobody takes it; let go, it is connected again by the
  // mobile wait's search ("MobileBroadCastInterval", 5 s by default).
  ASSERT_TRUE(sim_.control("net mobile release"));
  EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves && sim_.reserved(); }, 20s))
      << why();
  EXPECT_TRUE(waitAttached()) << why();
}

// ----- release and reachability -----------------------------------------------------------------
// With a continue-scan job paused the scanner stays in batch mode, which a
// release leaves first unless the network is gone; either way the paused job
// then ends with the error of a lost connection.

class ManagerWifiRelease : public ManagerWifi {
 protected:
  // Attached, a one-sheet continue-scan job paused in its dialog, the request log cleared.
  void pauseAJob() {
    kr::test::PartnerSettings s = settings(kKRMVScanModeDocumentJPEG, 1, documentJpeg);
    s.continueScan = 1;
    ASSERT_TRUE(kr::test::storePartnerSettings(s));
    ASSERT_NO_FATAL_FAILURE(attach());
    // The attach reset the scanner's power-off timer with a batch of its own.
    ASSERT_TRUE(kr::test::waitUntil([&] { return sim_.count("START_JOB") == sim_.count("END_JOB"); }, 10s)) << why();
    const size_t jobs = sim_.count("START_JOB");
    const fs::path page = dir_ / "sheet.jpg";
    kr::test::writeFile(page, pageJpeg(218, 305, 7));
    ASSERT_TRUE(sim_.control("set stack sheet"));
    ASSERT_TRUE(sim_.control("set stackface 1 front jpeg " + page.string()));
    ASSERT_TRUE(sim_.control("press button"));
    ASSERT_TRUE(kr::test::waitUntil([] { return kr::test::ringLines("Continue-scan window").size() == 1; }, 60s))
        << why();
    ASSERT_EQ(sim_.count("START_JOB"), jobs + 1) << why();
    ASSERT_TRUE(sim_.control("set net log clear"));
  }
  // The position of the first request of `type` in the request log, -1 when none.
  long position(const std::string& type) {
    const std::vector<std::string> log = sim_.netLog();
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == type || log[i].rfind(type + ":", 0) == 0) return long(i);
    return -1;
  }
  // The scanner of the paused job is gone: its dialog gives way to the error
  // of a lost network connection, whose one button ends the job.
  void endTheJobAtTheLostConnectionError() {
    ASSERT_TRUE(kr::test::waitUntil(
        [] {
          for (const std::string& w : errorWindows())
            if (w.find("detail 0x10004") != std::string::npos) return true;
          return false;
        },
        30s))
        << why();
    int st = -1;
    const std::string pid = std::to_string(manager_.pid());
    const std::string buttons = probe({"alert", "answer", pid, "(no such button)", "--wait", "30"}, &st);
    std::vector<std::string> titles;
    for (size_t at = buttons.find("button \""); at != std::string::npos; at = buttons.find("button \"", at + 1)) {
      const size_t open = at + 8, close = buttons.find('"', open);
      if (close != std::string::npos) titles.push_back(buttons.substr(open, close - open));
    }
    ASSERT_EQ(titles.size(), 1u) << buttons;
    const std::string out = probe({"alert", "answer", pid, titles[0], "--wait", "30"}, &st);
    ASSERT_EQ(st, 0) << out;
  }
};

TEST_F(ManagerWifiRelease, AReleaseAskedForLeavesBatchModeFirstAndAfterStopOnlyTheNetworksReturnConnectsAgain) {
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  ASSERT_NO_FATAL_FAILURE(pauseAJob());
  int st = -1;
  wifi({"stop"}, &st);
  EXPECT_EQ(st, 0);
  const std::string out = wifi({"release"}, &st);
  ASSERT_EQ(st, 0) << out;
  EXPECT_NE(out.find("result 0x00000000"), std::string::npos) << out;
  ASSERT_TRUE(kr::test::waitUntil([&] { return !sim_.reserved(); }, 20s)) << why();
  EXPECT_GE(position("END_JOB"), 0) << why();
  EXPECT_LT(position("END_JOB"), position("RELEASE")) << why();
  EXPECT_EQ(state()["attached"], "0");

  // The automatic connection was stopped: nothing connects again by itself ...
  const size_t reserves = sim_.count("RESERVE");
  std::this_thread::sleep_for(kPolls);
  EXPECT_EQ(sim_.count("RESERVE"), reserves) << why();
  EXPECT_FALSE(sim_.reserved());
  // ... until the network comes back: the new cycle follows the user
  // defaults (the stop cleared the diagnostic target), where the plug-in made
  // the scanner it was told of the one to connect to.
  EXPECT_EQ(upper(chosenScannerMac()), mac_);
  kr::test::writeFile(reachability_, "0\n");
  std::this_thread::sleep_for(1s);
  kr::test::writeFile(reachability_, "1\n");
  EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves; }, 30s)) << why();
  EXPECT_TRUE(waitAttached()) << why();
  endTheJobAtTheLostConnectionError();
}

TEST_F(ManagerWifiRelease, ALostNetworkReleasesWithoutTheBatchEndAndItsReturnConnectsAgain) {
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  ASSERT_NO_FATAL_FAILURE(pauseAJob());
  const size_t releases = deviceInfos(false), reserves = sim_.count("RESERVE");
  kr::test::writeFile(reachability_, "0\n");
  ASSERT_TRUE(kr::test::waitUntil([&] { return deviceInfos(false) > releases && !sim_.reserved(); }, 20s)) << why();
  EXPECT_GE(position("RELEASE"), 0) << why();
  EXPECT_EQ(position("END_JOB"), -1) << why();
  EXPECT_EQ(state()["attached"], "0");

  // Back on the network, the manager connects by itself while the job's
  // error is still up.
  kr::test::writeFile(reachability_, "1\n");
  EXPECT_TRUE(kr::test::waitUntil([&] { return sim_.count("RESERVE") > reserves; }, 30s)) << why();
  EXPECT_TRUE(waitAttached()) << why();
  endTheJobAtTheLostConnectionError();
}

}  // namespace
