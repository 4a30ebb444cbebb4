// Handing finished files to the chosen viewer or extension application, the
// PDF-to-image plug-in and the application names.
//
// The application popup's positions (the configured "Application ID" maps to
// one, GetAppListPopupButtonIndex) run over three lists: 1..N1 the predefined
// viewers, then N2 extension applications, then N3 applications of the
// user's list. The configuration is the caller's: these methods read it as
// it is and open none of their own.
//
// Plug-in bundles map onto our bundle layout: "<X>.bundle/Contents/Info.plist"
// names the shared library (CFBundleExecutable) in Contents/MacOS, opened with
// dlopen. The PDF-to-image plug-in is closed once its call has returned; an
// extension application's bundle stays loaded after its entry point ran (it
// may have left work of its own running). A bundle without its function is
// closed at once.
#include "KRUIController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

#include <optional>
#include <string>
#include <vector>

#include "KRCommonApps.h"
#include "KRCommonFiles.h"
#include "KRCommonPaths.h"
#include "KRConfigAppLists.h"
#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigController.h"
#include "KRExtAppDiscovery.h"
#include "KRExtAppSettingsLists.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRPDF2ImagePlugIn.h"
#include "KRScanControllerIface.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace {

namespace kind = kr::config::kind;

// Extension-application settings kinds read here.
constexpr unsigned kExtCardMode = 11;
constexpr unsigned kExtAppSetting = 39;
constexpr unsigned kExtWait = 41;
constexpr unsigned kExtSettingFile = 42;
constexpr unsigned kExtUseAppSetting = 43;
constexpr unsigned kExtWithoutLaunch = 49;
constexpr unsigned kExtBundle = 50;
constexpr unsigned kExtResultFileType = 55;
constexpr unsigned kExtOCRValidity = 57;

// The commands of the predefined list's photo library and system viewer
// (KRConfigAppLists.cpp), which are opened their own way.
constexpr long kPhotoLibraryCommand = 56;
constexpr long kSystemViewerCommand = 55;

// Status codes of the hand-off.
constexpr int32_t kParamErr = -50;
constexpr int32_t kDiskFull = -34;
constexpr int32_t kAppAlreadyRunning = 144;
constexpr int32_t kResultFileNotMade = 152;
constexpr int kConvertFailed = 80;
constexpr int kConvertDiskFull = 222;

// The entry point of an extension application's "Bundle": called with the
// hub's argument; what it answers is its own affair.
constexpr const char kExtAppBundleEntry[] = "KRExtAppBundleMain";
using KRExtAppBundleEntry = int32_t (*)(void* argument);

void logLine(const char* function, int line, const QString& text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text.toUtf8().constData());
}

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

QString bundleIdOfCommand(long command) {
  for (const auto& viewer : kr::config::apps::kPredefinedViewers)
    if (viewer.command == command) return QString::fromLatin1(viewer.bundleId);
  return QString();
}

bool isPhotoLibrary(const QString& name) { return CheckAppIsPreApp(name, bundleIdOfCommand(kPhotoLibraryCommand)); }
bool isSystemViewer(const QString& name) { return CheckAppIsPreApp(name, bundleIdOfCommand(kSystemViewerCommand)); }

// "Name.app" → "Name"; a name without an extension stays as it is.
QString withoutPathExtension(const QString& name) {
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= slash + 1) return name;
  return name.left(dot);
}

bool existsOnDisk(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

// The three blocks of the application popup.
struct AppLists {
  int predefined = NConfigMethods::GetAppListCount(true);
  int extensions = NConfigMethods::GetExtensionAppListCount();
  int user = NConfigMethods::GetAppListCount(false);
  bool isPredefined(int i) const { return i >= 1 && i <= predefined; }
  bool isExtension(int i) const { return i > predefined && i <= predefined + extensions; }
  bool isUser(int i) const { return i > predefined + extensions && i <= predefined + extensions + user; }
};

// The label of the extension application at list position `position`: from
// its listed settings-file location (new form) or its installed settings file.
QString extensionLabel(long position) {
  QString location, relative, installed, label;
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldLocation, &location);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistLocation, &relative);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistInstallLocation, &installed);
  if (!relative.isEmpty())
    NExtAppConfigMethods::GetLabel(location, relative, &label, false);
  else
    NExtAppConfigMethods::GetLabel(location, installed, &label, true);
  return label;
}

