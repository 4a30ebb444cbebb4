// krprobe ocr: drives the OCR framework and, through it, our engine
// libraries in the staged Contents/Lib (or KR_OCR_ENGINE_DIR): loading and
// initialising the engines, recognising an image file into character boxes,
// marker OCR, and the keyed-archive round trip of a box list.
#include <leptonica/allheaders.h>

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KrProbe.h"
#include "KrSvcOCREngineABI.h"
#include "KrSvcOCRFrmwk.h"
#include "KrSvcOCRFrmwkQt.h"

namespace {

// This name is used for the usage errors; the registration at the end spells it again, and the two
// have to agree.
constexpr const char* kGroup = "ocr";

// Options of the image commands.
struct ImageOptions {
  std::string path;
  int32_t language = 10;
  int32_t dpi = 0;  // 0: the file's own resolution, else 300
  int16_t mode = 0;
};

// Cuts the option and its value out of the list, so that what is left over in the end is the image
// path. An absent option is no error: the result is true with *present false. False means that the
// option came last, without a value. One occurrence is taken per call.
bool takeValue(krprobe::Args& a, const std::string& name, std::string* value, bool* present) {
  *present = false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != "--" + name) continue;
    if (i + 1 >= a.size()) return false;
    *value = a[i + 1];
    *present = true;
    // Both elements go, the name at i and the value at i + 1. The size and positions have changed
    // after that, so the function returns at once.
    a.erase(a.begin() + static_cast<long>(i), a.begin() + static_cast<long>(i) + 2);
    return true;
  }
  return true;
}

// Reads "<image> [--lang N] [--dpi N] [--mode 0|1]"; an error text when malformed.
std::string parseImageArgs(krprobe::Args a, bool withMode, ImageOptions* o) {
  // The argument list is this function's own copy, so cutting options out of it leaves the
  // caller's list as it was.
  std::string v;
  bool present = false;
  uint64_t n = 0;
  if (!takeValue(a, "lang", &v, &present)) return "--lang takes a language number";
  if (present) {
    if (!krprobe::parseUnsigned(v, 1000, &n)) return "--lang takes a language number";
    o->language = static_cast<int32_t>(n);
  }
  if (!takeValue(a, "dpi", &v, &present)) return "--dpi takes dots per inch";
  if (present) {
    // An explicit 0 is refused by the lower limit, which keeps 0 free to mean that no resolution
    // was given.
    if (!krprobe::parseUnsigned(v, 4800, &n) || n < 10) return "--dpi takes dots per inch from 10 to 4800";
    o->dpi = static_cast<int32_t>(n);
  }
  // For commands without a mode the option is not cut out, so it is still in the list at the count
  // below and is refused there.
  if (withMode) {
    if (!takeValue(a, "mode", &v, &present)) return "--mode takes 0 or 1";
    if (present) {
      if (v != "0" && v != "1") return "--mode takes 0 or 1";
      o->mode = static_cast<int16_t>(v == "1");
    }
  }
  // What was not taken above is still here, so a repeated option or an unknown word fails this
  // count. The empty text returned at the end means success.
  if (a.size() != 1) return "one image file is needed";
  o->path = a[0];
  return {};
}

