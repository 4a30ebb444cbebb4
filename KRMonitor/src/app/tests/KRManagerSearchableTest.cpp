// Searchable PDFs end to end: the real manager program of a private copy of
// the staged bundle (its OCR controller a file of its own there, so that the
// controller's settings file is the copy's), the real partner plug-in, the
// partner application's stand-in, the simulated scanner feeding pages of
// rendered English text, and the real OCR controller and clients. What is
// checked is what can be seen from outside: the file handed to the plug-in,
// the partner's export (its PDF read with pdftotext and pdfinfo), the
// manager's trace log (the files handed over, the OCR window's progress),
// its console and the alerts it shows. A stand-in client program stands for
// a client that crashes on one page.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QString>

#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KRLocalizedString.h"
#include "KRManagerTestLog.h"
#include "KRUSBSimSupport.h"
#include "KrAppleEvent.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrMessageClient.h"
#include "KrOCRFakeClient.h"
#include "KrOcrTestPages.h"
#include "KrPartnerRecorder.h"
#include "KrPartnerSettings.h"
#include "KrStringFormat.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;
using kr::test::exportResources;
using kr::test::ringLines;
using kr::test::Sent;
using kr::test::sentToPlugIn;

namespace {

constexpr int kDpi = 300;
constexpr const char* kControllerRel =
    "Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin";
constexpr const char* kClientRel =
    "Resources/OCRControllerProcessForMavlorin.app/Contents/Resources/OCRClientProcessForMavlorin.app/Contents/MacOS/"
    "OCRClientProcessForMavlorin";
constexpr const char* kControllerSettingsRel = "Resources/OCRControllerProcessForMavlorin.app/Contents/KRControllerProcess.plist";

fs::path mavlorinFolder() {
  return fs::path(kr::folders::path(kr::folders::Folder::TemporaryItems)) / "KorrivanMavl" / "Mavlorin";
}

// The pages the OCR window showed as finished ("OCR window page F of T ...").
std::vector<int> ocrWindowPages() {
  std::vector<int> pages;
  for (const std::string& l : ringLines("OCR window page ")) pages.push_back(std::atoi(l.c_str() + 16));
  return pages;
}

std::string tool(const std::string& program, const std::vector<std::string>& args) {
  int status = -1;
  const std::string out = kr::test::runToEnd(program, args, &status, {}, 60s);
  EXPECT_EQ(status, 0) << program;
  return out;
}
// pdfinfo's "Key: value" fields.
std::string pdfInfo(const fs::path& pdf, const std::string& key) {
  const std::string out = "\n" + tool("/usr/bin/pdfinfo", {pdf.string()});
  const size_t at = out.find("\n" + key + ":");
  if (at == std::string::npos) return {};
  size_t from = out.find_first_not_of(' ', at + key.size() + 2);
  return out.substr(from, out.find('\n', from) - from);
}
std::vector<char32_t> pdfPageText(const fs::path& pdf, int page) {
  const std::string p = std::to_string(page);
  std::vector<char32_t> text;
  for (char32_t c : QString::fromStdString(tool("/usr/bin/pdftotext", {"-f", p, "-l", p, pdf.string(), "-"})).toUcs4())
    if (!QChar::isSpace(c)) text.push_back(c);
  return text;
}

// A page of English text (paragraphs from `first` on) on the scanner's dark
// background, as JPEG bytes at 300 dpi; the page it shows in *page.
std::string textPageJpeg(int first, ot::TextPage* page) {
  const QStringList& all = ot::paragraphs(ot::Script::English);
  *page = ot::renderPage(ot::Script::English, {all[first % all.size()], all[(first + 1) % all.size()]}, kDpi);
  const int margin = kDpi * 4 / 25;  // 4 mm
  QImage scan(page->image.width() + 2 * margin, page->image.height() + 2 * margin, QImage::Format_RGB888);
  scan.fill(QColor(24, 24, 24));
  {
    QPainter p(&scan);
    p.drawImage(margin, margin, page->image);
  }
  const int dpm = static_cast<int>(kDpi / 0.0254 + 0.5);
  scan.setDotsPerMeterX(dpm);
  scan.setDotsPerMeterY(dpm);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(scan.save(&buffer, "JPG", 90));
  return bytes.toStdString();
}

// Documents as searchable PDFs, one side, 300 dpi, every face kept as it is.
kr::test::PartnerSettings searchableSettings() {
  kr::test::PartnerSettings s;
  s.scanMode = kKRMVScanModeDocumentPDF;
  s.profile = [](KRMVDocumentTypeSettingsInfo& p) {
    p.setImageQuality(1);
    p.setScanSide(1);
    p.setBlankRemove(0);
    p.setAutoRotate(0);
    p.setPdfSearchable(p.type() == kKRMVDocumentTypeDocument ? 1 : 0);
    if (p.type() == kKRMVDocumentTypeDocument) p.setFileFormat(1);
  };
  return s;
}

class ManagerSearchable : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr::test::freshDir("searchable");
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }
  void TearDown() override {
    if (manager_.running()) {
      EXPECT_EQ(manager_.stop(SIGTERM, 30s), 0) << manager_.stderrText();
    }
    sim_.stop();
  }

  // The bundle copy; `clients` > 0 writes the controller's settings file with
  // that "maxClientNumber" (one client keeps the OCR behind the scan); a
  // `fakeClient` script puts the stand-in client program (KrOCRFakeClient.h)
  // with that script at the client's place. With KR_TEST_BUNDLE_IN_PLACE set
  // (the install test, pointing KR_STAGE_DIR at an installed tree), the
  // manager runs where it lies instead.
  void makeBundle(int clients = 0, const std::string& fakeClient = {}) {
    if (std::getenv("KR_TEST_BUNDLE_IN_PLACE") && clients == 0 && fakeClient.empty()) {
      bundle_.app = kr::test::managerApp();
      bundle_.contents = bundle_.app / "Contents";
      bundle_.executable = bundle_.contents / "MacOS/Korrivan Manager Mavlorin Edition";
      return;
    }
    kr::test::KrManagerBundleOptions options;
    options.replace[kControllerRel] = kr::test::managerApp() / "Contents" / kControllerRel;
    if (!fakeClient.empty()) options.replace[kClientRel] = kr::test::ocrFakeClientPath();
    bundle_ = kr::test::makeManagerBundleCopy(options);
    if (!fakeClient.empty()) kr::test::writeFile(bundle_.contents / (std::string(kClientRel) + ".script"), fakeClient);
    if (clients > 0)
      kr::test::writeFile(bundle_.contents / kControllerSettingsRel,
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>maxClientNumber</key><integer>" +
                              std::to_string(clients) + "</integer></dict></plist>\n");
  }

  // The simulator with `sheets` sheets, each showing its own text page.
  void startSim(int sheets) {
    std::string script = "set stream on chunk=256K waits=1\nset stack sheet";
    for (int i = 1; i < sheets; ++i) script += ",sheet";
    script += "\n";
    for (int i = 0; i < sheets; ++i) {
      ot::TextPage page;
      const fs::path f = dir_ / ("sheet" + std::to_string(i + 1) + ".jpg");
      kr::test::writeFile(f, textPageJpeg(2 * i, &page));
      pages_.push_back(std::move(page));
      script += "set stackface " + std::to_string(i + 1) + " front jpeg " + f.string() + "\n";
    }
    kr::test::writeFile(dir_ / "scanner.script", script);
    ASSERT_TRUE(sim_.start("searchable-sim", {"--script", (dir_ / "scanner.script").string()}));
  }

  // Starts the copy's manager (through `wrapper` when given) and waits until it polls the scanner.
  void startManager(const std::vector<std::string>& wrapper = {}) {
    const std::map<std::string, std::optional<std::string>> env{
        {"KR_TESSDATA", "/usr/share/tesseract-ocr/5/tessdata"}};
    std::vector<std::string> args(wrapper.begin() + (wrapper.empty() ? 0 : 1), wrapper.end());
    if (!wrapper.empty()) args.push_back(bundle_.executable.string());
    ASSERT_TRUE(manager_.start(wrapper.empty() ? bundle_.executable : fs::path(wrapper.front()), args, env));
    ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(kr::test::managerSocketOf(manager_.pid())) || !manager_.running(); }, 30s))
        << manager_.stderrText();
    ASSERT_TRUE(manager_.running()) << manager_.stderrText();
    const QRegularExpression status(QStringLiteral("name=HARDWARE_STATUS"));
    ASSERT_TRUE(kr::test::waitUntil(
        [&] {
          const auto log = sim_.frameLog();
          return std::count_if(log.begin(), log.end(), [&](const std::string& l) {
                   return status.match(QString::fromStdString(l)).hasMatch();
                 }) >= 2;
        },
        30s))
        << manager_.stderrText();
  }
  void press() { ASSERT_TRUE(sim_.control("press button")); }
  // The batch-mode page switched off after the job's first scan command (the
  // job's end, after its last face; the restart of the scanner's power-off
  // timer when it connects switches batch mode on and off before any job).
  bool waitForBatchEnd() {
    static const QRegularExpression off(QStringLiteral(R"(rx c\d+ seq=\d+ BULK_OUT .*data=[0-9a-f]{8}2c0605)"));
    static const QRegularExpression scan(QStringLiteral("command op=0x1b name=SCAN "));
    const auto matches = [](const QRegularExpression& re) {
      return [&re](const std::string& l) { return re.match(QString::fromStdString(l)).hasMatch(); };
    };
    return kr::test::waitUntil(
        [&] {
          const auto log = sim_.frameLog();
          return std::any_of(std::find_if(log.begin(), log.end(), matches(scan)), log.end(), matches(off));
        },
        120s);
  }

  // The modal alert the manager shows (krprobe alert answer), pressing `button`
  // (empty: the default one); its output.
  std::string answerAlert(const std::string& button, int waitSeconds) {
    std::vector<std::string> args = {"alert", "answer", std::to_string(manager_.pid())};
    if (!button.empty()) args.push_back(button);
    args.insert(args.end(), {"--wait", std::to_string(waitSeconds)});
    int status = -1;
    return kr::test::runToEnd(kr::test::binaryDir() / "bin/krprobe", args, &status, {}, 60s + waitSeconds * 1s);
  }
  // Presses the OCR progress window's stop button (the manager's diagnostic
  // press of a window's button) as soon as the window is up.
  bool pressOCRWindowStop() {
    return kr::test::waitUntil(
        [&] {
          kr::messages::KrAppleEvent press(kr::messages::kDiagnosticEventClass, kr::fourCC("wbtn"));
          press.setParam(kr::messages::kDirectObjectKeyword, QStringLiteral("m_btnCancel"));
          press.setParam(kr::fourCC("wind"), QStringLiteral("SearchablePDFInfoWindow"));
          kr::messages::KrAppleEvent reply;
          return kr::messages::sendQuestion(manager_.pid(), press, &reply, 5000) == kr::messages::kMsgOk;
        },
        120s);
  }

  // The one PDF of the partner's export, written to a file of the test's.
  fs::path exportedPdf(kr::test::PartnerRecorder& partner) {
    const QStringList got = partner.received();
    EXPECT_EQ(got.size(), 1);
    if (got.isEmpty()) return {};
    const std::vector<QByteArray> resources = exportResources(partner.copyOf(got.first()));
    EXPECT_EQ(resources.size(), 1u);
    if (resources.empty()) return {};
    const fs::path pdf = dir_ / "exported.pdf";
    kr::test::writeFile(pdf, resources.front().toStdString());
    return pdf;
  }

  std::string why() {
    const std::string err = manager_.stderrText();
    return err.substr(err.size() > 4000 ? err.size() - 4000 : 0);
  }

  fs::path dir_;
  kr::test::KrManagerBundleCopy bundle_;
  std::vector<ot::TextPage> pages_;
  kr::test::KRUSBSim sim_;
  KrTestProcess manager_;
};

