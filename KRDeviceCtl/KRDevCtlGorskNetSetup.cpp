// KRDevCtlGorsk: the manager's side of the scanner's network-setup protocol
// over USB (frames and records in netsetup/): the named exchanges, the
// "SETUP NET CMD   " exchange with its reply poll, and the operations the
// scan controller runs inside one setup session.
//
// Every exchange is a SEND DIAGNOSTIC of the parameter list followed by
// RECEIVE DIAGNOSTIC RESULTS; only the last status block is judged. Data
// phases that carry a password or key (by the opcode's row in the frame
// table) go to the device command log as their length only; no secret is
// written to a console line or the trace.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtlExchangeLog.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRNetSetupFrames.h"
#include "KRScrambler.h"
#include "KRUSBDriver.h"

namespace ns = kr::netsetup;

namespace {

using kr::devctl::logRecord;
using kr::devctl::TraceFrame;

constexpr int kPolls = 360;
constexpr uint32_t kPollIntervalMs = 500;
std::atomic<uint32_t> g_pollIntervalForTest{0};

uint32_t pollIntervalMs() {
  const uint32_t test = g_pollIntervalForTest.load();
  return test != 0 ? test : kPollIntervalMs;
}

// Detail codes of failed exchanges.
constexpr int kDetailSession = 128;     // session commands and opcode operations
constexpr int kDetailHostIdRead = 90;   // host-identifier reads
constexpr int kDetailHostIdWrite = 255; // host-identifier writes
constexpr int kDetailInvalid = 1;       // a length or size outside its range

// The widest value of the configuration text ("PwdCode=": 48 digits).
constexpr size_t kConfigValueMax = 48;

void setDetail(int* detail, int value) {
  if (detail) *detail = value;
}


// Which data phases of a parameter list carry secrets: those of a "SETUP NET
// CMD   " request by its opcode's row (an opcode the table does not know counts
// as secret both ways); other named commands carry none.
void secrecyOf(const uint8_t* params, size_t length, bool* request, bool* reply) {
  *request = *reply = false;
  if (length < ns::kNameSize || std::memcmp(params, ns::kSetupNetCmd, ns::kNameSize) != 0) return;
  const ns::OpcodeInfo* row = ns::opcodeInfo(ns::requestOpcode(params, length));
  *request = !row || row->requestSecret;
  *reply = !row || row->replySecret;
}

struct NetExchange {
  const char* label;  // the device command log's and the trace's name
  const uint8_t* params;
  size_t paramLength;
  uint8_t* reply;
  size_t replyLength;
  bool poll;  // "SETUP NET CMD   ": ask again while the reply's status byte is 1
};

// A failed phase: the lower-level result kept as the last transport error,
// the console line, and the phase's device error code.
int phaseFailed(KRDevCtlGorsk& ctl, int rc, uint32_t code, const char* text, const char* caller) {
  ctl.m_ulLastUSBError.store(static_cast<uint32_t>(rc));
  KRDEV_LOG_AS(__FILE__, caller, code, text);
  return static_cast<int>(code);
}

int runNetExchange(KRDevCtlGorsk& ctl, const NetExchange& x, const char* caller) {
  const TraceFrame frame(x.label);
  if (!ctl.GetDeviceConnectStatus()) {
    KRDEV_LOG_AS(__FILE__, caller, kKRDevErrNotOpened, "Device is not open");
    kr::log::traceError(caller, kKRDevErrNotOpened, "device not created");
    return static_cast<int>(kKRDevErrNotOpened);
  }
  if (!x.params || !x.reply || x.paramLength == 0 || x.paramLength > 0xFFFF || x.replyLength == 0 ||
      x.replyLength > 0xFFFF) {
    KRDEV_LOG_AS(__FILE__, caller, kKRDevErrBadParameter, "Bad parameter");
    return static_cast<int>(kKRDevErrBadParameter);
  }
  bool secretRequest = false, secretReply = false;
  secrecyOf(x.params, x.paramLength, &secretRequest, &secretReply);
  const bool log = LOG_MODE == 1;
  if (log) {
    logRecord(false, kKRDevLogCommand, 0, x.label, nullptr);
    logRecord(false, kKRDevLogTickTime1, 0, x.label, nullptr);
  }

  // SEND DIAGNOSTIC with the parameter list; its status is read, not judged.
  uint8_t cdb[6];
  ns::sendDiagnosticCdb(cdb, static_cast<uint16_t>(x.paramLength));
  int rc = ctl.RawWriteCommand(cdb, sizeof cdb);
  if (rc != 0) return phaseFailed(ctl, rc, kKRDevErrSendCommand, "Sending 1st command to device failed", caller);
  if (log) logRecord(false, kKRDevLogCDB, sizeof cdb, nullptr, cdb);
  rc = ctl.m_pobjKRUSBDriver->RawWriteData(const_cast<uint8_t*>(x.params), x.paramLength);
  if (rc != 0) return phaseFailed(ctl, rc, kKRDevErrSendData, "Sending parameter list to device failed", caller);
  if (log) logRecord(secretRequest, kKRDevLogSend, static_cast<int32_t>(x.paramLength), nullptr, x.params);
  uint8_t status = 0;
  rc = ctl.RawReadStatus(&status);
  if (rc != 0)
    return phaseFailed(ctl, rc, kKRDevErrReceiveStatus, "Receiving status byte for 1st command failed", caller);
  if (log) {
    logRecord(false, kKRDevLogStatus, status, nullptr, nullptr);
    logRecord(false, kKRDevLogTickTime2, 0, x.label, nullptr);
  }

  // RECEIVE DIAGNOSTIC RESULTS, once or while the scanner answers busy.
  std::vector<uint8_t> buffer(x.replyLength);
  ns::receiveDiagnosticCdb(cdb, static_cast<uint16_t>(x.replyLength));
  const int polls = x.poll ? kPolls : 1;
  for (int i = 0; i < polls; ++i) {
    rc = ctl.RawWriteCommand(cdb, sizeof cdb);
    if (rc != 0) return phaseFailed(ctl, rc, kKRDevErrSendCommand, "Sending 2nd command to device failed", caller);
    if (log) logRecord(false, kKRDevLogCDB, sizeof cdb, nullptr, cdb);
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    unsigned long received = 0;
    rc = ctl.m_pobjKRUSBDriver->RawReadData(buffer.data(), buffer.size(), &received);
    if (rc != 0) return phaseFailed(ctl, rc, kKRDevErrReceiveData, "Receiving data (in) failed", caller);
    if (log) logRecord(secretReply, kKRDevLogReceive, static_cast<int32_t>(buffer.size()), nullptr, buffer.data());
    rc = ctl.RawReadStatus(&status);
    if (rc != 0) return phaseFailed(ctl, rc, kKRDevErrReceiveStatus, "RawReadStatus failed", caller);
    if (log) {
      logRecord(false, kKRDevLogStatus, status, nullptr, nullptr);
      logRecord(false, kKRDevLogTickTime2, 0, x.label, nullptr);
    }
    std::memcpy(x.reply, buffer.data(), buffer.size());
    if (!x.poll || buffer[0] != ns::kStatusBusy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs()));
  }
  if (secretReply) explicit_bzero(buffer.data(), buffer.size());

