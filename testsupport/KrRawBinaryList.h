// Binary property lists written byte by byte, so that tests can build lists no
// writer produces (shared and cyclic containers, keys that are no strings,
// nesting of any depth, damaged lengths). Header-only, no Qt and no test
// framework: any test reaches it through kr_test_support's include folder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kr::test {

// A binary list from raw objects (marker and payload; references inside them
// `refWidth` bytes wide), with its offset table and trailer.
struct RawBinaryList {
  std::vector<std::string> objects;
  unsigned refWidth = 1;
  uint64_t top = 0;

  static std::string big(uint64_t v, unsigned width) {
    std::string s(width, '\0');
    for (unsigned i = 0; i < width; ++i) s[width - 1 - i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  // A marker with its length: in the low nibble, or as a following integer.
  static std::string sized(uint8_t type, uint64_t n) {
    if (n < 15) return std::string(1, static_cast<char>(type << 4 | n));
    return std::string(1, static_cast<char>(type << 4 | 0x0F)) + "\x13" + big(n, 8);
  }
  std::string array(std::initializer_list<uint64_t> refs) const {
    std::string s = sized(0xA, refs.size());
    for (uint64_t r : refs) s += big(r, refWidth);
    return s;
  }
  // An array holding `ref` `times` times.
  std::string arrayOf(uint64_t ref, uint64_t times) const {
    std::string s = sized(0xA, times);
    for (uint64_t i = 0; i < times; ++i) s += big(ref, refWidth);
    return s;
  }
  // One key and one value.
  std::string dict(uint64_t key, uint64_t value) const { return "\xD1" + big(key, refWidth) + big(value, refWidth); }
  static std::string ascii(const std::string& text) { return sized(0x5, text.size()) + text; }
  static std::string integer(uint8_t v) { return std::string("\x10") + static_cast<char>(v); }

  std::string bytes() const {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const std::string& o : objects) {
      offsets.push_back(out.size());
      out += o;
    }
    const uint64_t tableAt = out.size();
    const unsigned offsetWidth = tableAt < 0x100 ? 1 : tableAt < 0x10000 ? 2 : 4;
    for (uint64_t off : offsets) out += big(off, offsetWidth);
    out += std::string(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(refWidth);
    out += big(objects.size(), 8) + big(top, 8) + big(tableAt, 8);
    return out;
  }
};

// `depth` arrays, each holding the next; the last holds the integer 1.
inline std::string nestedBinary(int depth) {
  RawBinaryList l;
  l.refWidth = 4;
  l.objects.reserve(static_cast<size_t>(depth) + 1);
  for (int i = 0; i < depth; ++i) l.objects.push_back(l.array({uint64_t(i) + 1}));
  l.objects.push_back(RawBinaryList::integer(1));
  return l.bytes();
}

// Each of `levels` arrays refers to the next one twice; the last holds the
// integer 1 (2^levels copies when every reference is expanded).
inline std::string doublingBinary(int levels) {
  RawBinaryList l;
  l.refWidth = 4;
  l.objects.reserve(static_cast<size_t>(levels) + 1);
  for (int i = 0; i < levels; ++i) l.objects.push_back(l.array({uint64_t(i) + 1, uint64_t(i) + 1}));
  l.objects.push_back(RawBinaryList::integer(1));
  return l.bytes();
}

}  // namespace kr::test