// An image file as the page bitmap the OCR client hands on (32-bit
// 0xAARRGGBB words, page size in points); pBits null when it cannot be read.
KRSVC_PAGE_BITMAP readImage(const ImageOptions& o) {
  // All fields start at zero, so each early return and a failed allocation leave pBits null, which
  // is what withPage tests.
  KRSVC_PAGE_BITMAP b{};
  PIX* read = pixRead(o.path.c_str());
  if (!read) return b;
  // The conversion gives a second image with its own reference, so both must be destroyed. The
  // first has to stay until its resolution has been read.
  PIX* rgb = pixConvertTo32(read);
  const int32_t dpi = o.dpi > 0 ? o.dpi : pixGetXRes(read) > 0 ? pixGetXRes(read) : 300;
  pixDestroy(&read);
  if (!rgb) return b;
  const int32_t w = pixGetWidth(rgb), h = pixGetHeight(rgb), wpl = pixGetWpl(rgb);
  // The factors are widened before multiplying: 40000 x 30000 pixels need 4.8 billion bytes, more
  // than 32 bits can count. The block comes from malloc and is released with free in withPage.
  b.pBits = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
  if (b.pBits) {
    const l_uint32* data = pixGetData(rgb);
    for (int32_t y = 0; y < h; ++y) {
      // A row's start is found with Leptonica's own stride, counted in 32-bit words. The copy is
      // packed, with exactly w * 4 bytes per row.
      const l_uint32* line = data + static_cast<size_t>(y) * wpl;
      for (int32_t x = 0; x < w; ++x) {
        // The shift drops the low byte and the OR sets full opacity: 0x11223300 becomes 0x00112233
        // and then 0xFF112233.
        const uint32_t argb = 0xFF000000u | (line[x] >> 8);  // Leptonica keeps 0xRRGGBBAA
        std::memcpy(b.pBits + (static_cast<size_t>(y) * w + x) * 4, &argb, 4);
      }
    }
    b.lBitsPerPixel = 32;
    b.lWidth = w;
    b.lHeight = h;
    b.lRowBytes = w * 4;
    b.lXResolution = b.lYResolution = dpi;
    // There are 72 points to the inch, so 2550 pixels at 300 dpi make a page 612 points wide.
    b.fPageWidth = static_cast<float>(w * 72.0 / dpi);
    b.fPageHeight = static_cast<float>(h * 72.0 / dpi);
  }
  pixDestroy(&rgb);
  return b;
}

// Loads the family of `language` and initialises its engine, as the OCR
// client does; prints the failing step. True when the engine is ready.
bool startEngine(_STRUCTOCRPARM* st, int32_t language) {
  int32_t r = KrSvcOCRSingleLoadLibrary(st, language);
  if (r != 0) {
    std::printf("load %d\n", r);
    return false;
  }
  r = KrSvcOCRInitLibrary(st, language);
  // A result of 0 is not enough; the flag of the engine that serves this language must be set as
  // well. On failure nothing is undone here, as withPage calls stopEngine in either case.
  const bool ready = KrSvcOCRIsAnalysisLanguage(language) ? st->bANALYSIS_exist : st->bENGLISH_exist;
  if (r != 0 || !ready) {
    std::printf("init %d\nengine not initialised\n", r);
    return false;
  }
  return true;
}

// The engines are freed before their libraries are unloaded, since freeing them needs library code
// that is still in memory.
void stopEngine(_STRUCTOCRPARM* st) {
  KrSvcOCRFreeLibrary(st);
  KrSvcOCRUnLoadLibrary(st);
}

std::string utf8(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toStdString();
}

// The text of a box list, line by line (a line starts where a record lies
// left of and not above the one before), blanks at line ends dropped.
std::vector<std::string> linesOf(const tagPAGEOCRWORDRESULT* list) {
  std::vector<std::string> lines;
  std::u16string line;
  const tagPAGEOCRWORDRESULT* prev = nullptr;
  for (const tagPAGEOCRWORDRESULT* r = list; r; prev = r, r = r->pNext) {
    // After a record at left 500, top 100, one at left 50, top 130 starts a new line. One at left
    // 50, top 90 lies higher and stays on the current line.
    if (prev && r->lLeft < prev->lLeft && r->lTop >= prev->lTop) {
      while (!line.empty() && line.back() == u' ') line.pop_back();
      // A line that held nothing but blanks is kept here as an empty line, whereas at the end of
      // the list it is dropped.
      lines.push_back(utf8(line));
      line.clear();
    }
    line.push_back(static_cast<char16_t>(r->usChar));
  }
  while (!line.empty() && line.back() == u' ') line.pop_back();
  if (!line.empty()) lines.push_back(utf8(line));
  return lines;
}

// Walks both lists in step and compares the values exactly, with no tolerance for positions or
// size.
bool sameRecords(const tagPAGEOCRWORDRESULT* a, const tagPAGEOCRWORDRESULT* b) {
  for (; a && b; a = a->pNext, b = b->pNext) {
    if (a->lLeft != b->lLeft || a->lTop != b->lTop || a->lRight != b->lRight || a->lBottom != b->lBottom ||
        a->usChar != b->usChar || a->bItalic != b->bItalic || a->bBold != b->bBold || a->nColor != b->nColor ||
        a->nLineOrient != b->nLineOrient || a->dSize != b->dSize)
      return false;
  }
  // Both lists must end together. A list that is merely the beginning of the other is not equal,
  // and two empty lists are.
  return !a && !b;
}

