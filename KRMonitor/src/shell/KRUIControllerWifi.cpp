// The hub's connection data of the network scanner: the automatic
// connection's targets (KRAutoConnectInfo) from the plug-in's Wi-Fi settings
// in the manager's user defaults, from the scanner the Wi-Fi setup tool
// handed over and from the scanner read over USB; the outcome of an automatic
// connection ('wiac'); the connected scanner's information; and the connect,
// disconnect, search and status requests forwarded to the scan controller.
//
// The user defaults are the manager's preferences domain, read afresh at each
// request by the reader the delegate uses too (KRReadManagerUserDefaults);
// "DisableWiFi" comes from the main bundle's Info.plist. A scanner's password
// comes only from its Wi-Fi password keychain item (label and account: its
// MAC address) and is never logged.
//
// Threads: getAutoConnectInfo, getEnabledScannerList and
// convertUSBConnectingScannerWifiInfoWithDeviceInfo run on any thread (the
// scan controller's timers, the scanner-information refresh): they read the
// defaults, the Info.plist and the keychain, and of the hub's fields only the
// diagnostic target and the setup tool's request, under their lock.
// Everything else runs on the main thread.
#include "KRUIController.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KRMainConfig.h"
#include "KRMainControllerIface.h"
#include "KRScanControllerIface.h"
#include "KRScanControllerValues.h"
#include "KRStartupGlobals.h"
#include "KrPrefsInteger.h"

namespace {

// The plug-in's Wi-Fi settings in the user defaults.
const QString kUserDefaultWiFi = QStringLiteral("WiFi");
const QString kUserDefaultWiFiEnabled = QStringLiteral("WiFi Enabled");
const QString kWiFiScannerInfoDictionary = QStringLiteral("Scanner info dictionary");
const QString kWiFiScannerMacAddress = QStringLiteral("Scanner Mac Address");
const QString kWiFiScannerIP = QStringLiteral("Scanner IP");
// The Info.plist switch that keeps the manager from connecting on its own.
const QString kInfoDisableWiFi = QStringLiteral("DisableWiFi");

// Keys of a scanner entry ("AutoConnectInfo_ScannerInfo").
constexpr char kEntryMacAddress[] = "MacAddress";
constexpr char kEntryIp[] = "Ip";
const QString kEntryMacAddressQ = QStringLiteral("MacAddress");
const QString kEntryPassWordExist = QStringLiteral("PassWordExist");
// The address of an enabled scanner whose settings hold none.
constexpr char kNoIpAddress[] = "0.0.0.0";

// KRPartnerDeviceInfo keys that convertUSBConnectingScannerWifiInfoWithDeviceInfo reads.
const QString kDeviceScannerIP = QStringLiteral("Scanner IP");
const QString kDeviceScannerMac = QStringLiteral("Scanner Mac Address");
const QString kDeviceScannerPassword = QStringLiteral("Scanner Password");

// KRAutoConnectResult ('wiac').
const QString kResultDeviceInfo = QStringLiteral("Wifi_Auto_Connected_Device_Info");
const QString kResultErrorCode = QStringLiteral("Wifi_Auto_Connected_Error_Code");
const QString kResultMode = QStringLiteral("Wifi_Auto_Connected_Mode");
const QString kResultPassWord = QStringLiteral("Wifi_Auto_Connected_PassWord");
// The dictionary of setAutoConnectScannerInfo.
const QString kDeviceInfoScannerInfo = QStringLiteral("DeviceInfo_ScannerInfo");
// Keys setScannerInfo adds.
const QString kConnectStatus1 = QStringLiteral("ConnectStatus1");
const QString kDeviceStatus = QStringLiteral("DeviceStatus");

// The request came from the Wi-Fi setup tool's hand-over.
constexpr int kModeByWifiTool = 2;
// Results of the network framework's connection.
constexpr uint32_t kErrConnectAgain = 0x30006;
constexpr uint32_t kErrNothingToDo = 0x20006;
// The two sides' password settings differ / the password proofs do not match.
constexpr uint32_t kErrWrongPasswordOption = 0x20004;
constexpr uint32_t kErrWrongPassword = 0x20005;
constexpr uint32_t kGeneralFailure = 0xf0000001u;

// Configuration kinds 87 "Wifi Info" and 90 "Specified IP".
constexpr int kKindWifiInfo = 87;
constexpr int kKindSpecifiedIP = 90;

// The PC Wi-Fi password sheet's "connect" button.
constexpr int kPasswordSheetConnect = 1;

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// The password of the scanner's Wi-Fi password item; empty when there is no
// MAC address, no item, or the item cannot be read.
std::string keychainPassword(const QString& mac) {
  std::string password;
  if (mac.isEmpty()) return password;
  if (copyScannerPassword(mac, &password) != 0) password.clear();
  return password;
}

}  // namespace

