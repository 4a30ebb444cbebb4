// KRDevCtlGorsk: the controller of the edition's own scanner on USB (hardware
// type 16), and the base of its network variant (plain C++, no Qt).
//
// It is KRDevCtlPask plus the model's own behaviour: a 32-byte hardware status
// with occupancy and sleep bits (KRGorsk_HARDWARE_STATUS, KRDevCtlTypes.h), an
// end-of-page check before each new sheet, double-feed handling that tells a
// real double feed from the carrier sheet, batch mode, the model's scan-mode
// pages, the identity check on the model's two product texts, the occupancy
// notices of the button poll ('dcoc', 'deas'), the power-off time and the
// first-read date, and the EEPROM access and parameter repair.
//
// The operations the base calls for this model (reserve check, EEPROM repair,
// hardware status, paper load with the carrier-sheet judgement) are those of
// KRDevCtlGorskOps (KRDevCtl.h).
//
// GetHardwareStatus and SetSelfTestDate overload the family's forms (the
// 12-byte status of KRDevCtlPask, the date-only SetSelfTestDate of
// KRDevCtlHoda); using-declarations keep those reachable.
//
// Every operation returns a device error code (0 for success) and runs as its
// caller takes the transport's device lock (KRDevCtl.h). Not copyable.
#pragma once

#include <cstdint>
#include <string>

#include "KRDevCtlPask.h"
#include "KRDevValueMap.h"
#include "KRNetSetupRecords.h"

// Resource name of the model's colour profile.
inline constexpr char kKRGorskProfileName[] = "Korrivan Yumbo.icm";

// The USB information page (INQUIRY page 0xF0), decoded.
struct Gorsk_DEVICE_STATUS {
  uint16_t usUSBRelease = 0;  // 0x0300, 0x0200 or 0x0101 from bits 0-2 of reply byte 98
  uint8_t bUSBPower = 0;      // bit 4 of reply byte 98: the scanner runs on bus power
};

// One row of the scanner-parameter table.
struct CSVDeviceInfo {
  char szSerialNo[11] = {};  // 10 characters and a terminator
  uint8_t ucParam[9] = {};   // the values for the EEPROM offsets below, in their order
};

// The EEPROM image and the nine parameter bytes the repair keeps.
inline constexpr size_t kKRGorskEEPROMSize = 512;
inline constexpr int kKRGorskParamOffsets[9] = {2, 3, 4, 5, 7, 83, 84, 85, 221};
// Used when the table has no row for the scanner's serial number.
inline constexpr uint8_t kKRGorskDefaultParams[9] = {0x86, 0x04, 0x09, 0x08, 0x88, 0x0C, 0x08, 0x1F, 0x19};

class KRDevCtlGorsk : public KRDevCtlPask, public KRDevCtlGorskOps {
 public:
  // m_pEEPROMData null.
  KRDevCtlGorsk();
  // Frees m_pEEPROMData.
  ~KRDevCtlGorsk() override;

  // ----- hooks of KRDevCtl ---------------------------------------------------------------
  // The Pask set-up (a failure is logged and its code returned, the set-up
  // goes on) and the profile name "Korrivan Yumbo.icm".
  int DoInitailize(std::string* profileName) override;
  // The USB information page, then INQUIRY: vendor "TARVANE " and the product
  // text of the transport's product identifier ("KorrivanYumboMV " for the
  // edition's, "Korrivan Yumbo  " for the standard one), both with their
  // terminators: 0xD0040001 / 0xD0040002 otherwise. Keeps FIRMWARE_REVISION,
  // USBPower and the transport's USB release number.
  int DoCheckDeviceCondition() override;
  // The 100 ms button poll: occupancy changes ('dcoc'), sleep ('deas') and the
  // scan button (the scan controller's scanClick). Writes the scan
  // controller's m_IsDeviceConnected.
  int DoButtonDectect(bool* pressed) override;
  // MODE SELECT of page 2C with the mode byte of the firmware revision; sent
  // only when `on` differs from m_bBatchMode or m_bForceBatch is set.
  int DoBatch(bool on) override;
  // SET PRE READMODE, then the mode pages 3C, 38, 35 and 3A.
  int DoScanModeSetting() override;
  // The hardware status, then the family's paper-path check.
  int DoADFCheck() override;
  // Nothing to send: 0.
  int DoTryLampOn() override;
  // DoLoadPaperEx without the carrier-sheet judgement and the page markers.
  int DoLoadPaper(bool* firstSheet, bool* paperEnd) override;
  // The duplex image-data loop in the Gorsk variant, with this model's
  // hardware status on its failure path.
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  // SetSelfTestDate with the current local date and time.
  int SetFirstReadDate() override;

