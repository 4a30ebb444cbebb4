// Key tables, conversions, checks and the reading of extension-application
// settings files, shared by NExtAppConfigMethods and KRExtAppConfigController.
#include "KRExtAppConfigCore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <unistd.h>

#include "KRCommonFiles.h"
#include "KRCommonLanguage.h"
#include "KRCommonPaths.h"
#include "KRConfigInternal.h"
#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRExtAppSettingsLists.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "NExtAppConfigMethods.h"

namespace kr::extapp {

namespace {

// ----- settings ------------------------------------------------------------
// The searchable-PDF converter's bundle folder name.
constexpr const char* kConverterBundle = "TextLayerPress.app";
// The maker's business-card application and the outside card-reader
// application, as their settings files label them.
constexpr const char* kCardAppLabel = "Brisko";
constexpr const char* kCardReaderName = "Card Reader for Korrivan";
// The office-conversion OCR application's edition for this product.
constexpr const char* kScanToPdfBundleId = "com.korrivan.convert.scantopdf";

constexpr int kMaxLabel = 62;

// Keys of kinds 0 to 63; null for kinds without one. 53, 54 and 60 to 63 are
// the controller's only.
const char* const kKeys[64] = {
    "SaveFolder", "ScanMode", "ColorMode", "Format", "TextOnlyDocument", "BlankPageSkip", "Deskew", "Rotation",
    "Senmei hosei", "PaperSize", "Compression", "CardMode", "Searchable", "OcrPage", "SearchableLang", "Marker OCR",
    "ExtMarkerMode", "MarkerIndex", "PDFPageDivide", "ScanningSide", "ContinueScan", "FileNameFormat", "FileName",
    "FileCounterDigits", "BWBrightness", "MultiFeedControl", nullptr, "ReduceBleedThrough", "ScanningTab",
    "FileOptionTab", "PaperTab", "CompressionTab", "SaveTab", "SettingFile", "Rename", nullptr, "Scanning",
    "Languages", "Application", "AppSetting", "SettingExe", "Wait", "SettingFile", "UseAppSetting", nullptr,
    "Launch", "Label", "Icon", "HideAppList", "WithoutLaunch", "Bundle", "BundleSetting", "AutoConnect",
    "NeedAENotify", "AENotifyBundleID", "ResultFileType", nullptr, "OCRValidity", "LaunchBundle", "LaunchBundleID",
    "NeedManagerPlist", "NeedAddProfile", "NeedUpdateProfile", "Active Setting Index"};

// Old kinds 0 to 14: the old key and the current key the value goes under.
struct OldKey {
  const char* oldKey;
  const char* storedUnder;
  long lo, hi;
};
const OldKey kOld[15] = {
    {"AutoConnect", "AutoConnect", 0, 1},      {nullptr, nullptr, 0, 1},
    {"Scanning Settings", nullptr, 0, 1},      {"File Format", "Format", 1, 2},
    {"Skip Blank Page", "BlankPageSkip", 0, 1}, {"Katamuki Hosei", "Deskew", 0, 1},
    {"Muki Hosei", "Rotation", 0, 1},          {"QTbl", "Compression", 1, 5},
    {"Card Mode", "CardMode", 0, 1},           {"Searchable PDF", "Searchable", 0, 1},
    {"Marker OCR", "Marker OCR", 0, 1},        {nullptr, nullptr, 0, 1},
    {"File Format Tab", "FileOptionTab", 0, 1}, {"Compress Tab", "CompressionTab", 0, 1},
    {"Save Folder Tab", "SaveTab", 0, 1},
};

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(QLatin1String("")); }

bool number(const QVariant& v, int32_t* out) { return kr::config::readInt32(v, out); }

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

// Adds an entry unless one of that key is present already.
void addAbsent(QVariantMap* d, const QString& key, const QVariant& v) {
  if (!d->contains(key)) d->insert(key, v);
}

void console(const QString& line) { kr::log::consoleWrite(line.toStdString() + "\n"); }

// The first interface language the manager's preferences name (then the
// global domain's, then the system's); a null QString when there is none.
QString firstAppleLanguage() {
  QString id;
  kr::config::mainBundleIdentifier(&id);
  for (const QString& domain : {id, QStringLiteral(".GlobalPreferences")}) {
    if (domain.isEmpty()) continue;
    const auto v = kr::prefs::KrPrefsDomain(domain).value(QStringLiteral("AppleLanguages"));
    if (v && v->typeId() == QMetaType::QVariantList) {
      const QVariantList l = v->toList();
      return l.isEmpty() || !kr::config::isString(l.first()) ? QString() : l.first().toString();
    }
  }
  const QStringList system = QLocale::system().uiLanguages();
  return system.isEmpty() ? QString() : system.first();
}

QString labelOf(const QVariant& dict) {
  const QVariant v = dict.toMap().value(QStringLiteral("Label"));
  return kr::config::isDictionary(dict) && kr::config::isString(v) ? v.toString() : QString();
}

QString languageLabel(const QVariantMap& file, const QString& language) {
  const QVariant langs = file.value(QStringLiteral("Languages"));
  if (!kr::config::isDictionary(langs)) return QString();
  return labelOf(langs.toMap().value(language));
}

QString cut(const QString& s) { return s.size() >= kMaxLabel + 1 ? s.left(kMaxLabel) : s; }

// 0 and *id filled when the application path is a bundle (or an entry) with
// an identifier; 4097 otherwise.
int bundleIdentifier(const QString& applicationPath, QString* id) {
  QVariantMap info;
  if (kr::launch::infoDictionaryAtPath(applicationPath, &info) != 0 &&
      KRGetInfoPlistFromAppURL(&info, QUrl::fromLocalFile(applicationPath)) != 0)
    return kKRExtAppFailed;
  const QVariant v = info.value(QStringLiteral("CFBundleIdentifier"));
  if (!kr::config::isString(v) || v.toString().isEmpty()) return kKRExtAppFailed;
  *id = v.toString();
  return 0;
}

}  // namespace