TEST_F(ManagerSearchable, AThreePageJobDeliversOneSearchablePDFWithEachPagesWords) {
  ASSERT_TRUE(kr::test::storePartnerSettings(searchableSettings()));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  makeBundle();
  startSim(3);
  startManager();
  press();
  ASSERT_TRUE(partner.waitForCount(1, 300s)) << why();

  // One file handed over: a PDF of the job's "Mavlorin" folder.
  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_EQ(sent.size(), 1u) << why();
  EXPECT_EQ(sent[0].fileType, 1);
  EXPECT_EQ(sent[0].result, 0);
  EXPECT_NE(sent[0].path.find("/Mavlorin/"), std::string::npos) << sent[0].path;

  const fs::path pdf = exportedPdf(partner);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdfInfo(pdf, "Pages"), "3");
  EXPECT_EQ(pdfInfo(pdf, "Creator").rfind("Korrivan Manager", 0), 0u) << pdfInfo(pdf, "Creator");
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const std::vector<char32_t> text = pdfPageText(pdf, i);
    EXPECT_GT(ot::accuracy(pages_[static_cast<size_t>(i - 1)].inkText(), text), 0.85) << ot::utf8(text);
  }
  // The OCR window went through the pages in order, and no OCR error was shown.
  EXPECT_EQ(ocrWindowPages(), (std::vector<int>{1, 2, 3}));
  EXPECT_NE(answerAlert("(no such button)", 0).find("no alert"), std::string::npos);
}

