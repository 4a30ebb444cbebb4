// The hub's hand-off of finished files: the early viewer start, showDoc over
// the predefined, extension and user-list applications, the extension
// application's bundle call, the PDF-to-image plug-in and the application
// names. Applications are desktop entries and bundles in the sandbox whose
// program is the outside-program stand-in; the plug-in is the test stub.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dlfcn.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRConfigListsStore.h"
#include "KRConfigKinds.h"
#include "KRLocalizedString.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KRUIControllerTimerScanTestSeam.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace kind = kr::config::kind;
using kr::test::KRAlertAnswerer;

constexpr uint32_t kFailure = 0xf0000001u;
const QString kExtId = QStringLiteral("org.example.Ext");
const QString kExtLabel = QStringLiteral("Ext Label");

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

void writePlist(const QString& path, const QVariantMap& content) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  ASSERT_EQ(kr::plist::writePlistFile(path, content, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
}

// The library of a bundle: a symbolic link to `library`.
void makeLibraryBundle(const QString& bundle, const QString& library) {
  writePlist(bundle + "/Contents/Info.plist", {{"CFBundleExecutable", "Lib.so"}});
  ASSERT_TRUE(QDir().mkpath(bundle + "/Contents/MacOS"));
  ASSERT_TRUE(QFile::link(library, bundle + "/Contents/MacOS/Lib.so"));
}

// A shared object that exports neither entry point: the C library.
QString libraryWithoutEntries() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&std::fclose), &info), 0);
  return QString::fromLocal8Bit(info.dli_fname);
}

class ViewerHub : public KRUIController {
 public:
  void setFrontProcess() override { ++fronts; }
  int fronts = 0;
};

class KRUIControllerViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString root = QString::fromStdString(kr::test::freshDir("viewer").string());
    // The manager's bundle: its Info.plist and string table, and the plug-in.
    app = root + "/Korrivan Manager Mavlorin Edition.app";
    const QString staged = QString::fromStdString(kr::test::managerApp().string());
    ASSERT_TRUE(QDir().mkpath(app + "/Contents/Resources/en.lproj"));
    ASSERT_TRUE(QFile::copy(staged + "/Contents/Info.plist", app + "/Contents/Info.plist"));
    ASSERT_TRUE(QFile::copy(staged + "/Contents/Resources/en.lproj/Localizable.strings",
                            app + "/Contents/Resources/en.lproj/Localizable.strings"));
    kr::bundle::setMainBundlePath(app.toStdString());

    record = root + "/standin.log";
    stubRecord = root + "/stub.log";
    setenv("KR_STANDIN_RECORD", record.toLocal8Bit().constData(), 1);
    setenv("KR_STANDIN_EXIT_AFTER_MS", "200", 1);
    setenv("KR_STANDIN_BUNDLE_ID", "", 1);
    setenv("KR_TEST_STUB_RECORD", stubRecord.toLocal8Bit().constData(), 1);
    unsetenv("KR_TEST_PDF2IMAGES_RESULT");
    unsetenv("KR_TEST_PDF2IMAGES_IMAGES");

    // The viewers: the PDF editor, the system viewer and the photo library.
    apps = kr::launch::applicationFolders().first();
    QDir(apps).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(apps));
    editor = entry("org.kde.okular", "PDF Editor");
    entry("org.gnome.eog", "Image Viewer");
    photos = entry("org.gnome.Shotwell", "Photos", "X-CFBundleVersion=5.0\n");
    userApp = entry("org.example.reader", "My Reader");

    // The extension application: a bundle whose program is the stand-in.
    extApp = root + "/Ext.app";
    writePlist(extApp + "/Contents/Info.plist",
               {{"CFBundleIdentifier", kExtId}, {"CFBundleName", "Ext"}, {"CFBundleExecutable", "Ext"}});
    ASSERT_TRUE(QDir().mkpath(extApp + "/Contents/MacOS"));
    ASSERT_TRUE(QFile::link(QString::fromStdString(kr::test::standinProgram().string()), extApp + "/Contents/MacOS/Ext"));
    setExtSettings({});

    KRConfigInstallStoreLists();
    hub.m_bPickPane = 0;
    g_pUIController = &hub;
    scan.install();
    scan.setHardwareType(16);
    ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
    NConfigMethods::SetAppListConfig(1, "My Reader", userApp, 1, QString(), 150, false);
    ASSERT_EQ(NConfigMethods::AddExternAppByID(kExtId, "/Contents/KorrivanInfo.plist", extApp, 0, false), 0);
    ASSERT_EQ(NConfigMethods::GetAppListCount(true), 3);
    ASSERT_EQ(NConfigMethods::GetExtensionAppListCount(), 1);
    ASSERT_EQ(NConfigMethods::GetAppListCount(false), 1);
    long extCommand = 0;
    NConfigMethods::GetExtensionAppListConfig(1, kKRExtAppFieldCommand, &extCommand);
    extId = extCommand;

    pdf = root + "/scan.pdf";
    kr::test::writeFile(pdf.toStdString(), "%PDF-1.4\n");
  }
  void TearDown() override {
    NConfigMethods::CloseConfig();
    KRConfigSetLists(nullptr);
    g_pUIController = nullptr;
    for (const char* v : {"KR_STANDIN_RECORD", "KR_STANDIN_EXIT_AFTER_MS", "KR_STANDIN_BUNDLE_ID", "KR_TEST_STUB_RECORD",
                          "KR_TEST_PDF2IMAGES_RESULT", "KR_TEST_PDF2IMAGES_IMAGES"})
      unsetenv(v);
    QDir(apps).removeRecursively();
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  QString entry(const QString& id, const QString& name, const QString& extra = {}) {
    const QString path = apps + "/" + id + ".desktop";
    kr::test::writeFile(path.toStdString(),
                        ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" +
                         QString::fromStdString(kr::test::standinProgram().string()) + "\" %F\n" + extra)
                            .toStdString());
    return path;
  }
  // The extension application's settings file ("Label" and "Launch" are added).
  void setExtSettings(QVariantMap settings, const QVariantMap& launch = {}, const QVariantMap& application = {}) {
    QVariantMap l = launch;
    l.insert("Label", kExtLabel);
    settings.insert("Launch", l);
    if (!application.isEmpty()) settings.insert("Application", application);
    writePlist(extApp + "/Contents/KorrivanInfo.plist", settings);
  }
  void choose(long applicationID, long fileFormat = 1) {
    NConfigMethods::SetConfig(kind::NonViewer, 0L);
    NConfigMethods::SetConfig(kind::ApplicationID, applicationID);
    NConfigMethods::SetConfig(kind::FileFormat, fileFormat);
  }
  long config(unsigned long k) {
    long v = -1;
    NConfigMethods::GetConfig(k, &v);
    return v;
  }
  // The argv of the stand-ins started so far (each waited for until it has ended).
  std::vector<std::vector<std::string>> started() {
    kr::test::KrStandinRecord r(record.toStdString());
    std::vector<std::vector<std::string>> out;
    for (const kr::test::KrStandinLine& line : r.linesOf(0, "start")) {
      EXPECT_TRUE(r.waitFor(line.pid, "exit", "", std::chrono::seconds(10)));
      std::vector<std::string> argv = r.argvOf(line.pid);
      if (!argv.empty()) argv.erase(argv.begin());
      out.push_back(argv);
    }
    return out;
  }
  // Waits for the first stand-in start (a launch is asynchronous).
  bool waitForStart() {
    return kr::test::KrStandinRecord(record.toStdString()).waitFor(0, "start", "", std::chrono::seconds(10));
  }
  std::vector<std::string> stubLines() {
    std::vector<std::string> out;
    QFile f(stubRecord);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n'))
      if (!line.isEmpty()) out.push_back(line.toStdString());
    return out;
  }
  void usePlugIn(const QString& library) {
    makeLibraryBundle(app + "/Contents/PlugIns/KRPDF2Image.bundle", library);
  }
  static QString stub() { return QStringLiteral(KR_TEST_PDF2IMAGE_STUB); }

  QString app, apps, record, stubRecord, editor, photos, userApp, extApp, pdf;
  long extId = 0;
  kr::test::KrFakeScanController scan;
  ViewerHub hub;
};