QString keyString(Reader reader, long k) {
  const long last = reader == Reader::Static ? 59 : 63;
  if (k < 0 || k > last) return text(nullptr);
  if (reader == Reader::Static && (k == 53 || k == 54)) return text(nullptr);
  return text(kKeys[k]);
}

QString oldKeyString(long oldKind) { return oldKind < 0 || oldKind > 14 ? text(nullptr) : text(kOld[oldKind].oldKey); }

QString keyStringForOldType(long oldKind) {
  return oldKind < 0 || oldKind > 14 ? text(nullptr) : text(kOld[oldKind].storedUnder);
}

QString storedKey(Reader reader, long k) {
  return k == kind::SettingFileInScanning ? kSettingFileInScanningKey : keyString(reader, k);
}

int convertValue(long k, const QVariant& value, long* converted) {
  if (k < 0 || k > kind::LastScanningKind || !converted) return kKRExtAppFailed;
  int32_t n = 0;
  if (!number(value, &n)) return kKRExtAppFailed;
  long out = n;
  bool ok = true;
  switch (k) {
    case 1: ok = (n >= 1 && n <= 4) || n == 99; out = n == 99 ? 5 : n; break;
    case 2: ok = (n >= 1 && n <= 3) || n == 5; out = n == 5 ? 4 : n; break;
    case 9: ok = n >= 0 && n <= 9; out = n + 1; break;
    case 13: ok = n == 0 || n == 1; out = 1 - n; break;
    case 14: {
      static constexpr long kLang[11] = {1, 10, 12, 11, 13, 14, 2, 3, 4, 16, 15};
      ok = n >= 0 && n <= 10;
      if (ok) out = kLang[n];
      break;
    }
    case 19: ok = n == 0 || n == 1; out = n + 1; break;
    case 21: ok = n >= 0 && n <= 3; out = n + 1; break;
    case 25: ok = n >= 0 && n <= 2; out = n == 0 ? 1 : n == 1 ? 0 : 2; break;
    default: break;
  }
  if (!ok) return kKRExtAppFailed;
  *converted = out;
  return 0;
}

