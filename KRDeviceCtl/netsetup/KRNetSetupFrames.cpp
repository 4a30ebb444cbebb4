// The network-setup protocol's frame encoding.
#include "KRNetSetupFrames.h"

#include <cstring>

namespace kr::netsetup {

namespace {

// The protocol's opcodes: request record, reply data and which carry secrets.
constexpr OpcodeInfo kOpcodes[] = {
    {kOpGetConfigfileSize, "GetConfigfileSize", false, 0, 4, false, false},
    {kOpGetConfigfile, "GetConfigfile", false, 0, kMaxConfigSize, false, true},
    {kOpGetAPList, "GetAPList", false, 0, sizeof(tag_sys_aplist_st), false, false},
    {kOpGetScannerInfo, "GetScannerInfo", false, 0, sizeof(tag_sys_dev_dsp_st), false, true},
    {kOpGetFirmVersion, "GetFirmVersion", true, 0, kMaxConfigSize, false, false},
    {kOpGetAPList_8021X, "GetAPList_8021X", false, 0, sizeof(tag_sys_aplist_st), false, false},
    {kOpGetScannerInfo_8021X, "GetScannerInfo_8021X", false, 0, sizeof(app_sfc_dsp_info_st), false, false},
    {kOpGetCertificationInfo, "GetCertificationInfo", true, sizeof(app_sfc_get_cert_st),
     sizeof(app_sfc_cert_detail_st), false, false},
    {kOpGetCertificateList, "GetCertificateList", true, sizeof(app_sfc_get_cert_lst_st), sizeof(app_sfc_cert_lst_st),
     false, false},
    {kOpGetFunctionalVersion, "GetFunctionalVersion", false, 0, 16, false, false},
    {kOpSetSystemSetting, "SetSystemSetting", true, sizeof(tag_sys_scanner_st), 0, true, false},
    {kOpSetIpAddress, "SetIpAddress", true, sizeof(tag_sys_ipinf_st), 0, false, false},
    {kOpStartWPSPush, "StartWPSPush", false, 0, 0, false, false},
    {kOpStartWPSPin, "StartWPSPin", true, 8, 0, false, false},
    {kOpSetWifiSetting, "SetWifiSetting", true, sizeof(tag_sys_wifi_base_st), 0, true, false},
    {kOpStartWPSCancel, "StartWPSCancel", false, 0, 0, false, false},
    {kOpSettingInitialize, "SettingInitialize", false, 0, 0, false, false},
    {kOpWifiDiagnostic, "WifiDiagnostic", false, 0, 0, false, false},
    {kOpSetEHInfo, "SetEHInfo", true, sizeof(app_sfc_sys_ext_inf_st), 0, false, false},
    {kOpUploadCertificateFile, "UploadCertificateFile", true, sizeof(app_sfc_fsend_st), 0, false, false},
    {kOpRegisterCertificateFile, "RegisterCertificateFile", true, sizeof(app_sfc_install_st), 0, true, false},
    {kOpSetWifiSetting_8021X, "SetWifiSetting_8021X", true, sizeof(app_sfc_set_eap_st), 0, true, false},
    {kOpDeleteCertificateFile, "DeleteCertificateFile", true, sizeof(app_sfc_del_cert_st), 0, false, false},
    {kOpF001, "F001", true, 0, 0, false, false},
    {kOpF002, "F002", false, 0, 0, false, false},
    {kOpF003, "F003", true, 0, 0, false, false},
};

void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void diagnosticCdb(uint8_t* cdb, uint8_t op, uint16_t length) {
  cdb[0] = op;
  cdb[1] = 0;
  cdb[2] = 0;
  cdb[3] = static_cast<uint8_t>(length >> 8);
  cdb[4] = static_cast<uint8_t>(length);
  cdb[5] = 0;
}

}  // namespace

const OpcodeInfo* opcodeInfo(uint32_t opcode) {
  for (const OpcodeInfo& row : kOpcodes)
    if (row.opcode == opcode) return &row;
  return nullptr;
}

uint32_t replyAllocation(uint32_t opcode) {
  const OpcodeInfo* row = opcodeInfo(opcode);
  return row ? static_cast<uint32_t>(kReplyHeadSize) + row->replyData : 0;
}

void sendDiagnosticCdb(uint8_t cdb[6], uint16_t parameterListLength) { diagnosticCdb(cdb, 0x1D, parameterListLength); }
void receiveDiagnosticCdb(uint8_t cdb[6], uint16_t allocationLength) { diagnosticCdb(cdb, 0x1C, allocationLength); }

size_t encodeRequest(uint32_t opcode, uint32_t size, const void* payload, uint8_t* out, size_t capacity) {
  const OpcodeInfo* row = opcodeInfo(opcode);
  if (!row || !out) return 0;
  size_t frame = kRequestHeadSize;
  if (row->payload) {
    if (!payload && size != 0) return 0;
    if (row->payloadSize != 0 && size != row->payloadSize) return 0;
    if (opcode == kOpGetFirmVersion) {
      if (size > kMaxConfigSize) return 0;
      frame = kFirmVersionRequestSize;
    } else {
      frame += size;
    }
  }
  // The request length is a 16-bit field.
  const size_t length = sizeof(tag_innerdata_st) + (row->payload ? size : 0);
  if (length > 0xFFFF || capacity < frame) return 0;

  std::memset(out, 0, frame);
  std::memcpy(out, kSetupNetCmd, kNameSize);
  out[16] = static_cast<uint8_t>(length >> 8);
  out[17] = static_cast<uint8_t>(length);
  putLe32(out + 20, opcode);
  putLe32(out + 32, size);
  if (row->payload && size != 0) std::memcpy(out + kRequestHeadSize, payload, size);
  return frame;
}

uint16_t requestLength(const uint8_t* frame) { return static_cast<uint16_t>((frame[16] << 8) | frame[17]); }

uint32_t requestOpcode(const uint8_t* frame, size_t length) {
  return frame && length >= 24 ? le32(frame + 20) : 0;
}

bool decodeReply(const uint8_t* reply, size_t length, Reply* out) {
  if (!reply || !out || length < kReplyHeadSize) return false;
  out->status = reply[0];
  out->opcode = le32(reply + 4);
  out->result = le32(reply + 8);
  out->offset = le32(reply + 12);
  out->size = le32(reply + 16);
  out->data = reply + kReplyHeadSize;
  out->dataLength = length - kReplyHeadSize;
  return true;
}

void encodeRegHostId(uint8_t out[kRegHostIdParamSize], const uint8_t hostId[8], const uint8_t additionalId[8]) {
  std::memcpy(out, kRegHostIdData, kNameSize);
  std::memcpy(out + kNameSize, hostId, 8);
  std::memcpy(out + kNameSize + 8, additionalId, 8);
}

uint16_t hostIdLength(const uint8_t reply[kHostIdLenReplySize]) {
  return static_cast<uint16_t>((reply[0] << 8) | reply[1]);
}

}  // namespace kr::netsetup
