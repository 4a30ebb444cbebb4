/*
 * Reads and writes fixed-place fields in byte buffers with a bounds check on each byte, and turns
 * secrets into digit triples and back. A byte outside the buffer reads as zero or ends a text, and
 * a write to it is dropped. unscramble() subtracts the same key byte and shift that scramble()
 * adds at each position.
 */
#include "SimNetSetupWire.h"

#include <cstdio>
#include <cstring>

#ifndef KR_SIM_NETWORK_KEY
#error "KR_SIM_NETWORK_KEY (the scrambler's network key string) comes from the build settings"
#endif

namespace krsim::netwire {
namespace {

constexpr char kKey[] = KR_SIM_NETWORK_KEY;
// sizeof also counts the literal's closing NUL, which is not part of the key.
constexpr size_t kKeyLength = sizeof kKey - 1;
static_assert(kKeyLength == 64, "the network key string has 64 characters");
constexpr int kShift = 11;

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

}  // namespace

uint32_t le32At(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < b.size()) v |= uint32_t(b[at + i]) << (8 * i);
  return v;
}

uint16_t le16At(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(le32At(b, at) & 0xffff); }

void putLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void putLE16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  for (size_t i = 0; i < 2 && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string textAt(const std::vector<uint8_t>& b, size_t at, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && at + i < b.size() && b[at + i]; ++i) s += static_cast<char>(b[at + i]);
  return s;
}

void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& s) {
  // Bytes after the text stay as they are, so the closing NUL comes from a buffer that was zeroed
  // beforehand.
  for (size_t i = 0; i + 1 < width && i < s.size() && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(s[i]);
}

std::string scramble(const std::string& secret) {
  std::string out;
  for (size_t i = 0; i < secret.size() && i < kKeyLength; ++i) {
    // Both bytes count as signed 8-bit values.
    const int sum = int(static_cast<int8_t>(secret[i])) + kShift + int(static_cast<int8_t>(kKey[i]));
    char triple[8];
    std::snprintf(triple, sizeof triple, "%03d", sum);
    out += triple;
  }
  return out;
}

std::optional<std::string> unscramble(const std::string& digits) {
  // An empty string passes and gives an empty secret, not nullopt.
  if (digits.size() % 3 || digits.size() / 3 > kKeyLength) return std::nullopt;
  std::string out;
  for (size_t k = 0; k < digits.size() / 3; ++k) {
    const char* t = digits.data() + 3 * k;
    int n = 0;
    if (t[0] == '-' && digit(t[1]) >= 0 && digit(t[2]) >= 0) n = -(digit(t[1]) * 10 + digit(t[2]));
    else if (digit(t[0]) >= 0 && digit(t[1]) >= 0 && digit(t[2]) >= 0) n = digit(t[0]) * 100 + digit(t[1]) * 10 + digit(t[2]);
    else return std::nullopt;
    // With a key byte of 48, "124" gives 124 - 48 - 11 = 65, 'A'. The mask turns a negative
    // difference back into its byte: -61 becomes 0xc3.
    out += static_cast<char>(static_cast<uint8_t>((n - int(static_cast<int8_t>(kKey[k])) - kShift) & 0xff));
  }
  return out;
}

}  // namespace krsim::netwire