TEST_F(ManagerSearchable, AStopDuringOCRKeepsThePlainPagesUnderTheSearchableName) {
  ASSERT_TRUE(kr::test::storePartnerSettings(searchableSettings()));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  makeBundle(1);
  constexpr int kSheets = 8;
  startSim(kSheets);
  startManager();
  press();
  // The OCR window opens once the scan is over, while the one client is still
  // behind: its stop, and the question's OK.
  ASSERT_TRUE(pressOCRWindowStop()) << why();
  const std::string stop = answerAlert("", 30);
  ASSERT_NE(stop.find("press \""), std::string::npos) << stop;
  EXPECT_NE(stop.find(KRLocalizedString(QStringLiteral("SearchablePDFStopContents")).toStdString()), std::string::npos)
      << stop;
  ASSERT_TRUE(partner.waitForCount(1, 300s)) << why();

  // What is delivered under the searchable name holds every page the scanner fed.
  const std::vector<Sent> sent = sentToPlugIn();
  ASSERT_FALSE(sent.empty()) << why();
  for (const Sent& s : sent) EXPECT_NE(s.path.find("/Mavlorin/"), std::string::npos) << s.path;
  const fs::path pdf = exportedPdf(partner);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdfInfo(pdf, "Pages"), std::to_string(kSheets));
  EXPECT_LT(ocrWindowPages().size(), static_cast<size_t>(kSheets));
  // A stop is no OCR error.
  EXPECT_NE(answerAlert("(no such button)", 0).find("no alert"), std::string::npos);
}