// Opens the shared library of a bundle; null (logged) when the bundle or its library is missing.
void* openBundleLibrary(const QString& bundlePath, const char* function) {
  // Only an absolute path: a relative one would load code from wherever the
  // manager happens to run.
  if (bundlePath.isEmpty() || !QDir::isAbsolutePath(bundlePath) || !QFileInfo(bundlePath).isDir()) {
    logLine(function, __LINE__, QStringLiteral("no bundle at ") + bundlePath);
    return nullptr;
  }
  const kr::bundle::KrBundle bundle(bundlePath.toStdString());
  const std::optional<std::string> executable = bundle.infoString("CFBundleExecutable");
  if (!executable || executable->empty() || executable->find('/') != std::string::npos) {
    logLine(function, __LINE__, QStringLiteral("the bundle names no library: ") + bundlePath);
    return nullptr;
  }
  const std::string library = bundle.contentsPath() + "/MacOS/" + *executable;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    logLine(function, __LINE__, QStringLiteral("the bundle's library cannot be loaded: ") + QString::fromLocal8Bit(why ? why : ""));
  }
  return handle;
}

void addImage(void* context, const char* imagePath) {
  if (!context || !imagePath || !*imagePath) return;
  static_cast<QList<QUrl>*>(context)->append(QUrl::fromLocalFile(QString::fromLocal8Bit(imagePath)));
}

}  // namespace

uint32_t KRUIController::launchAcrobat() {
  long nonViewer = 0;
  NConfigMethods::GetConfig(kind::NonViewer, &nonViewer);
  if (nonViewer == 1) return 0;
  long applicationID = 0;
  NConfigMethods::GetConfig(kind::ApplicationID, &applicationID);
  const int index = NConfigMethods::GetAppListPopupButtonIndex(applicationID);
  if (!AppLists().isPredefined(index)) return 0;
  QString name, location;
  NConfigMethods::GetAppListConfig(index, kKRAppFieldName, &name, true);
  NConfigMethods::GetAppListConfig(index, kKRAppFieldLocation, &location, true);
  // The photo library and the system viewer are not started early.
  if (isPhotoLibrary(name) || isSystemViewer(name)) return 0;
  if (!existsOnDisk(location)) return kKRShellGeneralFailure;
  long fileFormat = 0;
  NConfigMethods::GetConfig(kind::FileFormat, &fileFormat);
  if (fileFormat == 1) {
    if (RegistScan2xxx(QUrl::fromLocalFile(location), false) != 0) return kKRShellGeneralFailure;
    m_bAppLaunched = true;
    m_bAppFrontSet = false;
  } else {
    m_bAcrobatCannotLaunch = true;
    m_bAcrobatNeednotLaunch = true;
  }
  return 0;
}