std::string path(const QString& p) { return QFileInfo(p).absoluteFilePath().toStdString(); }

}  // namespace

// ----- the PDF-to-image plug-in ----------------------------------------------------------------

TEST_F(KRUIControllerViewer, ThePlugInsResultBecomesTheConversionResult) {
  usePlugIn(stub());
  const QString image = QFileInfo(app).absolutePath() + "/page1.jpg";
  const struct {
    const char* result;
    const char* images;
    int expected;
    int imageCount;
  } rows[] = {
      {"0", "", 80, 0},                // success without an image
      {"-34", "", 222, 0},             // the disk is full
      {"131038", "", 222, 0},          // -34 in the low 16 bits
      {"-1", "", 80, 0},               // any other failure
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.result);
    setenv("KR_TEST_PDF2IMAGES_RESULT", row.result, 1);
    setenv("KR_TEST_PDF2IMAGES_IMAGES", row.images, 1);
    QList<QUrl> images;
    EXPECT_EQ(hub.convertPDF({QUrl::fromLocalFile(pdf)}, &images), row.expected);
    EXPECT_EQ(images.size(), row.imageCount);
  }
  setenv("KR_TEST_PDF2IMAGES_RESULT", "0", 1);
  setenv("KR_TEST_PDF2IMAGES_IMAGES", image.toLocal8Bit().constData(), 1);
  QList<QUrl> images;
  EXPECT_EQ(hub.convertPDF({QUrl::fromLocalFile(pdf)}, &images), 0);
  EXPECT_EQ(images, QList<QUrl>{QUrl::fromLocalFile(image)});
  EXPECT_EQ(stubLines().back(), "pdf " + pdf.toStdString()) << "the plug-in got the PDF's path";
}

TEST_F(KRUIControllerViewer, AMissingPlugInLibraryOrFunctionGives80) {
  QList<QUrl> images;
  EXPECT_EQ(hub.convertPDF({QUrl::fromLocalFile(pdf)}, &images), 80) << "no bundle";
  makeLibraryBundle(app + "/Contents/PlugIns/KRPDF2Image.bundle", app + "/nowhere.so");
  EXPECT_EQ(hub.convertPDF({QUrl::fromLocalFile(pdf)}, &images), 80) << "no library";
  QDir(app + "/Contents/PlugIns").removeRecursively();
  usePlugIn(libraryWithoutEntries());
  EXPECT_EQ(hub.convertPDF({QUrl::fromLocalFile(pdf)}, &images), 80) << "no KRPDF2Images";
  EXPECT_TRUE(images.isEmpty());
}

// ----- the extension application's bundle ----------------------------------------------------

TEST_F(KRUIControllerViewer, TheBundleCallRunsTheEntryPointOrFails) {
  EXPECT_EQ(hub.launchApplicationWithBundle(nullptr), kFailure) << "no \"Bundle\" setting";
  const QString bundle = QFileInfo(app).absolutePath() + "/Call.bundle";
  scan.extAppSettings().setString(50, bundle);
  EXPECT_EQ(hub.launchApplicationWithBundle(nullptr), kFailure) << "no bundle there";
  makeLibraryBundle(bundle, libraryWithoutEntries());
  EXPECT_EQ(hub.launchApplicationWithBundle(nullptr), kFailure) << "no entry point";
  // (Another path: a library already loaded is found again by its path.)
  const QString good = QFileInfo(app).absolutePath() + "/Good.bundle";
  makeLibraryBundle(good, stub());
  // A relative path is refused even where it would lead to the bundle.
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(app).absolutePath()));
  scan.extAppSettings().setString(50, "Good.bundle");
  EXPECT_EQ(hub.launchApplicationWithBundle(nullptr), kFailure) << "a relative path";
  EXPECT_TRUE(stubLines().empty());
  scan.extAppSettings().setString(50, good);
  EXPECT_EQ(hub.launchApplicationWithBundle(nullptr), 0u);
  EXPECT_EQ(stubLines(), std::vector<std::string>{"entry 0"});
}

