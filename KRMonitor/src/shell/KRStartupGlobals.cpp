#include "KRStartupGlobals.h"

#include <QLocale>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <QVariantMap>

#include "KRAppGlobals.h"
#include "KRAppLocale.h"
#include "KRConsoleLog.h"
#include "KRCriticalRegion.h"
#include "KRSupportToolPlist.h"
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
  if (st == PlistStatus::Unreadable || st == PlistStatus::Damaged) {
    const std::string msg = std::string(what) + " cannot be read, defaults used: " + path.toStdString();
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), msg.c_str());
  }
  return st;
}

}  // namespace

int KRConstructStartupGlobals(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report) {
  KRStartupGlobalsReport local;
  KRStartupGlobalsReport& r = report ? *report : local;

  QVariantMap info;
  r.infoPlist = readList(bundle.infoPlistPath(), &info, "Info.plist");
  const int32_t deviceType = intValue(info.value(QStringLiteral("DefaultDeviceType")));
  DEFAULT_DEVICE_TYPE =
      (deviceType == 14 || deviceType == 16 || deviceType == 30 || deviceType == 40) ? static_cast<uint8_t>(deviceType)
                                                                                     : 16;
  OCR_COST_TIMES_LOG_MODE = intValue(info.value(QStringLiteral("OCRCostTimesLogMode")));
  DELETE_FILE_MODE = intValue(info.value(QStringLiteral("DeleteFileMode")));
  // A missing, unreadable or negative limit keeps the default.
  const std::optional<int32_t> usbErrorTimes = kr::prefs::readInteger(
      info.value(QStringLiteral("USBErrorTimes")), kr::prefs::IntegerMode::InfoListNumber);
  USB_ERROR_TIMES = (usbErrorTimes && *usbErrorTimes >= 0)
                        ? *usbErrorTimes
                        : 20;
  LOG_IMAGE_MODE = intValue(info.value(QStringLiteral("LogImageMode")));
  LONG_PAPER_CROP = intValue(info.value(QStringLiteral("LongPaperCrop"))) == 1 ? 1 : 0;
  g_nBestDepthFunction = static_cast<uint8_t>(intValue(info.value(QStringLiteral("DepthFunction"))) & 0xFF);

  // The support-tool list's value comes from the log layer's reader, so the
  // manager and its trace log agree on it; the status is read here for the report.
  QVariantMap support;
  r.supportToolPlist =
      readList(QString::fromStdString(kr::log::supportToolPlistPath()), &support, "Support-tool property list");
  LOG_MODE = r.supportToolPlist == PlistStatus::Ok ? kr::log::readLogMode() : 0;

  QVariantMap version;
  r.versionPlist = readList(bundle.contentsPath() + QStringLiteral("/version.plist"), &version, "version.plist");
  const QVariant installType = version.value(QStringLiteral("InstallType"));
  g_bIsEnglishLanguageVersion =
      !(installType.typeId() == QMetaType::QString && installType.toString() == QStringLiteral("JP"));

  g_strLocaleID = QLocale::system().name();

  if (gCriticalSectionRegist == 0) gCriticalSectionRegist = KRCreateCriticalRegion();
  return gCriticalSectionRegist != 0 ? 0 : -108;
}

void KRReleaseStartupGlobals() {
  if (gCriticalSectionRegist == 0) return;
  KRDeleteCriticalRegion(gCriticalSectionRegist);
  gCriticalSectionRegist = 0;
}