int32_t KRUIController::showDoc() {
  KRScanControllerIface* sc = g_pScanController;
  const QList<QUrl> files = sc ? sc->getResultFileURLs() : QList<QUrl>();
  const bool extAppJob = sc && sc->m_bExtAppScan;

  int32_t error = 0;
  [&] {
    // 1. The last result file that still exists.
    qsizetype found = files.size() - 1;
    for (; found >= 0; --found) {
      if (files.at(found).isEmpty()) {
        error = kParamErr;
        return;
      }
      if (CheckFileExistence(files.at(found)) == 0) break;
    }
    if (found < 0) return;

    // 2. The application's popup position.
    int index = 0;
    if (extAppJob) {
      index = sc->extAppOrder();
    } else {
      long applicationID = 0;
      NConfigMethods::GetConfig(kind::ApplicationID, &applicationID);
      index = NConfigMethods::GetAppListPopupButtonIndex(applicationID);
      if (index == 0 && applicationID != 0) {
        error = kParamErr;
        return;
      }
      long nonViewer = 0;
      NConfigMethods::GetConfig(kind::NonViewer, &nonViewer);
      if (nonViewer == 1) return;
    }

    const AppLists lists;
    QString location;
    bool photoLibrary = false;
    int wait = 0, resultFileType = 0, useAppSetting = 0, appSetting = 0;
    QString bundleID, label, appSettingsFile;
    if (lists.isPredefined(index)) {
      // 3. A predefined viewer.
      QString name;
      NConfigMethods::GetAppListConfig(index, kKRAppFieldLocation, &location, true);
      NConfigMethods::GetAppListConfig(index, kKRAppFieldName, &name, true);
      photoLibrary = isPhotoLibrary(name);
    } else if (lists.isExtension(index)) {
      // 4. An extension application, by its own settings.
      const long position = index - lists.predefined;
      KRExtAppConfigController settings;
      settings.openExtAppConfigWithAppIndex(index);
      int withoutLaunch = 0;
      settings.getIntConfig(kExtWithoutLaunch, &withoutLaunch);
      if (withoutLaunch == 1) return;
      NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldLocation, &location);
      NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldBundle, &bundleID);
      int cardMode = 0;
      settings.getIntConfig(kExtCardMode, &cardMode);
      if (cardMode == 1 && sc && sc->m_bBriskoHasBigPage.load()) {
        setFrontProcess();
        MsgNotify(text("QorKrMon"), text("BriskoHasLargeImg"));
      }
      settings.getIntConfig(kExtWait, &wait);
      settings.getIntConfig(kExtResultFileType, &resultFileType);
      settings.getIntConfig(kExtUseAppSetting, &useAppSetting);
      settings.getIntConfig(kExtAppSetting, &appSetting);
      QString settingFile;
      settings.getStringConfig(kExtSettingFile, &settingFile);
      int ocrValidity = 0;
      settings.getIntConfig(kExtOCRValidity, &ocrValidity);
      NConfigMethods::WriteExtAppSettingList(settingFile, bundleID, {{QStringLiteral("OCRValidity"), ocrValidity}},
                                             true);
      QString folder;
      NConfigMethods::GetConfig(kind::AppSettingsFolder, &folder);
      appSettingsFile = getAppSettingsFolderPrefix() + QLatin1Char('/') + folder + QLatin1Char('/') + bundleID +
                        QStringLiteral(".AppSettings.plst");
      label = extensionLabel(position);
      settings.closeConfig();
    } else if (lists.isUser(index)) {
      // 5. An application of the user's list.
      NConfigMethods::GetAppListConfig(index - lists.predefined - lists.extensions, kKRAppFieldLocation, &location,
                                       false);
    }

    // 6. The application must be there.
    if (!existsOnDisk(location)) {
      error = kParamErr;
      return;
    }
    AddExtAppList();
    const QUrl appURL = QUrl::fromLocalFile(location);
    long fileFormat = 0;
    NConfigMethods::GetConfig(kind::FileFormat, &fileFormat);
    if (photoLibrary && fileFormat == 1) {
      QList<QUrl> images;
      const int converted = convertPDF(files, &images);
      if (converted == kConvertDiskFull) {
        error = kDiskFull;
        return;
      }
      if (converted != 0) {
        error = converted;
        return;
      }
      error = LauchApplication(appURL, images, 0, false);
      return;
    }

    // 7. Any other application, with the files or with a scan-result file.
    if (wait == 1 && !m_bRegisterByExtApp && !extAppJob) {
      KRProcessSerialNumber psn;
      if (isAppLaunched(location, &psn)) {
        error = kAppAlreadyRunning;
        return;
      }
    }
    QList<QUrl> handOver = files;
    if (resultFileType == 1) {
      QUrl resultFile;
      const QString settingFile = useAppSetting == 1 && appSetting == 1 ? appSettingsFile : QString();
      if (createScanResultFile(&resultFile, files, settingFile) != 0) {
        error = kResultFileNotMade;
        return;
      }
      m_urlScanResultFilePath = resultFile;
      handOver = {resultFile};
    }
    error = LauchApplication(appURL, handOver, 0, false);
    if (error == 0 && wait != 0) {
      m_iExtAppWaiting = wait;
      if (sc) sc->m_strAppBundleID = bundleID;
      m_strExtAppName = label;
    }
  }();

  // 8. The outcome.
  if (error == 0) return 0;
  if (error == kDiskFull) return kDiskFull;
  if (error == kAppAlreadyRunning) {
    setFrontProcess();
    DeleteTempFolder("CardModeFiles");
    return kAppAlreadyRunning;
  }
  if (error != kResultFileNotMade) {
    setFrontProcess();
    MsgNotifyHasHelp(text("QorKrMon"), text("LaunchInvalidApp"), QStringLiteral("AlertLaunchInvalidAppURL"));
    if (!extAppJob) {
      NConfigMethods::SetConfig(kind::ApplicationID, 0L);
      NConfigMethods::SaveApplicationID();
    }
    DeleteTempFolder("CardModeFiles");
  }
  return static_cast<int32_t>(kKRShellGeneralFailure);
}