int verifyValue(long k, const QVariant& value, bool controllerRules) {
  if (k < 0 || k > kind::LastScanningKind || !value.isValid()) return kKRExtAppFailed;
  if (k == kind::SaveFolder)
    return kr::config::isString(value) ? checkSaveFolderIsValide(value.toString()) : kKRExtAppFailed;
  if (k == kind::FileName)
    return kr::config::isString(value) ? checkFileNameIsValide(value.toString()) : kKRExtAppFailed;
  if (controllerRules && k == kind::ExtMarkerMode) return kKRExtAppFailed;
  int32_t n = 0;
  if (!number(value, &n)) return kKRExtAppFailed;
  long lo = 0, hi = 1;
  switch (k) {
    case 1: case 10: lo = 1; hi = 5; break;
    case 2: case 21: lo = 1; hi = 4; break;
    case 3: case 19: lo = 1; hi = 2; break;
    case 9: lo = 1; hi = 10; break;
    case 14: lo = 0; hi = 17; break;
    case 17: case 25: lo = 0; hi = 2; break;
    case 18: lo = 0; hi = 999; break;
    case 23: lo = 0; hi = 6; break;
    case 24: lo = -5; hi = 5; break;
    case 26: case 28: case 29: case 30: case 31: case 32: case 33: return 0;
    default: break;  // 0 or 1
  }
  return n >= lo && n <= hi ? 0 : kKRExtAppFailed;
}

int verifyOldValue(long oldKind, const QVariant& value) {
  if (oldKind < 0 || oldKind > 14 || !value.isValid()) return kKRExtAppFailed;
  int32_t n = 0;
  if (!number(value, &n)) return kKRExtAppFailed;
  return n >= kOld[oldKind].lo && n <= kOld[oldKind].hi ? 0 : kKRExtAppFailed;
}

