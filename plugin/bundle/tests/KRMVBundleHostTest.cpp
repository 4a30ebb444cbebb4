// A program that loads the staged plug-in library as the manager will
// (dlopen, the exported factory) and drives it through whole batches; and the
// check that the library takes the process-wide state from its host, which
// the manager program provides.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <dlfcn.h>

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVPartnerTestSupport.h"
#include "KrPartnerRecorder.h"
#include "KrPartnerSettings.h"
#include "KRNotificationCenter.h"
#include "KrClock.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace krmv::test;

namespace {

KRMVBundleControllerFactory loadFactory() {
  static void* handle = dlopen(KR_TEST_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    ADD_FAILURE() << "dlopen: " << dlerror();
    return nullptr;
  }
  return reinterpret_cast<KRMVBundleControllerFactory>(dlsym(handle, kKRMVFactorySymbol));
}

// The batch's export file: the one ".mvscan" file of the export folder.
QString onlyExportFile() {
  const QDir folder(KRMVCommonFuc::tempCacheFolderPath());
  const QStringList files = folder.entryList({"*.mvscan"}, QDir::Files);
  return files.size() == 1 ? folder.filePath(files.first()) : QString();
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.setWall(1394010423);  // 5 March 2014, 09:07:03
    kr::clock::install(&clock_);
    QDir(KRMVCommonFuc::tempCacheFolderPath()).removeRecursively();
    dir_ = kr::test::freshDir("batch");
    KRMVBundleControllerFactory factory = loadFactory();
    ASSERT_NE(factory, nullptr);
    controller_.reset(factory());
    ASSERT_TRUE(controller_->loadNib());
  }
  void TearDown() override {
    controller_.reset();
    kr::clock::install(nullptr);
  }

  kr::clock::KrFakeClock clock_;
  fs::path dir_;
  std::unique_ptr<KRMVBundleController> controller_;
};

TEST_F(PluginHostTest, AWholeBatchReachesThePartnerApplicationOnce) {
  kr::test::PartnerRecorder partner(dir_, KR_PARTNER_BUNDLE_ID);
  const fs::path page1 = writeFixture(dir_, "page 1.jpg", kJpegFixture);
  const fs::path page2 = writeFixture(dir_, "page 2.jpg", kJpegFixture);
  const fs::path pdf = writeFixture(dir_, "letter.pdf", kPdfFixture);

  // The plug-in posts on this program's notification centre.
  int scanningFlagsSeen = 0;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      kKRMVNoteSetResetEnable, nullptr, [&](const KRNotification&) { ++scanningFlagsSeen; });

  controller_->ScanStart();
  EXPECT_TRUE(controller_->checkMavlorinApplication());
  controller_->refreshInfo({{"Scanning page num", 2}}, 0);
  // Pages saved during the scan arrive on the transfer thread.
  int jpegResult = 1;
  std::thread transfer([&] {
    jpegResult = controller_->SendFileToMavlorin({fileRecord(page1, 0, 0), fileRecord(page2, 0, 0)});
  });
  transfer.join();
  EXPECT_EQ(jpegResult, 0);
  EXPECT_EQ(controller_->SendFileToMavlorin({fileRecord(pdf, 2, 1)}), 0);
  const QString file = onlyExportFile();
  ASSERT_FALSE(file.isEmpty());
  EXPECT_EQ(controller_->ScanEnd(false), 0);
  KRNotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_EQ(scanningFlagsSeen, 2);

  ASSERT_TRUE(partner.waitForCount(1));
  EXPECT_EQ(partner.received(), QStringList{file});
  const QByteArray bytes = readAll(file);
  QString why;
  EXPECT_TRUE(isWellFormedXml(bytes, &why)) << why.toStdString();
  EXPECT_EQ(bytes.count("<note>"), 2);
  EXPECT_EQ(bytes.count("<resource>"), 3);
  EXPECT_NE(bytes.indexOf("<source>scan.receipt</source>"), -1);
  // This program's clock dates the export.
  EXPECT_NE(bytes.indexOf("export-date=\"201435T973Z\""), -1);

  // The next batch is a new file.
  controller_->ScanStart();
  EXPECT_EQ(controller_->SendFileToMavlorin({fileRecord(page1, 3, 0)}), 0);
  EXPECT_EQ(controller_->ScanEnd(false), 0);
  ASSERT_TRUE(partner.waitForCount(2));
  EXPECT_EQ(partner.received().size(), 2);
  EXPECT_NE(partner.received().last(), file);
}

TEST_F(PluginHostTest, WithoutThePartnerApplicationTheBatchEndsClosedWithMinus1006) {
  const fs::path page = writeFixture(dir_, "page.jpg", kJpegFixture);
  controller_->ScanStart();
  EXPECT_FALSE(controller_->checkMavlorinApplication());
  EXPECT_EQ(controller_->SendFileToMavlorin({fileRecord(page, 0, 0)}), 0);
  const QString file = onlyExportFile();
  EXPECT_EQ(controller_->ScanEnd(false), -1006);
  EXPECT_TRUE(readAll(file).endsWith("</mv-export>"));

  // A batch without a note finishes nothing; bad deliveries report their codes.
  controller_->ScanStart();
  EXPECT_EQ(controller_->SendFileToMavlorin({}), -1001);
  EXPECT_EQ(controller_->SendFileToMavlorin({fileRecord(dir_, 0, 1)}), -1001);
  EXPECT_EQ(controller_->ScanEnd(false), 0);
}

