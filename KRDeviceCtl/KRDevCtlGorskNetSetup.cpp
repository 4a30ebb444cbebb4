// The network-setup protocol over USB: the edition's controller's side.
#include "KRDevCtlGorsk.h"
#include "KRDevErrorCodes.h"

namespace {
constexpr int kNotOpen = static_cast<int>(0xD0010003u);
}

int KRDevCtlGorsk::WifiCmdBase(char*, int, char*, int) { return kNotOpen; }
int KRDevCtlGorsk::SetupNetStart(int*) { return kNotOpen; }
int KRDevCtlGorsk::SetupNetEnd(int*) { return kNotOpen; }
int KRDevCtlGorsk::ClrHostIdADataCmd(int*) { return kNotOpen; }
int KRDevCtlGorsk::SetupNetCmd(char*, int, char*, int) { return kNotOpen; }

bool KRDevCtlGorsk::LockScanner(int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::UnlockScanner(int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetHostIDLen(unsigned short*, int* detail) {
  if (detail) *detail = 90;
  return false;
}
bool KRDevCtlGorsk::GetHostIDInfo(int, char*, int* detail) {
  if (detail) *detail = 90;
  return false;
}
bool KRDevCtlGorsk::RegHostIDData(const std::string&, const std::string&, int* detail) {
  if (detail) *detail = 255;
  return false;
}
bool KRDevCtlGorsk::ClrHostIdAData(int* detail) {
  if (detail) *detail = 255;
  return false;
}
bool KRDevCtlGorsk::GetFunctionalVersion(char*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetScannerInfo(tag_scanner_wifiinfo_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetScannerInfo_8021X(tag_scanner_wifiinfo_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetWlanAPList(tag_sys_aplist_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetWlanAPList_8021X(tag_sys_aplist_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::SetWifiSetting(const std::string&, const std::string&, const std::string&, const std::string&,
                                   int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::SetWifiSetting_8021X(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&, unsigned,
                                         int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::com_WLAN_SSID_Submit(const KRDevValueMap&, const tag_sys_apinfo_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::SetPortNumber(int, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetConfigFileSize(int*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
bool KRDevCtlGorsk::GetConfigFile(int, tag_scanner_connectinfo_st*, int* detail) {
  if (detail) *detail = 128;
  return false;
}
int KRDevCtlGorsk::checkResultCode(const char*, int) { return 91; }
void KRDevCtlGorsk::getConfigString(const char*, char* value, const char*, const char* defaultValue) {
  (void)value;
  (void)defaultValue;
}
void KRDevCtlGorsk::convertHexStringToCharArray(const char*, unsigned char*, int) {}