std::optional<KRAutoConnectInfo> KRUIController::getAutoConnectInfo() {
  {
    std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
    if (m_diagAutoConnectTarget) return m_diagAutoConnectTarget;
  }
  const std::optional<QVariantMap> defaults = KRReadManagerUserDefaults();
  if (!defaults) {
    logLine(__func__, __LINE__, "getAutoConnectInfo_failed to get plist value");
    return std::nullopt;
  }

  KRAutoConnectInfo info;
  info.specifiedIP = 0;
  info.autoConnect = KRReadInfoPlistNumber(kInfoDisableWiFi).value_or(0) == 1 ? 0 : 1;

  const QVariantMap wifi = defaults->value(kUserDefaultWiFi).toMap();
  const QVariantMap scanner = wifi.value(kWiFiScannerInfoDictionary).toMap();
  if (scanner.contains(kEntryMacAddressQ)) {
    info.scannerInfo = KRDevValueMapFromVariantMap(scanner);
    // "PassWordExist" 0: the scanner has no password, so none is looked up.
    const QVariant exists = scanner.value(kEntryPassWordExist);
    const bool noPassword =
        exists.isValid() && kr::prefs::readInteger(exists, kr::prefs::IntegerMode::LowWordOrText).value_or(1) == 0;
    if (!noPassword) info.password = keychainPassword(scanner.value(kEntryMacAddressQ).toString());
  } else if (wifi.contains(kWiFiScannerMacAddress) && wifi.contains(kWiFiScannerIP)) {
    const QString mac = wifi.value(kWiFiScannerMacAddress).toString();
    KRDevValueMap entry;
    entry.setString(kEntryMacAddress, mac.toStdString());
    entry.setString(kEntryIp, wifi.value(kWiFiScannerIP).toString().toStdString());
    info.scannerInfo = entry;
    info.password = keychainPassword(mac);
  }
  return info;
}

void KRUIController::setDiagnosticAutoConnectTarget(const std::optional<KRAutoConnectInfo>& target) {
  std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
  m_diagAutoConnectTarget = target;
}

std::optional<std::vector<KRAutoConnectInfo>> KRUIController::getEnabledScannerList() {
  const std::optional<QVariantMap> defaults = KRReadManagerUserDefaults();
  if (!defaults) return std::nullopt;
  const QVariant enabled = defaults->value(kUserDefaultWiFiEnabled);
  if (enabled.typeId() != QMetaType::QVariantList) return std::nullopt;

  std::vector<KRAutoConnectInfo> list;
  for (const QVariant& item : enabled.toList()) {
    const QVariantMap entry = item.toMap();
    if (!entry.contains(kWiFiScannerMacAddress)) continue;
    const QString mac = entry.value(kWiFiScannerMacAddress).toString();
    KRDevValueMap scanner;
    scanner.setString(kEntryMacAddress, mac.toStdString());
    scanner.setString(kEntryIp, entry.contains(kWiFiScannerIP) ? entry.value(kWiFiScannerIP).toString().toStdString()
                                                               : std::string(kNoIpAddress));
    KRAutoConnectInfo info;
    info.scannerInfo = scanner;
    info.password = keychainPassword(mac);
    info.specifiedIP = 0;
    info.autoConnect = 1;
    list.push_back(std::move(info));
  }
  return list;
}

