/*
 * Converts between message heads as bytes and as a Head, builds whole messages and names message
 * types for the logs. The reading functions take bare pointers, so the caller must hold two or
 * four bytes for an integer and 16 for parseHead(). The TCP name table also decides what
 * knownRequest() accepts, so a new entry there is a new known request.
 */
#include "SimNetWire.h"

#include <cstdio>
#include <cstring>

namespace krsim::net {
namespace {

const uint8_t kMagic[4] = {'K', 'R', 'N', 'W'};

struct Named {
  uint16_t type;
  const char* name;
};
constexpr Named kTcpNames[] = {
    {kKeepAlive, "KEEPALIVE"},
    {kReserve, "RESERVE"},
    {kReserveProof, "RESERVE_PROOF"},
    {kRelease, "RELEASE"},
    {kEvent, "EVENT"},
    {kControlOpen, "CONTROL_OPEN"},
    {kInquiry, "INQUIRY"},
    {kRequestSense, "REQUEST_SENSE"},
    {kHardwareStatus, "HARDWARE_STATUS"},
    {kImageInfo, "IMAGE_INFO"},
    {kSetParams, "SET_PARAMS"},
    {kSetPreReadMode, "SET_PREREAD_MODE"},
    {kStartJob, "START_JOB"},
    {kEndJob, "END_JOB"},
    {kStartPaper, "START_PAPER"},
    {kResetConsumables, "RESET_CONSUMABLES"},
    {kCancelScan, "CANCEL_SCAN"},
    {kGetImageData, "GET_IMAGE_DATA"},
    {kGetImageDataMutual, "GET_IMAGE_DATA_MUTUAL"},
    {kGetConsumables, "GET_CONSUMABLES"},
    {kGetPowerInfo, "GET_POWER_INFO"},
    {kSetPowerInfo, "SET_POWER_INFO"},
    {kGetWifiStatus, "GET_WIFI_STATUS"},
};
// A table of its own, because the numbers overlap: 0x0001 is SEARCH here and KEEPALIVE on TCP.
constexpr Named kUdpNames[] = {{kSearch, "SEARCH"}, {kAnnounce, "ANNOUNCE"}, {kPowerOn, "POWER_ON"}};

}  // namespace

void putBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putBE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (24 - 8 * i)));
}
uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A wrong magic or a non-zero field leaves `out` untouched; a length above the limit fails only
// after all three values are filled in.
bool parseHead(const uint8_t* b, Head& out) {
  if (std::memcmp(b, kMagic, 4) != 0 || b[6] != 0 || b[7] != 0) return false;
  out.type = be16(b + 4);
  out.seq = be32(b + 8);
  out.length = be32(b + 12);
  return out.length <= kMaxPayload;
}

std::vector<uint8_t> encode(uint16_t type, uint32_t seq, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m(kMagic, kMagic + 4);
  m.reserve(kHeadSize + payload.size());
  putBE16(m, type);
  putBE16(m, 0);
  putBE32(m, seq);
  putBE32(m, uint32_t(payload.size()));
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}

std::string typeName(uint16_t type, bool udp) {
  // Masking the reply bit would leave 0x03ff, which neither table has.
  if (type == kUnsupported) return "UNSUPPORTED";
  // A reply is named after its request: 0x8301 becomes 0x0301, INQUIRY.
  const uint16_t request = type == kEvent ? type : uint16_t(type & ~kReplyBit);
  if (udp) {
    for (const Named& n : kUdpNames)
      if (n.type == type) return n.name;
  } else {
    for (const Named& n : kTcpNames)
      if (n.type == request) return n.name;
  }
  char t[8];
  std::snprintf(t, sizeof t, "0x%04x", type);
  return t;
}

bool knownRequest(uint16_t type) {
  // The table lists it only so that typeName() can name it.
  if (type == kEvent) return false;  // the scanner's own message
  for (const Named& n : kTcpNames)
    if (n.type == type) return true;
  return false;
}

}  // namespace krsim::net