bool isConverterPath(const QString& path) {
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (part.compare(text(kConverterBundle), Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString expandTilde(const QString& path) {
  if (!path.startsWith(QLatin1Char('~')) || (path.size() > 1 && path[1] != QLatin1Char('/'))) return path;
  QString home;
  if (CreateUserHomeFolderPath(&home) != 0 || home.isEmpty()) return path;
  return home + path.mid(1);
}

int createScanningKey(const QVariant& scanning, QVariantMap* out, bool isConverter) {
  if (!out || !kr::config::isDictionary(scanning)) return kKRExtAppNoScanning;
  const QVariantMap src = scanning.toMap();
  QVariantMap d;
  auto stored = [&](long k) { return kr::config::intValue(d, keyString(Reader::Static, k), -1); };
  for (long k = 0; k <= kind::LastScanningKind; ++k) {
    const QString key = keyString(Reader::Static, k);
    if (key.isEmpty()) continue;
    const auto it = src.constFind(key);
    if (it == src.constEnd()) continue;
    const QVariant v = *it;
    if (k == kind::SaveFolder) {
      if (!kr::config::isString(v)) continue;
      const QString folder = expandTilde(v.toString());
      if (isConverter || checkSaveFolderIsValide(folder) == 0) d.insert(key, folder);
      continue;
    }
    if (k == kind::SettingFileInScanning) {
      d.insert(kSettingFileInScanningKey, v);
      continue;
    }
    if (k == kind::MarkerIndex) {
      int32_t n = 0;
      if (verifyValue(k, v, false) != 0 || !number(v, &n)) continue;
      d.insert(keyString(Reader::Static, kind::MarkerOCR), n == 0 ? 0 : 1);
      if (n != 0) d.insert(keyString(Reader::Static, kind::ExtMarkerMode), n == 1 ? 1 : 0);
      continue;
    }
    const bool needsCustomName = k == kind::FileName || k == kind::FileCounterDigits;
    int32_t raw = 0;
    QVariant value;
    if (number(v, &raw)) {
      long converted = 0;
      if (convertValue(k, v, &converted) != 0 || verifyValue(k, static_cast<int>(converted), false) != 0) continue;
      value = static_cast<int>(converted);
    } else {
      if (verifyValue(k, v, false) != 0) continue;
      value = v;
    }
    if (needsCustomName && stored(kind::FileNameFormat) != 3) continue;
    d.insert(key, value);
    if (k == kind::Format && value.toInt() == 2 && stored(kind::ColorMode) == 3)
      d.remove(keyString(Reader::Static, kind::ColorMode));
  }
  *out = d;
  return 0;
}

int readSettingsFile(const QString& path, Reader reader, QVariantMap* out, bool* isConverter) {
  *isConverter = isConverterPath(path);
  out->clear();
  QVariant root;
  if (kr::plist::readPlistFile(path, &root) != kr::plist::PlistStatus::Ok || !kr::config::isDictionary(root))
    return kKRExtAppFailed;
  const QVariantMap file = root.toMap();
  QVariantMap d;
  auto key = [reader](long k) { return keyString(reader, k); };
  auto switch01 = [&](long k) {
    int32_t n = 0;
    const QVariant v = file.value(key(k));
    if (number(v, &n)) d.insert(key(k), n == 0 || n == 1 ? n : 0);
  };

  // Top-level switches and launch bundles.
  switch01(57);
  int32_t launchBundles = 0;
  if (number(file.value(key(58)), &launchBundles)) {
    if (reader == Reader::Static)
      launchBundles = launchBundles == 0 || launchBundles == 1 ? launchBundles : 0;
    else if (launchBundles < 0)
      launchBundles = 0;
    d.insert(key(58), launchBundles);
  } else {
    launchBundles = 0;
  }
  if (reader == Reader::Controller)
    for (int32_t n = launchBundles; n >= 2; --n) {
      const QString numbered = key(59) + QString::number(n);
      if (kr::config::isString(file.value(numbered))) d.insert(numbered, file.value(numbered));
    }
  if (kr::config::isString(file.value(key(59)))) d.insert(key(59), file.value(key(59)));
  if (reader == Reader::Controller)
    for (long k : {60L, 61L, 62L}) switch01(k);

  const QVariant launch = file.value(key(45));
  const QString topLabel = kr::config::isString(file.value(key(46))) ? file.value(key(46)).toString() : QString();
  const bool cardReader = kr::config::isDictionary(launch) && !topLabel.isNull() &&
                          (topLabel == text(kCardAppLabel) || topLabel == text(kCardReaderName));

  const QVariant application = file.value(key(38));
  if (kr::config::isDictionary(application)) {
    const QVariantMap app = application.toMap();
    for (long k : {39L, 40L, 41L, 42L, 43L})
      if (app.contains(key(k))) addAbsent(&d, key(k), app.value(key(k)));
  }

  if (kr::config::isDictionary(launch)) {
    const QVariantMap l = launch.toMap();
    const QVariant launchLabel = l.value(key(46));
    if (kr::config::isString(launchLabel) &&
        launchLabel.toString().compare(text(kCardReaderName), Qt::CaseInsensitive) == 0)
      addAbsent(&d, key(kind::AutoConnect), 1);
    for (long k = 46; k <= 55; ++k)
      if (!key(k).isEmpty() && l.contains(key(k))) addAbsent(&d, key(k), l.value(key(k)));
  }

  // A "Scanning" entry of another type counts as missing (a file may hold an
  // array of setting dictionaries there): the rest of the file is still read.
  const QVariant scanning = file.value(key(kind::Scanning));
  if (kr::config::isDictionary(scanning)) {
    QVariantMap converted;
    if (const int rc = createScanningKey(scanning, &converted, *isConverter)) {
      console(QStringLiteral("Failed to CreateScanningKey(tempDict, &tempScanningDict)"));
      return rc;
    }
    for (auto it = converted.constBegin(); it != converted.constEnd(); ++it) d.insert(it.key(), it.value());
  }

  if (!cardReader) {
    if (topLabel == text(kCardReaderName)) addAbsent(&d, key(kind::AutoConnect), 1);
    if (kr::config::isDictionary(application)) {
      const QVariant old = application.toMap().value(oldKeyString(0));
      int32_t n = 0;
      if (number(old, &n)) {
        if (verifyOldValue(0, old) != 0) return kKRExtAppFailed;
        addAbsent(&d, keyStringForOldType(0), n);
      }
    }
    auto takeOld = [&](const QVariantMap& from, long oldKind) {
      const QVariant v = from.value(oldKeyString(oldKind));
      int32_t n = 0;
      if (number(v, &n) && verifyOldValue(oldKind, v) == 0) addAbsent(&d, keyStringForOldType(oldKind), n);
    };
    const QVariant settings = file.value(oldKeyString(2));
    if (kr::config::isArray(settings) && !settings.toList().isEmpty() &&
        kr::config::isDictionary(settings.toList().first())) {
      const QVariantMap first = settings.toList().first().toMap();
      for (long o = 3; o <= 10; ++o) takeOld(first, o);
    }
    for (long o = 12; o <= 14; ++o) takeOld(file, o);
  }
  *out = d;
  return 0;
}

QString stringConfig(const QVariantMap& dict, Reader reader, long k, bool isConverter) {
  const QString key = storedKey(reader, k);
  if (key.isEmpty()) return QString();
  const bool converterFolder = isConverter && k == kind::SaveFolder;
  if (converterFolder) {
    const QVariant own = dict.value(kSettingFileInScanningKey);
    QString ownFile;
    QVariantMap settings;
    // The name must stay a file of the Preferences folder (KRExtAppSettingsLists.h).
    if (kr::config::isString(own) && !own.toString().isEmpty() &&
        kr::config::extapps::preferencesFile(own.toString(), &ownFile) == 0 &&
        kr::plist::readPlistDictionary(ownFile, &settings) == kr::plist::PlistStatus::Ok) {
      const QVariant scanning = settings.value(QStringLiteral("Scanning"));
      const QVariant folder = scanning.toMap().value(QStringLiteral("SaveFolder"));
      if (kr::config::isDictionary(scanning) && kr::config::isString(folder)) {
        const QString path = expandTilde(folder.toString());
        if (!isBlank(path)) {
          GenerateFolderAsPath(path);
          return path;
        }
      }
    }
  }
  const QVariant v = dict.value(key);
  if (!kr::config::isString(v)) return QString();
  if (converterFolder && GenerateFolderAsPath(v.toString()) != 0)
    console(QStringLiteral("generate folder as path faild, path = [%1]").arg(v.toString()));
  return v.toString();
}

int intConfig(const QVariantMap& dict, Reader reader, long k, long* value) {
  const QString key = storedKey(reader, k);
  if (key.isEmpty()) return kKRExtAppFailed;
  int32_t n = 0;
  if (!number(dict.value(key), &n)) return kKRExtAppFailed;
  *value = k == kind::PaperSize ? kr::config::pageSizeStoredToPopup(n, LANG_ID) : n;
  return 0;
}

int label(const QString& applicationPath, const QString& settingsFile, bool cutAll, bool idTestFirst, QString* out) {
  *out = QString();
  const QString scanToPdf = KRLocalizedString(QStringLiteral("ScanToPDFLabel"));
  auto idTest = [&](bool* matched) {
    QString id;
    if (bundleIdentifier(applicationPath, &id) != 0) return kKRExtAppFailed;
    *matched = id.compare(text(kScanToPdfBundleId), Qt::CaseInsensitive) == 0;
    return 0;
  };
  bool isScanToPdf = false;
  if (idTestFirst) {
    if (idTest(&isScanToPdf) != 0) return kKRExtAppFailed;
    if (isScanToPdf) {
      *out = cut(scanToPdf);
      return 0;
    }
  }
  QVariantMap file;
  const QString language = firstAppleLanguage();
  if (kr::plist::readPlistDictionary(settingsFile, &file) != kr::plist::PlistStatus::Ok || language.isNull())
    return kKRExtAppFailed;
  auto done = [&](const QString& s, bool cutIt) {
    *out = cutIt || cutAll ? cut(s) : s;
    return 0;
  };
  QString s = languageLabel(file, ConvertLanguageString(language));
  if (!s.isEmpty()) return done(s, false);
  s = labelOf(file.value(QStringLiteral("Launch")));
  if (!s.isEmpty()) return done(s, false);
  if (!idTestFirst) {
    if (idTest(&isScanToPdf) != 0) return kKRExtAppFailed;
    if (isScanToPdf) return done(scanToPdf, false);
  }
  s = languageLabel(file, ConvertOldLanguageString(language));
  if (!s.isEmpty()) return done(s, true);
  const QVariant top = file.value(QStringLiteral("Label"));
  if (kr::config::isString(top) && !top.toString().isEmpty()) return done(top.toString(), true);
  const QString name = QFileInfo(applicationPath).completeBaseName();
  if (name.isEmpty()) return kKRExtAppFailed;
  return done(name, true);
}

}  // namespace kr::extapp

// ----- the free checks and the static reader's globals ----------------------

QVariantMap* gDict = nullptr;
bool gIsBGOCR = false;
int32_t gIntApplicationType = 0;

int checkSaveFolderIsValide(const QString& path) {
  if (gIntApplicationType == 1) return 0;
  if (path.trimmed().isEmpty() || path.size() >= 256) return kKRExtAppFailed;
  const QByteArray local = QFile::encodeName(path);
  if (!QFileInfo::exists(path) || ::access(local.constData(), R_OK | W_OK) != 0) return kKRExtAppFailed;
  return 0;
}

int checkFileNameIsValide(const QString& name) {
  if (name.trimmed().isEmpty() || name.size() > 50 || name.startsWith(QLatin1Char('.')) ||
      name.contains(QLatin1Char('/')) || name.contains(QLatin1Char(':')))
    return kKRExtAppFailed;
  return 0;
}
