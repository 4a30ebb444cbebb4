// The OCR text layer: recognised characters as invisible text (render mode
// 3) over the page, in one glyph-less Type0 font per document whose codes
// are UTF-16 code units, so that every language the OCR returns can be
// searched and copied.
//
// Placement. Boxes are page points from the media box's top-left corner, y
// down. Characters of one word (records between word gaps on one line) share
// the word's height: font size = the word's box height, baseline = its
// bottom, so that readers keep the word in one piece; each character starts
// at its box's left edge and its advance (through horizontal scaling)
// reaches the next character's left edge, the word's last one its own
// right edge. A U+0020 record is written as a space at its box.
//
// Characters outside the basic plane (two records, high surrogate first)
// take one code of the surrogate range, 0xD800 upwards in the order they
// first appear on the page; such a page gets its own Type0 font (sharing the
// document's embedded program) whose /ToUnicode maps those codes to the
// characters. A lone surrogate, or a page with more than 2048 different such
// characters, gives U+FFFD.
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cmath>
#include <cstdio>
#include <map>

#include "KrPdfGlyphlessFont.h"
#include "KrPdfSource.h"

namespace kr::pdf {
namespace {

// A chain longer than any page holds is cut here (a looped one ends too).
constexpr size_t kMaxRecords = size_t{1} << 22;
constexpr uint16_t kFirstExtraCode = 0xD800;
constexpr uint32_t kExtraCodes = 0x800;
// A gap wider than this share of the word's height ends the word even
// without a U+0020 record.
constexpr double kWordGap = 0.25;

// One character to show, in the records' coordinates.
struct KrPdfGlyph {
  double left, top, right, bottom;
  uint16_t code;
  bool space;
};

// pdfNumber, with a value that rounds to minus zero written as 0.
std::string number(double v) {
  const std::string s = pdfNumber(v);
  return s == "-0" ? "0" : s;
}

bool usable(const tagPAGEOCRWORDRESULT& r) { return r.lRight > r.lLeft && r.lBottom > r.lTop; }

// The characters of the chain, with the codes of the supplementary ones
// (appended to `extra`).
std::vector<KrPdfGlyph> glyphsOf(const tagPAGEOCRWORDRESULT* words,
                                 std::vector<std::pair<uint16_t, uint32_t>>* extra) {
  std::vector<KrPdfGlyph> glyphs;
  std::map<uint32_t, uint16_t> codes;
  size_t seen = 0;
  for (const tagPAGEOCRWORDRESULT* r = words; r && seen < kMaxRecords; r = r->pNext, ++seen) {
    uint32_t ch = r->usChar;
    bool ok = usable(*r);
    double left = r->lLeft, top = r->lTop, right = r->lRight, bottom = r->lBottom;
    if (ch >= 0xD800 && ch <= 0xDBFF && r->pNext && r->pNext->usChar >= 0xDC00 && r->pNext->usChar <= 0xDFFF) {
      const tagPAGEOCRWORDRESULT* low = r->pNext;
      ch = 0x10000 + ((ch - 0xD800) << 10) + (low->usChar - 0xDC00);
      if (usable(*low)) {
        if (ok) {
          left = std::fmin(left, low->lLeft);
          top = std::fmin(top, low->lTop);
          right = std::fmax(right, low->lRight);
          bottom = std::fmax(bottom, low->lBottom);
        } else {
          left = low->lLeft, top = low->lTop, right = low->lRight, bottom = low->lBottom;
        }
        ok = true;
      }
      r = low;
      ++seen;
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
      ch = 0xFFFD;
    }
    if (!ok || ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) continue;  // no box, or a control character
    uint16_t code = static_cast<uint16_t>(ch);
    if (ch > 0xFFFF) {
      auto it = codes.find(ch);
      if (it != codes.end()) {
        code = it->second;
      } else if (codes.size() < kExtraCodes) {
        code = static_cast<uint16_t>(kFirstExtraCode + codes.size());
        codes.emplace(ch, code);
        extra->emplace_back(code, ch);
      } else {
        code = 0xFFFD;
      }
    }
    glyphs.push_back(KrPdfGlyph{left, top, right, bottom, code, ch == 0x20});
  }
  return glyphs;
}

// The text operators for `glyphs` on a page whose media box is `box`, the
// font named `font` in the page's resources. Empty when there is nothing.
std::string textOf(const std::vector<KrPdfGlyph>& glyphs, const KrPdfBox& box, const std::string& font) {
  std::string out;
  if (glyphs.empty()) return out;
  out = "BT\n3 Tr\n";
  double size = -1, scale = -1;
  auto show = [&](const KrPdfGlyph& g, double top, double bottom, double advance) {
    const double h = bottom - top;
    if (h != size) {
      out += font + " " + number(h) + " Tf\n";
      size = h;
    }
    const double tz = 100.0 * advance * 1000.0 / (kKrPdfTextGlyphAdvance * h);
    const std::string tzText = number(tz);
    if (tz != scale) {
      out += tzText + " Tz\n";
      scale = tz;
    }
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(g.code));
    out += "1 0 0 1 " + number(box.llx + g.left) + " " + number(box.ury - bottom) + " Tm <" + code + "> Tj\n";
  };
  size_t i = 0;
  while (i < glyphs.size()) {
    if (glyphs[i].space) {
      show(glyphs[i], glyphs[i].top, glyphs[i].bottom, glyphs[i].right - glyphs[i].left);
      ++i;
      continue;
    }
    // A word: following characters on the same line, close enough.
    size_t end = i + 1;
    double top = glyphs[i].top, bottom = glyphs[i].bottom;
    while (end < glyphs.size()) {
      const KrPdfGlyph& prev = glyphs[end - 1];
      const KrPdfGlyph& next = glyphs[end];
      if (next.space || next.left < prev.left || next.top >= bottom || next.bottom <= top) break;
      if (next.left - prev.right > kWordGap * (std::fmax(bottom, next.bottom) - std::fmin(top, next.top))) break;
      top = std::fmin(top, next.top);
      bottom = std::fmax(bottom, next.bottom);
      ++end;
    }
    for (size_t k = i; k < end; ++k) {
      const KrPdfGlyph& g = glyphs[k];
      double advance = g.right - g.left;
      if (k + 1 < end && glyphs[k + 1].left > g.left) advance = glyphs[k + 1].left - g.left;
      show(g, top, bottom, advance);
    }
    i = end;
  }
  out += "ET\n";
  return out;
}

std::string deflated(const std::string& data) {
  std::string out;
  Pl_String sink("deflated", nullptr, out);
  Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  return out;
}

// A new stream of the document holding `data` in its spool.
KrSvcErr spooledStream(KrSvcPDFDocument& doc, const std::string& data, QPDFObjectHandle filter,
                       QPDFObjectHandle* out) {
  QPDFObjectHandle s = doc.pdf->newStream();
  if (KrSvcErr e = doc.spool->put(s, data.data(), data.size(), filter, QPDFObjectHandle::newNull())) return e;
  *out = s;
  return kKrSvcNoErr;
}

// The document's Type0 font over the glyph-less CID font.
KrSvcErr makeTextFont(KrSvcPDFDocument& doc, QPDFObjectHandle* out) {
  QPDF& pdf = *doc.pdf;
  const std::string program = glyphlessTrueType();
  QPDFObjectHandle fontFile, cidMap, toUnicode;
  if (KrSvcErr e = spooledStream(doc, program, QPDFObjectHandle::newNull(), &fontFile)) return e;
  fontFile.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(static_cast<long long>(program.size())));
  if (KrSvcErr e = spooledStream(doc, deflated(cidToGlyphMap()), QPDFObjectHandle::newName("/FlateDecode"), &cidMap))
    return e;
  if (KrSvcErr e = spooledStream(doc, toUnicodeCMap({}), QPDFObjectHandle::newNull(), &toUnicode)) return e;

