// The network-setup protocol's frame encoding, shared by the manager's device
// controller and the Wi-Fi setup tool (plain C++, no Qt): the command names,
// the diagnostic CDBs, the request and reply frames of "SETUP NET CMD   ", the
// opcode table and the host-identifier frames. The records are those of
// KRNetSetupRecords.h.
//
// Functions write only into the caller's buffers, never allocate or throw,
// and take no lock. Each program keeps its own exchange loop, result
// conversion and configuration-text defaults on top of them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KRNetSetupRecords.h"

namespace kr::netsetup {

// ----- named commands (16 bytes on the wire, no terminator) ------------------------------
inline constexpr size_t kNameSize = 16;
inline constexpr char kSetupNetStart[] = "SETUP NET START ";
inline constexpr char kSetupNetEnd[] = "SETUP NET END   ";
inline constexpr char kGetHostIdLen[] = "GET HOSTID LEN  ";
inline constexpr char kGetHostIdData[] = "GET HOSTID DATA ";
inline constexpr char kRegHostIdData[] = "REG HOSTID DATA ";
inline constexpr char kClrHostIdAData[] = "CLR HOSTID ADATA";
inline constexpr char kSetupNetCmd[] = "SETUP NET CMD   ";

// Reply lengths of the named commands.
inline constexpr size_t kSessionReplySize = 1;     // "SETUP NET START " / "SETUP NET END   "
inline constexpr size_t kHostIdLenReplySize = 4;   // "GET HOSTID LEN  "
inline constexpr size_t kHostIdDataMaxSize = 504;  // "GET HOSTID DATA " (sizeof tag_hostiddata_st)
inline constexpr size_t kRegHostIdParamSize = 32;  // "REG HOSTID DATA ": name and two 8-byte identifiers
inline constexpr size_t kRegHostIdReplySize = 2;   // "REG HOSTID DATA " / "CLR HOSTID ADATA"

// ----- "SETUP NET CMD   " frames -----------------------------------------------------------
inline constexpr size_t kRequestHeadSize = sizeof(tag_send_noope_st);                          // 36
inline constexpr size_t kReplyHeadSize = sizeof(tag_allochead_st) + sizeof(tag_innerdata_st);  // 20
inline constexpr uint32_t kMaxConfigSize = 4080;  // configuration text and file texts
inline constexpr uint32_t kTextAllocation = 4100;  // reply allocation of opcodes 2 and 5
inline constexpr size_t kFirmVersionRequestSize = 4116;  // opcode 5 is always sent this long
// The file opcode 5 reads on the scanner.
inline constexpr char kFirmVersionFolder[] = "/tmp/scanner/app/";
inline constexpr char kFirmVersionFile[] = "eeprom_info.ini";

// Opcodes.
enum : uint32_t {
  kOpGetConfigfileSize = 1,
  kOpGetConfigfile = 2,
  kOpGetAPList = 3,
  kOpGetScannerInfo = 4,
  kOpGetFirmVersion = 5,
  kOpGetAPList_8021X = 6,
  kOpGetScannerInfo_8021X = 7,
  kOpGetCertificationInfo = 8,
  kOpGetCertificateList = 9,
  kOpGetFunctionalVersion = 10,
  kOpSetSystemSetting = 0x1002,
  kOpSetIpAddress = 0x1003,
  kOpStartWPSPush = 0x1004,
  kOpStartWPSPin = 0x1005,
  kOpSetWifiSetting = 0x1006,
  kOpStartWPSCancel = 0x1007,
  kOpSettingInitialize = 0x1008,
  kOpWifiDiagnostic = 0x1009,
  kOpSetEHInfo = 0x100A,
  kOpUploadCertificateFile = 0x100B,
  kOpRegisterCertificateFile = 0x100C,
  kOpSetWifiSetting_8021X = 0x100D,
  kOpDeleteCertificateFile = 0x100E,
  kOpF001 = 0xF001,
  kOpF002 = 0xF002,
  kOpF003 = 0xF003,
};

// Reply status bytes.
inline constexpr uint8_t kStatusFinished = 0x00;
inline constexpr uint8_t kStatusBusy = 0x01;
inline constexpr uint8_t kStatusFailed = 0x80;
inline constexpr uint8_t kStatusWifiOff = 0x81;
inline constexpr uint8_t kStatusFailed2 = 0x82;
inline constexpr uint8_t kStatusNoSession = 0x83;

// One row of the opcode table.
struct OpcodeInfo {
  uint32_t opcode;
  const char* name;
  bool payload;          // the request carries a record
  uint32_t payloadSize;  // its fixed size; 0 when the caller gives it (opcodes 5, 0xF001, 0xF003)
  uint32_t replyData;    // reply data after the 20-byte reply head
  bool requestSecret;    // the payload holds a password or key
  bool replySecret;      // the reply data holds a password or key
};

// The row of `opcode`, or null for an opcode the protocol does not know.
const OpcodeInfo* opcodeInfo(uint32_t opcode);

// The reply allocation of `opcode` (20 + its reply data), or 0 for an unknown opcode.
uint32_t replyAllocation(uint32_t opcode);

// SEND DIAGNOSTIC (1D 00 00 hi lo 00) and RECEIVE DIAGNOSTIC RESULTS
// (1C 00 00 hi lo 00), the length big-endian.
void sendDiagnosticCdb(uint8_t cdb[6], uint16_t parameterListLength);
void receiveDiagnosticCdb(uint8_t cdb[6], uint16_t allocationLength);

// Encodes the request of `opcode` into `out`: the head ("SETUP NET CMD   ",
// the request length big-endian), the operation head (opcode, 0, 0, `size`)
// and, for an opcode that sends a record, the first `size` bytes of
// `payload`. `size` is the payload size of such an opcode (it must equal the
// record's size where the table fixes one) and otherwise the reply-data size
// asked for. The request length is 16 + `size` for a payload, else 16. Opcode
// 5 is zero-filled to 4116 bytes. Returns the number of bytes to send (the
// SEND DIAGNOSTIC's parameter-list length) with every byte of it written, or
// 0 (nothing written) for an unknown opcode, a missing or mis-sized payload,
// or a `capacity` below the frame.
size_t encodeRequest(uint32_t opcode, uint32_t size, const void* payload, uint8_t* out, size_t capacity);

// The request length of an encoded request (its bytes 16 and 17, big-endian).
uint16_t requestLength(const uint8_t* frame);
// The opcode of an encoded request (its bytes 20 to 23), 0 for a frame shorter than 24 bytes.
uint32_t requestOpcode(const uint8_t* frame, size_t length);

// A reply frame read back.
struct Reply {
  uint8_t status = 0;
  uint32_t opcode = 0;
  uint32_t result = 0;
  uint32_t offset = 0;
  uint32_t size = 0;               // the reply-data size the scanner wrote into the frame
  const uint8_t* data = nullptr;   // the reply data (inside the caller's buffer)
  size_t dataLength = 0;           // bytes of the buffer after the head
};
// False (nothing written) for a null buffer or one shorter than the 20-byte head.
bool decodeReply(const uint8_t* reply, size_t length, Reply* out);

// ----- host identifiers --------------------------------------------------------------------
// "REG HOSTID DATA " with the two 8-byte identifiers (32 bytes).
void encodeRegHostId(uint8_t out[kRegHostIdParamSize], const uint8_t hostId[8], const uint8_t additionalId[8]);
// The length in the reply of "GET HOSTID LEN  " (bytes 0 and 1, big-endian).
uint16_t hostIdLength(const uint8_t reply[kHostIdLenReplySize]);
// A length "GET HOSTID DATA " may read: 1 to 504.
constexpr bool hostIdLengthValid(unsigned length) { return length >= 1 && length <= kHostIdDataMaxSize; }

}  // namespace kr::netsetup
