// The extension-application look-up and active settings: a registration of
// the "Extension App List" (kind 69) in the manager's preferences domain by
// bundle identifier, the check that its application and settings file still
// exist, the copy of an extension application's active scan setting into the
// manager's configuration, and forgetting the application launched last.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigController.h"
#include "KRScanController.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;

// Keys of a registration.
constexpr const char* kAppBundleKey = "Application Bundle";
constexpr const char* kAppLocationKey = "Application Location";
constexpr const char* kAppPlistLocationKey = "Application Plist Location";
constexpr const char* kAppPlistInstallLocationKey = "Application Plist Install Location";

// An extension application's settings file: the array of scan settings and
// the position of the active one, and the keys read from that entry.
constexpr long kExtKindScanning = 36;
constexpr long kExtKindActiveSettingIndex = 63;
constexpr const char* kScanningKey = "Scanning";
constexpr const char* kActiveSettingIndexKey = "Active Setting Index";
constexpr const char* kCardModeKey = "CardMode";
constexpr const char* kSaveFolderKey = "SaveFolder";

// Manager kinds without a named constant in KRConfigKinds.h.
constexpr unsigned long kKindDocumentMode = 11;   // "Document mode"
constexpr unsigned long kKindKatamukiHosei = 13;  // "Katamuki Hosei"
constexpr unsigned long kKindDoMarkerOCR = 21;    // "DoMarkerOCR"

// Each number of the active entry and the manager kind it is stored under.
struct ActiveSettingKind {
  const char* extKey;
  unsigned long kind;
};
constexpr ActiveSettingKind kActiveSettingKinds[] = {
    {"ScanMode", kr::config::kind::Resolutions},
    {"ColorMode", kr::config::kind::ColorMode},
    {"Format", kr::config::kind::FileFormat},
    {"Deskew", kKindKatamukiHosei},
    {"Compression", kr::config::kind::QTbl},
    {"BlankPageSkip", kr::config::kind::SkipBlankPage},
    {"Rotation", kr::config::kind::MukiHosei},
    {"Marker OCR", kKindDoMarkerOCR},
    {"Searchable", kr::config::kind::PDFSearchable},
    {"TextOnlyDocument", kKindDocumentMode},
};

QString key(const char* text) { return QString::fromLatin1(text); }

bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// A number as a 32-bit integer: an integer in range, or a real cut towards
// zero. Booleans, strings and other types are no numbers.
bool readNumber(const QVariant& v, int32_t* out) {
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      if (!std::isfinite(d) || d < lo || d > hi) return false;
      *out = static_cast<int32_t>(std::trunc(d));
      return true;
    }
    default:
      return false;
  }
}

// The string under `name` of a registration, or nullopt when it is missing
// or no string.
std::optional<QString> stringField(const QVariantMap& entry, const char* name) {
  const auto it = entry.constFind(key(name));
  if (it == entry.constEnd() || !isString(*it)) return std::nullopt;
  return it->toString();
}

// The active "Scanning" entry of an opened settings file. The settings object
// answers it when its dictionary carries the array and the index; otherwise
// they are read from the same file, which the object has just opened.
std::optional<QVariantMap> activeScanningEntry(const KRExtAppConfigController& config, const QUrl& settingsFile) {
  if (const QVariantMap* held = config.getConfigDictionary()) {
    int32_t active = 0;
    if (readNumber(held->value(KRExtAppConfigController::getKeyString(kExtKindActiveSettingIndex)), &active)) {
      const QVariant entry = config.copyDictionary(static_cast<int>(kExtKindScanning), active);
      if (entry.isValid()) return entry.toMap();
    }
  }
  QVariant root;
  if (kr::plist::readPlistFile(settingsFile.toLocalFile(), &root) != kr::plist::PlistStatus::Ok ||
      root.typeId() != QMetaType::QVariantMap)
    return std::nullopt;
  const QVariantMap file = root.toMap();
  int32_t active = 0;
  if (!readNumber(file.value(key(kActiveSettingIndexKey)), &active)) return std::nullopt;
  const QVariant scanning = file.value(key(kScanningKey));
  if (scanning.typeId() != QMetaType::QVariantList) return std::nullopt;
  const QVariantList list = scanning.toList();
  if (active < 0 || active >= list.size() || list[active].typeId() != QMetaType::QVariantMap) return std::nullopt;
  return list[active].toMap();
}

bool pathExists(const QString& path) {
  if (path.isEmpty()) return false;
  std::error_code ec;
  return fs::exists(fs::path(path.toStdString()), ec);
}

}  // namespace