int cmdLoad() {
  _STRUCTOCRPARM st{};
  std::printf("folder %s\n", KrSvcOCREngineFolder().c_str());
  std::printf("engine-id-in-use 0x%x\n", static_cast<unsigned>(KrSvcGetEngineIDInUse()));
  const int32_t r = KrSvcOCRLoadLibrary(&st);
  std::printf("result %d\n", r);
  std::printf("mask 0x%x\n", static_cast<unsigned>(st.iEngineIDMask));
  std::printf("loaded %d\n", st.bIsLoadLibrary);
  // 0x5 joins the bits 0x1 and 0x4: a mask of 0x6 prints 1, a mask of 0x2 prints 0.
  std::printf("analysis-installed %d\n", (st.iEngineIDMask & 0x5) != 0);
  // The unload is called after a failed load too, so whatever was loaded until then is handed
  // back.
  KrSvcOCRUnLoadLibrary(&st);
  return r == 0 ? 0 : 1;
}

int cmdInit(const krprobe::Args& a) {
  int32_t language = 0;
  if (a.size() != 1 || !krprobe::parseInt32(a[0], &language))
    return krprobe::usageError(kGroup, "init needs a language number");
  _STRUCTOCRPARM st{};
  int32_t r = KrSvcOCRLoadLibrary(&st);
  std::printf("load %d\n", r);
  // Initialising is skipped when loading failed, but the two flags below are printed in both
  // cases.
  if (r == 0) {
    r = KrSvcOCRInitLibrary(&st, language);
    std::printf("init %d\n", r);
  }
  std::printf("analysis %d\nenglish %d\n", st.bANALYSIS_exist, st.bENGLISH_exist);
  // This has to be worked out before stopEngine is given the same structure.
  const bool ready = r == 0 && (KrSvcOCRIsAnalysisLanguage(language) ? st.bANALYSIS_exist : st.bENGLISH_exist);
  stopEngine(&st);
  return ready ? 0 : 1;
}

// Runs `body` with the image's bitmap and a ready engine for its language.
template <typename Body>
int withPage(const krprobe::Args& a, bool withMode, Body body) {
  ImageOptions o;
  if (std::string e = parseImageArgs(a, withMode, &o); !e.empty()) return krprobe::usageError(kGroup, e);
  // The image is read before any engine is loaded, so an unreadable file fails early and with
  // nothing to unload.
  KRSVC_PAGE_BITMAP bitmap = readImage(o);
  if (!bitmap.pBits) {
    std::fprintf(stderr, "krprobe ocr: cannot read the image %s\n", o.path.c_str());
    return 1;
  }
  std::printf("image %d x %d px %d dpi %d x %d pt\n", bitmap.lWidth, bitmap.lHeight, bitmap.lXResolution,
              static_cast<int>(bitmap.fPageWidth), static_cast<int>(bitmap.fPageHeight));
  _STRUCTOCRPARM st{};
  int rc = 1;
  // body runs only with a ready engine; otherwise rc stays 1. The engine is stopped and the bitmap
  // freed on both ways, so body must not keep pointers to either after it returns.
  if (startEngine(&st, o.language)) rc = body(&st, bitmap, o);
  stopEngine(&st);
  std::free(bitmap.pBits);
  return rc;
}

int recognise(_STRUCTOCRPARM* st, const KRSVC_PAGE_BITMAP& b, int32_t language, tagPAGEOCRWORDRESULT** list) {
  // The page size is passed in whole points, cut and not rounded: 595.9 goes in as 595. The caller
  // owns the resulting list and releases it with KrSvcOCRFreeResult.
  const int32_t r = KrSvcOCRDoSearchablePDF(st, &b, language, static_cast<int32_t>(b.fPageWidth),
                                            static_cast<int32_t>(b.fPageHeight), list);
  std::printf("result %d\n", r);
  return r;
}

int cmdRecognise(const krprobe::Args& a) {
  return withPage(a, false, [](_STRUCTOCRPARM* st, const KRSVC_PAGE_BITMAP& b, const ImageOptions& o) {
    tagPAGEOCRWORDRESULT* list = nullptr;
    if (recognise(st, b, o.language, &list) != 0) return 1;
    size_t boxes = 0, blanks = 0;
    // The comparison adds 1 for each blank, so 12 boxes with 2 blanks among them print 10
    // characters.
    for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext, ++boxes) blanks += r->usChar == 0x20;
    std::printf("boxes %zu\ncharacters %zu\n", boxes, boxes - blanks);
    for (const std::string& line : linesOf(list)) std::printf("line %s\n", line.c_str());
    // The list is released with the same st inside the body, before withPage stops the engine.
    KrSvcOCRFreeResult(st, &list);
    return 0;
  });
}