  ctl.m_ucLastStatus = status;
  if (status != kKRHodaStatusGood) {
    KRDEV_LOG_AS(__FILE__, caller, status, "Status not good");
    kr::log::traceError(caller, status, "Status not good");
    return static_cast<int>(kKRDevErrNotGoodStatus);
  }
  return 0;
}

// The manager's conversion of a non-zero result of `opcode`.
int convertResult(uint32_t opcode, uint32_t result) {
  switch (opcode) {
    case ns::kOpGetConfigfileSize:
    case ns::kOpGetConfigfile:
    case ns::kOpGetAPList:
    case ns::kOpGetScannerInfo:
    case ns::kOpGetAPList_8021X:
    case ns::kOpGetScannerInfo_8021X:
    case ns::kOpGetFunctionalVersion:
    case ns::kOpSetEHInfo:
      return result == 16 ? 1 : 91;
    case ns::kOpSetWifiSetting:
    case ns::kOpSetWifiSetting_8021X:
      return result == 16 || (result >= 0x1000 && result <= 0x1007) ? static_cast<int>(result) : 91;
    default:
      return static_cast<int>(result);
  }
}

// The conversion with its console line for a non-zero result.
int checkedResult(uint32_t opcode, uint32_t result) {
  if (result == 0) return 0;
  const int converted = convertResult(opcode, result);
  char text[96];
  std::snprintf(text, sizeof text, "checkResultCode:Error! OpeCode = %x, ret = %x", opcode,
                static_cast<unsigned>(converted));
  KRDEV_LOG_AS(__FILE__, "checkResultCode", converted, text);
  return converted;
}