// ----- application names ----------------------------------------------------------------------

TEST_F(KRUIControllerViewer, ApplicationNamesFollowTheListOfTheirPosition) {
  hub.m_bPickPane = 1;
  hub.getApplicationNameWithIndex(0);
  EXPECT_EQ(hub.getApplicationName(), "-");
  hub.m_bPickPane = 0;
  hub.getApplicationNameWithIndex(0);
  EXPECT_EQ(hub.getApplicationName(), text("NoViewerDescription"));
  EXPECT_FALSE(text("NoViewerDescription").isEmpty());

  // A predefined viewer's list name loses its extension.
  NConfigMethods::SetPredefAppListConfig(1, 51, "PDF Editor.app", editor);
  const struct {
    int index;
    QString name;
  } rows[] = {{1, "PDF Editor"}, {2, "Image Viewer"}, {4, kExtLabel}, {5, "My Reader"}, {6, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.index);
    hub.getApplicationNameWithIndex(row.index);
    EXPECT_EQ(hub.getApplicationName(), row.name);
  }
}

TEST_F(KRUIControllerViewer, TheRegisteringApplicationsLabelComesFromItsSettingsFile) {
  hub.m_strExtAppLocation = extApp;
  hub.m_strExtAppPlistPath = extApp + "/Contents/KorrivanInfo.plist";
  EXPECT_EQ(hub.getRegisterApplicationName(), kExtLabel);
  hub.m_strExtAppPlistPath = extApp + "/Contents/Missing.plist";
  EXPECT_TRUE(hub.getRegisterApplicationName().isEmpty());
}

// ----- the early viewer start -----------------------------------------------------------------

TEST_F(KRUIControllerViewer, TheEarlyViewerStartOnlyStartsAnOrdinaryPredefinedViewer) {
  const struct {
    const char* what;
    long nonViewer, applicationID;
    uint32_t expected;
  } refused[] = {
      {"no viewer", 1, 51, 0},
      {"the user's list", 0, 150, 0},
      {"an extension application", 0, 0, 0},
      {"the system viewer", 0, 55, 0},
      {"the photo library", 0, 56, 0},
  };
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    NConfigMethods::SetConfig(kind::NonViewer, row.nonViewer);
    NConfigMethods::SetConfig(kind::ApplicationID, row.applicationID == 0 ? extId : row.applicationID);
    NConfigMethods::SetConfig(kind::FileFormat, 1L);
    hub.m_bAppLaunched = false;
    EXPECT_EQ(hub.launchAcrobat(), row.expected);
    EXPECT_FALSE(hub.m_bAppLaunched);
  }

  // A PDF job starts the editor and notes it; the manager stays behind it.
  choose(51, 1);
  hub.m_bAppFrontSet = true;
  EXPECT_EQ(hub.launchAcrobat(), 0u);
  EXPECT_TRUE(hub.m_bAppLaunched);
  EXPECT_FALSE(hub.m_bAppFrontSet);
  ASSERT_TRUE(waitForStart());
  EXPECT_EQ(started().size(), 1u);

  // Another format starts nothing and notes that the viewer need not start.
  hub.m_bAppLaunched = false;
  choose(51, 2);
  EXPECT_EQ(hub.launchAcrobat(), 0u);
  EXPECT_FALSE(hub.m_bAppLaunched);
  EXPECT_TRUE(hub.m_bAcrobatCannotLaunch);
  EXPECT_TRUE(hub.m_bAcrobatNeednotLaunch);

  // A viewer whose location is gone.
  QFile::remove(editor);
  EXPECT_EQ(hub.launchAcrobat(), kFailure);
}

