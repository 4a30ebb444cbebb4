// krprobe pdf: drives the PDF framework on files: PDFs from JPEG faces, an
// OCR word list laid on a page as its text layer, attributes of closed files
// and page bitmaps.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KrProbe.h"
#include "KrSvcPDFMaker.h"

namespace {

// Builds, overlays, queries and renders PDF files through the KrSvcPDF calls, one subcommand per
// run. Each command first takes its named options out of its own copy of the arguments, so that
// what remains can be checked by count. make and words read their JPEG or word input before they
// create the output, and a page that cannot be added leads to the output being removed again.
// Framework errors go through failed, which prints the code and gives exit status 1. For words,
// text passes from readWords to chainOf, which builds the linked character records the framework
// lays on the page.
constexpr const char* kGroup = "pdf";

// Removes "--<name> <value>" from `args`; false for a flag without its value.
bool takeOption(krprobe::Args& args, const std::string& name, std::string* value, bool* present) {
  *present = false;
  // Takes the first match only. A repeated option stays in the list and then fails the caller's
  // argument count or is read as a file name. An absent option is no error: the result is true and
  // *present stays false.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--" + name) continue;
    if (i + 1 >= args.size()) return false;
    *value = args[i + 1];
    *present = true;
    // The value has been copied before the erase. The return follows at once because the indexes
    // behind the pair have moved.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// The JFIF density of a JPEG in dots per inch; 0 when it names none.
double jfifDensity(const std::vector<uint8_t>& j) {
  // A JPEG starts with the bytes FF D8. Other data gives 0, which the caller treats as "no
  // density".
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return 0;
  size_t i = 2;
  // Walks the header segment by segment. Four bytes must be left for the FF, the marker and the
  // two length bytes.
  while (i + 4 <= j.size() && j[i] == 0xFF) {
    const uint8_t marker = j[i + 1];
    // Big-endian, and it counts its own two bytes but not the marker: 00 10 means 16, and the next
    // segment starts 18 bytes further on.
    const size_t len = (size_t{j[i + 2]} << 8) | j[i + 3];
    // DA starts the compressed image data, where the segment walk no longer applies. The other two
    // tests stop at a broken length, so everything read below lies inside the buffer.
    if (marker == 0xDA || len < 2 || i + 2 + len > j.size()) break;
    // Five bytes are compared, so the zero after the name counts. A length of at least 14 covers
    // the last byte read, j[i + 13].
    if (marker == 0xE0 && len >= 14 && std::memcmp(&j[i + 4], "JFIF\0", 5) == 0) {
      const uint8_t units = j[i + 11];
      const double x = (j[i + 12] << 8) | j[i + 13];
      // Unit 1 is dots per inch. Unit 2 is dots per centimetre, so 118 becomes 299.72. With unit 0
      // the numbers give only an aspect ratio, hence 0.
      if (units == 1) return x;
      if (units == 2) return x * 2.54;
      return 0;
    }
    i += 2 + len;
  }
  return 0;
}

// Two decimals with trailing zeros cut: 595.20 gives "595.2" and 100.00 gives "100". The decimal
// point stops the loop, so zeros of the whole part survive.
std::string points(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Prints the code to standard output as part of the command's result and returns the exit status,
// so callers can return it directly.
int failed(KrSvcErr e) {
  std::printf("result %d\n", e);
  return 1;
}

int cmdMake(krprobe::Args a) {
  std::string dpiText, creator;
  bool haveDpi = false, haveCreator = false;
  if (!takeOption(a, "dpi", &dpiText, &haveDpi) || !takeOption(a, "creator", &creator, &haveCreator))
    return krprobe::usageError(kGroup, "an option lacks its value");
  uint64_t dpiValue = 0;
  if (haveDpi && (!krprobe::parseUnsigned(dpiText, 100000, &dpiValue) || dpiValue == 0))
    return krprobe::usageError(kGroup, "--dpi takes a positive number");
  if (a.size() < 2) return krprobe::usageError(kGroup, "make needs an output file and at least one JPEG");
  const std::string out = a[0];
  // All inputs are read before the output is created, so an unreadable JPEG leaves an existing
  // output file untouched.
  std::vector<std::vector<uint8_t>> faces(a.size() - 1);
  for (size_t i = 1; i < a.size(); ++i) {
    if (!krprobe::readWholeFile(a[i], faces[i - 1])) {
      std::fprintf(stderr, "krprobe pdf: cannot read %s\n", a[i].c_str());
      return 1;
    }
  }
  KrSvcPDFDocRef doc = nullptr;
  if (KrSvcErr e = KrSvcPDFCreateEmptyFileWithQuartz(out, &doc)) return failed(e);
  KrSvcErr e = kKrSvcNoErr;
  if (haveCreator) e = KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, creator);
  // Collected and printed only after a successful save, so a failed run does not list pages.
  std::vector<std::string> lines;
  for (size_t i = 0; e == kKrSvcNoErr && i < faces.size(); ++i) {
    const std::vector<uint8_t>& j = faces[i];
    KrSvcPDFImageRef image = nullptr;
    e = KrSvcPDFCreateImageFromJPEGData(j.data(), static_cast<uint32_t>(j.size()), &image);
    if (e) {
      // a[0] is the output file, so face i came from a[i + 1].
      std::fprintf(stderr, "krprobe pdf: %s is not a JPEG the framework takes\n", a[i + 1].c_str());
      break;
    }
    const double density = jfifDensity(j);
    // --dpi wins over the file's own density, and 72 is the last resort, at which one pixel is one
    // point.
    const double dpi = haveDpi ? static_cast<double>(dpiValue) : density > 0 ? density : 72.0;
    const uint32_t w = KrSvcPDFImageWidth(image), h = KrSvcPDFImageHeight(image);
    // A point is 1/72 inch: 2480 pixels at 300 dpi give 595.2 points.
    const double wPt = w * 72.0 / dpi, hPt = h * 72.0 / dpi;
    e = KrSvcPDFAddImageWithQuartz(doc, image, KrSvcPDFRect{0, 0, static_cast<float>(wPt), static_cast<float>(hPt)}, 0,
                                   0);
    // Released whether or not the page was added; the error, if any, ends the loop at its next
    // test.
    KrSvcPDFReleaseImage(image);
    lines.push_back("page " + std::to_string(i + 1) + " " + points(wPt) + " " + points(hPt) + " pt " +
                    std::to_string(w) + " " + std::to_string(h) + " px " + points(dpi) + " dpi");
  }
  if (e) {
    // The result of this save is ignored, so the code printed is that of the first failure. The
    // file is then removed so that no partial PDF stays behind.
    KrSvcPDFSavePDFWithQuartz(&doc);
    ::unlink(out.c_str());
    return failed(e);
  }
  if ((e = KrSvcPDFSavePDFWithQuartz(&doc))) return failed(e);
  std::printf("pages %zu\n", faces.size());
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}

// A word list: lines "left top right bottom text" in points from the page's
// top-left corner; empty lines and lines starting with '#' are skipped.
struct Word {
  // Edges in whole points with top smaller than bottom, as y grows downwards from the page's top
  // edge.
  long left, top, right, bottom;
  std::string text;
};

bool readWords(const std::string& path, std::vector<Word>* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  // Counts skipped lines too, so an error message names the line as an editor shows it.
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    // getline leaves the carriage return of a CRLF file, which would otherwise become part of the
    // word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    double l, t, r, b;
    std::string text;
    // The text is the whole rest of the line after the fourth number, so it may contain spaces;
    // only blanks around it are dropped.
    if (!(fields >> l >> t >> r >> b) || !std::getline(fields >> std::ws, text) || text.empty()) {
      *error = path + ":" + std::to_string(n) + ": expected \"left top right bottom text\"";
      return false;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    // Fractions are accepted and rounded to the nearest point, halves away from zero: 12.5 becomes
    // 13.
    out->push_back(Word{std::lround(l), std::lround(t), std::lround(r), std::lround(b), text});
  }
  return true;
}

// UTF-8 to UTF-16 code units; false for text that is not UTF-8.
bool utf16Of(const std::string& s, std::vector<std::vector<uint16_t>>* chars) {
  // Each code point becomes one inner vector of one or two units. Keeping a surrogate pair
  // together lets chainOf count it as one character and give both units the same box. U+1F600
  // becomes D83D DE00.
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    // The leading bits give the sequence length: 110 for 2 bytes, 1110 for 3, 11110 for 4. A
    // continuation byte in this place gives 0 and is refused, as is a sequence cut off by the end
    // of the text.
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + static_cast<size_t>(n) > s.size()) return false;
    // The mask keeps the payload bits of the lead byte, 0x0F for 3 bytes. E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) {
      const uint8_t d = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
      if ((d >> 6) != 2) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    i += static_cast<size_t>(n);
    // Surrogate values and anything above 10FFFF are not characters, and the pair arithmetic below
    // holds only up to that limit.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp > 0xFFFF)
      chars->push_back({static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)),
                        static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF))});
    else
      chars->push_back({static_cast<uint16_t>(cp)});
  }
  return true;
}