// The common pattern of the opcode operations: one "SETUP NET CMD   "
// exchange, the reply's status byte and result judged. On success the first
// `dataLength` bytes of the reply data go to `data`.
bool runOpcode(KRDevCtlGorsk& ctl, uint32_t opcode, uint32_t size, const void* payload, uint32_t allocation,
               uint8_t* data, size_t dataLength, int* detail) {
  const ns::OpcodeInfo* row = ns::opcodeInfo(opcode);
  std::vector<uint8_t> request(ns::kRequestHeadSize + (row && row->payload ? size : 0));
  const size_t requestLength = ns::encodeRequest(opcode, size, payload, request.data(), request.size());
  std::vector<uint8_t> reply(allocation);
  bool ok = false;
  int value = kDetailSession;
  if (requestLength != 0 && allocation >= ns::kReplyHeadSize &&
      ctl.SetupNetCmd(reinterpret_cast<char*>(request.data()), static_cast<int>(requestLength),
                      reinterpret_cast<char*>(reply.data()), static_cast<int>(reply.size())) == 0) {
    ns::Reply r;
    ns::decodeReply(reply.data(), reply.size(), &r);
    if (r.status == ns::kStatusBusy || (r.status >= ns::kStatusFailed && r.status <= ns::kStatusNoSession)) {
      value = r.status;
    } else if (r.status == ns::kStatusFinished) {
      value = checkedResult(opcode, r.result);
      if (value == 0) {
        if (data) std::memcpy(data, r.data, std::min(dataLength, r.dataLength));
        ok = true;
      }
    }
  }
  if (row && row->requestSecret) explicit_bzero(request.data(), request.size());
  if (row && row->replySecret) explicit_bzero(reply.data(), reply.size());
  setDetail(detail, value);
  return ok;
}

// A text into a fixed field: its bytes, at most the field's width.
void putText(char* field, size_t width, const std::string& text) {
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// A secret scrambled into its field (network key, shift 11); a secret the
// scrambler refuses leaves the field as it is (empty in a cleared record).
void putSecret(char* field, size_t capacity, const std::string& secret) {
  if (secret.empty()) return;
  svEncryption(reinterpret_cast<const uint8_t*>(secret.data()), secret.size(), field, capacity,
               kr::scrambler::networkKey(), kr::scrambler::kShift);
}

// A NUL-terminated copy of a reply's text field: at most `width` - 1 characters.
void takeText(char* out, size_t width, const uint8_t* data) {
  const size_t n = strnlen(reinterpret_cast<const char*>(data), width - 1);
  std::memcpy(out, data, n);
  std::memset(out + n, 0, width - n);
}

// The security key field of the scramble: 192 digits (64 characters).
constexpr size_t kKeyDigits = 192;

}  // namespace

void KRDevCtlSetNetSetupPollIntervalMsForTest(uint32_t intervalMs) { g_pollIntervalForTest.store(intervalMs); }

// ----- exchange primitives ------------------------------------------------------------------

int KRDevCtlGorsk::WifiCmdBase(char* params, int paramLen, char* reply, int replyLen) {
  return runNetExchange(*this,
                        {"WifiCmdBase", reinterpret_cast<const uint8_t*>(params), static_cast<size_t>(std::max(paramLen, 0)),
                         reinterpret_cast<uint8_t*>(reply), static_cast<size_t>(std::max(replyLen, 0)), false},
                        __func__);
}

int KRDevCtlGorsk::SetupNetStart(int* result) {
  uint8_t reply[ns::kSessionReplySize] = {};
  const int rc = runNetExchange(*this,
                                {"SETUP NET START", reinterpret_cast<const uint8_t*>(ns::kSetupNetStart), ns::kNameSize,
                                 reply, sizeof reply, false},
                                __func__);
  if (rc == 0 && result) *result = reply[0];
  return rc;
}

int KRDevCtlGorsk::SetupNetEnd(int* result) {
  uint8_t reply[ns::kSessionReplySize] = {};
  const int rc = runNetExchange(
      *this,
      {"SETUP NET END", reinterpret_cast<const uint8_t*>(ns::kSetupNetEnd), ns::kNameSize, reply, sizeof reply, false},
      __func__);
  if (rc == 0 && result) *result = reply[0];
  return rc;
}

