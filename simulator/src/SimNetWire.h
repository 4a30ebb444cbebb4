// The network scanner's messages as the scanner reads and writes them: a
// 16-byte head (magic "KRNW", type, a zero field, sequence number, payload
// length; big-endian) and the payload. Message types and the head checks
// follow the protocol document; nothing here is shared with the computer's
// side. Never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace krsim::net {

inline constexpr size_t kHeadSize = 16;
inline constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;
inline constexpr uint16_t kReplyBit = 0x8000;

enum Type : uint16_t {
  // search and notices (UDP)
  kSearch = 0x0001,
  kAnnounce = 0x0002,
  kPowerOn = 0x0003,
  // session connection
  kKeepAlive = 0x0001,
  kReserve = 0x0101,
  kReserveProof = 0x0102,
  kRelease = 0x0103,
  kEvent = 0x0F01,
  // control connection
  kControlOpen = 0x0201,
  kInquiry = 0x0301,
  kRequestSense = 0x0302,
  kHardwareStatus = 0x0303,
  kImageInfo = 0x0304,
  kSetParams = 0x0305,
  kSetPreReadMode = 0x0306,
  kStartJob = 0x0307,
  kEndJob = 0x0308,
  kStartPaper = 0x0309,
  kResetConsumables = 0x030A,
  kCancelScan = 0x030B,
  kGetImageData = 0x030C,
  kGetImageDataMutual = 0x030D,
  kGetConsumables = 0x030E,
  kGetPowerInfo = 0x030F,
  kSetPowerInfo = 0x0310,
  kGetWifiStatus = 0x0311,
  kUnsupported = 0x83FF,
};

struct Head {
  uint16_t type = 0;
  uint32_t seq = 0;
  uint32_t length = 0;
};

// A head as received: false for a wrong magic, a non-zero field at 6 or a
// length above the limit.
bool parseHead(const uint8_t* bytes, Head& out);
// One whole message.
std::vector<uint8_t> encode(uint16_t type, uint32_t seq, const std::vector<uint8_t>& payload);

// The name of a type for the logs: the request's name for its reply too;
// `udp` picks the search channel's meaning of the type numbers; a type the
// scanner does not know as "0x...." (four hex digits).
std::string typeName(uint16_t type, bool udp = false);
// Whether the scanner knows the request type on a TCP connection.
bool knownRequest(uint16_t type);

void putBE16(std::vector<uint8_t>& out, uint16_t v);
void putBE32(std::vector<uint8_t>& out, uint32_t v);
uint16_t be16(const uint8_t* p);
uint32_t be32(const uint8_t* p);

}  // namespace krsim::net