uint32_t KRUIController::launchApplicationWithBundle(void* argument) {
  KRScanControllerIface* sc = g_pScanController;
  KRExtAppConfigIface* settings = sc ? sc->extAppConfig() : nullptr;
  QString bundlePath;
  if (!settings || settings->getStringConfig(kExtBundle, &bundlePath) != 0 || bundlePath.isEmpty())
    return kKRShellGeneralFailure;
  void* handle = openBundleLibrary(bundlePath, __func__);
  if (!handle) return kKRShellGeneralFailure;
  auto entry = reinterpret_cast<KRExtAppBundleEntry>(dlsym(handle, kExtAppBundleEntry));
  if (!entry) {
    logLine(__func__, __LINE__, QStringLiteral("the bundle has no entry point: ") + bundlePath);
    dlclose(handle);
    return kKRShellGeneralFailure;
  }
  entry(argument);
  return 0;
}

int KRUIController::convertPDF(const QList<QUrl>& pdfs, QList<QUrl>* images) {
  if (!images) return kConvertFailed;
  images->clear();
  QUrl folder;
  GetKRMainAppFolderURL(&folder);
  if (folder.isEmpty()) return kConvertFailed;
  void* handle = openBundleLibrary(folder.toLocalFile() + QLatin1Char('/') + QLatin1String(kKRPDF2ImageBundleRelativePath),
                                   __func__);
  if (!handle) return kConvertFailed;
  auto function = reinterpret_cast<KRPDF2ImagesFunction>(dlsym(handle, kKRPDF2ImagesSymbol));
  if (!function) {
    logLine(__func__, __LINE__, QStringLiteral("the PDF-to-image plug-in has no KRPDF2Images"));
    dlclose(handle);
    return kConvertFailed;
  }
  std::vector<QByteArray> paths;
  paths.reserve(static_cast<size_t>(pdfs.size()));
  for (const QUrl& pdf : pdfs) paths.push_back(QFile::encodeName(pdf.toLocalFile()));
  std::vector<const char*> arguments;
  for (const QByteArray& path : paths) arguments.push_back(path.constData());
  const int32_t result =
      function(arguments.data(), static_cast<int32_t>(arguments.size()), &addImage, static_cast<void*>(images));
  dlclose(handle);  // the image names are copied already
  if (result == 0) return images->isEmpty() ? kConvertFailed : 0;
  if (static_cast<int16_t>(result) == kDiskFull) return kConvertDiskFull;
  return kConvertFailed;
}

QString KRUIController::getRegisterApplicationName() {
  QString label;
  NExtAppConfigMethods::GetLabel(m_strExtAppLocation, m_strExtAppPlistPath, &label, true);
  return label;
}

void KRUIController::getApplicationNameWithIndex(int index) {
  if (index == 0) {
    m_strApplicationName = m_bPickPane ? QStringLiteral("-") : text("NoViewerDescription");
    return;
  }
  const AppLists lists;
  QString name;
  if (lists.isPredefined(index)) {
    NConfigMethods::GetAppListConfig(index, kKRAppFieldName, &name, true);
    name = withoutPathExtension(name);
  } else if (lists.isExtension(index)) {
    name = extensionLabel(index - lists.predefined);
  } else if (lists.isUser(index)) {
    NConfigMethods::GetAppListConfig(index - lists.predefined - lists.extensions, kKRAppFieldName, &name, false);
  }
  m_strApplicationName = name;
}