int KRDevCtlGorsk::ClrHostIdADataCmd(int* result) {
  uint8_t reply[ns::kRegHostIdReplySize] = {};
  const int rc = runNetExchange(*this,
                                {"CLR HOSTID ADATA", reinterpret_cast<const uint8_t*>(ns::kClrHostIdAData),
                                 ns::kNameSize, reply, sizeof reply, false},
                                __func__);
  if (rc == 0 && result) *result = reply[0];
  return rc;
}

int KRDevCtlGorsk::SetupNetCmd(char* request, int requestLen, char* reply, int replyLen) {
  return runNetExchange(*this,
                        {"setup net cmd", reinterpret_cast<const uint8_t*>(request),
                         static_cast<size_t>(std::max(requestLen, 0)), reinterpret_cast<uint8_t*>(reply),
                         static_cast<size_t>(std::max(replyLen, 0)), true},
                        __func__);
}

// ----- session ---------------------------------------------------------------------------------

bool KRDevCtlGorsk::LockScanner(int* detail) {
  int result = 0;
  if (SetupNetStart(&result) != 0) {
    setDetail(detail, kDetailSession);
    return false;
  }
  switch (result) {
    case 0: setDetail(detail, 0); return true;
    case 128:
    case 129:
    case 130:
    case 132: setDetail(detail, result); return false;
    default: setDetail(detail, kDetailSession); return false;
  }
}

bool KRDevCtlGorsk::UnlockScanner(int* detail) {
  int result = 0;
  if (SetupNetEnd(&result) != 0 || result != 0) {
    setDetail(detail, kDetailSession);
    return false;
  }
  setDetail(detail, 0);
  return true;
}

// ----- host identifiers ------------------------------------------------------------------------

bool KRDevCtlGorsk::GetHostIDLen(unsigned short* len, int* detail) {
  uint8_t reply[ns::kHostIdLenReplySize] = {};
  char name[ns::kNameSize];
  std::memcpy(name, ns::kGetHostIdLen, sizeof name);
  if (WifiCmdBase(name, sizeof name, reinterpret_cast<char*>(reply), sizeof reply) != 0) {
    setDetail(detail, kDetailHostIdRead);
    return false;
  }
  const uint16_t length = ns::hostIdLength(reply);
  if (!ns::hostIdLengthValid(length)) {
    setDetail(detail, kDetailInvalid);
    return false;
  }
  if (len) *len = length;
  setDetail(detail, 0);
  return true;
}

bool KRDevCtlGorsk::GetHostIDInfo(int len, char* macText, int* detail) {
  if (len < 0 || !ns::hostIdLengthValid(static_cast<unsigned>(len))) {
    setDetail(detail, kDetailInvalid);
    return false;
  }
  tag_hostiddata_st data{};
  char name[ns::kNameSize];
  std::memcpy(name, ns::kGetHostIdData, sizeof name);
  if (WifiCmdBase(name, sizeof name, reinterpret_cast<char*>(&data), len) != 0) {
    setDetail(detail, kDetailHostIdRead);
    return false;
  }
  if (data.count > 0 && macText) {
    const uint8_t* id = data.info[0].hostId;
    std::snprintf(macText, 18, "%02X:%02X:%02X:%02X:%02X:%02X", id[0], id[1], id[2], id[3], id[4], id[5]);
  }
  setDetail(detail, 0);
  return true;
}

bool KRDevCtlGorsk::RegHostIDData(const std::string& hostId, const std::string& additionalId, int* detail) {
  uint8_t host[8] = {};
  uint8_t additional[8] = {};
  convertHexStringToCharArray(hostId.c_str(), host, sizeof host);
  convertHexStringToCharArray(additionalId.c_str(), additional, sizeof additional);
  uint8_t params[ns::kRegHostIdParamSize];
  ns::encodeRegHostId(params, host, additional);
  uint8_t reply[ns::kRegHostIdReplySize] = {};
  if (WifiCmdBase(reinterpret_cast<char*>(params), sizeof params, reinterpret_cast<char*>(reply), sizeof reply) != 0 ||
      (reply[0] != 0 && reply[0] != 128)) {
    setDetail(detail, kDetailHostIdWrite);
    return false;
  }
  setDetail(detail, reply[0]);
  return true;
}