  // ----- virtual operations this class adds (after DoSetPreReadMode) ----------------------
  using KRDevCtlHoda::SetSelfTestDate;
  // FIRST READ DATE with a zero byte and the six date bytes (year modulo 100).
  virtual int SetSelfTestDate(unsigned char year, unsigned char month, unsigned char day, unsigned char hour,
                              unsigned char minute, unsigned char second);
  // SET POWOFF TIME with the value byte and the second byte.
  virtual int DoSetDevicePowerOffTime(unsigned char value, unsigned char second);
  // GET POWOFF TIME, then its 2-byte reply: 0xD0000001 for a null pointer.
  virtual int DoGetDevicePowerOffTime(unsigned char* value, unsigned char* second);

  // ----- KRDevCtlGorskOps ------------------------------------------------------------------
  // Never reserved: `*reserved` false, 0; nothing is sent.
  int DoCheckDeviceIsReserve(bool* reserved) override;
  // The EEPROM parameter repair; reports only to the system log. Always 0.
  int DoEEPRomUpdate() override;
  // C2 ... 20: the 32-byte hardware status, decoded whatever the status; the
  // manager's Info.plist "DeviceOccupy" (when present) replaces bOccupied.
  // Logged in the device command log only while a scan runs.
  int GetHardwareStatus(KRGorsk_HARDWARE_STATUS* status) override;
  using KRDevCtlPask::GetHardwareStatus;
  // The model's paper load: the end of the page before confirmed (at most
  // KRDevCtlWaitLimitMs() while the scanner reports not ready), the double
  // feed judged against the carrier sheet, the next sheet fed.
  int DoLoadPaperEx(bool* firstSheet, bool* paperEnd, char* frontImage, long frontImageSize, bool* isCarrierSheet,
                    int* carrierJudgement) override;

  // ----- commands ----------------------------------------------------------------------------
  // F1 09: whether the page before has left the scanner (status only).
  int EndPaperCheck();
  // INQUIRY page 0xF0 (144 bytes).
  int GetDeviceStatus(Gorsk_DEVICE_STATUS* status);

  // ----- power-off time ---------------------------------------------------------------------
  // Reads the current value, then writes `minutes` (15 to 1890 in steps of
  // 15, or 3) with bit 7 for `flag`; another time keeps the current one. The
  // third argument is not used.
  int DoSetPowerOff(bool flag, unsigned long minutes, unsigned long unused);

  // ----- network setup over USB ------------------------------------------------------------------
  // The scanner's network-setup protocol (KRNetSetupRecords.h). The caller holds the
  // transport's device lock and opens (LockScanner) and closes (UnlockScanner) the
  // setup session around the other calls. Data phases that carry secrets go to the
  // device command log as their length only.
  //
  // Exchange primitives: device error codes, 0 success.
  // SEND DIAGNOSTIC of `params`, then one RECEIVE DIAGNOSTIC RESULTS of `replyLen` bytes.
  int WifiCmdBase(char* params, int paramLen, char* reply, int replyLen);
  // "SETUP NET START " / "SETUP NET END   " (1-byte reply into *result).
  int SetupNetStart(int* result);
  int SetupNetEnd(int* result);
  // "CLR HOSTID ADATA" (2-byte reply; its first byte into *result).
  int ClrHostIdADataCmd(int* result);
  // One "SETUP NET CMD   " exchange with the reply poll (up to 360 polls 500 ms apart
  // while the scanner answers busy).
  int SetupNetCmd(char* request, int requestLen, char* reply, int replyLen);