KRAutoConnectInfo KRUIController::convertUSBConnectingScannerWifiInfoWithDeviceInfo(const QVariantMap& deviceInfo) {
  KRDevValueMap scanner;
  if (deviceInfo.contains(kDeviceScannerIP))
    scanner.setString(kEntryIp, deviceInfo.value(kDeviceScannerIP).toString().toStdString());
  if (deviceInfo.contains(kDeviceScannerMac))
    scanner.setString(kEntryMacAddress, deviceInfo.value(kDeviceScannerMac).toString().toStdString());
  KRAutoConnectInfo info;
  info.scannerInfo = scanner;
  if (deviceInfo.contains(kDeviceScannerPassword))
    info.password = deviceInfo.value(kDeviceScannerPassword).toString().toStdString();
  info.specifiedIP = 0;
  info.autoConnect = 1;
  return info;
}

void KRUIController::setWifiToolScannerInfo(const std::optional<KRAutoConnectInfo>& info) {
  std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
  m_dictWifiToolScannerInfo = info;
}

std::optional<KRAutoConnectInfo> KRUIController::getWifiToolScannerInfo() {
  std::lock_guard<std::mutex> lock(m_diagAutoConnectLock);
  return m_dictWifiToolScannerInfo;
}

void KRUIController::doWifiAutoConnected(const QVariantMap& autoConnectResult) {
  const QVariant device = autoConnectResult.value(kResultDeviceInfo);
  if (autoConnectResult.isEmpty() || device.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap deviceInfo = device.toMap();
  const uint32_t code = static_cast<uint32_t>(autoConnectResult.value(kResultErrorCode).toLongLong());
  const bool byWifiTool = autoConnectResult.value(kResultMode).toInt() == kModeByWifiTool;
  KRMainControllerIface* delegate = g_pMainController;

  switch (code) {
    case kErrConnectAgain:
      connectToSpecialDevice(deviceInfo, autoConnectResult.value(kResultPassWord).toString());
      if (byWifiTool && delegate) delegate->deleteWizardPlistKey();
      break;
    case kErrNothingToDo:
      break;
    case kErrWrongPasswordOption:
    case kErrWrongPassword:
      // The scanner refused the password: the scanner it was meant for is forgotten.
      openPSWMessage();
      if (byWifiTool) {
        setWifiToolScannerInfo(std::nullopt);
        if (delegate) delegate->deleteWizardPlistKey();
      } else {
        setScannerInfo(std::nullopt);
        setAutoConnectScannerInfo(std::nullopt);
      }
      break;
    default:
      if (byWifiTool && delegate) delegate->deleteWizardPlistKey();
      break;
  }
}

void KRUIController::setAutoConnectScannerInfo(const std::optional<QVariantMap>& info) {
  KRMainConfig config;
  if (config.openConfig(getCurrentDeviceType()) != 0) {
    logLine(__func__, __LINE__, "setAutoConnectScannerInfo_Failed to open KRMainConfig.");
    return;
  }
  if (!info) {
    config.removeObjectConfigValue(kKindWifiInfo);
  } else {
    config.saveObjectConfigValue(info->value(kDeviceInfoScannerInfo), kKindWifiInfo);
    if (info->value(kResultMode).toInt() == kModeByWifiTool) config.saveConfigValue(1, kKindSpecifiedIP);
  }
  config.closeConfig();
}

void KRUIController::setScannerInfo(const std::optional<QVariantMap>& info) {
  if (!info) {
    m_dictScannerInfo.clear();
    return;
  }
  QVariantMap copy = *info;
  copy.insert(kConnectStatus1, QVariant::fromValue<qint16>(1));
  copy.insert(kDeviceStatus, 4);
  m_dictScannerInfo = copy;
}

uint32_t KRUIController::connectToSpecialDevice(const QVariantMap& scannerInfo, const QString& password) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return kGeneralFailure;
  const KRDevValueMap scanner = KRDevValueMapFromVariantMap(scannerInfo);
  std::string secret = password.toStdString();
  const uint32_t result = sc->deviceChangeForWifi(true, &scanner, &secret);
  wipePassword(&secret);
  return result;
}