bool KRDevCtlGorsk::ClrHostIdAData(int* detail) {
  int result = 0;
  if (ClrHostIdADataCmd(&result) != 0 || (result != 0 && result != 128)) {
    setDetail(detail, kDetailHostIdWrite);
    return false;
  }
  setDetail(detail, result);
  return true;
}

// ----- reads -----------------------------------------------------------------------------------

bool KRDevCtlGorsk::GetFunctionalVersion(char* text, int* detail) {
  uint8_t data[16] = {};
  if (!runOpcode(*this, ns::kOpGetFunctionalVersion, sizeof data, nullptr,
                 ns::replyAllocation(ns::kOpGetFunctionalVersion), data, sizeof data, detail))
    return false;
  if (text) {
    const size_t n = strnlen(reinterpret_cast<const char*>(data), sizeof data);
    std::memcpy(text, data, n);
    text[n] = '\0';
  }
  return true;
}

bool KRDevCtlGorsk::GetScannerInfo(tag_scanner_wifiinfo_st* info, int* detail) {
  tag_sys_dev_dsp_st dsp{};
  const bool ok = runOpcode(*this, ns::kOpGetScannerInfo, sizeof dsp, nullptr, ns::replyAllocation(ns::kOpGetScannerInfo),
                            reinterpret_cast<uint8_t*>(&dsp), sizeof dsp, detail);
  if (ok && info) {
    const auto* d = reinterpret_cast<const uint8_t*>(&dsp);
    takeText(info->scan_name_cz, sizeof info->scan_name_cz, d + offsetof(tag_sys_dev_dsp_st, scannerName));
    takeText(info->ap_essid_cz, sizeof info->ap_essid_cz, d + 76);
    takeText(info->ap_auth_cz, sizeof info->ap_auth_cz, d + 112);
    takeText(info->ap_ciphers_cz, sizeof info->ap_ciphers_cz, d + 120);
    takeText(info->own_mac_addr_cz, sizeof info->own_mac_addr_cz, d + 324);
    takeText(info->addr_cz, sizeof info->addr_cz, d + 444);
    takeText(info->netmask_cz, sizeof info->netmask_cz, d + 460);
    takeText(info->gateway_cz, sizeof info->gateway_cz, d + 476);
  }
  // The record holds the scanner's current security key.
  explicit_bzero(&dsp, sizeof dsp);
  return ok;
}

bool KRDevCtlGorsk::GetScannerInfo_8021X(tag_scanner_wifiinfo_st* info, int* detail) {
  app_sfc_dsp_info_st dsp{};
  const bool ok = runOpcode(*this, ns::kOpGetScannerInfo_8021X, sizeof dsp, nullptr,
                            ns::replyAllocation(ns::kOpGetScannerInfo_8021X), reinterpret_cast<uint8_t*>(&dsp),
                            sizeof dsp, detail);
  if (ok && info) {
    const auto* d = reinterpret_cast<const uint8_t*>(&dsp);
    takeText(info->scan_name_cz, sizeof info->scan_name_cz, d + 0);
    takeText(info->ap_essid_cz, sizeof info->ap_essid_cz, d + 184);
    takeText(info->ap_auth_cz, sizeof info->ap_auth_cz, d + 217);
    takeText(info->ap_ciphers_cz, sizeof info->ap_ciphers_cz, d + 224);
    takeText(info->own_mac_addr_cz, sizeof info->own_mac_addr_cz, d + 304);
    takeText(info->addr_cz, sizeof info->addr_cz, d + 424);
    takeText(info->netmask_cz, sizeof info->netmask_cz, d + 440);
    takeText(info->gateway_cz, sizeof info->gateway_cz, d + 456);
  }
  return ok;
}

bool KRDevCtlGorsk::GetWlanAPList(tag_sys_aplist_st* list, int* detail) {
  tag_sys_aplist_st read{};
  const bool ok = runOpcode(*this, ns::kOpGetAPList, sizeof read, nullptr, ns::replyAllocation(ns::kOpGetAPList),
                            reinterpret_cast<uint8_t*>(&read), sizeof read, detail);
  if (ok && list) *list = read;
  return ok;
}