// Frees the records one by one with free, matching the calloc in chainOf. The next pointer is read
// before its record goes.
struct ChainDeleter {
  void operator()(tagPAGEOCRWORDRESULT* r) const {
    while (r) {
      tagPAGEOCRWORDRESULT* next = r->pNext;
      std::free(r);
      r = next;
    }
  }
};
using Chain = std::unique_ptr<tagPAGEOCRWORDRESULT, ChainDeleter>;

// The character records an engine would hand over for `words`: each word's
// characters spread evenly over its box, a U+0020 record filling the gap to
// the next word on the same line.
bool chainOf(const std::vector<Word>& words, Chain* chain, size_t* records, std::string* error) {
  // tail points at the link to be filled next, first head and then the last record's pNext, so the
  // first record needs no special case.
  tagPAGEOCRWORDRESULT* head = nullptr;
  tagPAGEOCRWORDRESULT** tail = &head;
  *records = 0;
  auto add = [&](long l, long t, long r, long b, uint16_t c) {
    // Zeroed memory leaves pNext null, so the chain is properly ended after every record, even if
    // the next allocation fails.
    auto* rec = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    if (!rec) return false;
    rec->lLeft = static_cast<int32_t>(l);
    rec->lTop = static_cast<int32_t>(t);
    rec->lRight = static_cast<int32_t>(r);
    rec->lBottom = static_cast<int32_t>(b);
    rec->usChar = c;
    // The height of the box serves as the character's size.
    rec->dSize = static_cast<double>(b - t);
    *tail = rec;
    tail = &rec->pNext;
    ++*records;
    return true;
  };
  bool ok = true;
  for (size_t i = 0; ok && i < words.size(); ++i) {
    const Word& w = words[i];
    std::vector<std::vector<uint16_t>> chars;
    if (!utf16Of(w.text, &chars)) {
      *error = "not UTF-8: " + w.text;
      ok = false;
      break;
    }
    const long n = static_cast<long>(chars.size());
    for (long k = 0; ok && k < n; ++k) {
      // Multiplying before dividing makes the right edge of one character the left edge of the
      // next, and the last one ends at w.right. Three characters from 10 to 20 get 10-13, 13-16
      // and 16-20.
      const long l = w.left + (w.right - w.left) * k / n, r = w.left + (w.right - w.left) * (k + 1) / n;
      for (uint16_t unit : chars[static_cast<size_t>(k)]) ok = ok && add(l, w.top, r, w.bottom, unit);
    }
    if (ok && i + 1 < words.size()) {
      const Word& next = words[i + 1];
      // Same line means that the next word starts further right and overlaps this one vertically.
      // Words at 10-40 and 46-80 get a space from 40 to 46; words that touch, or a change of line,
      // get none.
      if (next.left > w.right && next.top < w.bottom && next.bottom > w.top)
        ok = add(w.right, w.top, next.left, w.bottom, 0x20);
    }
  }
  // Handed over on failure as well, so the caller's Chain frees a partly built list.
  chain->reset(head);
  // The UTF-8 case has set its own message, so an empty one here means that an allocation failed.
  if (!ok && error->empty()) *error = "out of memory";
  return ok;
}