int cmdMarker(const krprobe::Args& a) {
  return withPage(a, true, [](_STRUCTOCRPARM* st, const KRSVC_PAGE_BITMAP& b, const ImageOptions& o) {
    QStringList strings;
    const int32_t r = KrSvcOCRDoMarkerOCR(st, &b, o.language, KRSVC_MARKER_OPTIONS{}, o.mode, &strings);
    // An image without marks can print a count of 0 and still exit with 0, as the status follows
    // the result alone.
    std::printf("result %d\ncount %lld\n", r, static_cast<long long>(strings.size()));
    for (const QString& s : strings) std::printf("string %s\n", s.toStdString().c_str());
    return r == 0 ? 0 : 1;
  });
}

int cmdArchive(const krprobe::Args& a) {
  return withPage(a, false, [](_STRUCTOCRPARM* st, const KRSVC_PAGE_BITMAP& b, const ImageOptions& o) {
    tagPAGEOCRWORDRESULT* list = nullptr;
    if (recognise(st, b, o.language, &list) != 0) return 1;
    size_t boxes = 0;
    for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext) ++boxes;
    std::printf("boxes %zu\n", boxes);
    QByteArray data;
    int32_t r = KrSvcOCRGetDataFromResult(&data, list);
    std::printf("archive %d\nbytes %lld\n", r, static_cast<long long>(data.size()));
    // back stays null when archiving fails. The loop that counts it then finds nothing, and the r
    // == 0 test below makes the round trip "not equal" without comparing.
    tagPAGEOCRWORDRESULT* back = nullptr;
    if (r == 0) {
      r = KrSvcOCRGreateResultFromData(data, &back);
      std::printf("unarchive %d\n", r);
    }
    size_t backBoxes = 0;
    for (const tagPAGEOCRWORDRESULT* x = back; x; x = x->pNext) ++backBoxes;
    const bool equal = r == 0 && sameRecords(list, back);
    std::printf("back-boxes %zu\nroundtrip %s\n", backBoxes, equal ? "equal" : "not equal");
    KrSvcOCRFreeResult(st, &list);
    // This list was built from the archive data and not by the engine, and it is released without
    // an engine structure. It is a separate list, so both need their own release.
    KrSvcOCRFreeResult(nullptr, &back);
    return equal ? 0 : 1;
  });
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError(kGroup, "missing subcommand");
  const std::string& cmd = a[0];
  const krprobe::Args rest(a.begin() + 1, a.end());
  // load takes no arguments, so extra words send it on to the usage error at the end. The other
  // commands check their own arguments.
  if (cmd == "load" && rest.empty()) return cmdLoad();
  if (cmd == "init") return cmdInit(rest);
  if (cmd == "recognise") return cmdRecognise(rest);
  if (cmd == "marker") return cmdMarker(rest);
  if (cmd == "archive") return cmdArchive(rest);
  return krprobe::usageError(kGroup, "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "ocr",
    "  ocr load                 loads the OCR engines through the OCR framework as the manager does; prints\n"
    "                           the engine folder, the engine-ID mask (0x1 Japanese, 0x2 English, 0x4 other\n"
    "                           analysis-family packs) and the load result\n"
    "  ocr init <lang>          loads every installed family and initialises the engine of language <lang>\n"
    "                           (1 Japanese, 2-4 Chinese and Korean, 10 English, ...); prints the results and\n"
    "                           which engines are initialised\n"
    "  ocr recognise <image> [--lang N] [--dpi N]  reads an image file (PNG, JPEG, TIFF...; at N dots per\n"
    "                           inch, else its own resolution, else 300) into character boxes as the OCR\n"
    "                           client does (language 10 unless N); prints the result, the box count and\n"
    "                           the text line by line\n"
    "  ocr marker <image> [--lang N] [--dpi N] [--mode 0|1]  marker OCR of the image's highlighted text;\n"
    "                           mode 0 one string per mark, 1 one per marked word; prints the strings\n"
    "  ocr archive <image> [--lang N] [--dpi N]  recognises the image, turns the box list into its keyed\n"
    "                           archive and back; prints the sizes and whether the lists are equal\n",
    &run);

}  // namespace