// ----- showDoc --------------------------------------------------------------------------------

TEST_F(KRUIControllerViewer, ShowDocOpensTheResultFilesWithTheChosenApplication) {
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  for (long id : {51L, 150L}) {
    SCOPED_TRACE(id);
    QFile::remove(record);
    choose(id);
    EXPECT_EQ(hub.showDoc(), 0);
    ASSERT_TRUE(waitForStart());
    EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{path(pdf)}}));
  }
  // No viewer: nothing is opened.
  QFile::remove(record);
  choose(51);
  NConfigMethods::SetConfig(kind::NonViewer, 1L);
  EXPECT_EQ(hub.showDoc(), 0);
  // No result file left on disk: nothing either.
  NConfigMethods::SetConfig(kind::NonViewer, 0L);
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf + ".gone")});
  EXPECT_EQ(hub.showDoc(), 0);
  EXPECT_TRUE(started().empty());
}

TEST_F(KRUIControllerViewer, ShowDocFailuresShowTheAlertAndForgetTheApplication) {
  const struct {
    const char* what;
    QList<QUrl> files;
    long applicationID;
    bool extAppJob;
    bool idKept;
  } rows[] = {
      {"an empty entry", {QUrl()}, 51, false, false},
      {"an id not in the lists", {QUrl::fromLocalFile(pdf)}, 177, false, false},
      {"an application that is gone", {QUrl::fromLocalFile(pdf)}, 150, false, false},
      {"gone, for an extension application's job", {QUrl::fromLocalFile(pdf)}, 150, true, true},
  };
  QFile::remove(userApp);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    scan.setResultFileURLs(row.files);
    scan.m_bExtAppScan = row.extAppJob;
    scan.setExtAppOrder(5);  // the user's application
    choose(row.applicationID);
    const int fronts = hub.fronts;
    KRAlertAnswerer answer({"OK"});
    EXPECT_EQ(static_cast<uint32_t>(hub.showDoc()), kFailure);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].informativeText, text("LaunchInvalidApp"));
    EXPECT_EQ(hub.fronts, fronts + 1) << "the manager comes to the front for the alert";
    EXPECT_EQ(config(kind::ApplicationID), row.idKept ? row.applicationID : 0);
  }
  EXPECT_TRUE(started().empty());
}

TEST_F(KRUIControllerViewer, ThePhotoLibraryGetsImagesOfThePDFs) {
  usePlugIn(stub());
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  choose(56, 1);
  // A full disk during the conversion: -34, no alert, nothing opened.
  setenv("KR_TEST_PDF2IMAGES_RESULT", "-34", 1);
  EXPECT_EQ(hub.showDoc(), -34);
  EXPECT_EQ(config(kind::ApplicationID), 56);

  const QString image = QFileInfo(pdf).absolutePath() + "/scan.jpg";
  kr::test::writeFile(image.toStdString(), "jpeg");
  setenv("KR_TEST_PDF2IMAGES_RESULT", "0", 1);
  setenv("KR_TEST_PDF2IMAGES_IMAGES", image.toLocal8Bit().constData(), 1);
  EXPECT_EQ(hub.showDoc(), 0);
  ASSERT_TRUE(waitForStart());
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{path(image)}}));
}