// "--page N" (pages counted from 1) into a page index; 0 when absent.
bool takePage(krprobe::Args& a, int32_t* index) {
  // Returns false for a missing value, for something that is not a number and for page 0. The
  // caller turns each into a usage error.
  std::string text;
  bool present = false;
  *index = 0;
  if (!takeOption(a, "page", &text, &present)) return false;
  if (!present) return true;
  uint64_t n = 0;
  // The upper limit keeps n - 1 within int32_t, and refusing 0 keeps the index from becoming
  // negative.
  if (!krprobe::parseUnsigned(text, 0x7FFFFFFF, &n) || n == 0) return false;
  *index = static_cast<int32_t>(n - 1);
  return true;
}

int cmdWords(krprobe::Args a) {
  int32_t index = 0;
  if (!takePage(a, &index)) return krprobe::usageError(kGroup, "--page takes a page number from 1");
  if (a.size() != 3) return krprobe::usageError(kGroup, "words needs IN.pdf OUT.pdf WORDS.txt");
  std::vector<Word> words;
  std::string error;
  Chain chain;
  size_t records = 0;
  // Words are read and converted before any PDF is opened. chainOf runs only when readWords has
  // succeeded, so error holds the message of the step that failed.
  if (!readWords(a[2], &words, &error) || !chainOf(words, &chain, &records, &error)) {
    std::fprintf(stderr, "krprobe pdf: %s\n", error.c_str());
    return 1;
  }
  KrSvcPDFSourceRef src = nullptr;
  if (KrSvcErr e = KrSvcPDFOpenDocumentWithURL(a[0], &src)) return failed(e);
  const int32_t count = KrSvcPDFGetPageCount(src);
  // index counts from 0, so it must stay below the page count. The source is already open here and
  // has to be released on this way out too.
  if (index >= count) {
    KrSvcPDFReleaseDocument(src);
    std::fprintf(stderr, "krprobe pdf: %s has %d pages\n", a[0].c_str(), count);
    return 1;
  }
  KrSvcPDFDocRef doc = nullptr;
  KrSvcErr e = KrSvcPDFCreateEmptyFileWithQuartz(a[1], &doc);
  if (e == kKrSvcNoErr) e = KrSvcPDFAddPDFPageWithQuartz(doc, src, index, chain.get(), 0);
  // The source is needed until the page has been added, and is released whether or not that
  // worked.
  KrSvcPDFReleaseDocument(src);
  if (doc) {
    // The document is saved even after a failed step, but the save's code replaces e only if
    // nothing failed earlier. Any error then removes the output file.
    const KrSvcErr saved = KrSvcPDFSavePDFWithQuartz(&doc);
    if (e == kKrSvcNoErr) e = saved;
    if (e) ::unlink(a[1].c_str());
  }
  if (e) return failed(e);
  std::printf("page %d\nwords %zu\ncharacter records %zu\n", index + 1, words.size(), records);
  return 0;
}

