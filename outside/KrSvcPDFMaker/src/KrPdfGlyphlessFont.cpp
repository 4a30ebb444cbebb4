// The glyph-less TrueType program and the text layer's /ToUnicode map.
#include "KrPdfGlyphlessFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kr::pdf {
namespace {

class KrPdfBytes {
 public:
  void u8(uint32_t v) { s_.push_back(static_cast<char>(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  void u32(uint32_t v) {
    u16(v >> 16);
    u16(v);
  }
  void zeros(size_t n) { s_.append(n, '\0'); }
  void tag(const char* t) { s_.append(t, 4); }
  void bytes(const std::string& b) { s_ += b; }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

constexpr uint32_t kGlyphs = 2;
constexpr uint32_t kEm = kKrPdfTextGlyphAdvance;

std::string head() {
  KrPdfBytes b;
  b.u32(0x00010000);  // version
  b.u32(0x00010000);  // font revision
  b.u32(0);           // checksum adjustment, set once the whole font is known
  b.u32(0x5F0F3CF5);  // magic
  b.u16(0x0003);      // baseline at y 0, left side bearing at x 0
  b.u16(kEm);         // units per em
  b.zeros(16);        // created, modified
  b.u16(0);           // bounding box: 0 0 em em
  b.u16(0);
  b.u16(kEm);
  b.u16(kEm);
  b.u16(0);  // mac style
  b.u16(6);  // smallest readable size
  b.u16(2);  // direction hint
  b.u16(0);  // short loca offsets
  b.u16(0);  // glyph data format
  return b.str();
}

std::string hhea() {
  KrPdfBytes b;
  b.u32(0x00010000);
  b.u16(kEm);    // ascender
  b.u16(0);      // descender
  b.u16(0);      // line gap
  b.u16(kEm);    // widest advance
  b.zeros(6);    // side bearings, extent
  b.u16(1);      // caret slope rise
  b.zeros(4);    // caret slope run, offset
  b.zeros(8);    // reserved
  b.u16(0);      // metric data format
  b.u16(kGlyphs);  // horizontal metrics
  return b.str();
}

std::string maxp() {
  KrPdfBytes b;
  b.u32(0x00010000);
  b.u16(kGlyphs);
  b.zeros(8);  // points, contours, composite points and contours
  b.u16(2);    // zones
  b.zeros(16);  // twilight points, storage, definitions, stack, instructions, components
  return b.str();
}

std::string hmtx() {
  KrPdfBytes b;
  for (uint32_t g = 0; g < kGlyphs; ++g) {
    b.u16(kEm);
    b.u16(0);
  }
  return b.str();
}

// Every glyph empty: all offsets 0.
std::string loca() {
  KrPdfBytes b;
  b.zeros(2 * (kGlyphs + 1));
  return b.str();
}

// One format 4 subtable holding only the closing segment: no character maps
// to a glyph; the PDF reaches glyph 1 through CIDToGIDMap.
std::string cmap() {
  KrPdfBytes b;
  b.u16(0);  // version
  b.u16(1);  // tables
  b.u16(3);  // Windows
  b.u16(1);  // Unicode BMP
  b.u32(12);
  b.u16(4);       // format
  b.u16(24);      // length
  b.u16(0);       // language
  b.u16(2);       // segments x 2
  b.u16(2);       // search range
  b.u16(0);       // entry selector
  b.u16(0);       // range shift
  b.u16(0xFFFF);  // end code
  b.u16(0);       // pad
  b.u16(0xFFFF);  // start code
  b.u16(1);       // delta
  b.u16(0);       // range offset
  return b.str();
}

std::string utf16be(const char* ascii) {
  std::string s;
  for (const char* p = ascii; *p; ++p) {
    s.push_back('\0');
    s.push_back(*p);
  }
  return s;
}

std::string name() {
  struct Entry {
    uint16_t id;
    std::string text;
  };
  const Entry entries[] = {{1, utf16be(kKrPdfTextFontName)}, {2, utf16be("Regular")},
                           {3, utf16be(kKrPdfTextFontName)}, {4, utf16be(kKrPdfTextFontName)},
                           {5, utf16be("Version 1.0")},      {6, utf16be(kKrPdfTextFontName)}};
  const uint32_t count = sizeof entries / sizeof entries[0];
  KrPdfBytes b;
  b.u16(0);
  b.u16(count);
  b.u16(6 + 12 * count);
  uint32_t offset = 0;
  std::string strings;
  for (const Entry& e : entries) {
    b.u16(3);       // Windows
    b.u16(1);       // Unicode BMP
    b.u16(0x0409);  // English
    b.u16(e.id);
    b.u16(static_cast<uint32_t>(e.text.size()));
    b.u16(offset);
    offset += static_cast<uint32_t>(e.text.size());
    strings += e.text;
  }
  b.bytes(strings);
  return b.str();
}

std::string post() {
  KrPdfBytes b;
  b.u32(0x00030000);  // no glyph names
  b.u32(0);           // italic angle
  b.u16(static_cast<uint16_t>(-100));  // underline position
  b.u16(50);                           // underline thickness
  b.u32(1);                            // fixed pitch
  b.zeros(16);
  return b.str();
}

std::string os2() {
  KrPdfBytes b;
  b.u16(1);     // version
  b.u16(kEm);   // average width
  b.u16(400);   // weight
  b.u16(5);     // width class
  b.u16(0);     // embedding: installable
  b.u16(650);   // subscript x size, y size, x offset, y offset
  b.u16(700);
  b.u16(0);
  b.u16(140);
  b.u16(650);   // superscript
  b.u16(700);
  b.u16(0);
  b.u16(480);
  b.u16(50);    // strikeout size, position
  b.u16(250);
  b.u16(0);     // family class
  b.zeros(10);  // panose
  b.zeros(16);  // unicode ranges
  b.tag("NONE");
  b.u16(0x0040);  // regular
  b.u16(0x0020);  // first and last character
  b.u16(0xFFFF);
  b.u16(kEm);  // typographic ascender, descender, line gap
  b.u16(0);
  b.u16(0);
  b.u16(kEm);  // Windows ascent, descent
  b.u16(0);
  b.u32(1);  // code pages: Latin 1
  b.u32(0);
  return b.str();
}

uint32_t checksum(const std::string& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k)
      word = (word << 8) | (i + k < data.size() ? static_cast<uint8_t>(data[i + k]) : 0u);
    sum += word;
  }
  return sum;
}

void hex4(std::string& out, uint32_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(v & 0xFFFF));
  out += buf;
}

}  // namespace

std::string glyphlessTrueType() {
  struct Table {
    const char* tag;
    std::string data;
  };
  // In tag order, as the directory wants them.
  Table tables[] = {{"OS/2", os2()}, {"cmap", cmap()}, {"glyf", std::string()}, {"head", head()},
                    {"hhea", hhea()}, {"hmtx", hmtx()}, {"loca", loca()},       {"maxp", maxp()},
                    {"name", name()}, {"post", post()}};
  const uint32_t count = sizeof tables / sizeof tables[0];
  uint32_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= count) {
    pow2 *= 2;
    ++log2;
  }
  KrPdfBytes b;
  b.u32(0x00010000);
  b.u16(count);
  b.u16(pow2 * 16);
  b.u16(log2);
  b.u16(count * 16 - pow2 * 16);
  uint32_t offset = 12 + 16 * count;
  size_t headOffset = 0;
  std::string body;
  for (const Table& t : tables) {
    b.tag(t.tag);
    b.u32(checksum(t.data));
    b.u32(offset);
    b.u32(static_cast<uint32_t>(t.data.size()));
    if (std::strcmp(t.tag, "head") == 0) headOffset = offset;
    std::string padded = t.data;
    padded.append((4 - padded.size() % 4) % 4, '\0');
    body += padded;
    offset += static_cast<uint32_t>(padded.size());
  }
  std::string font = b.str() + body;
  const uint32_t adjust = 0xB1B0AFBAu - checksum(font);
  for (int k = 0; k < 4; ++k) font[headOffset + 8 + k] = static_cast<char>((adjust >> (24 - 8 * k)) & 0xFF);
  return font;
}