  const std::string name = std::string("/") + kKrPdfTextFontName;
  const std::string em = std::to_string(kKrPdfTextGlyphAdvance);
  QPDFObjectHandle descriptor = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [0 0 " + em + " " + em +
      "] /ItalicAngle 0 /Ascent " + em + " /Descent -1 /CapHeight " + em + " /StemV 80 >>"));
  descriptor.replaceKey("/FontFile2", fontFile);
  QPDFObjectHandle cidFont = pdf.makeIndirectObject(QPDFObjectHandle::parse(
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW " + em + " >>"));
  cidFont.replaceKey("/FontDescriptor", descriptor);
  cidFont.replaceKey("/CIDToGIDMap", cidMap);
  QPDFObjectHandle type0 = pdf.makeIndirectObject(
      QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type0 /BaseFont " + name + " /Encoding /Identity-H >>"));
  QPDFObjectHandle descendants = QPDFObjectHandle::newArray();
  descendants.appendItem(cidFont);
  type0.replaceKey("/DescendantFonts", descendants);
  type0.replaceKey("/ToUnicode", toUnicode);
  *out = type0;
  return kKrSvcNoErr;
}

}  // namespace

KrSvcErr addTextLayer(KrSvcPDFDocument& doc, QPDFObjectHandle page, const KrPdfBox& box,
                      const tagPAGEOCRWORDRESULT* words) {
  std::vector<std::pair<uint16_t, uint32_t>> extra;
  const std::vector<KrPdfGlyph> glyphs = glyphsOf(words, &extra);
  if (glyphs.empty()) return kKrSvcNoErr;

  QPDFObjectHandle font = doc.textFont;
  if (!font.isInitialized()) {
    if (KrSvcErr e = makeTextFont(doc, &font)) return e;
  }
  QPDFObjectHandle pageFont = font;
  if (!extra.empty()) {
    // The document's font with a /ToUnicode that knows this page's codes.
    QPDFObjectHandle toUnicode;
    if (KrSvcErr e = spooledStream(doc, toUnicodeCMap(extra), QPDFObjectHandle::newNull(), &toUnicode)) return e;
    pageFont = doc.pdf->makeIndirectObject(font.shallowCopy());
    pageFont.replaceKey("/ToUnicode", toUnicode);
  }

  QPDFObjectHandle resources = page.getKey("/Resources");
  if (!resources.isDictionary()) {
    resources = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Resources", resources);
  }
  QPDFObjectHandle fonts = resources.getKey("/Font");
  if (!fonts.isDictionary()) {
    fonts = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
  }
  std::string name = "/KrOCR";
  for (int n = 1; fonts.hasKey(name); ++n) name = "/KrOCR" + std::to_string(n);
  fonts.replaceKey(name, pageFont);

  // The page's own content inside q/Q, so that whatever it leaves in the
  // graphics state does not move the text.
  QPDFObjectHandle head, tail;
  if (KrSvcErr e = spooledStream(doc, "q\n", QPDFObjectHandle::newNull(), &head)) return e;
  if (KrSvcErr e = spooledStream(doc, "\nQ\n" + textOf(glyphs, box, name), QPDFObjectHandle::newNull(), &tail))
    return e;
  QPDFObjectHandle contents = QPDFObjectHandle::newArray();
  contents.appendItem(head);
  QPDFObjectHandle old = page.getKey("/Contents");
  if (old.isStream()) {
    contents.appendItem(old);
  } else if (old.isArray()) {
    for (int i = 0; i < old.getArrayNItems(); ++i) {
      QPDFObjectHandle item = old.getArrayItem(i);
      if (item.isStream()) contents.appendItem(item);
    }
  }
  contents.appendItem(tail);
  page.replaceKey("/Contents", contents);
  doc.textFont = font;
  return kKrSvcNoErr;
}

}  // namespace kr::pdf
