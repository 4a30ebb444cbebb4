// Text the recogniser returns (see KrOCRText.h).
#include "KrOCRText.h"

namespace kr::ocrengine {

// Decodes UTF-8 strictly and encodes single code points as UTF-16. codePoints drops bad bytes
// without an error or a replacement mark, so its output holds no surrogates and nothing above
// U+10FFFF. appendUtf16 needs that range, as it checks nothing itself.
std::vector<char32_t> codePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    const int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > n) {
      ++i;
      continue;
    }
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last plane are malformed.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Only the lead byte is skipped, so good text after it survives: E3 41 42 gives "AB". C0 80
    // decodes to 0, below the two-byte minimum 0x80, and is dropped.
    if (!ok || cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return out;
}

bool blank(char32_t c) { return c <= 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x3000 || c == 0xFEFF; }

void appendUtf16(std::vector<uint16_t>& out, char32_t c) {
  if (c > 0xFFFF) {
    // U+1F600 leaves v = 0xF600, giving the pair D83D DE00.
    const char32_t v = c - 0x10000;
    out.push_back(static_cast<uint16_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    out.push_back(static_cast<uint16_t>(c));
  }
}

}  // namespace kr::ocrengine
