// The frames of the simulated USB link, as the device reads and writes them
// (simulator/LINK.md is the contract). Little-endian integers, a 12-byte head,
// then the payload. Everything here works on a connected stream socket and
// never throws; a false result means the peer is gone or broke the stream.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace krsim {

inline constexpr size_t kHeadSize = 12;
inline constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;

enum FrameType : uint8_t {
  kDescribe = 0x01,
  kBulkOut = 0x02,
  kBulkIn = 0x03,
  kClearHalt = 0x04,
  kClaim = 0x05,
  kDescriptor = 0x81,
  kOutDone = 0x82,
  kInData = 0x83,
  kHaltCleared = 0x84,
  kClaimed = 0x85,
};

// kBusy: another connection holds the device's claim.
enum ReplyStatus : uint8_t { kDone = 0, kStall = 1, kError = 2, kBusy = 3 };

struct FrameHead {
  uint8_t type = 0;
  uint8_t endpoint = 0;
  uint8_t status = 0;
  uint8_t reserved = 0;
  uint32_t seq = 0;
  uint32_t length = 0;
};

// The name of a request or reply type for the frame log ("0x2a" when unknown).
std::string frameTypeName(uint8_t type);

inline void putLE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void putLE32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline uint32_t getLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void encodeHead(const FrameHead& h, uint8_t out[kHeadSize]);
FrameHead decodeHead(const uint8_t in[kHeadSize]);

// Reads exactly n bytes; false on end of stream or error.
bool readExact(int fd, void* buf, size_t n);
// Writes every byte of the vectors (partial writes continued); false when the
// peer is gone. Never raises SIGPIPE.
bool writeAll(int fd, std::vector<iovec> iov);

}  // namespace krsim
