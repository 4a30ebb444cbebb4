// Placeholder bodies of the network controller: every operation answers 0xF0000001.
#include "KRDevCtlYumboWifi.h"

std::atomic<uint32_t> g_uiWifiLockID{0};

KRDevCtlYumboWifi::KRDevCtlYumboWifi() {
  SetDeviceType(kKRHardwareTypeEdition);
  SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
}
KRDevCtlYumboWifi::KRDevCtlYumboWifi(std::unique_ptr<KrSvcPCWIFIFrmwk> framework) : KRDevCtlYumboWifi() {
  m_pPCWIFIFrmwk = std::move(framework);
}
KRDevCtlYumboWifi::~KRDevCtlYumboWifi() = default;
int KRDevCtlYumboWifi::CreateDevice(const KRDevValueMap&, const std::string*, double, KrSvcPCWIFIEventCallback) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::ReleaseDevice(bool) { return static_cast<int>(0xD0010003u); }
int KRDevCtlYumboWifi::LockDevice() { return 0; }
int KRDevCtlYumboWifi::UnlockDevice() { return 0; }
void KRDevCtlYumboWifi::CloseConnection() {}
bool KRDevCtlYumboWifi::LockWifiScanner() { return false; }
void KRDevCtlYumboWifi::UnlockWifiScanner() {}
int KRDevCtlYumboWifi::GetHardwareStatus(KRGorsk_HARDWARE_STATUS*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::CheckButtonClick() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::GetWifiDevIntensity(int*) { return static_cast<int>(0xF0000001u); }
void KRDevCtlYumboWifi::SetAndConvertScannerStatus(unsigned long) {}
int KRDevCtlYumboWifi::DoCreateDevice() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoReleaseDevice() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::CreateMainScanThread() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoCheckDeviceCondition() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoCheckScanReady() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoButtonDectect(bool*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoCheckReturnError(unsigned long) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoBatch(bool) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoScanModeSetting() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoADFCheck() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoSendLUTTable() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoTryLampOn() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoStartScan() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoGetImageData(char**, unsigned long*, char**, unsigned long*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoClearDeviceDataBuf(bool) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoGetCount(unsigned long*, unsigned long*, unsigned long*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoClearCount(uint8_t) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::SetWindow(KRHoda_WINDOW_INFO*, KRHoda_WINDOW_INFO*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::GetImageDataInfo(unsigned char, KR_IMAGEDATA_INFO*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::GetPaperLength(unsigned char, unsigned short*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::RequestSense(KRHoda_SENSE*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoSetPreReadMode() { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoSetDevicePowerOffTime(unsigned char, unsigned char) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoGetDevicePowerOffTime(unsigned char*, unsigned char*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::SendLUT(unsigned char, char*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::GetHardwareInfo(KRHoda_HARDWARE_INFO*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::DoLoadPaperEx(bool*, char*, long, bool*, int*) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::ReleaseImageData(char**) { return static_cast<int>(0xF0000001u); }
int KRDevCtlYumboWifi::CancelReadImageData() { return static_cast<int>(0xF0000001u); }

KRDevValueMap KRFoundScannerInfoToMap(const KrSvcPCWIFIScannerInfo& info) {
  KRDevValueMap m;
  m.setString(kKRFoundScannerName, info.name);
  m.setString(kKRFoundScannerMacAddress, info.macAddress);
  m.setString(kKRFoundScannerIp, info.ip);
  m.setInt(kKRFoundScannerPort, info.port);
  m.setInt(kKRFoundScannerHostID, static_cast<int64_t>(info.hostID));
  m.setInt(kKRFoundScannerDeviceStatus, info.deviceStatus);
  m.setInt(kKRFoundScannerConnectStatus1, info.connectStatus1);
  m.setString(kKRFoundScannerHostIPAddress, info.hostIPAddress);
  m.setString(kKRFoundScannerProductID, info.productID);
  m.setInt(kKRFoundScannerUseIFVersion, info.useIFVersion);
  m.setInt(kKRFoundScannerPassWordExist, info.passWordExist);
  return m;
}

uint64_t KRFoundScannerHostID(const KRDevValueMap& map) {
  return static_cast<uint64_t>(map.getInt(kKRFoundScannerHostID, -1));
}

KrSvcPCWIFIScannerInfo KRFoundScannerInfoFromMap(const KRDevValueMap& map) {
  KrSvcPCWIFIScannerInfo info;
  info.name = map.getString(kKRFoundScannerName);
  info.macAddress = map.getString(kKRFoundScannerMacAddress);
  info.ip = map.getString(kKRFoundScannerIp);
  info.port = static_cast<uint16_t>(map.getInt(kKRFoundScannerPort));
  info.hostID = KRFoundScannerHostID(map);
  info.deviceStatus = static_cast<int32_t>(map.getInt(kKRFoundScannerDeviceStatus));
  info.connectStatus1 = static_cast<int32_t>(map.getInt(kKRFoundScannerConnectStatus1));
  info.hostIPAddress = map.getString(kKRFoundScannerHostIPAddress);
  info.productID = map.getString(kKRFoundScannerProductID);
  info.useIFVersion = static_cast<uint16_t>(map.getInt(kKRFoundScannerUseIFVersion));
  info.passWordExist = static_cast<int32_t>(map.getInt(kKRFoundScannerPassWordExist));
  return info;
}
