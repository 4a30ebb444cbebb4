// Four-character codes (creator codes, event classes and ids, keywords).
//
// A code is the big-endian 32-bit value of its four characters: fourCC("ZQMX")
// is 0x5A514D58. Written as a constexpr function because multi-character
// literals ('ZQMX') are implementation-defined and warned about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

constexpr uint32_t fourCC(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

// The code of a four-character text; false (and *out untouched) for any other length.
inline bool fourCCFromString(std::string_view s, uint32_t* out) {
  if (s.size() != 4 || !out) return false;
  *out = (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
  return true;
}

// The four characters of a code, most significant byte first.
inline std::string fourCCToString(uint32_t code) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xff);
  return s;
}

// Big-endian 32-bit values in byte buffers.
inline void putBE32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
inline uint32_t getBE32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace kr