// A client that ends every time it takes page 2 up: the controller gives the
// page up after its second try and the relaunched client reads the rest. The
// delivered PDF holds every page, page 2 without text, and the manager says
// so on its console and in an alert after the delivery.
TEST_F(ManagerSearchable, APageItsClientKeepsCrashingOnGoesInWithoutTextAndTheManagerSaysSo) {
  ASSERT_TRUE(kr::test::storePartnerSettings(searchableSettings()));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  makeBundle(1, "crash-on=2");
  startSim(3);
  startManager();
  press();

  const std::string alert = answerAlert("", 240);
  const QString message =
      kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("OCRPagesWithoutText")), {1});
  EXPECT_NE(alert.find(message.toStdString()), std::string::npos) << alert << why();
  ASSERT_TRUE(partner.waitForCount(1, 120s)) << why();
  EXPECT_NE(manager_.stderrText().find("Pages of the searchable PDF without text (their recognition was given up): 1"),
            std::string::npos)
      << why();

  // The stand-in client gives each page it reads one character.
  const fs::path pdf = exportedPdf(partner);
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(pdfInfo(pdf, "Pages"), "3");
  EXPECT_FALSE(pdfPageText(pdf, 1).empty());
  EXPECT_TRUE(pdfPageText(pdf, 2).empty());
  EXPECT_FALSE(pdfPageText(pdf, 3).empty());
}

// The searchable files' folder is a small file system of the manager's own
// (a mount namespace, as root or inside a user namespace). Once the scanner
// has fed every sheet the test fills it: the OCR side finds no room for the
// next page and the OCR error asks whether to keep the plain PDF. OK keeps it
// (delivered, and copied into the save folder); Cancel deletes it: nothing is
// delivered or saved.
struct FullDiskAnswer {
  const char* name;
  const char* buttonKey;
  bool kept;
};

void PrintTo(const FullDiskAnswer& answer, std::ostream* out) { *out << answer.name; }

class ManagerSearchableFullDisk : public ManagerSearchable, public ::testing::WithParamInterface<FullDiskAnswer> {};

