// Text the recogniser returns (UTF-8) as code points and UTF-16 code units.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::ocrengine {

// The code points of UTF-8 text (malformed bytes skipped).
std::vector<char32_t> codePoints(const std::string& utf8);

// True for what shows no ink: blanks (U+0020, U+3000), control characters and
// the zero-width no-break space.
bool blank(char32_t c);

// Appends the UTF-16 code units of `c` (two for a character outside the basic plane).
void appendUtf16(std::vector<uint16_t>& out, char32_t c);

}  // namespace kr::ocrengine