bool KRDevCtlGorsk::GetWlanAPList_8021X(tag_sys_aplist_st* list, int* detail) {
  tag_sys_aplist_st read{};
  const bool ok = runOpcode(*this, ns::kOpGetAPList_8021X, sizeof read, nullptr,
                            ns::replyAllocation(ns::kOpGetAPList_8021X), reinterpret_cast<uint8_t*>(&read), sizeof read,
                            detail);
  if (ok && list) *list = read;
  return ok;
}

// ----- settings --------------------------------------------------------------------------------

bool KRDevCtlGorsk::SetWifiSetting(const std::string& ssid, const std::string& auth, const std::string& cipher,
                                   const std::string& key, int* detail) {
  tag_sys_wifi_base_st setting{};
  putText(setting.ssid, sizeof setting.ssid, ssid);
  putText(setting.sec.auth, sizeof setting.sec.auth, auth);
  putText(setting.sec.cipher, sizeof setting.sec.cipher, cipher);
  putSecret(setting.sec.key, kKeyDigits, key);
  const bool ok = runOpcode(*this, ns::kOpSetWifiSetting, sizeof setting, &setting,
                            ns::replyAllocation(ns::kOpSetWifiSetting), nullptr, 0, detail);
  explicit_bzero(&setting, sizeof setting);
  return ok;
}

bool KRDevCtlGorsk::SetWifiSetting_8021X(const std::string& ssid, const std::string& auth, const std::string& cipher,
                                         const std::string& eap, const std::string& phase2, const std::string& userId,
                                         const std::string& password, const std::string& anonymous,
                                         const std::string& key, unsigned caCheck, int* detail) {
  app_sfc_set_eap_st setting{};
  putText(setting.ssid, sizeof setting.ssid, ssid);
  putText(setting.auth, sizeof setting.auth, auth);
  putText(setting.cipher, sizeof setting.cipher, cipher);
  putText(setting.eap, sizeof setting.eap, eap);
  putText(setting.phase2, sizeof setting.phase2, phase2);
  putText(setting.userId, sizeof setting.userId, userId);
  putText(setting.anonymous, sizeof setting.anonymous, anonymous);
  putSecret(setting.password, kKeyDigits, password);
  putSecret(setting.key, kKeyDigits, key);
  setting.caCheck = static_cast<int32_t>(caCheck);
  const bool ok = runOpcode(*this, ns::kOpSetWifiSetting_8021X, sizeof setting, &setting,
                            ns::replyAllocation(ns::kOpSetWifiSetting_8021X), nullptr, 0, detail);
  explicit_bzero(&setting, sizeof setting);
  return ok;
}

bool KRDevCtlGorsk::com_WLAN_SSID_Submit(const KRDevValueMap& request, const tag_sys_apinfo_st* ap, int* detail) {
  if (!ap) {
    setDetail(detail, kDetailSession);
    return false;
  }
  const std::string ssid = request.getString("Wi-Fi ssid");
  const std::string password = request.getString("Wi-Fi Password");
  const std::string userId = request.getString("Wi-Fi 8021X UserId");
  const std::string password8021X = request.getString("Wi-Fi 8021X Password");
  const std::string anonymous = request.getString("Wi-Fi 8021X anonymous");
  const auto check = static_cast<unsigned>(request.getInt("Wi-Fi 8021X check s32"));
  std::string auth(ap->auth, strnlen(ap->auth, sizeof ap->auth));
  const std::string cipher(ap->cipher, strnlen(ap->cipher, sizeof ap->cipher));

  if (cipher == "NONE") auth = "OPEN";
  if (auth != "WPA2-E" && auth != "WPA-E" && auth != "MIX-E") {
    if (cipher == "WEP") auth = "SHARED";
    return SetWifiSetting(ssid, auth, cipher, password, detail);
  }
  // An enterprise network: PEAP with MSCHAPV2 first, FAST after a failure.
  if (cipher == "WEP") auth = "802.1X";
  if (SetWifiSetting_8021X(ssid, auth, cipher, "PEAP", "MSCHAPV2", userId, password8021X, anonymous, "", check, detail))
    return true;
  return SetWifiSetting_8021X(ssid, auth, cipher, "FAST", "", userId, password8021X, anonymous, "", check, detail);
}