TEST_F(PluginHostTest, SavingToAFolderOnlyNeedsNoPartnerApplication) {
  kr::test::storeHandOverSwitches(1, 1);
  const fs::path page = writeFixture(dir_, "page.jpg", kJpegFixture);
  controller_->ScanStart();
  EXPECT_FALSE(controller_->checkMavlorinApplication());
  EXPECT_EQ(controller_->SendFileToMavlorin({fileRecord(page, 0, 0)}), 0);
  const QString file = onlyExportFile();
  ASSERT_FALSE(file.isEmpty());
  // No delivery error: the finished batch stays in the export folder.
  EXPECT_EQ(controller_->ScanEnd(false), 0);
  EXPECT_EQ(onlyExportFile(), file);
  QString why;
  EXPECT_TRUE(isWellFormedXml(readAll(file), &why)) << why.toStdString();
  EXPECT_TRUE(readAll(file).endsWith("</mv-export>"));
}

// Symbol tables through nm (our own build products only).
std::string nmOutput(const std::vector<std::string>& args) {
  int status = -1;
  std::string out = kr::test::runToEnd("/usr/bin/nm", args, &status);
  EXPECT_EQ(status, 0) << "nm failed";
  return out;
}

// Names of the POSIX-format lines ("name type ..."), version suffixes cut;
// local symbols (a lower-case type) left out.
std::set<std::string> names(const std::string& posixNm) {
  std::set<std::string> out;
  std::istringstream in(posixNm);
  std::string line;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || blank + 1 >= line.size() || std::islower(line[blank + 1])) continue;
    const std::string name = line.substr(0, std::min(blank, line.find('@')));
    if (!name.empty()) out.insert(name);
  }
  return out;
}

// The host's own code: this program and, in a build whose layers are shared
// libraries (KR_TEST_LIBRARY_DIR not empty), the project's libraries it loads.
bool isHostCode(const Dl_info& where, const Dl_info& self) {
  if (where.dli_fbase == self.dli_fbase) return true;
  const std::string dir = KR_TEST_LIBRARY_DIR;
  return !dir.empty() && where.dli_fname && std::string(where.dli_fname).rfind(dir + "/", 0) == 0;
}

// What the manager provides to the plug-in: its exported symbols and, in a
// build with shared layers, those of the project's libraries it names.
std::set<std::string> managerProvides() {
  std::set<std::string> out = names(nmOutput({"-D", "--defined-only", "--format=posix", KR_TEST_MANAGER}));
  const std::string dir = KR_TEST_LIBRARY_DIR;
  if (dir.empty()) return out;
  int status = -1;
  std::istringstream dynamic(kr::test::runToEnd("/usr/bin/readelf", {"-d", KR_TEST_MANAGER}, &status));
  EXPECT_EQ(status, 0) << "readelf failed";
  std::string line;
  while (std::getline(dynamic, line)) {
    const size_t open = line.find("Shared library: [");
    if (open == std::string::npos) continue;
    const size_t from = open + std::string("Shared library: [").size();
    const fs::path lib = fs::path(dir) / line.substr(from, line.find(']', from) - from);
    if (!fs::exists(lib)) continue;
    const std::set<std::string> more = names(nmOutput({"-D", "--defined-only", "--format=posix", lib.string()}));
    out.insert(more.begin(), more.end());
  }
  return out;
}

TEST(PluginLibraryTest, CarriesNoProcessWideStateAndTheManagerProvidesIt) {
  ASSERT_NE(loadFactory(), nullptr);

  // No object of a layer with process-wide state is inside the library.
  const std::string defined = nmOutput({"-C", "--defined-only", KR_TEST_PLUGIN_LIBRARY});
  for (const char* state :
       {"KRNotificationCenter::defaultCenter(", "KRNotificationQueue::defaultQueue(", "g_pUIController",
        "g_pScanController", "dwTrcOnOffFlg", "WriteLog(", "kr::keychain::defaultKeychain(",
        "kr::keychain::KrKeychainWorker::run(", "kr::clock::current(", "kr::bundle::mainBundle(",
        "kr::prefs::KrPrefsDomain::merge(", "kr::launch::openWith("}) {
    EXPECT_EQ(defined.find(state), std::string::npos) << state << " is defined in the plug-in";
  }
  // It exports its factory and nothing else.
  EXPECT_EQ(names(nmOutput({"-D", "--defined-only", "--format=posix", KR_TEST_PLUGIN_LIBRARY})),
            std::set<std::string>{kKRMVFactorySymbol});

  // What the library leaves to its host: the undefined symbols this program
  // resolved from itself (the rest come from the shared system libraries).
  // The manager must export each of them.
  Dl_info self{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&loadFactory), &self), 0);
  std::set<std::string> fromHost;
  for (const std::string& sym :
       names(nmOutput({"-D", "--undefined-only", "--format=posix", KR_TEST_PLUGIN_LIBRARY}))) {
    void* addr = dlsym(RTLD_DEFAULT, sym.c_str());
    Dl_info where{};
    if (addr && dladdr(addr, &where) && isHostCode(where, self)) fromHost.insert(sym);
  }
  EXPECT_TRUE(fromHost.count("_ZN20KRNotificationCenter13defaultCenterEv"));
  EXPECT_TRUE(fromHost.count("_ZN2kr5clock8localNowEv"));
  const std::set<std::string> manager = managerProvides();
  for (const std::string& sym : fromHost) EXPECT_TRUE(manager.count(sym)) << sym << " is not exported by the manager";
}

}  // namespace