  // Operations: true on success; the scanner's answer or a fixed failure value in *detail.
  bool LockScanner(int* detail);
  bool UnlockScanner(int* detail);
  bool GetHostIDLen(unsigned short* len, int* detail);
  bool GetHostIDInfo(int len, char* macText, int* detail);
  bool RegHostIDData(const std::string& hostId, const std::string& additionalId, int* detail);
  bool ClrHostIdAData(int* detail);
  bool GetFunctionalVersion(char* text, int* detail);
  bool GetScannerInfo(tag_scanner_wifiinfo_st* info, int* detail);
  bool GetScannerInfo_8021X(tag_scanner_wifiinfo_st* info, int* detail);
  bool GetWlanAPList(tag_sys_aplist_st* list, int* detail);
  bool GetWlanAPList_8021X(tag_sys_aplist_st* list, int* detail);
  bool SetWifiSetting(const std::string& ssid, const std::string& auth, const std::string& cipher,
                      const std::string& key, int* detail);
  bool SetWifiSetting_8021X(const std::string& ssid, const std::string& auth, const std::string& cipher,
                            const std::string& eap, const std::string& phase2, const std::string& userId,
                            const std::string& password, const std::string& anonymous, const std::string& key,
                            unsigned caCheck, int* detail);
  // The user's request (keys "Wi-Fi ssid", "Wi-Fi Password", "Wi-Fi 8021X UserId",
  // "Wi-Fi 8021X Password", "Wi-Fi 8021X anonymous", "Wi-Fi 8021X check s32") for the
  // listed access point `ap`.
  bool com_WLAN_SSID_Submit(const KRDevValueMap& request, const tag_sys_apinfo_st* ap, int* detail);
  bool SetPortNumber(int port, int* detail);
  bool GetConfigFileSize(int* size, int* detail);
  bool GetConfigFile(int size, tag_scanner_connectinfo_st* info, int* detail);

  // The manager's conversion of a non-zero scanner result for `opcode`.
  static int checkResultCode(const char* result, int opcode);
  // The value of `key` in a configuration text (up to the next line feed), else `defaultValue`.
  static void getConfigString(const char* text, char* value, const char* key, const char* defaultValue);
  // As above into a `value` of `valueSize` bytes: a longer value is cut to
  // valueSize - 1 characters. The four-argument form writes at most 48
  // characters and the terminator (the widest value, "PwdCode=").
  static void getConfigString(const char* text, char* value, size_t valueSize, const char* key,
                              const char* defaultValue);
  // Hexadecimal text to bytes (see its definition for the exact rule).
  static void convertHexStringToCharArray(const char* hex, unsigned char* bytes, int count);

  // ----- EEPROM --------------------------------------------------------------------------------
  // "DEBUG,E2T,RED  W", then RECEIVE DIAGNOSTIC of `length` bytes into `buffer`.
  int GetEEPROMInfo(char* buffer, unsigned long length, unsigned long* received);
  // "DEBUG,E2T,WRT  W" with the byte of `image` at `offset`, then "DEBUG,E2P,WRT   ".
  int WriteEEPROMInfo(char* image, unsigned long length, unsigned long offset);
  // The whole EEPROM into m_pEEPROMData: 0, the checked code, or 0xF0000001
  // for a short read (no image then).
  int DoReadROMInfo();
  // One byte of the image written to the scanner: 0xD0000001 without an image.
  int DoWriteROMInfo(int offset, unsigned char value);
  // The row of the scan controller's table (m_strCSVFile) for `info`'s serial
  // number: 0 (ucParam filled), 1 no row, -1 no table or null `info`.
  int GetValueFromCSV(CSVDeviceInfo* info);

  // The serial number of an EEPROM image (10 characters and a terminator);
  // false when its sequence number exceeds 2999999.
  static bool SerialNumberOf(const unsigned char* image, char serial[11]);
  // Looks `serial` up in a table text: 0 with `params` filled from the first
  // matching row, 1 when no row matches.
  static int LookUpParameters(const std::string& table, const char* serial, uint8_t params[9]);

  // The last EEPROM image read (512 bytes, malloc'd), or null.
  unsigned char* m_pEEPROMData = nullptr;

 protected:
  // The model's two product texts by USB product identifier.
  const char* ExpectedProduct(uint16_t productID) const override;
};
