/*
 * Builds and parses the protocol's messages, and computes the proofs that the reservation
 * exchanges. A sender appends fields with the put functions and wraps them with encodeMessage; a
 * receiver feeds stream bytes to an Assembler, or a whole datagram to decodeDatagram, and takes
 * the payload apart with a Reader. Both receive paths go through decodeHeader, so the magic, the
 * zero field and the payload limit are judged in one place. An Assembler is used in a loop:
 * space(), a read into it, commit(), then next() until it stops returning Message.
 */
#include "KrSvcPCWIFIWire.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

namespace krpcwifi {

namespace {
constexpr uint8_t kMagic[4] = {'K', 'R', 'N', 'W'};
// An emptied reassembler keeps at most this much room: an image reply must
// not stay resident for the connection's whole life.
constexpr size_t kKeptCapacity = 1024 * 1024;

// The label and nonce order are part of the hashed bytes, so the scanner's and the computer's
// proofs differ even for the same password, nonces and host. If OpenSSL fails, the result is 32
// zeros.
Proof hmacOf(std::string_view password, std::string_view label, const Nonce& first, const Nonce& second,
             uint64_t hostId) {
  Bytes msg(label.begin(), label.end());
  msg.insert(msg.end(), first.begin(), first.end());
  msg.insert(msg.end(), second.begin(), second.end());
  putBE64(msg, hostId);
  Proof out{};
  unsigned int len = 0;
  // HMAC with an empty key is well defined; OpenSSL wants a non-null pointer.
  static const uint8_t kNoKey = 0;
  const void* key = password.empty() ? static_cast<const void*>(&kNoKey) : password.data();
  if (!HMAC(EVP_sha256(), key, static_cast<int>(password.size()), msg.data(), msg.size(), out.data(), &len) ||
      len != out.size())
    out.fill(0);
  return out;
}
}  // namespace

void putBE16(Bytes& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putBE32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void putBE64(Bytes& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
uint16_t loadBE16(const uint8_t* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }
uint32_t loadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint64_t loadBE64(const uint8_t* p) { return uint64_t(loadBE32(p)) << 32 | loadBE32(p + 4); }

bool Reader::u8(uint8_t* v) {
  // at_ never passes n_, so left() cannot wrap. Comparing against what is left, rather than adding
  // to at_, also keeps a huge count from overflowing.
  if (left() < 1) return false;
  *v = p_[at_++];
  return true;
}
bool Reader::be16(uint16_t* v) {
  if (left() < 2) return false;
  *v = loadBE16(p_ + at_);
  at_ += 2;
  return true;
}
bool Reader::be32(uint32_t* v) {
  if (left() < 4) return false;
  *v = loadBE32(p_ + at_);
  at_ += 4;
  return true;
}
bool Reader::be32s(int32_t* v) {
  uint32_t u = 0;
  if (!be32(&u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}
bool Reader::be64(uint64_t* v) {
  if (left() < 8) return false;
  *v = loadBE64(p_ + at_);
  at_ += 8;
  return true;
}
bool Reader::bytes(uint8_t* out, size_t count) {
  if (left() < count) return false;
  if (count) std::memcpy(out, p_ + at_, count);
  at_ += count;
  return true;
}
bool Reader::view(const uint8_t** out, size_t count) {
  if (left() < count) return false;
  *out = p_ + at_;
  at_ += count;
  return true;
}

Bytes encodeMessage(uint16_t type, uint32_t seq, const uint8_t* payload, size_t size) {
  // Sized once and filled in place: GCC 12 at -O3 misreads range inserts into
  // a freshly reserved vector as overflows (-Wstringop-overflow).
  Bytes out(kHeaderSize + size);
  uint8_t* p = out.data();
  std::memcpy(p, kMagic, 4);
  // Writes the low `bytes` bytes of v, highest first: type 0x0301 with 2 bytes shifts by 8, then
  // by 0, and stores 03 01.
  const auto be = [](uint8_t* at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * (bytes - 1 - i)));
  };
  be(p + 4, type, 2);
  // decodeHeader refuses a message whose bytes 6 and 7 are not zero.
  be(p + 6, 0, 2);
  be(p + 8, seq, 4);
  be(p + 12, static_cast<uint32_t>(size), 4);
  if (size) std::memcpy(p + kHeaderSize, payload, size);
  return out;
}

bool decodeHeader(const uint8_t* p, Header* out) {
  if (std::memcmp(p, kMagic, 4) != 0 || p[6] != 0 || p[7] != 0) return false;
  // Checked before anything is stored, so a refused header leaves `out` untouched and no caller
  // allocates for an excessive length.
  const uint32_t length = loadBE32(p + 12);
  if (length > kMaxPayload) return false;
  out->type = loadBE16(p + 4);
  out->seq = loadBE32(p + 8);
  out->length = length;
  return true;
}

bool decodeDatagram(const uint8_t* data, size_t size, Message* out) {
  Header h;
  // The order matters: the size test comes first because decodeHeader reads 16 bytes unchecked and
  // the subtraction would wrap below that.
  if (size < kHeaderSize || !decodeHeader(data, &h) || size - kHeaderSize < h.length) return false;
  out->type = h.type;
  out->seq = h.seq;
  out->payload.assign(data + kHeaderSize, data + kHeaderSize + h.length);
  return true;
}

uint8_t* Assembler::space(size_t want) {
  // Move the unread bytes to the front once the handed-out part is large.
  if (start_ > 0 && (start_ == end_ || start_ >= buf_.size() / 2)) {
    // memmove, since the unread bytes may overlap their new place.
    std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  // Growing may move the buffer, so a pointer from an earlier space() call is no longer valid
  // after this one.
  if (buf_.size() - end_ < want) buf_.resize(end_ + want);
  return buf_.data() + end_;
}

// `count` must not exceed the room that the last space() call gave.
void Assembler::commit(size_t count) { end_ += count; }

Assembler::Result Assembler::next(Message* out) {
  if (failed_) return Result::Bad;
  if (end_ - start_ < kHeaderSize) return Result::None;
  Header h;
  if (!decodeHeader(buf_.data() + start_, &h)) {
    // Without a trusted length there is no way to find where the next message starts, so the
    // stream is given up.
    failed_ = true;
    return Result::Bad;
  }
  // The header stays unread and is decoded again on the next call, once more bytes have come.
  if (end_ - start_ - kHeaderSize < h.length) return Result::None;
  const uint8_t* body = buf_.data() + start_ + kHeaderSize;
  out->type = h.type;
  out->seq = h.seq;
  out->payload.assign(body, body + h.length);
  start_ += kHeaderSize + h.length;
  if (start_ == end_) {
    start_ = end_ = 0;
    // Swapping with an empty vector frees the memory; clear() would keep the capacity.
    if (buf_.capacity() > kKeptCapacity) Bytes().swap(buf_);
  }
  return Result::Message;
}

std::string macText(const uint8_t mac[6]) {
  char b[18];
  std::snprintf(b, sizeof b, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return b;
}

std::string ipText(const uint8_t ip[4]) {
  char b[16];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
  return b;
}

namespace {
// A zero-padded text field: the bytes up to the first zero.
std::string fieldText(const uint8_t* p, size_t width) {
  // A name that fills its whole field has no zero, so the width ends the scan.
  size_t n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}
}  // namespace

bool decodeScannerRecord(const uint8_t* data, size_t size, KrSvcPCWIFIScannerInfo* out) {
  // This one check covers every fixed offset below; the last field read is the byte at 108.
  if (size < kRecordSize) return false;
  KrSvcPCWIFIScannerInfo r;
  r.name = fieldText(data, 64);
  r.macAddress = macText(data + 64);
  r.ip = ipText(data + 70);
  r.port = loadBE16(data + 74);
  r.hostID = loadBE64(data + 76);
  r.deviceStatus = data[84];
  r.connectStatus1 = data[85];
  r.hostIPAddress = ipText(data + 86);
  r.productID = fieldText(data + 90, 16);
  r.useIFVersion = loadBE16(data + 106);
  r.passWordExist = data[108];
  *out = std::move(r);
  return true;
}

Proof scannerProof(std::string_view password, const Nonce& nc, const Nonce& ns, uint64_t hostId) {
  return hmacOf(password, "KRNW scanner", nc, ns, hostId);
}

Proof computerProof(std::string_view password, const Nonce& ns, const Nonce& nc, uint64_t hostId) {
  return hmacOf(password, "KRNW computer", ns, nc, hostId);
}

// The comparison takes the same time wherever the first difference lies, so timing does not tell
// how much of a proof matched.
bool sameProof(const Proof& a, const Proof& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

bool randomNonce(Nonce* out) { return RAND_bytes(out->data(), static_cast<int>(out->size())) == 1; }

void wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace krpcwifi