TEST_F(KRUIControllerViewer, AnExtensionApplicationIsOpenedByItsOwnSettings) {
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  // "WithoutLaunch": nothing is opened.
  setExtSettings({}, {{"WithoutLaunch", 1}});
  choose(extId);
  EXPECT_EQ(hub.showDoc(), 0);
  EXPECT_TRUE(started().empty());

  // "Wait": the application, its bundle identifier and its label are noted.
  setExtSettings({}, {}, {{"Wait", 1}});
  EXPECT_EQ(hub.showDoc(), 0);
  ASSERT_TRUE(waitForStart());
  EXPECT_EQ(started(), (std::vector<std::vector<std::string>>{{path(pdf)}}));
  EXPECT_EQ(hub.m_iExtAppWaiting, 1);
  EXPECT_EQ(scan.m_strAppBundleID, kExtId);
  EXPECT_EQ(hub.m_strExtAppName, kExtLabel);

  // For an extension application's job its order chooses it.
  QFile::remove(record);
  choose(51);
  scan.m_bExtAppScan = true;
  scan.setExtAppOrder(4);
  EXPECT_EQ(hub.showDoc(), 0);
  ASSERT_TRUE(waitForStart());
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(KRUIControllerViewer, AWaitingApplicationThatAlreadyRunsIsError144) {
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  writePlist(extApp + "/Contents/Info.plist", {{"CFBundleIdentifier", kExtId},
                                               {"CFBundleName", "Ext"},
                                               {"CFBundleExecutable", "Ext"},
                                               {"CFBundleSignature", "ExtA"}});
  // The running processes: the extension application itself.
  KRSetRunningProcessesForTest([this] {
    kr::process::KrRegistryEntry e;
    e.pid = 4242;
    e.creator = ('E' << 24) | ('x' << 16) | ('t' << 8) | 'A';
    e.executable = (extApp + "/Contents/MacOS/Ext").toStdString();
    return std::vector<kr::process::KrRegistryEntry>{e};
  });
  setExtSettings({}, {}, {{"Wait", 1}});
  choose(extId);
  const int fronts = hub.fronts;
  EXPECT_EQ(hub.showDoc(), 144);
  EXPECT_EQ(hub.fronts, fronts + 1);
  EXPECT_EQ(config(kind::ApplicationID), extId) << "no alert, nothing forgotten";
  // An extension application's own job does not ask.
  scan.m_bExtAppScan = true;
  scan.setExtAppOrder(4);
  EXPECT_EQ(hub.showDoc(), 0);
  KRSetRunningProcessesForTest({});
  ASSERT_TRUE(waitForStart());
  EXPECT_EQ(started().size(), 1u);
}

TEST_F(KRUIControllerViewer, AResultFileTypeApplicationGetsTheScanResultFileAlone) {
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  setExtSettings({}, {{"ResultFileType", 1}});
  choose(extId);
  EXPECT_EQ(hub.showDoc(), 0);
  ASSERT_TRUE(waitForStart());
  const auto argvs = started();
  ASSERT_EQ(argvs.size(), 1u);
  ASSERT_EQ(argvs[0].size(), 1u);
  EXPECT_EQ(argvs[0][0], path(hub.m_urlScanResultFilePath.toLocalFile()));
  EXPECT_TRUE(QFileInfo(hub.m_urlScanResultFilePath.toLocalFile()).fileName().endsWith(".plist"));
}

TEST_F(KRUIControllerViewer, AScanResultFileThatCannotBeMadeIsError152WithoutTheLaunchAlert) {
  scan.setResultFileURLs({QUrl::fromLocalFile(pdf)});
  setExtSettings({}, {{"ResultFileType", 1}});
  choose(extId);
  // A plain file where the scan-result file's folder must be made.
  std::string temp;
  ASSERT_EQ(GetTempFolder(temp, nullptr), 0);
  const QString blocker = QString::fromStdString(temp) + "/QOR/Korrivan/Korrivan Manager/Extension";
  QDir(blocker).removeRecursively();
  kr::test::writeFile(blocker.toStdString(), "not a folder");
  {
    KRAlertAnswerer answer({text("SheetWindowYesText")});  // keep the files
    EXPECT_EQ(static_cast<uint32_t>(hub.showDoc()), kFailure);
    ASSERT_EQ(answer.seen().size(), 1u) << "only the result file's own question";
    EXPECT_NE(answer.seen()[0].informativeText, text("LaunchInvalidApp"));
  }
  QFile::remove(blocker);
  EXPECT_EQ(config(kind::ApplicationID), extId);
  EXPECT_TRUE(QFileInfo::exists(pdf));
  EXPECT_TRUE(started().empty());
}
