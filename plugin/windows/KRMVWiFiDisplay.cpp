#include "KRMVWiFiDisplay.h"

#include "KrWiFiSource.h"

#include <cstdint>

namespace {

using kr::wifi::kKrWiFiSecurityUnknown;

KRMVWiFiDisplay row(const char* name, KRMVWiFiLight light, const char* statusKey, const char* detailKey,
                    KRMVWiFiButtons buttons, QVariantList detailArgs = {}) {
  KRMVWiFiDisplay d;
  d.row = name;
  d.light = light;
  d.statusKey = statusKey;
  d.detailKey = detailKey;
  d.detailArgs = std::move(detailArgs);
  d.buttons = buttons;
  return d;
}

KRMVWiFiButtons only(bool KRMVWiFiButtons::*shown) {
  KRMVWiFiButtons b;
  b.*shown = true;
  return b;
}

constexpr char kScanOff[] = "IDS_STATUS_WIFI_SCAN_OFF";
constexpr char kScanOn[] = "IDS_STATUS_WIFI_SCAN_ON";
constexpr char kScanOnDetail[] = "IDS_STATUS_WIFI_SCAN_ON_DETAIL";
constexpr char kConnectFailed[] = "IDS_STATUS_CONNECT_SCANNER_FAILED";
constexpr char kUpdateFirmwareDetail[] = "IDS_STATUS_ENABLE_WIFI_UPDATE_FIRMWARE";
constexpr char kNotConnectDetail[] = "IDS_STATUS_WIFI_NOT_CONNECT_DETAIL";
constexpr char kWiFiOffDetail[] = "IDS_STATUS_WIFI_OFF_DETAIL";

// Two texts that are both known and equal (an unknown one never matches).
bool sameKnown(const QString& a, const QString& b) { return !a.isEmpty() && !b.isEmpty() && a == b; }

KRMVWiFiDisplay withoutNetwork(const KRMVWiFiDisplayInput& in) {
  using L = KRMVWiFiLight;
  if (in.shouldUpdateFirmware & kKRMVFirmwareBootState)
    return row("A1", L::None, kScanOff, kUpdateFirmwareDetail, only(&KRMVWiFiButtons::firmUpdate));
  if (in.enabled && in.onWiFi) return row("A2", L::Available, kScanOn, kScanOnDetail, only(&KRMVWiFiButtons::disable));
  if (in.enabled && in.onUSB) {
    KRMVWiFiButtons b;
    b.disable = true;
    b.networkSettings = true;
    return row("A3", L::Unavailable, kConnectFailed, "IDS_STATUS_NO_NETWORK_CONNECT_DETAIL", b);
  }
  if (in.enabled) return row("A4", L::Unavailable, kConnectFailed, kNotConnectDetail, {});
  if (in.onUSB)
    return row("A5", L::None, kScanOff, "IDS_STATUS_ENABLE_WIFI_SCANNING_DETAIL",
               only(&KRMVWiFiButtons::networkSettings));
  return row("A6", L::None, kScanOff, kWiFiOffDetail, {});
}

KRMVWiFiDisplay withNetwork(const KRMVWiFiDisplayInput& in) {
  using L = KRMVWiFiLight;
  if (in.shouldUpdateFirmware & kKRMVFirmwareBootState)
    return row("B1", L::None, kScanOff, kUpdateFirmwareDetail, only(&KRMVWiFiButtons::firmUpdate));
  if (in.security == kKrWiFiSecurityUnknown) {
    KRMVWiFiButtons b;
    b.enable = in.previousEnable;
    if (in.onWiFi) {
      b.disable = true;
      return row("B2", L::Available, kScanOn, kScanOnDetail, b);
    }
    if (!in.macSsid.isEmpty())
      return row("B3", L::None, kScanOff, "IDS_STATUS_GET_WIFI_UNSUPPORT", b,
                 {in.macSsid, in.enterpriseSecurity.isNull() ? QStringLiteral("") : in.enterpriseSecurity});
    return row("B3", L::None, kScanOff, "IDS_STATUS_GET_PCWIFI_INFO_FAILED_DETAIL", b);
  }
  if (in.security >= 6 && (in.shouldUpdateFirmware & kKRMVFirmwareOlder))
    return row("B4", L::None, kScanOff, kUpdateFirmwareDetail, only(&KRMVWiFiButtons::firmUpdate));
  if (!in.enabled && in.onUSB)
    return row("B5", L::None, kScanOff, "IDS_STATUS_SCANNER_WIFI_OFF_DETAIL", only(&KRMVWiFiButtons::enable),
               {in.macSsid});
  if (!in.enabled) return row("B6", L::None, kScanOff, kWiFiOffDetail, {});
  if (in.onWiFi) return row("B7", L::Available, kScanOn, kScanOnDetail, only(&KRMVWiFiButtons::disable));
  if (in.onUSB) {
    const bool sameSetUp = !in.scannerIP.isEmpty() &&
                           sameKnown(in.computerIdFromScanner.toUpper(), in.modelComputerMac.toUpper()) &&
                           sameKnown(in.scannerSsid, in.macSsid);
    if (sameSetUp && in.scannerFoundInWifiNet)
      return row("B8", L::Available, kScanOn, "IDS_STATUS_UNPULG_USB_DETAIL", only(&KRMVWiFiButtons::disable));
    if (sameSetUp)
      return row("B9", L::Unavailable, kConnectFailed, "IDS_STATUS_USB_ON_WIFI_ADDITIONAL_AUTHENTICATION",
                 only(&KRMVWiFiButtons::disable), {in.macSsid});
    KRMVWiFiButtons b;
    b.disable = true;
    b.reconfigure = true;
    if (!in.scannerSsid.isEmpty())
      return row("B10", L::Unavailable, kConnectFailed, "IDS_STATUS_USB_ON_WIFI_OFF_DETAIL", b, {in.scannerSsid});
    return row("B10", L::Unavailable, kConnectFailed, "IDS_STATUS_USB_ON_WIFI_OFF_DETAIL_INITAIL", b);
  }
  return row("B11", L::Unavailable, kConnectFailed, kNotConnectDetail, {});
}

}  // namespace