bool KRScanController::getExtAppIndex(const QString& bundleID, QString* outAppPath, QString* outPlistPath,
                                      bool* outFullPlistPath, uint32_t* outAppOrder) {
  if (bundleID.isEmpty()) return false;
  const kr::bundle::KrBundle& bundle = kr::bundle::mainBundle();
  if (bundle.path().empty() || !bundle.hasInfoPlist()) return false;
  const std::optional<std::string> ownId = bundle.infoString("CFBundleIdentifier");
  if (!ownId || ownId->empty()) return false;

  const std::optional<QVariant> stored = kr::prefs::KrPrefsDomain(QString::fromStdString(*ownId))
                                             .value(KRConfigKeyString(kr::config::kind::ExtensionAppList));
  if (!stored || stored->typeId() != QMetaType::QVariantList) return false;
  const QVariantList list = stored->toList();

  for (qsizetype i = 0; i < list.size(); ++i) {
    const QVariantMap entry = list[i].toMap();
    const std::optional<QString> registered = stringField(entry, kAppBundleKey);
    if (!registered) return false;
    if (*registered != bundleID) continue;

    QString location, plist;
    bool fullPath = false;
    if (outAppPath) {
      const std::optional<QString> found = stringField(entry, kAppLocationKey);
      if (!found) return false;
      location = *found;
    }
    if (outPlistPath) {
      if (const std::optional<QString> relative = stringField(entry, kAppPlistLocationKey)) {
        plist = *relative;
      } else if (const std::optional<QString> installed = stringField(entry, kAppPlistInstallLocationKey)) {
        plist = *installed;
        fullPath = true;
      } else {
        return false;
      }
    }
    if (outAppPath) *outAppPath = location;
    if (outPlistPath) {
      *outPlistPath = plist;
      if (outFullPlistPath) *outFullPlistPath = fullPath;
    }
    if (outAppOrder) *outAppOrder = static_cast<uint32_t>(i + 1);
    return true;
  }
  return false;
}

bool KRScanController::checkExAppLocat(const KRAssociatedAPPParam&, uint32_t* index, const QString& bundleID) {
  if (bundleID.isEmpty()) return false;
  QString location, plist;
  bool fullPath = false;
  uint32_t order = 0;
  if (!getExtAppIndex(bundleID, &location, &plist, &fullPath, &order)) return false;
  if (location.isEmpty() || plist.isEmpty() || !pathExists(location)) return false;
  const QString settingsFile =
      fullPath ? plist : location + (plist.startsWith(QLatin1Char('/')) ? plist : QLatin1Char('/') + plist);
  if (!pathExists(settingsFile)) return false;
  if (index) *index = order;
  return true;
}

uint32_t KRScanController::SetActiveSettingForExtApp(const QUrl& settingsFile) {
  if (settingsFile.isEmpty()) return kKRScanErrMissing;
  KRExtAppConfigController config;
  const unsigned opened = config.openConfig(settingsFile);
  if (opened != 0) {
    ConsoleLogPrint(static_cast<uint16_t>(__LINE__), __FILE__, __func__, opened,
                    "OpenConfig in SetActiveSettingForExtApp of KRScanController failed");
    return opened;
  }
  const std::optional<QVariantMap> entry = activeScanningEntry(config, settingsFile);
  config.closeConfig();
  // Without an active entry every value is missing: nothing is written.
  if (!entry) return kKRScanResultOK;

  int32_t cardMode = 0;
  if (readNumber(entry->value(key(kCardModeKey)), &cardMode) && cardMode == 1) {
    std::string cardFolder;
    if (const int rc = GetTempFolder(cardFolder, "CardModeFiles"); rc != 0) return static_cast<uint32_t>(rc);
    NConfigMethods::SetConfig(kr::config::kind::SaveFolder, QString::fromStdString(cardFolder));
  } else if (const QVariant folder = entry->value(key(kSaveFolderKey)); isString(folder)) {
    NConfigMethods::SetConfig(kr::config::kind::SaveFolder, folder.toString());
  }

  for (const ActiveSettingKind& k : kActiveSettingKinds) {
    int32_t value = 0;
    if (readNumber(entry->value(key(k.extKey)), &value)) NConfigMethods::SetConfig(k.kind, static_cast<long>(value));
  }
  return kKRScanResultOK;
}

void KRScanController::clearLaunchedExtAppInfo() { m_strAppBundleID.clear(); }

void KRScanController::removeAllArrayFilesURL() {
  if (!g_OCRResultLock) {
    m_ArrayFilesURL.clear();
    return;
  }
  std::lock_guard<std::mutex> lock(*g_OCRResultLock);
  m_ArrayFilesURL.clear();
}