bool KRDevCtlGorsk::SetPortNumber(int port, int* detail) {
  app_sfc_sys_ext_inf_st setting{};
  setting.port = port;
  return runOpcode(*this, ns::kOpSetEHInfo, sizeof setting, &setting, ns::replyAllocation(ns::kOpSetEHInfo), nullptr, 0,
                   detail);
}

// ----- the configuration text ------------------------------------------------------------------

bool KRDevCtlGorsk::GetConfigFileSize(int* size, int* detail) {
  uint8_t data[4] = {};
  if (!runOpcode(*this, ns::kOpGetConfigfileSize, 0, nullptr, ns::replyAllocation(ns::kOpGetConfigfileSize), data,
                 sizeof data, detail))
    return false;
  const uint32_t value = uint32_t{data[0]} | (uint32_t{data[1]} << 8) | (uint32_t{data[2]} << 16) |
                         (uint32_t{data[3]} << 24);
  if (value < 1 || value > ns::kMaxConfigSize) {
    setDetail(detail, kDetailInvalid);
    return false;
  }
  if (size) *size = static_cast<int>(value);
  return true;
}

bool KRDevCtlGorsk::GetConfigFile(int size, tag_scanner_connectinfo_st* info, int* detail) {
  if (size < 1 || size > static_cast<int>(ns::kMaxConfigSize)) {
    setDetail(detail, kDetailInvalid);
    return false;
  }
  // The text with a terminator: the keys are searched within the reply data only.
  char text[ns::kMaxConfigSize + 1] = {};
  if (!runOpcode(*this, ns::kOpGetConfigfile, static_cast<uint32_t>(size), nullptr, ns::kTextAllocation,
                 reinterpret_cast<uint8_t*>(text), static_cast<size_t>(size), detail)) {
    explicit_bzero(text, sizeof text);
    return false;
  }
  char code[kConfigValueMax + 1] = {};
  char port[8] = {};
  getConfigString(text, code, sizeof code, "PwdCode=", "");
  getConfigString(text, port, sizeof port, "ReadyNotificationPort=", "54220");
  explicit_bzero(text, sizeof text);

  // A code the scrambler refuses (not whole triples) leaves the password empty.
  uint8_t plain[17] = {};
  svDecryption(code, std::strlen(code), plain, sizeof plain - 1, kr::scrambler::networkKey(), kr::scrambler::kShift);
  explicit_bzero(code, sizeof code);
  if (info) {
    std::memset(info->dec, 0, sizeof info->dec);
    std::memcpy(info->dec, plain, sizeof info->dec);
    info->nPort = static_cast<int32_t>(std::strtol(port, nullptr, 10));
  }
  explicit_bzero(plain, sizeof plain);
  return true;
}

// ----- helpers ---------------------------------------------------------------------------------

int KRDevCtlGorsk::checkResultCode(const char* result, int opcode) {
  if (!result) return 91;
  const auto* p = reinterpret_cast<const uint8_t*>(result);
  const uint32_t value = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  return checkedResult(static_cast<uint32_t>(opcode), value);
}

void KRDevCtlGorsk::getConfigString(const char* text, char* value, const char* key, const char* defaultValue) {
  getConfigString(text, value, kConfigValueMax + 1, key, defaultValue);
}

void KRDevCtlGorsk::getConfigString(const char* text, char* value, size_t valueSize, const char* key,
                                    const char* defaultValue) {
  if (!value || valueSize == 0) return;
  const char* from = defaultValue ? defaultValue : "";
  size_t length = std::strlen(from);
  if (text && key && *key) {
    if (const char* at = std::strstr(text, key)) {
      const char* start = at + std::strlen(key);
      if (const char* end = std::strchr(start, '\n')) {
        from = start;
        length = static_cast<size_t>(end - start);
      }
    }
  }
  length = std::min(length, valueSize - 1);
  std::memmove(value, from, length);
  value[length] = '\0';
}

void KRDevCtlGorsk::convertHexStringToCharArray(const char* hex, unsigned char* bytes, int count) {
  if (!hex || !bytes || count <= 0) return;
  const size_t limit = std::min(static_cast<size_t>(count) * 2, std::strlen(hex));
  for (size_t i = 0; 2 * i < limit; ++i) {
    const char second = hex[2 * i + 1];
    const char pair[3] = {hex[2 * i], second ? second : '0', '\0'};
    bytes[i] = static_cast<unsigned char>(std::strtol(pair, nullptr, 16));
  }
}
