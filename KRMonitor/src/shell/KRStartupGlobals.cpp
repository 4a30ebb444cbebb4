/*
 * Fills the process-wide switches at startup from the bundle's property lists, with a default for
 * what is absent or out of range. KRConstructStartupGlobals runs the version check, takes the
 * system locale and then has KRReadStartupSwitches read Info.plist and the support-tool list,
 * noting each read's status in the report. Later lookups of an Info.plist number or of the
 * manager's preferences read afresh and leave these globals alone.
 */
#include "KRStartupGlobals.h"

#include <QLocale>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>

#include "KRAppGlobals.h"
#include "KRAppLocale.h"
#include "KRConsoleLog.h"
#include "KRSupportToolPlist.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefsInteger.h"

namespace {

using kr::plist::PlistStatus;

// An integer of an Info.plist value, 0 when the value holds none.
int32_t intValue(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::InfoListNumber).value_or(0);
}

PlistStatus readList(const QString& path, QVariantMap* out, const char* what) {
  const PlistStatus st = kr::plist::readPlistDictionary(path, out);
  // Only these two are logged; any other status reaches the caller through the return value alone.
  if (st == PlistStatus::Unreadable || st == PlistStatus::Damaged) {
    const std::string msg = std::string(what) + " cannot be read, defaults used: " + path.toStdString();
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), msg.c_str());
  }
  return st;
}

// A listed type is kept and everything else becomes 16: 23 stays 23, while the 0 of a missing key
// gives 16.
uint8_t acceptedDeviceType(int32_t type) {
  switch (type) {
    case 14:
    case 16:
    case 22:
    case 23:
    case 30:
    case 40:
      return static_cast<uint8_t>(type);
    default:
      return 16;
  }
}

// The Info.plist switches from `info` (empty: every default), in the table's order.
void setInfoSwitches(const QVariantMap& info) {
  auto value = [&info](const char* key) { return intValue(info.value(QString::fromLatin1(key))); };
  DELETE_FILE_MODE = value("DeleteFileMode");
  LOG_IMAGE_MODE = value("LogImageMode");
  OCR_COST_TIMES_LOG_MODE = value("OCRCostTimesLogMode");
  const int32_t interval = value("WifiConnectTimeInterval");
  // A negative interval would make the search timer fire without pause: it counts as absent.
  g_WifiTimerSendBroadcastTimeInterval = interval > 0 ? interval : 180;
  DEFAULT_DEVICE_TYPE = acceptedDeviceType(value("DefaultDeviceType"));
  MIDDLE_IMAGE_FILE_OUT = value("MiddleImageFileOut");
  MIDDLE_IMAGE_PROCESS_TIME = value("MiddleImageProcessTime");
  // Only the low byte is kept: 257 becomes 1 and 256 becomes 0.
  TEST_IMAGE = static_cast<uint8_t>(value("TestImage") & 0xFF);
  LONG_PAPER_CROP = value("LongPaperCrop") == 1 ? 1 : 0;
  // A missing, unreadable or negative limit keeps the default.
  const std::optional<int32_t> usbErrorTimes =
      kr::prefs::readInteger(info.value(QStringLiteral("USBErrorTimes")), kr::prefs::IntegerMode::InfoListNumber);
  // The optional is tested instead of using value(), so that a stored 0 stays 0 while a missing
  // key gives 20.
  USB_ERROR_TIMES = (usbErrorTimes && *usbErrorTimes >= 0) ? *usbErrorTimes : 20;
  g_nBestDepthFunction = static_cast<uint8_t>(value("DepthFunction") & 0xFF);
}

}  // namespace

bool KRCheckManagerVersion(const kr::bundle::KrBundleQt& bundle, PlistStatus* status) {
  QVariantMap version;
  const PlistStatus st = readList(bundle.contentsPath() + QStringLiteral("/version.plist"), &version, "version.plist");
  if (status) *status = st;
  const QVariant installType = version.value(QStringLiteral("InstallType"));
  // False only for the exact string "JP". A list that cannot be read leaves the map empty and so
  // gives true.
  return !(installType.typeId() == QMetaType::QString && installType.toString() == QStringLiteral("JP"));
}

int KRReadStartupSwitches(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report) {
  KRStartupGlobalsReport local;
  KRStartupGlobalsReport& r = report ? *report : local;

  QVariantMap info;
  r.infoPlist = readList(bundle.infoPlistPath(), &info, "Info.plist");
  // The support-tool list is not read on this path, so its field in the report keeps the value it
  // had.
  if (r.infoPlist != PlistStatus::Ok) {
    LOG_MODE = 0;
    setInfoSwitches(QVariantMap());
    return kKRStartupNoInfoPlist;
  }

  // The support-tool list's value comes from the log layer's reader, so the
  // manager and its trace log agree on it; the status is read here for the report.
  QVariantMap support;
  r.supportToolPlist =
      readList(QString::fromStdString(kr::log::supportToolPlistPath()), &support, "Support-tool property list");
  // A failed support-tool read only turns logging off; the Info.plist switches are still applied
  // and the result is still 0.
  LOG_MODE = r.supportToolPlist == PlistStatus::Ok ? kr::log::readLogMode() : 0;
  setInfoSwitches(info);
  return 0;
}

int KRConstructStartupGlobals(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report) {
  KRStartupGlobalsReport local;
  // With no report given, a local one takes the statuses, so the calls below need no null test.
  KRStartupGlobalsReport& r = report ? *report : local;
  g_bIsEnglishLanguageVersion = KRCheckManagerVersion(bundle, &r.versionPlist);
  g_strLocaleID = QLocale::system().name();
  return KRReadStartupSwitches(bundle, &r);
}

void KRReleaseStartupGlobals() { g_strLocaleID.clear(); }

// Reads the main bundle's file again on each call; an empty result tells a missing number from a
// stored 0.
std::optional<int32_t> KRReadInfoPlistNumber(const QString& key) {
  QVariantMap info;
  if (kr::plist::readPlistDictionary(kr::bundle::mainBundleQt().infoPlistPath(), &info) != PlistStatus::Ok)
    return std::nullopt;
  return kr::prefs::readInteger(info.value(key), kr::prefs::IntegerMode::InfoListNumber);
}

kr::prefs::KrPrefsDomain KRManagerUserDefaults() {
  return kr::prefs::KrPrefsDomain(QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
}

std::optional<QVariantMap> KRReadManagerUserDefaults() {
  const kr::prefs::KrPrefsDomain domain = KRManagerUserDefaults();
  if (!domain.isValid()) return std::nullopt;
  QVariantMap values;
  const kr::prefs::PrefsStatus st = domain.read(&values);
  if (st == kr::prefs::PrefsStatus::Unreadable || st == kr::prefs::PrefsStatus::ParamErr) return std::nullopt;
  // Any other failure counts as having no settings: the caller gets an empty map, while nullopt
  // means the domain was invalid or could not be read.
  if (st != kr::prefs::PrefsStatus::Ok) values.clear();
  return values;
}