uint32_t KRUIController::disconnectWithSpecialDevice(const QVariantMap& scannerInfo) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return kGeneralFailure;
  const KRDevValueMap scanner = KRDevValueMapFromVariantMap(scannerInfo);
  return sc->deviceChangeForWifi(false, &scanner, nullptr);
}

int32_t KRUIController::getWifiScannerIntensity() const {
  KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->getWifiScannerIntensity() : -1;
}

void KRUIController::doStopAutoConnectWifiScanner() {
  if (KRScanControllerIface* sc = g_pScanController) sc->doStopAutoConnectWifiScanner();
}

uint32_t KRUIController::startSearchWifiScanner(int mode, const QString& ipAddress, double sendTimeInterval,
                                                int sendCount, bool clearDeviceList) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return kGeneralFailure;
  const std::string address = ipAddress.toStdString();
  return sc->startSearchWifiScanner(mode, &address, sendTimeInterval, sendCount, clearDeviceList);
}

std::optional<QVariantList> KRUIController::getWifiScannerListByScanController() {
  m_arrWifiScannerList.clear();
  KRScanControllerIface* sc = g_pScanController;
  std::vector<KRDevValueMap> found;
  if (!sc || sc->getWifiScannerList(&found) != 0) {
    logLine(__func__, __LINE__, "Failed to getWifiScannerList.");
    return m_arrWifiScannerList;
  }
  for (const KRDevValueMap& scanner : found) m_arrWifiScannerList.append(KRVariantMapFromDevValueMap(scanner));
  return m_arrWifiScannerList;
}

void KRUIController::wndPCWifiPSWDidEnd(int returnCode, const QString& typedPassword) {
  if (returnCode == kPasswordSheetConnect) {
    // The sheet names no scanner: the one the user chose in the partner
    // settings, as the last search found it (the found entry carries the
    // product the attach checks) when it is in the list.
    const std::optional<KRAutoConnectInfo> chosen = getAutoConnectInfo();
    if (chosen && chosen->scannerInfo) {
      QVariantMap scanner = KRVariantMapFromDevValueMap(*chosen->scannerInfo);
      const QString mac = scanner.value(kEntryMacAddressQ).toString();
      for (const QVariant& found : m_arrWifiScannerList) {
        const QVariantMap entry = found.toMap();
        if (!mac.isEmpty() && entry.value(kEntryMacAddressQ).toString().compare(mac, Qt::CaseInsensitive) == 0) {
          scanner = entry;
          break;
        }
      }
      for (int attempt = 0; attempt < 2; ++attempt) {
        const uint32_t result = connectToSpecialDevice(scanner, typedPassword);
        if (result == 0 || result == kErrWrongPasswordOption || result == kErrWrongPassword) break;
        // The framework asks for one more attempt.
        if (result == kErrConnectAgain && attempt == 0) continue;
        char text[96];
        std::snprintf(text, sizeof text, "wndPCWifiPSWDidEnd_connectToSpecialDevice_errCode = %d.",
                      static_cast<int>(result));
        logLine(__func__, __LINE__, text);
        break;
      }
    }
  }
  setWindowTypeWhenWindowOpen(kKRWindowTypeNone);
  statusEndNotify();
  updateDockIcon();
  setWindowTypeWhenWindowClose();
}