TEST_P(ManagerSearchableFullDisk, FreeSpaceRunningOutAsksWhetherToKeepThePlainPDF) {
  const FullDiskAnswer& answer = GetParam();
  const fs::path folder = mavlorinFolder();
  fs::create_directories(folder);
  const std::string mount = "mount -t tmpfs -o size=32m,mode=0755 tmpfs \"$1\"";
  const std::vector<std::string> ns = geteuid() == 0 ? std::vector<std::string>{"-m"}
                                                     : std::vector<std::string>{"-r", "-m"};
  auto inNamespace = [&](const std::string& cmd) {
    std::vector<std::string> a = {"/usr/bin/unshare"};
    a.insert(a.end(), ns.begin(), ns.end());
    for (const std::string& x : {std::string("/bin/sh"), std::string("-c"), cmd, std::string("sh"), folder.string()})
      a.push_back(x);
    return a;
  };
  // Outside root the namespace's user is root: the manager runs in a nested
  // one again as the user it is (its folders are named by its user id).
  const std::string asUser = geteuid() == 0 ? std::string()
                                            : "/usr/bin/unshare -U --map-user=" + std::to_string(geteuid()) +
                                                  " --map-group=" + std::to_string(getegid()) + " ";
  int status = -1;
  const std::vector<std::string> trial = inNamespace(mount + " && exec " + asUser + "/bin/true");
  if (!fs::exists("/usr/bin/unshare") ||
      (kr::test::runToEnd(trial.front(), std::vector<std::string>(trial.begin() + 1, trial.end()), &status, {}, 10s),
       status != 0))
    GTEST_SKIP() << "no mount namespace for a small folder";

  const fs::path save = dir_ / "save";
  fs::create_directories(save);
  kr::test::PartnerSettings settings = searchableSettings();
  settings.shouldSaveToFolder = 1;
  settings.saveFolder = save;
  ASSERT_TRUE(kr::test::storePartnerSettings(settings));
  kr::test::PartnerRecorder partner(dir_ / "partner", KR_PARTNER_BUNDLE_ID);
  makeBundle(1);
  constexpr int kSheets = 8;
  startSim(kSheets);
  startManager(inNamespace(mount + " && shift && exec " + asUser + "\"$@\""));
  press();
  // Every face is written once the job's end has switched batch mode off.
  ASSERT_TRUE(waitForBatchEnd()) << why();

  // The manager's view of the folder: all but a few kilobytes filled.
  const fs::path seen = fs::path("/proc") / std::to_string(manager_.pid()) / "root" / folder.relative_path();
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(seen.c_str(), &vfs), 0);
  ASSERT_LT(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize, 64ull << 20) << "the small folder is not mounted";
  {
    std::ofstream filler(seen / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }

  const std::string alert = answerAlert(KRLocalizedString(QString::fromLatin1(answer.buttonKey)).toStdString(), 240);
  ASSERT_NE(alert.find("press \""), std::string::npos) << alert << why();
  // The message names where the plain files went: its text up to the first placeholder.
  const QString message = KRLocalizedString(QStringLiteral("AlertWindowContext_OCRError"));
  EXPECT_NE(alert.find(message.left(message.indexOf(QLatin1Char('%'))).toStdString()), std::string::npos) << alert;

  std::vector<fs::path> saved;
  if (answer.kept) {
    ASSERT_TRUE(partner.waitForCount(1, 120s)) << why();
    // The plain PDF, with every page and no text, is what the plug-in was given.
    const std::vector<Sent> sent = sentToPlugIn();
    ASSERT_EQ(sent.size(), 1u) << why();
    EXPECT_NE(sent[0].path.find("/SearchablePDFFiles/"), std::string::npos) << sent[0].path;
    EXPECT_EQ(sent[0].result, 0);
    const fs::path pdf = exportedPdf(partner);
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdfInfo(pdf, "Pages"), std::to_string(kSheets));
    EXPECT_TRUE(pdfPageText(pdf, 1).empty());
    for (const auto& e : fs::directory_iterator(save)) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(pdfInfo(saved[0], "Pages"), std::to_string(kSheets));
  } else {
    // The job has ended once its temporary folders are gone.
    const fs::path results = folder.parent_path() / "ResultFiles";
    ASSERT_TRUE(kr::test::waitUntil([&] { return !fs::exists(results); }, 120s)) << why();
    EXPECT_TRUE(sentToPlugIn().empty()) << why();
    EXPECT_TRUE(partner.received().isEmpty());
    for (const auto& e : fs::directory_iterator(save)) saved.push_back(e.path());
    EXPECT_TRUE(saved.empty()) << saved.front();
    EXPECT_FALSE(fs::exists(folder.parent_path() / "SearchablePDFFiles"));
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, ManagerSearchableFullDisk,
                         ::testing::Values(FullDiskAnswer{"OK", "SheetWindowOkText", true},
                                           FullDiskAnswer{"Cancel", "SheetWindowCancelText", false}),
                         [](const ::testing::TestParamInfo<FullDiskAnswer>& info) { return info.param.name; });

}  // namespace