// Prints the attribute only when it could be read; otherwise the output is the result line alone.
int cmdAttr(const std::string& file, const std::string& name) {
  std::string value;
  if (KrSvcErr e = KrSvcPDFGetPDFAttributeWithQuartzByURL(file, name, &value)) return failed(e);
  std::printf("%s %s\n", name.c_str(), value.c_str());
  return 0;
}

int cmdBitmap(krprobe::Args a) {
  int32_t index = 0;
  std::string ppm;
  bool havePpm = false;
  if (!takePage(a, &index)) return krprobe::usageError(kGroup, "--page takes a page number from 1");
  if (!takeOption(a, "ppm", &ppm, &havePpm)) return krprobe::usageError(kGroup, "--ppm takes a file name");
  if (a.size() != 1) return krprobe::usageError(kGroup, "bitmap needs one PDF file");
  KrSvcPDFSourceRef src = nullptr;
  if (KrSvcErr e = KrSvcPDFOpenDocumentWithURL(a[0], &src)) return failed(e);
  KRSVC_PAGE_BITMAP b{};
  KrSvcHandle handle = nullptr;
  const KrSvcErr e = KrSvcPDFAcquireBitmapWithQuartz(src, index, &b, &handle);
  // The pixels and the description are read from b and handle from here on, so the source document
  // is no longer needed.
  KrSvcPDFReleaseDocument(src);
  if (e) return failed(e);
  // A handle is a pointer to a pointer: *handle is the block that holds the description. d refers
  // into that block and is valid only until the handle is disposed of.
  const ImageDescription& d = *reinterpret_cast<const ImageDescription*>(*handle);
  std::printf("width %d\nheight %d\nbits per pixel %d\nresolution %d %d\nrow bytes %d\npage size %s %s\n", b.lWidth,
              b.lHeight, b.lBitsPerPixel, b.lXResolution, b.lYResolution, b.lRowBytes,
              points(b.fPageWidth).c_str(), points(b.fPageHeight).c_str());
  std::printf("description %d x %d depth %d data size %d\n", d.width, d.height, d.depth, d.dataSize);
  int rc = 0;
  if (havePpm) {
    std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
    out << "P6\n" << b.lWidth << " " << b.lHeight << "\n255\n";
    // A binary PPM row is three bytes per pixel without padding. One buffer serves all rows.
    std::vector<char> row(static_cast<size_t>(b.lWidth) * 3);
    for (int y = 0; y < b.lHeight; ++y) {
      // Rows are found by lRowBytes rather than by width times 4, so padding at the end of a row
      // does no harm.
      const auto* px = reinterpret_cast<const uint32_t*>(b.pBits + static_cast<size_t>(y) * b.lRowBytes);
      for (int x = 0; x < b.lWidth; ++x) {
        // Each pixel is read as a 32-bit value with red in bits 16 to 23, green in 8 to 15 and
        // blue in 0 to 7: 0x00FF8000 is written as FF 80 00. The top byte is dropped.
        row[static_cast<size_t>(x) * 3] = static_cast<char>((px[x] >> 16) & 0xFF);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<char>((px[x] >> 8) & 0xFF);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<char>(px[x] & 0xFF);
      }
      out.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // One test is enough for the open and all writes, because a stream that has failed stays
    // failed. Only rc is set, so the release below still runs.
    if (!out) {
      std::fprintf(stderr, "krprobe pdf: cannot write %s\n", ppm.c_str());
      rc = 1;
    }
  }
  // The pixel buffer and the handle are separate allocations, each released in its own way.
  std::free(b.pBits);
  KrSvcHUnlock(handle);
  KrSvcDisposeHandle(handle);
  return rc;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError(kGroup, "missing subcommand");
  const std::string& cmd = a[0];
  const krprobe::Args rest(a.begin() + 1, a.end());
  if (cmd == "make") return cmdMake(rest);
  if (cmd == "words") return cmdWords(rest);
  // The argument count is part of the test, so "attr" with none or three arguments ends in the
  // usage error at the bottom.
  if (cmd == "attr" && (rest.size() == 1 || rest.size() == 2))
    return cmdAttr(rest[0], rest.size() == 2 ? rest[1] : std::string(kKrSvcPDFContextCreator));
  if (cmd == "bitmap") return cmdBitmap(rest);
  return krprobe::usageError(kGroup, "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "pdf",
    "  pdf make <out.pdf> <jpeg>... [--dpi N] [--creator TEXT]  one page per JPEG, sized by its JFIF density\n"
    "                           (or N dots per inch; 72 when it names none); prints the page count and per\n"
    "                           page its size in points, pixels and dots per inch\n"
    "  pdf words <in.pdf> <out.pdf> <words.txt> [--page N]  page N (from 1; default 1) of <in.pdf> into\n"
    "                           <out.pdf> with an invisible text layer from <words.txt>: lines \"left top right\n"
    "                           bottom text\" in points from the page's top-left corner, each word spread\n"
    "                           evenly into character records, a space between words on one line\n"
    "  pdf attr <file.pdf> [NAME]  an attribute of a closed file (Creator unless NAME is given: Producer,\n"
    "                           Keywords, Title, Author, Subject); exit 1 with \"result <code>\" on failure\n"
    "  pdf bitmap <file.pdf> [--page N] [--ppm OUT]  renders page N (from 1) as the OCR client gets it;\n"
    "                           prints width, height, bits per pixel, resolution, row bytes, page size and\n"
    "                           the image description; --ppm writes the pixels as a PPM file\n",
    &run);

}  // namespace