std::string cidToGlyphMap() {
  std::string map;
  map.reserve(2 * 65536);
  for (uint32_t cid = 0; cid < 65536; ++cid) {
    map.push_back('\0');
    map.push_back('\1');
  }
  return map;
}

std::string toUnicodeCMap(const std::vector<std::pair<uint16_t, uint32_t>>& extra) {
  std::string s =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // The identity in blocks of 256 codes (a range may change only its last byte).
  std::vector<uint32_t> blocks;
  for (uint32_t hi = 0; hi < 256; ++hi)
    if (hi < 0xD8 || hi > 0xDF) blocks.push_back(hi << 8);
  for (size_t i = 0; i < blocks.size(); i += 100) {
    const size_t n = std::min<size_t>(100, blocks.size() - i);
    s += std::to_string(n) + " beginbfrange\n";
    for (size_t k = i; k < i + n; ++k) {
      s += "<";
      hex4(s, blocks[k]);
      s += "> <";
      hex4(s, blocks[k] | 0xFF);
      s += "> <";
      hex4(s, blocks[k]);
      s += ">\n";
    }
    s += "endbfrange\n";
  }
  for (size_t i = 0; i < extra.size(); i += 100) {
    const size_t n = std::min<size_t>(100, extra.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      const uint32_t v = extra[k].second - 0x10000;
      s += "<";
      hex4(s, extra[k].first);
      s += "> <";
      hex4(s, 0xD800 + (v >> 10));
      hex4(s, 0xDC00 + (v & 0x3FF));
      s += ">\n";
    }
    s += "endbfchar\n";
  }
  s +=
      "endcmap\n"
      "CMapName currentdict /CMap defineresource pop\n"
      "end\nend\n";
  return s;
}

}  // namespace kr::pdf