KRMVWiFiDisplay KRMVWiFiDisplayFor(const KRMVWiFiDisplayInput& input) {
  return input.hasWiFiConnection ? withNetwork(input) : withoutNetwork(input);
}

std::vector<KRMVWiFiButton> KRMVWiFiKeyViewLoop(const KRMVWiFiButtons& shown) {
  using B = KRMVWiFiButton;
  if (shown.enable) return {B::Enable, B::Help};
  if (shown.disable) {
    if (shown.networkSettings) return {B::Disable, B::NetworkSettings, B::Help};
    if (shown.reconfigure) return {B::Disable, B::Reconfigure, B::Help};
    return {B::Disable, B::Help};
  }
  if (shown.networkSettings) return {B::NetworkSettings, B::Help};
  if (shown.firmUpdate) return {B::FirmUpdate, B::Help};
  return {B::Help};
}

KRMVWiFiSecurityStrings KRMVWiFiSecurityFor(int64_t security) {
  using K = KRMVWiFiSecurityStrings::Kind;
  switch (security) {
    case kr::wifi::kKrWiFiSecurityNone: return {K::Open, "OPEN", "NONE"};
    case kr::wifi::kKrWiFiSecurityWep: return {K::Personal, "SHARED", "WEP"};
    case kr::wifi::kKrWiFiSecurityWpaPersonal:
    case kr::wifi::kKrWiFiSecurityWpaPersonalMixed: return {K::Personal, "WPA", "TKIP"};
    case kr::wifi::kKrWiFiSecurityWpa2Personal: return {K::Personal, "WPA2", "AES"};
    case kr::wifi::kKrWiFiSecurityDynamicWep:
    case kr::wifi::kKrWiFiSecurityWpaEnterprise:
    case kr::wifi::kKrWiFiSecurityWpaEnterpriseMixed:
    case kr::wifi::kKrWiFiSecurityWpa2Enterprise: return {K::Enterprise, "", ""};
    default: return {K::Unsupported, "", ""};
  }
}

const char* KRMVWiFiEnterpriseSecurityKey(int64_t security) {
  switch (security) {
    case kr::wifi::kKrWiFiSecurityDynamicWep: return "IDS_WIFI_SECURITY_ENTERPRISE_WEP";
    case kr::wifi::kKrWiFiSecurityWpaEnterprise: return "IDS_WIFI_SECURITY_ENTERPRISE_WPA";
    case kr::wifi::kKrWiFiSecurityWpaEnterpriseMixed: return "IDS_WIFI_SECURITY_ENTERPRISE_WPA_WPA2";
    case kr::wifi::kKrWiFiSecurityWpa2Enterprise: return "IDS_WIFI_SECURITY_ENTERPRISE_WPA2";
    default: return nullptr;
  }
}

QString KRMVWiFiRequestComputerAddress(const QString& computerMacAdd) {
  if (computerMacAdd.isEmpty()) return QStringLiteral("");
  QString digits = computerMacAdd;
  digits.remove(QLatin1Char(':'));
  return digits + QStringLiteral("0000");
}

const char* KRMVWiFiErrorMessageKey(long long code, int64_t security) {
  const bool enterprise = security >= kr::wifi::kKrWiFiSecurityDynamicWep;
  // The manager's codes are 32-bit: 0xD0010003 may arrive unsigned (3489726467)
  // or signed (-805240829); both are the same code.
  if (code > INT32_MAX && code <= static_cast<long long>(UINT32_MAX))
    code = static_cast<int32_t>(static_cast<uint32_t>(code));
  switch (code) {
    case 16:
    case 4096:
    case 4100:
      return enterprise ? "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR" : "IDS_WIFI_SETTING_PASSWORD_WRONG_ERROR";
    case 4102:
      return enterprise ? "IDS_WIFI_SETTING_USERNAME_PASSWORD_WRONG_ERROR" : "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR";
    case 128:
    case 255:
    case -805240829:  // 0xD0010003: the manager has no scanner connected
      return "IDS_WIFI_SETTING_SCANNER_DISCONNECTED_ERROR";
    case 129:
      return "IDS_WIFI_SETTING_WIFISW_OFF_ERROR";
    default:  // 4097 (not in the scanner's access-point list), 0xD0000001 (no request) among them
      return "IDS_WIFI_SETTING_WIFI_PARAMETER_WRONG_ERROR";
  }
}
