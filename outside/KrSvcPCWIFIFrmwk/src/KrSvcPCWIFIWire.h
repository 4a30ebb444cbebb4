// The network scanner protocol's messages (PROTOCOL.md): the 16-byte header,
// a reassembler for messages read from a stream, big-endian field access with
// bounds checks, the scanner record and the reservation proofs.
//
// Everything that decodes bytes from the network checks their length first
// and never reads past what it was given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KrSvcPCWIFIFrmwk.h"

namespace krpcwifi {

using Bytes = std::vector<uint8_t>;
using Nonce = std::array<uint8_t, 16>;
using Proof = std::array<uint8_t, 32>;
using Token = std::array<uint8_t, 16>;

inline constexpr size_t kHeaderSize = 16;
inline constexpr uint32_t kMaxPayload = 64u * 1024u * 1024u;
inline constexpr size_t kRecordSize = 109;
inline constexpr uint16_t kReplyBit = 0x8000;

// Message types.
enum : uint16_t {
  kSearch = 0x0001,
  kAnnounce = 0x0002,
  kPowerOn = 0x0003,
  kKeepAlive = 0x0001,
  kReserve = 0x0101,
  kReserveProof = 0x0102,
  kRelease = 0x0103,
  kEvent = 0x0F01,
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

struct Header {
  uint16_t type = 0;
  uint32_t seq = 0;
  uint32_t length = 0;
};

struct Message {
  uint16_t type = 0;
  uint32_t seq = 0;
  Bytes payload;
};

// Big-endian stores and loads.
void putBE16(Bytes& out, uint16_t v);
void putBE32(Bytes& out, uint32_t v);
void putBE64(Bytes& out, uint64_t v);
uint16_t loadBE16(const uint8_t* p);
uint32_t loadBE32(const uint8_t* p);
uint64_t loadBE64(const uint8_t* p);

// A bounds-checked reader over a payload: every take fails (returns false and
// leaves the output alone) once fewer bytes are left than it asks for.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  explicit Reader(const Bytes& b) : Reader(b.data(), b.size()) {}
  size_t left() const { return n_ - at_; }
  bool u8(uint8_t* v);
  bool be16(uint16_t* v);
  bool be32(uint32_t* v);
  bool be32s(int32_t* v);
  bool be64(uint64_t* v);
  bool bytes(uint8_t* out, size_t count);
  // A view of the next `count` bytes (no copy), valid while the payload lives.
  bool view(const uint8_t** out, size_t count);

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

// One whole message: header and payload.
Bytes encodeMessage(uint16_t type, uint32_t seq, const uint8_t* payload, size_t size);
inline Bytes encodeMessage(uint16_t type, uint32_t seq, const Bytes& payload = {}) {
  return encodeMessage(type, seq, payload.data(), payload.size());
}

// Decodes the 16 bytes at `p`: false for a wrong magic, a non-zero field at
// offset 6 or a length above the limit.
bool decodeHeader(const uint8_t* p, Header* out);

// One datagram: a good header and at least its length of payload (bytes past
// it are ignored). False for anything else.
bool decodeDatagram(const uint8_t* data, size_t size, Message* out);

// Reassembles messages from a byte stream. Bytes go in through space() and
// commit(); next() hands out whole messages in order. A bad header puts the
// assembler in its failed state for good.
class Assembler {
 public:
  enum class Result { None, Message, Bad };
  // Room for at least `want` more bytes at the end of the buffer.
  uint8_t* space(size_t want);
  void commit(size_t count);
  Result next(Message* out);
  bool failed() const { return failed_; }
  // Bytes received that no message has taken yet.
  size_t pending() const { return end_ - start_; }
  // Room the buffer holds; once emptied it keeps at most 1 MiB.
  size_t capacity() const { return buf_.capacity(); }

 private:
  Bytes buf_;
  size_t start_ = 0;  // first byte not yet handed out
  size_t end_ = 0;    // end of the received bytes (buf_ may be larger)
  bool failed_ = false;
};

// The scanner record of search answers and power-on notices. False when
// fewer than 109 bytes are given.
bool decodeScannerRecord(const uint8_t* data, size_t size, KrSvcPCWIFIScannerInfo* out);

// "XX:XX:XX:XX:XX:XX", upper-case.
std::string macText(const uint8_t mac[6]);
// Dotted text of an IPv4 address given as its 4 bytes in network order.
std::string ipText(const uint8_t ip[4]);

// The two proofs of the reservation: HMAC-SHA-256 keyed with the password
// (the empty key for none) over the label, the two nonces and the host
// identifier's 8 bytes.
Proof scannerProof(std::string_view password, const Nonce& nc, const Nonce& ns, uint64_t hostId);
Proof computerProof(std::string_view password, const Nonce& ns, const Nonce& nc, uint64_t hostId);
// Constant-time comparison.
bool sameProof(const Proof& a, const Proof& b);
// 16 random bytes for a nonce; false when the random source fails.
bool randomNonce(Nonce* out);
// Clears memory that held a secret so the compiler cannot drop the store.
void wipe(void* p, size_t n);

}  // namespace krpcwifi
