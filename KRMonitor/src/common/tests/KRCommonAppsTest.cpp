/*
 * Exercises application lookup and launching, the settings program watcher, the notice to a
 * resident application, the login items and the OCR release. Most launch tests build small bundles
 * whose executable is a shell script, announce them with desktop entries and observe what the
 * started process does. Notifications and events arrive through the Qt event loop, so the fixtures
 * pump it until enough have been recorded or a time limit passes. Controllers, the console sink,
 * the main bundle path and the OCR state are process-wide, so a test that changes one has to put
 * it back for the tests after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "KRCommonApps.h"
#include "KRCommonOCR.h"
#include "KRLog.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrLaunch.h"
#include "KrMessageServer.h"
#include "KrPlistQt.h"
#include "KrProcessRegistry.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Creates "<dir>/<name>.app" with an Info.plist and `script` as its executable, and returns the
// bundle path. A failed plist write is reported but does not stop the test.
fs::path makeBundle(const fs::path& dir, const std::string& name, const QVariantMap& info, const std::string& script) {
  const fs::path app = dir / (name + ".app");
  fs::create_directories(app / "Contents/MacOS");
  QVariantMap full = info;
  // Inserted after the copy, so it replaces any value the caller passed and agrees with the
  // script's file name below.
  full.insert("CFBundleExecutable", QString::fromStdString(name));
  EXPECT_EQ(kr::plist::writePlistFile(q(app / "Contents/Info.plist"), full), kr::plist::PlistStatus::Ok);
  kr::test::writeFile(app / "Contents/MacOS" / name, script);
  // The script has to be executable, as the tests start it as a real program.
  chmod((app / "Contents/MacOS" / name).c_str(), 0755);
  return app;
}

// The file name carries the bundle id, which is what ties an id such as "com.example.viewer" to
// the application named in `body`.
void writeEntry(const std::string& id, const std::string& body) {
  const QString dir = kr::launch::applicationFolders().first();
  QDir().mkpath(dir);
  kr::test::writeFile((dir + "/" + QString::fromStdString(id) + ".desktop").toStdString(),
                      "[Desktop Entry]\nType=Application\n" + body);
}

// Gives the body for `writeEntry`. `app.stem()` turns "Viewer.app" into "Viewer", the executable
// name used by `makeBundle`. The path is quoted because it may hold blanks, and "%F" is where the
// desktop entry format puts the list of files. `extra` must end with its own newline, since
// "Exec=" follows it directly.
std::string entryFor(const fs::path& app, const std::string& name, const std::string& extra = "") {
  return "Name=" + name + "\n" + extra + "Exec=\"" + (app / "Contents/MacOS" / app.stem()).string() + "\" %F\n";
}

// Console lines seen while the fixture lives.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    // The lambda captures nothing and gets the object back through the context pointer, so the
    // object must stay at one address while the sink is set. The lock is needed because lines can
    // also be written from worker threads.
    kr::log::setConsoleSink([](const std::string& t, void* self) {
      auto* c = static_cast<ConsoleCapture*>(self);
      std::lock_guard<std::mutex> lock(c->mutex_);
      c->text_ += t;
    }, this);
  }
  // Clears the sink instead of restoring an earlier one, so two captures must not overlap.
  ~ConsoleCapture() { kr::log::setConsoleSink(nullptr, nullptr); }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// The three ways to find an application are tried one at a time, by leaving the others empty or
// giving an id that matches nothing.
TEST(KRCommonApps, FindApplicationForInfoByBundleIdCreatorOrName) {
  const fs::path dir = kr::test::freshDir("apps");
  const fs::path app = makeBundle(dir, "Viewer", {{"CFBundleIdentifier", "com.example.viewer"}}, "#!/bin/sh\n");
  writeEntry("com.example.viewer", entryFor(app, "Viewer Display", "X-Korrivan-Creator=VWER\n"));
  QString ref;
  QUrl url;
  EXPECT_EQ(KRFindApplicationForInfo(0, "com.example.viewer", QString(), &ref, &url), 0);
  EXPECT_EQ(ref, q(app));
  EXPECT_EQ(url, QUrl::fromLocalFile(q(app)));
  // The bundle id is unknown here, so the match can come only from the creator "VWER" in the
  // entry's extra line.
  EXPECT_EQ(KRFindApplicationForInfo(kr::fourCC("VWER"), "com.example.none", QString(), &ref, &url), 0);
  // The name matched is that of the bundle; the entry's own name is "Viewer Display".
  EXPECT_EQ(KRFindApplicationForInfo(0, QString(), "Viewer.app", &ref, &url), 0);
  // A search that finds nothing gives -10814, while one without a single criterion is a parameter
  // error, -50.
  EXPECT_EQ(KRFindApplicationForInfo(0, "com.example.none", QString(), &ref, &url), -10814);
  EXPECT_EQ(KRFindApplicationForInfo(0, QString(), QString(), &ref, &url), -50);

  EXPECT_TRUE(CheckAppIsPreApp("Viewer Display", "com.example.viewer"));
  // The display name is compared with its case.
  EXPECT_FALSE(CheckAppIsPreApp("viewer display", "com.example.viewer"));
  EXPECT_FALSE(CheckAppIsPreApp("Viewer Display", "com.example.none"));
  EXPECT_FALSE(CheckAppIsPreApp(QString(), "com.example.viewer"));
}

// The result is 0 only when the version at the path sorts before the installed "1.9" as text.
// "1.10" does, because its third character '1' is less than '9'; "1.9.1" does not, because "1.9"
// is its prefix and the longer text sorts later. An equal or absent version gives 1.
TEST(KRCommonApps, IsFindExtAppByPathComparesVersionsAsText) {
  const fs::path dir = kr::test::freshDir("ver");
  const fs::path installed = makeBundle(dir / "installed", "Ext",
                                        {{"CFBundleIdentifier", "com.example.ext"}, {"CFBundleVersion", "1.9"}},
                                        "#!/bin/sh\n");
  writeEntry("com.example.ext", entryFor(installed, "Ext"));
  const struct {
    const char* atPath;  // null: no version key
    int result;
  } rows[] = {{"1.10", 0}, {"1.8", 0}, {"1.9", 1}, {"2.0", 1}, {"1.9.1", 1}, {nullptr, 1}};
  int n = 0;
  for (const auto& r : rows) {
    QVariantMap info{{"CFBundleIdentifier", "com.example.ext"}};
    if (r.atPath) info.insert("CFBundleVersion", r.atPath);
    // Each row gets a folder of its own (c0, c1 and so on), because the bundle name stays "Ext"
    // and would otherwise collide with that of the row before.
    const fs::path other = makeBundle(dir / ("c" + std::to_string(n++)), "Ext", info, "#!/bin/sh\n");
    EXPECT_EQ(IsFindExtAppByPath(q(other), "com.example.ext"), r.result) << (r.atPath ? r.atPath : "none");
  }
  // Null arguments, a missing bundle and an id that is not installed also give 1, so a caller
  // cannot tell these cases from an equal or later version.
  EXPECT_EQ(IsFindExtAppByPath(QString(), "com.example.ext"), 1);
  EXPECT_EQ(IsFindExtAppByPath(q(installed), QString()), 1);
  EXPECT_EQ(IsFindExtAppByPath(q(dir / "missing.app"), "com.example.ext"), 1);
  EXPECT_EQ(IsFindExtAppByPath(q(installed), "com.example.none"), 1);
}

TEST(KRCommonApps, LauchApplicationOpensOnlyExistingFiles) {
  const fs::path dir = kr::test::freshDir("open");
  const fs::path out = dir / "args.txt";
  // The script writes each argument on a line of its own, so the output shows how many files were
  // passed and how they were split.
  const fs::path app = makeBundle(dir, "Opener", {{"CFBundleIdentifier", "com.example.opener"}},
                                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out.string() + "'\n");
  writeEntry("com.example.opener", entryFor(app, "Opener"));
  kr::test::writeFile(dir / "a b.pdf", "%PDF");
  // With its only document missing, the call has nothing left to open and fails.
  EXPECT_EQ(LauchApplication(QUrl::fromLocalFile(q(app)), {QUrl::fromLocalFile(q(dir / "missing.pdf"))}, 0, false),
            -50);
  EXPECT_EQ(LauchApplication(QUrl(), {QUrl::fromLocalFile(q(dir / "a b.pdf"))}, 0, false), -50);
  // One existing document is enough: the missing one is dropped and the launch goes on.
  ASSERT_EQ(LauchApplication(QUrl::fromLocalFile(q(app)),
                             {QUrl::fromLocalFile(q(dir / "missing.pdf")), QUrl::fromLocalFile(q(dir / "a b.pdf"))}, 0,
                             false),
            0);
  std::string got;
  // The script runs in its own process, so its output is polled for at most 250 × 20 ms, about 5
  // seconds.
  for (int i = 0; i < 250 && got.empty(); ++i) {
    got = kr::test::readFile(out);
    if (got.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A single line with the blank kept shows that the path arrived as one argument and that the
  // missing file was not passed.
  EXPECT_EQ(got, (dir / "a b.pdf").string() + "\n");
  EXPECT_EQ(RegistScan2xxx(QUrl(), false), -50);
}

// Records the "AppSetting..." notifications in the order they are posted, with a do-nothing main
// controller in place for the code that uses the global pointer.
class KRAppSettingWatcherTest : public ::testing::Test {
 protected:
  class Controller : public KRMainControllerIface {
   public:
    void QueueNotification(const KRNotification&) override {}
    void handleErrorQueue(const KRNotification&) override {}
  };
  void SetUp() override {
    g_pMainController = &controller_;
    // The observer is registered without a name, so the callback itself picks out the wanted
    // notifications.
    token_ = KRNotificationCenter::defaultCenter().addObserver(QString(), nullptr, [this](const KRNotification& n) {
      if (n.name.startsWith("AppSetting")) seen_.push_back(n);
    });
  }
  void TearDown() override {
    // The callback holds `this`, so it must be gone before the fixture is destroyed.
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    g_pMainController = nullptr;
  }
  // Returns when `count` notifications are there or after about `ms` milliseconds, without failing
  // on a timeout; the caller checks the size itself. With a short time it also serves to show that
  // nothing arrives.
  void pumpUntil(size_t count, int ms) {
    QElapsedTimer t;
    t.start();
    while (seen_.size() < count && t.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Controller controller_;
  KRObserverToken token_ = 0;
  std::vector<KRNotification> seen_;
};

TEST_F(KRAppSettingWatcherTest, PostsLaunchThenTerminationOfTheSettingsProgram) {
  const fs::path dir = kr::test::freshDir("settings");
  const fs::path doc = dir / "settings doc.plist";
  const fs::path out = dir / "arg.txt";
  kr::test::writeFile(doc, "x");
  const fs::path app = makeBundle(dir, "ExtSettings", {{"CFBundleIdentifier", "com.example.extsettings"}},
                                  "#!/bin/sh\nprintf '%s' \"$1\" > '" + out.string() + "'\nsleep 0.7\n");
  const QUrl docUrl = QUrl::fromLocalFile(q(doc));
  ASSERT_EQ(LauchAppSetting(QUrl::fromLocalFile(q(app)), 0, true, &docUrl), 0);
  pumpUntil(1, 5000);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].name, "AppSettingDidLaunchNotification");
  ASSERT_TRUE(seen_[0].userInfo.has_value());
  const QVariantMap info = *seen_[0].userInfo;
  // The high half of the serial number is 0; the process id is obtained from the same dictionary.
  EXPECT_EQ(info.value("NSApplicationProcessSerialNumberHigh").toLongLong(), 0);
  const pid_t pid = KRProcessIdFromDictionary(info);
  EXPECT_GT(pid, 0);
  EXPECT_EQ(info.value("NSApplicationPath").toUrl(), QUrl::fromLocalFile(q(app)));
  EXPECT_TRUE(kr::launch::isLaunchedProcessRunning(pid));  // still running: no 'asdt' yet

  pumpUntil(2, 10000);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].name, "AppSettingDidTerminalNotification");
  // Both notifications carry the same dictionary, so an observer can match the end of a process to
  // its launch.
  EXPECT_EQ(*seen_[1].userInfo, info);
  EXPECT_FALSE(kr::launch::isLaunchedProcessRunning(pid));
  // The document's name has a blank in it, so equality also proves that it came through as one
  // argument.
  EXPECT_EQ(kr::test::readFile(out), doc.string());
}

// A null URL is a parameter error, a path that is not a bundle gives 1, and for a missing bundle
// only some non-zero status is required.
TEST_F(KRAppSettingWatcherTest, RefusesWhatItCannotLaunchAndIgnoresOtherProcesses) {
  EXPECT_EQ(LauchAppSetting(QUrl(), 0, false, nullptr), -50);
  EXPECT_EQ(LauchAppSetting(QUrl::fromLocalFile("/nowhere/tool.bin"), 0, false, nullptr), 1);
  EXPECT_NE(LauchAppSetting(QUrl::fromLocalFile("/nowhere/Tool.app"), 0, false, nullptr), 0);

  ConsoleCapture console;
  KRCheckApplicationSettingStatus(nullptr);
  EXPECT_NE(console.text().find("dictUserInfo is null"), std::string::npos);
  // A process this manager did not launch: nothing is posted.
  const QVariantMap other{{"NSApplicationProcessSerialNumberHigh", 0},
                          {"NSApplicationProcessSerialNumberLow", static_cast<qlonglong>(getpid())}};
  // The dictionary names this test process: it is alive and its id is valid, so only the fact that
  // it was not launched from here keeps it from being reported.
  KRCheckApplicationSettingStatus(&other);
  pumpUntil(1, 300);
  EXPECT_TRUE(seen_.empty());
}

// Lets the test process play the resident application: it listens for the event and stores what it
// receives, while the scan controller's settings come from `fake_`.
class KRResidentNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.install();
    ASSERT_EQ(server_.listen(), 0);
    server_.handle(kKRResidentEventClass, kKRResidentEventId,
                   [this](const kr::messages::KrAppleEvent& e, kr::messages::KrAppleEvent*) {
                     received_.push_back(e);
                     // Returning 0 reports the event as handled.
                     return 0;
                   });
  }
  // Undoes the registration made in the test body, so the next test can register the same process
  // again.
  void TearDown() override { kr::process::unregisterProcess(); }
  void pumpUntil(size_t count, int ms) {
    QElapsedTimer t;
    t.start();
    while (received_.size() < count && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // Sends from a second thread while this one waits in join. The send therefore has to finish
  // without the main event loop, which runs again only in the `pumpUntil` that follows.
  void sendFromWorker(int code) {
    std::thread t([code] { sendAppleEventToReisdingApp(code); });
    t.join();
  }
  kr::test::KrFakeScanController fake_;
  KrMessageServer server_;
  std::vector<kr::messages::KrAppleEvent> received_;
};

TEST_F(KRResidentNoticeTest, SendsTheCodeToTheNamedResidentApplication) {
  // The bundle id registered here is the one named in the settings below, which makes this process
  // both sender and receiver.
  ASSERT_EQ(kr::process::registerProcess(0, "com.example.resident"), 0);
  fake_.extAppSettings().setInt(kKRExtAppNeedAENotify, 1);
  fake_.extAppSettings().setString(kKRExtAppAENotifyBundleID, "com.example.resident");
  sendFromWorker(42);
  pumpUntil(1, 5000);
  ASSERT_EQ(received_.size(), 1u);
  const kr::messages::KrAppleEvent& e = received_[0];
  EXPECT_EQ(e.eventClass, kr::fourCC("krsm"));
  EXPECT_EQ(e.eventId, kr::fourCC("eced"));
  EXPECT_GT(e.returnId, 0);  // 255 became -1, for which the message layer generated one
  EXPECT_EQ(e.transactionId, 0);
  ASSERT_TRUE(e.hasParam(kr::fourCC("krec")));
  QVariantMap top;
  // The parameter travels as archived bytes and has to be unpacked to a dictionary before the code
  // can be read.
  ASSERT_EQ(kr::archive::unarchive(e.param(kr::fourCC("krec")).toByteArray(), &top), kr::archive::kArchiveOk);
  EXPECT_EQ(top.value("code").toLongLong(), 42);
}

TEST_F(KRResidentNoticeTest, SendsNothingUnlessAskedAndLogsOnlyRealFailures) {
  ConsoleCapture console;
  fake_.extAppSettings().setInt(kKRExtAppNeedAENotify, 0);
  fake_.extAppSettings().setString(kKRExtAppAENotifyBundleID, "com.example.resident");
  ASSERT_EQ(kr::process::registerProcess(0, "com.example.resident"), 0);
  sendFromWorker(1);
  pumpUntil(1, 300);
  EXPECT_TRUE(received_.empty());
  // A single lookup was recorded: with the flag at 0 the bundle id is not even read.
  EXPECT_EQ(fake_.extAppSettings().lookups(), std::vector<unsigned>{53});

  // Asked, but nobody runs with that bundle id: -600 is not logged.
  fake_.extAppSettings().setInt(kKRExtAppNeedAENotify, 1);
  fake_.extAppSettings().setString(kKRExtAppAENotifyBundleID, "com.example.absent");
  sendFromWorker(1);
  EXPECT_EQ(console.text().find("Fail to send apple event"), std::string::npos);

  const QVariantMap params{{"descKey", static_cast<qlonglong>(kKRResidentKeyword)}, {"descData", 5}};
  // Called directly, the function does return -600; it is `sendAppleEventToReisdingApp` that kept
  // silent about it above.
  EXPECT_EQ(sendAppleEvent("com.example.absent", kKRResidentEventClass, kKRResidentEventId, 255, 0, &params), -600);
  EXPECT_EQ(sendAppleEvent("", kKRResidentEventClass, kKRResidentEventId, 255, 0, &params), -50);
  // The receiver is registered in this and the next call, so -50 comes from the arguments: first
  // no dictionary, then one without "descData".
  EXPECT_EQ(sendAppleEvent("com.example.resident", kKRResidentEventClass, kKRResidentEventId, 255, 0, nullptr), -50);
  const QVariantMap noCode{{"descKey", static_cast<qlonglong>(kKRResidentKeyword)}};
  EXPECT_EQ(sendAppleEvent("com.example.resident", kKRResidentEventClass, kKRResidentEventId, 255, 0, &noCode), -50);

  g_pScanController = nullptr;
  sendAppleEventToReisdingApp(1);  // no scan controller: nothing happens
}

// Each save takes the list to start from as an argument and stores the result; the list is read
// back after each step to see what was kept.
TEST(KRCommonLoginItems, AddReplacesTheSameNameAndRemoveMatchesThePath) {
  // A null QVariant stands for an empty list.
  EXPECT_EQ(SaveStartupInfoLst(QVariant(), "/opt/Suite/Manager.app", "Manager.app", false), 0);
  QVariantList list = KRCopyStartupInfoList();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].toMap().value("Path").toString(), "/opt/Suite/Manager.app");
  EXPECT_EQ(list[0].toMap().value("Hide").toBool(), false);

  list << QVariantMap{{"Path", "/opt/Other.app"}, {"Hide", true}};
  // The name is matched without regard to case, so "manager.APP" removes the old "Manager.app"
  // entry although its folder differs. The new entry goes to the end, which moves "Other.app" to
  // the front.
  EXPECT_EQ(SaveStartupInfoLst(list, "/opt/New/MANAGER.app", "manager.APP", false), 0);
  list = KRCopyStartupInfoList();
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].toMap().value("Path").toString(), "/opt/Other.app");
  EXPECT_EQ(list[1].toMap().value("Path").toString(), "/opt/New/MANAGER.app");  // appended at the end

  // Removal goes by path, ignoring case and a trailing slash; the name "x" matches nothing and
  // does not matter.
  EXPECT_EQ(SaveStartupInfoLst(list, "/OPT/other.app/", "x", true), 0);
  list = KRCopyStartupInfoList();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].toMap().value("Path").toString(), "/opt/New/MANAGER.app");

  EXPECT_EQ(SaveStartupInfoLst(list, QString(), "x", false), -50);
  EXPECT_EQ(SaveStartupInfoLst(list, "/p", QString(), false), -50);
  // Malformed input is refused at every level: a value that is not a list, an entry that is not a
  // dictionary, and a "Path" that is not text.
  EXPECT_EQ(SaveStartupInfoLst(QVariant(5), "/p", "p", false), -50);
  EXPECT_EQ(SaveStartupInfoLst(QVariantList{5}, "/p", "p", false), -50);
  EXPECT_EQ(SaveStartupInfoLst(QVariantList{QVariantMap{{"Path", 5}}}, "/p", "p", false), -50);
  // Entries without "Path" and missing entries are passed over.
  EXPECT_EQ(SaveStartupInfoLst(QVariantList{QVariant(), QVariantMap{{"Hide", true}}}, "/p/q.app", "q.app", false), 0);
  // Only the new entry is left: the two unusable ones were not written back, and the list stored
  // earlier was replaced, not merged.
  EXPECT_EQ(KRCopyStartupInfoList().size(), 1);
}

// The manager finds its own entry through the main bundle path, so without one the search fails
// with -50. `code` starts at 1 so that the later 0 is known to have been written.
TEST(KRCommonLoginItems, TheManagerRegistersAndUnregistersItself) {
  const fs::path app = kr::test::freshDir("suite") / "Korrivan Manager Mavlorin Edition.app";
  fs::create_directories(app / "Contents/MacOS");
  int code = 1;
  kr::bundle::setMainBundlePath("");
  EXPECT_FALSE(FindCurrentAppStartupInfo(&code));
  EXPECT_EQ(code, -50);
  kr::bundle::setMainBundlePath(app.string());
  RegistKorrivan();
  EXPECT_TRUE(FindCurrentAppStartupInfo(&code));
  EXPECT_EQ(code, 0);
  UnRegistKorrivan();
  EXPECT_FALSE(FindCurrentAppStartupInfo(&code));
  // The path is process-wide and would otherwise leak into later tests.
  kr::bundle::setMainBundlePath("");
}

TEST(KRCommonOCR, FreeEngineOnlyWhenLoadedAndLogsAFailure) {
  ConsoleCapture console;
  // Starts from a zeroed state, whatever ran before.
  g_StructOCRParam = _STRUCTOCRPARM{};
  EXPECT_EQ(KRFreeEngine(), 0);
  EXPECT_EQ(console.text().find("KrSvcOCRFreeLibrary failed"), std::string::npos);
  g_StructOCRParam.bIsLoadLibrary = 1;  // loaded, but no library handle
  EXPECT_EQ(KRFreeEngine(), 6);
  EXPECT_NE(console.text().find("KrSvcOCRFreeLibrary failed return error code 6"), std::string::npos);
  // Clears the loaded flag again, so that no later call tries to free an engine that was never
  // there.
  g_StructOCRParam = _STRUCTOCRPARM{};
}

}  // namespace
