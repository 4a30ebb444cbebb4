// The writing half: pages read back with qpdf (objects, raw stream bytes,
// attributes) and rendered with poppler-cpp (what a reader shows), on images
// the tests make themselves.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QUtil.hh>
#include <sys/resource.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KrFuzz.h"
#include "KrImgFixtures.h"
#include "KrPdfInternal.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// --- Fixtures -------------------------------------------------------------

// JPEG bytes of `w` x `h` pixels (TurboJPEG) in the given pixel format: RGB,
// grey or CMYK; a pattern that differs across the page.
Bytes jpegOf(int w, int h, TJPF format, int flags = 0) {
  // tjPixelSize gives 1, 3 or 4 bytes per pixel for grey, RGB and CMYK, so one loop fills all
  // three kinds of buffer.
  const int channels = tjPixelSize[format];
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * channels);
  // Each channel is the pattern shifted by 70, cut to a byte: x = 10, y = 2, c = 1 gives 30 + 10 +
  // 70 = 110.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) px[(static_cast<size_t>(y) * w + x) * channels + c] = (x * 3 + y * 5 + c * 70) & 0xFF;
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Grey has no colour planes to subsample; the colour formats keep theirs at full resolution.
  const int sub = format == TJPF_GRAY ? TJSAMP_GRAY : TJSAMP_444;
  // With `out` null TurboJPEG allocates the buffer itself, which is why it goes back through
  // tjFree. The pitch of 0 means rows without padding.
  const int rc = tjCompress2(t, px.data(), w, 0, h, format, &out, &size, sub, 85, flags);
  Bytes bytes;
  // A failed compression leaves `bytes` empty, so a test that depends on the image can assert that
  // it is not empty.
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return bytes;
}

// A rendered text page as the scanner's faces come (JPEG with its density).
Bytes textJpeg(int dpi) {
  return kr::img::fixtures::toJpeg(kr::img::fixtures::textPage(dpi, 6, 11, 60, 40), dpi);
}

// pixDestroy takes the address of a pointer and sets it to null; here that is the deleter's own
// copy, and the unique_ptr is left alone.
struct PixDeleter {
  void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Leptonica allocates the encoded data, so it is copied out and returned through lept_free. An
// image that cannot be written gives an empty vector.
Bytes pngOf(PIX* pix) {
  l_uint8* data = nullptr;
  size_t size = 0;
  Bytes bytes;
  if (pixWriteMemPng(&data, &size, pix, 0) == 0) bytes.assign(data, data + size);
  lept_free(data);
  return bytes;
}

// The colour a reader must show for pixel (x, y) of a source image, as
// 0xRRGGBB.
uint32_t pixColour(PIX* pix, int x, int y) {
  l_uint32 v = 0;
  pixGetPixel(pix, x, y, &v);
  // The colour map has to be looked at before the depth: with one present, `v` is an index into it
  // and says nothing about brightness.
  if (PIXCMAP* cmap = pixGetColormap(pix)) {
    l_int32 r = 0, g = 0, b = 0;
    pixcmapGetColor(cmap, static_cast<l_int32>(v), &r, &g, &b);
    return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
  }
  switch (pixGetDepth(pix)) {
    case 1:
      return v ? 0x000000 : 0xFFFFFF;  // Leptonica's 1 is black
    case 32:
      // Leptonica keeps red in the top byte and alpha in the lowest, so the shift turns 0x11223300
      // into 0x112233.
      return v >> 8;
    default: {
      // Stretches a grey sample to 0..255 by the largest value its depth holds: 7 at 4 bits
      // becomes 7 * 255 / 15 = 119, while an 8-bit sample stays as it is.
      const uint32_t g = v * 255 / ((1u << pixGetDepth(pix)) - 1);
      return (g << 16) | (g << 8) | g;
    }
  }
}

// Pseudo-random source images of the PNG kinds the framework takes.
PixPtr pixOfKind(const std::string& kind, int w, int h) {
  // The fixed seed makes the image depend on the kind and size alone, so a failing pixel can be
  // reproduced.
  std::mt19937 rng(7);
  // A kind that is not listed here, "grey" and "palette" among them, gets 8 bits.
  const int depth = kind == "rgb" ? 32 : kind == "mono" ? 1 : kind == "grey4" ? 4 : 8;
  PixPtr pix(pixCreate(w, h, depth));
  if (kind == "palette") {
    PIXCMAP* cmap = pixcmapCreate(8);
    // Five distinct colours; the masks wrap values over 255, so entry 4 is (240, 55, 388 & 0xFF =
    // 132).
    for (int i = 0; i < 5; ++i) pixcmapAddColor(cmap, (i * 60) & 0xFF, 255 - i * 50, (i * 97) & 0xFF);
    // The image takes over the colour map and frees it with itself, so it must not be destroyed
    // here.
    pixSetColormap(pix.get(), cmap);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The random value is cut to what the depth can hold. For the palette it is taken modulo 5,
      // since an index of 5 or more would have no colour in the map.
      uint32_t v = rng();
      if (kind == "rgb") v &= 0xFFFFFF00u;
      else if (kind == "mono") v &= 1;
      else if (kind == "grey4") v &= 15;
      else if (kind == "palette") v %= 5;
      else v &= 0xFF;
      pixSetPixel(pix.get(), x, y, v);
    }
  return pix;
}

// The bytes are widened to uint32_t before the shift; as plain ints, a first byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = (v >> 16) & 0xFF;
  p[2] = (v >> 8) & 0xFF;
  p[3] = v & 0xFF;
}
// The CRC-32 that PNG uses, worked out bit by bit with the reflected polynomial. It starts from
// all ones and is inverted at the end; leaving out either step gives a sum no PNG reader accepts.
uint32_t crcOf(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
// Offset of the first chunk named `tag` (its length field), or 0.
size_t chunkAt(const Bytes& png, const char* tag) {
  // Chunks start after the 8-byte signature, and each takes 12 bytes (length, tag, CRC) plus its
  // body: an IHDR with a body of 13 puts the next chunk at 8 + 25 = 33. Since no chunk can lie at
  // 0, that value is free to mean "not found".
  for (size_t i = 8; i + 12 <= png.size(); i += 12 + be32(&png[i]))
    if (std::memcmp(&png[i + 4], tag, 4) == 0) return i;
  return 0;
}
// Sets one byte of the header and mends the header's CRC, so that the file
// stays valid PNG of another kind.
Bytes withHeaderByte(Bytes png, size_t field, uint8_t value) {
  // `field` counts from the start of the IHDR body, which follows the length and the tag: 8 is the
  // bit depth and 12 the interlace method. The PNG comes in by value, so the caller's bytes stay
  // as they were.
  const size_t at = chunkAt(png, "IHDR");
  png[at + 8 + field] = value;
  // The sum covers the 4 tag bytes and the 13 body bytes, 17 in all, and is stored right behind
  // them.
  putBe32(&png[at + 8 + 13], crcOf(&png[at + 4], 17));
  return png;
}
// Inserts a chunk before IEND.
Bytes withChunk(Bytes png, const char* tag, const Bytes& body) {
  const size_t at = chunkAt(png, "IEND");
  // Length, tag and CRC add 12 bytes to the body, so the two-byte tRNS used below makes a chunk of
  // 14 with its CRC at offset 10.
  Bytes chunk(12 + body.size());
  putBe32(chunk.data(), static_cast<uint32_t>(body.size()));
  std::memcpy(&chunk[4], tag, 4);
  std::copy(body.begin(), body.end(), chunk.begin() + 8);
  putBe32(&chunk[8 + body.size()], crcOf(&chunk[4], body.size() + 4));
  // Inserting at the offset of IEND pushes that chunk back, so it is still the last one and the
  // file still ends as PNG demands.
  png.insert(png.begin() + static_cast<long>(at), chunk.begin(), chunk.end());
  return png;
}

// --- Helpers over the framework and the results ---------------------------

struct ImageReleaser {
  void operator()(KrSvcPDFImage* i) const { KrSvcPDFReleaseImage(i); }
};
using ImagePtr = std::unique_ptr<KrSvcPDFImage, ImageReleaser>;

ImagePtr jpegImage(const Bytes& b) {
  KrSvcPDFImageRef img = nullptr;
  // A gtest ASSERT cannot be used in a function that returns a value. A failure is therefore
  // recorded here and the caller goes on with whatever image came back, which may be none.
  EXPECT_EQ(KrSvcPDFCreateImageFromJPEGData(b.data(), static_cast<uint32_t>(b.size()), &img), 0);
  return ImagePtr(img);
}

// The handle is a bare pointer, because KrSvcPDFSavePDFWithQuartz is what ends the document and it
// sets the caller's variable to null.
KrSvcPDFDocRef createDoc(const fs::path& file) {
  KrSvcPDFDocRef doc = nullptr;
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(file.string(), &doc), 0);
  return doc;
}

std::vector<std::string> folderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before a test compares them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// The object handles taken from the result refer back to this QPDF, so the caller has to keep the
// pointer while it uses them. A file that qpdf cannot read throws, which gtest reports as a failed
// test.
std::unique_ptr<QPDF> readBack(const fs::path& file) {
  auto q = std::make_unique<QPDF>();
  q->processFile(file.c_str());
  return q;
}

QPDFObjectHandle imageOfPage(QPDF& q, size_t page) {
  // A page that does not exist makes at() throw, which fails the test instead of reading past the
  // list.
  QPDFObjectHandle p = q.getAllPages().at(page);
  return p.getKey("/Resources").getKey("/XObject").getKey("/Im0");
}

// The stream as stored, before any filter is undone, so that an embedded JPEG can be compared with
// its source byte by byte.
Bytes rawData(QPDFObjectHandle stream) {
  auto buf = stream.getRawStreamData();
  return Bytes(buf->getBuffer(), buf->getBuffer() + buf->getSize());
}

std::vector<double> numbers(QPDFObjectHandle array) {
  std::vector<double> v;
  // getNumericValue reads integers and reals alike, so it does not matter in which form a box's
  // sides were written.
  for (int i = 0; i < array.getArrayNItems(); ++i) v.push_back(array.getArrayItem(i).getNumericValue());
  return v;
}

// Page `page` rendered at `dpi` without anti-aliasing, as 0xRRGGBB rows.
struct Rendered {
  // A size of 0 x 0 marks a document or page that could not be loaded; mismatches() then sees a
  // wrong size and answers -1.
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
};
Rendered render(const fs::path& file, int page, double dpi) {
  Rendered r;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.string()));
  if (!doc) return r;
  std::unique_ptr<poppler::page> p(doc->create_page(page));
  if (!p) return r;
  poppler::page_renderer renderer;
  // Anti-aliasing would blend neighbouring colours at the edges, and a comparison pixel by pixel
  // needs them unmixed.
  renderer.set_render_hint(poppler::page_renderer::antialiasing, false);
  renderer.set_image_format(poppler::image::format_argb32);
  poppler::image img = renderer.render_page(p.get(), dpi, dpi);
  r.width = img.width();
  r.height = img.height();
  for (int y = 0; y < r.height; ++y) {
    // Rows may be padded, so each one is found through bytes_per_row and not through the width.
    const auto* row = reinterpret_cast<const uint32_t*>(img.const_data() + static_cast<size_t>(y) * img.bytes_per_row());
    for (int x = 0; x < r.width; ++x) r.px.push_back(row[x] & 0xFFFFFF);
  }
  return r;
}

// Compares the three channels one at a time: with a tolerance of 1, 0x102030 is near 0x112030 but
// not 0x122030.
bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    // Both bytes become int before the subtraction; as unsigned values, a smaller `a` would wrap
    // to a huge difference.
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Every source pixel against the centre of its block in a page of one point
// per pixel rendered at 288 dpi (4 x 4 device pixels per image pixel: from
// four times up the renderer draws images without smoothing, whatever their
// /Interpolate says); the number of pixels that differ.
constexpr double kRenderDpi = 288;
int mismatches(const Rendered& r, int w, int h, const std::function<uint32_t(int, int)>& expected, int tolerance) {
  // -1 cannot be a count, so a page of the wrong size fails a check for 0 mismatches and can be
  // told apart from wrong pixels.
  if (r.width != 4 * w || r.height != 4 * h) return -1;
  int bad = 0;
  // Image pixel 3 covers device pixels 12 to 15 and is read at 4 * 3 + 2 = 14, away from the
  // block's outer edges where rounding in the renderer could show a neighbour.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!near(r.at(4 * x + 2, 4 * y + 2), expected(x, y), tolerance)) ++bad;
  return bad;
}

// VmHWM is the peak of the process's resident memory in kB. A peak does not sink when memory is
// freed, so the difference of two readings shows how far the peak rose in between. Without the
// file or the line the result is -1.
long vmHwmKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
  std::fclose(f);
  return kb;
}

// A file-size limit for the process (writes beyond it fail with EFBIG, which
// the framework reports as disk full), restored when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process. With the signal ignored, the write that goes over the
    // limit returns an error that the framework can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    // The soft limit alone is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that too would keep the destructor from restoring the old state.
    lim.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit goes back before the handler does; the other way round, a write in between could
    // still raise the signal with its default action in force.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_{};
  void (*oldHandler_)(int) = nullptr;
};

// --- JPEG pages -----------------------------------------------------------

struct JpegCase {
  const char* name;
  Bytes bytes;
  int width, height;
  const char* colourSpace;
};

TEST(KrPdfWriterJpeg, PagesEmbedTheJpegByteForByteWithTheirSizeAndAttributes) {
  const std::vector<JpegCase> cases = {
      {"text page", textJpeg(150), kr::img::fixtures::px(60, 150), kr::img::fixtures::px(40, 150), "/DeviceRGB"},
      {"grey", jpegOf(33, 17, TJPF_GRAY), 33, 17, "/DeviceGray"},
      {"progressive", jpegOf(40, 24, TJPF_RGB, TJFLAG_PROGRESSIVE), 40, 24, "/DeviceRGB"},
  };
  // Each test works in a folder of its own, so the listings below can name exactly what must be in
  // it.
  const fs::path dir = kr::test::freshDir("jpeg");
  const fs::path file = dir / "Scan001.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_NE(doc, nullptr);
  // The name is taken on disk at once, empty, and nothing else appears.
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"Scan001.pdf"});
  EXPECT_EQ(fs::file_size(file), 0u);

  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "Korrivan Manager #YumboMV"), 0);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextKeywordsLiteral,
                                              std::vector<std::string>{"invoice", "日本語", "2024"}),
            0);
  // One rectangle for each case, matched by index, so both lists must keep the same length. The
  // sizes in points are independent of the pixel sizes, and 72.5 and 36.25 have exact binary
  // values, so the boxes can be compared without a tolerance.
  const KrSvcPDFRect rects[] = {{0, 0, 595, 841}, {0, 0, 72.5f, 36.25f}, {0, 0, 100, 60}};
  for (size_t i = 0; i < cases.size(); ++i) {
    ASSERT_FALSE(cases[i].bytes.empty()) << cases[i].name;
    // The image is released at the end of each round, well before the save, so the document has to
    // keep what it needs of it.
    ImagePtr img = jpegImage(cases[i].bytes);
    ASSERT_TRUE(img) << cases[i].name;
    EXPECT_EQ(KrSvcPDFImageWidth(img.get()), static_cast<uint32_t>(cases[i].width)) << cases[i].name;
    EXPECT_EQ(KrSvcPDFImageHeight(img.get()), static_cast<uint32_t>(cases[i].height)) << cases[i].name;
    EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, img.get(), rects[i], 0, 0), 0) << cases[i].name;
  }
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  EXPECT_EQ(doc, nullptr);
  // Only the output is left, with the permissions a new file gets.
  EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"Scan001.pdf"});
  // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
  // file must show 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  auto q = readBack(file);
  EXPECT_FALSE(q->anyWarnings());
  ASSERT_EQ(q->getAllPages().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    QPDFObjectHandle page = q->getAllPages()[i];
    EXPECT_EQ(numbers(page.getKey("/MediaBox")),
              (std::vector<double>{0, 0, rects[i].width, rects[i].height}));
    // The page draws its image over the whole rectangle; the content stream
    // is compressed on the way out.
    QPDFObjectHandle contents = page.getKey("/Contents");
    EXPECT_EQ(contents.getDict().getKey("/Filter").getName(), "/FlateDecode");
    // getStreamData undoes the compression, so the operators can be compared as text.
    const auto drawn = contents.getStreamData();
    const std::string ops(reinterpret_cast<const char*>(drawn->getBuffer()), drawn->getSize());
    char expectedOps[96];
    // The matrix stretches the unit square in which PDF draws images to the page's size. %g leaves
    // out needless zeros, so the second page reads "q 72.5 0 0 36.25 0 0 cm /Im0 Do Q".
    std::snprintf(expectedOps, sizeof expectedOps, "q %g 0 0 %g 0 0 cm /Im0 Do Q\n", rects[i].width, rects[i].height);
    EXPECT_EQ(ops, expectedOps);
    QPDFObjectHandle im = imageOfPage(*q, i);
    QPDFObjectHandle dict = im.getDict();
    EXPECT_EQ(dict.getKey("/Subtype").getName(), "/Image");
    EXPECT_EQ(dict.getKey("/Width").getIntValue(), cases[i].width);
    EXPECT_EQ(dict.getKey("/Height").getIntValue(), cases[i].height);
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_EQ(dict.getKey("/ColorSpace").getName(), cases[i].colourSpace);
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/DCTDecode");
    // Equal raw bytes prove that the JPEG was neither decoded and encoded again nor stripped of
    // its metadata.
    EXPECT_EQ(rawData(im), cases[i].bytes);
  }
  QPDFObjectHandle info = q->getTrailer().getKey("/Info");
  EXPECT_EQ(info.getKey("/Creator").getUTF8Value(), "Korrivan Manager #YumboMV");
  // The list of keywords becomes one string with ", " between the entries, and the non-ASCII one
  // must come through intact.
  EXPECT_EQ(info.getKey("/Keywords").getUTF8Value(), "invoice, 日本語, 2024");
  // A reader shows the image over the whole page.
  const Rendered r = render(file, 0, 72);
  // At 72 dpi one point is one device pixel, so the rendered size is the rectangle's own.
  EXPECT_EQ(r.width, 595);
  EXPECT_EQ(r.height, 841);
}

TEST(KrPdfWriterJpeg, OneImageGoesIntoTwoDocumentsAndOutlivesNeitherData) {
  const Bytes jpeg = jpegOf(20, 10, TJPF_RGB);
  ImagePtr img = jpegImage(jpeg);
  const fs::path dir = kr::test::freshDir("twodocs");
  KrSvcPDFDocRef a = createDoc(dir / "a.pdf");
  KrSvcPDFDocRef b = createDoc(dir / "b.pdf");
  ASSERT_TRUE(a && b);
  // The same image is placed at two sizes; the stored JPEG must be the same in both files, since
  // the scale belongs to the page and not to the image.
  EXPECT_EQ(KrSvcPDFAddImageWithQuartz(a, img.get(), {0, 0, 20, 10}, 0, 0), 0);
  EXPECT_EQ(KrSvcPDFAddImageWithQuartz(b, img.get(), {0, 0, 40, 20}, 0, 0), 0);
  img.reset();  // the documents hold what they need in their spools
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&a), 0);
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&b), 0);
  for (const char* name : {"a.pdf", "b.pdf"}) {
    auto q = readBack(dir / name);
    ASSERT_EQ(q->getAllPages().size(), 1u) << name;
    EXPECT_EQ(rawData(imageOfPage(*q, 0)), jpeg) << name;
  }
}

TEST(KrPdfWriterAttributes, TextsAndKeysAsTheContractGivesThem) {
  const fs::path file = kr::test::freshDir("attr") / "a.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_NE(doc, nullptr);
  // Refused: a null document, an empty key, a key that is no attribute here,
  // a list as the creator.
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(nullptr, kKrSvcPDFContextCreator, "x"), -50);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, "", "x"), -50);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, "Title", "x"), -50);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(nullptr, kKrSvcPDFContextKeywords, std::vector<std::string>{"a"}), -50);
  // The creator is a single text, so the overload that takes a list refuses this key although it
  // is valid for the other one.
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, std::vector<std::string>{"a"}), -50);
  // The last value wins; a non-ASCII creator is a Unicode text string.
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "first"), 0);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "Korrivan Manager #Déjà 日本"), 0);
  EXPECT_EQ(KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextKeywords, std::vector<std::string>{"one"}), 0);
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);

  auto q = readBack(file);
  // A document without pages is a valid PDF of no pages.
  EXPECT_TRUE(q->getAllPages().empty());
  QPDFObjectHandle creator = q->getTrailer().getKey("/Info").getKey("/Creator");
  EXPECT_EQ(creator.getUTF8Value(), "Korrivan Manager #Déjà 日本");
  // A PDF text string in UTF-16 starts with the bytes FE FF. The stored bytes are checked here,
  // because getUTF8Value decodes the string and would hide which encoding was written.
  EXPECT_EQ(creator.getStringValue().substr(0, 2), std::string("\xFE\xFF"));
  EXPECT_EQ(q->getTrailer().getKey("/Info").getKey("/Keywords").getUTF8Value(), "one");
  std::unique_ptr<poppler::document> pd(poppler::document::load_from_file(file.string()));
  ASSERT_TRUE(pd);
  EXPECT_EQ(pd->pages(), 0);
}

// --- Bitmap pages ---------------------------------------------------------

TEST(KrPdfWriterBitmap, OneBitPageIsBlackWhereTheBitmapIsOne) {
  // 37 pixels wide (a partial last byte) in rows padded to 8 bytes whose
  // padding is garbage: the page must show the packed rows only.
  const int w = 37, h = 21, rowBytes = 8;
  std::mt19937 rng(11);
  Bytes bits(static_cast<size_t>(rowBytes) * h);
  for (auto& b : bits) b = static_cast<uint8_t>(rng());
  // The leftmost pixel is the highest bit of its byte: x = 10 lies in byte 1 and is shifted down
  // by 7 - 2 = 5. This is the test's own reading of the bitmap, against which the page is judged.
  auto bit = [&](int x, int y) { return (bits[static_cast<size_t>(y) * rowBytes + x / 8] >> (7 - x % 8)) & 1; };

  KrSvcPDFImageRef raw = nullptr;
  // The palette maps sample 0 to 255, white, and sample 1 to 0, black.
  ASSERT_EQ(KrSvcPDFCreateImageFromBitmap(bits.data(), w, h, 1, rowBytes, {255, 0}, &raw), 0);
  ImagePtr img(raw);
  EXPECT_EQ(KrSvcPDFImageWidth(raw), static_cast<uint32_t>(w));
  const fs::path file = kr::test::freshDir("bitmap") / "bw.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_NE(doc, nullptr);
  // One point per pixel is what mismatches() expects of the page; at 288 dpi it comes out 4 * 37 =
  // 148 device pixels wide.
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, raw, {0, 0, w, h}, 0, 0), 0);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);

  auto q = readBack(file);
  QPDFObjectHandle dict = imageOfPage(*q, 0).getDict();
  EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(), 1);
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  ASSERT_TRUE(cs.isArray());
  EXPECT_EQ(cs.getArrayItem(0).getName(), "/Indexed");
  EXPECT_EQ(cs.getArrayItem(1).getName(), "/DeviceGray");
  EXPECT_EQ(cs.getArrayItem(2).getIntValue(), 1);
  // The length is given because the second byte is zero; built from a plain C string, the expected
  // value would end before it.
  EXPECT_EQ(cs.getArrayItem(3).getStringValue(), std::string("\xFF\x00", 2));
  EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");

  const Rendered r = render(file, 0, kRenderDpi);
  // The samples are stored without loss and shown as pure black or white, so no tolerance is
  // allowed.
  EXPECT_EQ(mismatches(r, w, h, [&](int x, int y) { return bit(x, y) ? 0x000000u : 0xFFFFFFu; }, 0), 0);
}

TEST(KrPdfWriterBitmap, EightBitSamplesShowTheirPaletteEntries) {
  const int w = 19, h = 9, rowBytes = 24;
  std::vector<uint8_t> palette(16);
  // The 16 greys fall from 255 to 0 as the index rises, so a page that showed the index as
  // brightness, or the palette reversed, would not match.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(255 - i * 17);
  Bytes samples(static_cast<size_t>(rowBytes) * h, 0xEE);  // padding: no valid index
  // The values run diagonally and wrap at 16: x = 5, y = 4 gives 17 % 16 = 1, which must show as
  // grey 238.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) samples[static_cast<size_t>(y) * rowBytes + x] = static_cast<uint8_t>((x + 3 * y) % 16);
  KrSvcPDFImageRef raw = nullptr;
  ASSERT_EQ(KrSvcPDFCreateImageFromBitmap(samples.data(), w, h, 8, rowBytes, palette, &raw), 0);
  ImagePtr img(raw);
  const fs::path file = kr::test::freshDir("bitmap8") / "grey.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, raw, {0, 0, w, h}, 0, 0), 0);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  const Rendered r = render(file, 0, kRenderDpi);
  // One step of tolerance per channel leaves room for rounding in the renderer; neighbouring
  // palette entries lie 17 apart, so a wrong index is still caught.
  EXPECT_EQ(mismatches(r, w, h,
                       [&](int x, int y) {
                         const uint32_t g = palette[(x + 3 * y) % 16];
                         return (g << 16) | (g << 8) | g;
                       },
                       1),
            0);
}

// --- PNG pages ------------------------------------------------------------

TEST(KrPdfWriterPng, PagesRenderAsTheSourceImage) {
  struct Case {
    const char* kind;
    int bits;
    int colours;
  };
  // Leptonica writes 1-bit images as a two-entry palette.
  for (const Case& c : {Case{"grey", 8, 1}, Case{"grey4", 4, 1}, Case{"mono", 1, 1}, Case{"rgb", 8, 3},
                        Case{"palette", 8, 1}}) {
    SCOPED_TRACE(c.kind);
    const int w = 23, h = 13;
    // The image is kept until the end of the round, because the rendered page is compared with it
    // and not with the PNG made from it.
    PixPtr pix = pixOfKind(c.kind, w, h);
    const Bytes png = pngOf(pix.get());
    ASSERT_FALSE(png.empty());
    KrSvcPDFImageRef raw = nullptr;
    ASSERT_EQ(KrSvcPDFCreateImageFromPNGData(png.data(), static_cast<uint32_t>(png.size()), &raw), 0);
    ImagePtr img(raw);
    EXPECT_EQ(KrSvcPDFImageWidth(raw), static_cast<uint32_t>(w));
    EXPECT_EQ(KrSvcPDFImageHeight(raw), static_cast<uint32_t>(h));
    const fs::path file = kr::test::freshDir("png") / "p.pdf";
    KrSvcPDFDocRef doc = createDoc(file);
    ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, raw, {0, 0, w, h}, 0, 0), 0);
    ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);

    auto q = readBack(file);
    QPDFObjectHandle dict = imageOfPage(*q, 0).getDict();
    EXPECT_EQ(dict.getKey("/Filter").getName(), "/FlateDecode");
    // Predictor 15 announces the row filters of PNG. A reader needs the width, channels and depth
    // beside it to find where each row and its filter byte begin.
    EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/Predictor").getIntValue(), 15);
    EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/Columns").getIntValue(), w);
    EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/Colors").getIntValue(), c.colours);
    // The depth stands in two places, for the image and for its predictor, and a reader would take
    // the rows apart wrongly if they differed.
    EXPECT_EQ(dict.getKey("/BitsPerComponent").getIntValue(),
              dict.getKey("/DecodeParms").getKey("/BitsPerComponent").getIntValue());
    const Rendered r = render(file, 0, kRenderDpi);
    EXPECT_EQ(mismatches(r, w, h, [&](int x, int y) { return pixColour(pix.get(), x, y); }, 1), 0);
  }
}

// --- Refused input --------------------------------------------------------

TEST(KrPdfWriterErrors, DamagedAndUnhandledImagesAreRefused) {
  const Bytes jpeg = jpegOf(24, 16, TJPF_RGB);
  // The temporary image lives until the end of the full expression, so the pointer is still valid
  // while pngOf encodes it.
  const Bytes png = pngOf(pixOfKind("grey", 24, 16).get());
  ASSERT_FALSE(jpeg.empty());
  ASSERT_FALSE(png.empty());
  Bytes jpegNoFrame = jpeg;  // the frame header's marker turned into a comment
  // The search starts after the two bytes of the start marker. A comment segment carries its
  // length in the same place as a frame header, so the segments that follow can still be walked
  // and the frame header alone is lost.
  for (size_t i = 2; i + 1 < jpegNoFrame.size(); ++i)
    if (jpegNoFrame[i] == 0xFF && jpegNoFrame[i + 1] == 0xC0) {
      jpegNoFrame[i + 1] = 0xFE;
      break;
    }
  Bytes pngBadCrc = png;
  // The body starts 8 bytes into the chunk, so this flips a bit in the third byte of the
  // compressed data while the stored CRC stays as it was.
  pngBadCrc[chunkAt(png, "IDAT") + 10] ^= 0x40;
  Bytes pngNoEnd(png.begin(), png.begin() + static_cast<long>(chunkAt(png, "IEND")));
  PixPtr rgba = pixOfKind("rgb", 8, 8);
  // Four samples per pixel make Leptonica write the alpha channel into the PNG.
  pixSetSpp(rgba.get(), 4);
  PixPtr deep(pixCreate(8, 8, 16));

  struct Case {
    const char* name;
    bool isPng;
    Bytes bytes;
    int expected;
  };
  // The expected codes part two kinds of refusal: -8969 for data that is damaged or of another
  // format, -8971 for intact images of a kind that is not handled. A depth of 3 does not exist in
  // PNG, so it counts as damage even with a correct CRC.
  const std::vector<Case> cases = {
      {"jpeg: not a JPEG", false, Bytes{'%', 'P', 'D', 'F', '-', '1'}, -8969},
      {"jpeg: a PNG", false, png, -8969},
      {"jpeg: no frame header", false, jpegNoFrame, -8969},
      {"jpeg: CMYK", false, jpegOf(16, 16, TJPF_CMYK), -8971},
      {"jpeg: CMYK cut short", false, [&] {
         // Half of a CMYK file is both damaged and of an unhandled kind; the code expected for it
         // shows that damage takes precedence.
         Bytes b = jpegOf(16, 16, TJPF_CMYK);
         b.resize(b.size() / 2);
         return b;
       }(), -8969},
      {"png: not a PNG", true, jpeg, -8969},
      {"png: CRC error", true, pngBadCrc, -8969},
      {"png: no end chunk", true, pngNoEnd, -8969},
      {"png: alpha", true, pngOf(rgba.get()), -8971},
      {"png: 16 bits", true, pngOf(deep.get()), -8971},
      {"png: interlaced", true, withHeaderByte(png, 12, 1), -8971},
      {"png: transparency", true, withChunk(png, "tRNS", Bytes{0, 0}), -8971},
      {"png: bad depth", true, withHeaderByte(png, 8, 3), -8969},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    // The output starts as a value that is not null, so the check below proves that the refusing
    // call itself cleared it.
    KrSvcPDFImageRef img = reinterpret_cast<KrSvcPDFImageRef>(1);
    const KrSvcErr e = c.isPng ? KrSvcPDFCreateImageFromPNGData(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &img)
                               : KrSvcPDFCreateImageFromJPEGData(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &img);
    EXPECT_EQ(e, c.expected) << c.name;
    EXPECT_EQ(img, nullptr) << c.name;
  }
  // Every cut of a valid file is damaged; only the whole file is taken.
  for (const auto& [isPng, bytes] : {std::pair<bool, Bytes>{false, jpeg}, std::pair<bool, Bytes>{true, png}}) {
    int taken = 0;
    // The cuts start at one byte, because a length of 0 is refused as a bad argument with -50 and
    // not as damaged data.
    for (size_t n = 1; n <= bytes.size(); ++n) {
      KrSvcPDFImageRef img = nullptr;
      const KrSvcErr e = isPng ? KrSvcPDFCreateImageFromPNGData(bytes.data(), static_cast<uint32_t>(n), &img)
                               : KrSvcPDFCreateImageFromJPEGData(bytes.data(), static_cast<uint32_t>(n), &img);
      if (e == 0) ++taken;
      else EXPECT_EQ(e, -8969) << (isPng ? "png" : "jpeg") << " cut at " << n;
      // After a refused cut `img` is null, which the release has to accept.
      KrSvcPDFReleaseImage(img);
    }
    EXPECT_EQ(taken, 1) << (isPng ? "png" : "jpeg");
  }
}

TEST(KrPdfWriterErrors, NullAndOutOfRangeArguments) {
  const Bytes jpeg = jpegOf(8, 8, TJPF_RGB);
  const Bytes bits(16, 0);
  KrSvcPDFImageRef img = nullptr;
  EXPECT_EQ(KrSvcPDFCreateImageFromJPEGData(nullptr, 10, &img), -50);
  EXPECT_EQ(KrSvcPDFCreateImageFromJPEGData(jpeg.data(), 0, &img), -50);
  EXPECT_EQ(KrSvcPDFCreateImageFromJPEGData(jpeg.data(), static_cast<uint32_t>(jpeg.size()), nullptr), -50);
  EXPECT_EQ(KrSvcPDFCreateImageFromPNGData(nullptr, 10, &img), -50);
  struct BitmapCase {
    const char* name;
    const uint8_t* pixels;
    uint32_t w, h, bits, rowBytes;
    std::vector<uint8_t> palette;
  };
  // Each row breaks one rule and keeps the others. Two 4-bit pixels fill the one byte given, so
  // the depth alone is wrong; nine 1-bit pixels need two bytes and get one; a 1-bit sample can
  // reach two palette entries, so three are too many.
  for (const BitmapCase& c : std::vector<BitmapCase>{
           {"no pixels", nullptr, 8, 8, 1, 1, {255, 0}},
           {"no width", bits.data(), 0, 8, 1, 1, {255, 0}},
           {"no height", bits.data(), 8, 0, 1, 1, {255, 0}},
           {"4 bits", bits.data(), 2, 8, 4, 1, {255, 0}},
           {"rows too short", bits.data(), 9, 8, 1, 1, {255, 0}},
           {"no palette", bits.data(), 8, 8, 1, 1, {}},
           {"palette too long", bits.data(), 8, 8, 1, 1, {255, 128, 0}},
       }) {
    img = reinterpret_cast<KrSvcPDFImageRef>(1);
    EXPECT_EQ(KrSvcPDFCreateImageFromBitmap(c.pixels, c.w, c.h, c.bits, c.rowBytes, c.palette, &img), -50) << c.name;
    EXPECT_EQ(img, nullptr) << c.name;
  }
  EXPECT_EQ(KrSvcPDFImageWidth(nullptr), 0u);
  EXPECT_EQ(KrSvcPDFImageHeight(nullptr), 0u);
  KrSvcPDFReleaseImage(nullptr);

  const fs::path dir = kr::test::freshDir("args");
  KrSvcPDFDocRef doc = reinterpret_cast<KrSvcPDFDocRef>(1);
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz("", &doc), -50);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "x.pdf").string(), nullptr), -50);
  doc = reinterpret_cast<KrSvcPDFDocRef>(1);
  EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "missing" / "x.pdf").string(), &doc), -43);
  EXPECT_EQ(doc, nullptr);
  // A missing folder is reported and not created on the way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  if (::geteuid() != 0) {  // the super-user writes everywhere
    fs::create_directory(dir / "ro");
    // Without the owner's write permission nothing can be created in the folder, though it can
    // still be listed for the check that it stayed empty.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(KrSvcPDFCreateEmptyFileWithQuartz((dir / "ro" / "x.pdf").string(), &doc), -5000);
    EXPECT_EQ(doc, nullptr);
    EXPECT_TRUE(fs::is_empty(dir / "ro"));
    // The permission is given back so that the folder can be cleaned up later.
    fs::permissions(dir / "ro", fs::perms::owner_all);
  }

  ImagePtr image = jpegImage(jpeg);
  doc = createDoc(dir / "x.pdf");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(KrSvcPDFAddImageWithQuartz(nullptr, image.get(), {0, 0, 8, 8}, 0, 0), -50);
  EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, nullptr, {0, 0, 8, 8}, 0, 0), -50);
  // A zero side, a negative side, an infinite side and an origin that is not a number. NaN makes
  // every ordering comparison false, so a check such as "x < 0" alone would let it through.
  for (const KrSvcPDFRect& bad : {KrSvcPDFRect{0, 0, 0, 8}, KrSvcPDFRect{0, 0, 8, -1},
                                  KrSvcPDFRect{0, 0, std::numeric_limits<float>::infinity(), 8},
                                  KrSvcPDFRect{std::numeric_limits<float>::quiet_NaN(), 0, 8, 8}})
    EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, image.get(), bad, 0, 0), -50);
  // Looks into the document itself: a refused call must not leave a page behind.
  EXPECT_TRUE(doc->pdf->getAllPages().empty());
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(nullptr), -50);
  KrSvcPDFDocRef none = nullptr;
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&none), -50);
  // The document can still be saved after all the refused calls.
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);

  // An existing file is emptied by the creation and replaced by the save.
  kr::test::writeFile(dir / "old.pdf", "not a PDF at all");
  doc = createDoc(dir / "old.pdf");
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(fs::file_size(dir / "old.pdf"), 0u);
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  EXPECT_EQ(kr::test::readFile(dir / "old.pdf").substr(0, 5), "%PDF-");
}

TEST(KrPdfWriterErrors, SaveIntoAVanishedFolderLeavesNothing) {
  // The output lies in a subfolder of its own, so the test can remove it while the document is
  // open.
  const fs::path dir = kr::test::freshDir("vanish") / "out";
  fs::create_directory(dir);
  KrSvcPDFDocRef doc = createDoc(dir / "a.pdf");
  ASSERT_NE(doc, nullptr);
  const Bytes jpeg = jpegOf(16, 16, TJPF_RGB);
  ImagePtr img = jpegImage(jpeg);
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, img.get(), {0, 0, 16, 16}, 0, 0), 0);
  fs::remove_all(dir);  // the spool has no name there, so the folder goes
  EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), -43);
  // The document is gone after a failed save too, so a caller cannot try again with the same
  // handle.
  EXPECT_EQ(doc, nullptr);
  // The save must not bring the folder back in order to write into it.
  EXPECT_FALSE(fs::exists(dir));
}

// --- The spool ------------------------------------------------------------

TEST(KrPdfWriterSpool, DiskFullAddsNoPageAndFailsTheSaveCleanly) {
  const fs::path dir = kr::test::freshDir("full");
  KrSvcPDFDocRef doc = createDoc(dir / "a.pdf");
  ASSERT_NE(doc, nullptr);
  const Bytes small = jpegOf(16, 16, TJPF_RGB);
  const Bytes large = jpegOf(400, 400, TJPF_RGB);
  ImagePtr smallImg = jpegImage(small), largeImg = jpegImage(large);
  std::mt19937 rng(3);
  // 512 pixels at one bit are 64 bytes per row, over 600 rows 38,400 bytes. Random bits do not
  // compress, so the bitmap cannot slip under the limit set below.
  Bytes noise(64 * 600);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  KrSvcPDFImageRef rawBitmap = nullptr;
  ASSERT_EQ(KrSvcPDFCreateImageFromBitmap(noise.data(), 512, 600, 1, 64, {255, 0}, &rawBitmap), 0);
  ImagePtr bitmap(rawBitmap);

  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, smallImg.get(), {0, 0, 16, 16}, 0, 0), 0);
  const uint64_t spooled = doc->spool->size();
  EXPECT_GE(spooled, small.size());  // the page's data lies in the spool
  {
    // The limit holds for the size of a single file, so the spool may grow by 1000 bytes more. The
    // block ends the limit before the pages are added again.
    const FileSizeLimit limit(spooled + 1000);
    // Neither a JPEG nor a bitmap compressed on the way fits.
    EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, largeImg.get(), {0, 0, 400, 400}, 0, 0), -34);
    EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, bitmap.get(), {0, 0, 512, 600}, 0, 0), -34);
    EXPECT_EQ(doc->pdf->getAllPages().size(), 1u);
    // Whatever a failed attempt had already written is taken back, so the next page starts where
    // the last good one ended.
    EXPECT_EQ(doc->spool->size(), spooled);
  }
  // The same two images go in once there is room, which shows that a failed addition does not
  // spoil the document.
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, largeImg.get(), {0, 0, 400, 400}, 0, 0), 0);
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, bitmap.get(), {0, 0, 512, 600}, 0, 0), 0);
  {
    // The save's output does not fit: no file left, neither output nor
    // temporary.
    const FileSizeLimit limit(large.size() / 2);
    // The output holds the large JPEG unchanged, so a limit of half its size is certain to stop
    // the save.
    EXPECT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), -34);
  }
  EXPECT_EQ(doc, nullptr);
  // The empty file that took the name at creation has to go as well, not just the unfinished
  // output.
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(KrPdfWriterSpool, ManyLargePagesStayOutOfMemory) {
  // Noise compresses badly: about 1 MB of JPEG per page.
  const int side = 700;
  std::mt19937 rng(5);
  std::vector<unsigned char> px(static_cast<size_t>(side) * side * 3);
  for (auto& p : px) p = static_cast<unsigned char>(rng());
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(t, px.data(), side, 0, side, TJPF_RGB, &out, &size, TJSAMP_444, 95, 0), 0);
  const Bytes jpeg(out, out + size);
  tjFree(out);
  tjDestroy(t);
  // clear() keeps the capacity, so shrink_to_fit asks for the 1.47 MB of raw pixels to be given
  // back before the memory is measured.
  px.clear();
  px.shrink_to_fit();
  ImagePtr img = jpegImage(jpeg);

  const int pages = 40;
  const fs::path file = kr::test::freshDir("many") / "many.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_NE(doc, nullptr);
  // Read after the image is made, so that the memory used in preparing it is not charged to the
  // document.
  const long before = vmHwmKb();
  for (int i = 0; i < pages; ++i) {
    ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, img.get(), {0, 0, 500, 500}, 0, 0), 0);
    // The spool must grow by a whole JPEG for each page even though it is the same image each
    // time: the pages do not share one stored copy.
    EXPECT_GE(doc->spool->size(), (i + 1) * jpeg.size());
  }
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  const long grownKb = vmHwmKb() - before;
  const uintmax_t fileSize = fs::file_size(file);
  EXPECT_GT(fileSize, pages * jpeg.size());
#if !defined(__SANITIZE_ADDRESS__)
  // Without the sanitizer's quarantine of freed blocks, the peak grows by
  // about one page, far below the file.
  EXPECT_LT(grownKb * 1024, static_cast<long>(fileSize / 4)) << "peak grew by " << grownKb << " kB";
#else
  (void)grownKb;
#endif
  auto q = readBack(file);
  ASSERT_EQ(q->getAllPages().size(), static_cast<size_t>(pages));
  EXPECT_EQ(rawData(imageOfPage(*q, 0)), jpeg);
  // The last page is compared as well, since a wrong offset into the spool would show there and
  // not on the first page.
  EXPECT_EQ(rawData(imageOfPage(*q, pages - 1)), jpeg);
}

// --- Mutated images ---------------------------------------------------------

TEST(KrPdfWriterFuzz, MutatedJpegAndPngDataIsRefusedOrMakesAValidPage) {
  namespace fz = kr::test::fuzz;
  PixPtr palette = pixOfKind("palette", 9, 5);
  const std::vector<fz::Bytes> jpegSeeds = {jpegOf(12, 8, TJPF_RGB), jpegOf(9, 7, TJPF_GRAY),
                                            jpegOf(10, 6, TJPF_RGB, TJFLAG_PROGRESSIVE)};
  const std::vector<fz::Bytes> pngSeeds = {pngOf(pixOfKind("grey", 11, 6).get()), pngOf(palette.get()),
                                           pngOf(pixOfKind("rgb", 7, 7).get()), pngOf(pixOfKind("mono", 13, 4).get())};
  fz::Mutator jpegMutator, pngMutator;
  jpegMutator.tokens = {"\xFF\xC0", "\xFF\xC2", "\xFF\xC4", "\xFF\xDA", "\xFF\xD9", "\xFF\xDB", "\xFF\x00"};
  pngMutator.tokens = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS"};

  const fs::path file = kr::test::freshDir("fuzz") / "fuzz.pdf";
  KrSvcPDFDocRef doc = createDoc(file);
  ASSERT_NE(doc, nullptr);
  // Indexed by `isPng`, so element 0 counts the JPEG pages and element 1 the PNG pages, and each
  // kind has its own quota.
  uint64_t pages = 0, pagesOfKind[2] = {0, 0};
  auto target = [&](bool isPng) {
    // The inner function runs after target() has returned, so it must hold its own copy of
    // `isPng`; the document and the counters belong to the test and can be held by reference.
    return [&, isPng](const fz::Bytes& b) {
      KrSvcPDFImageRef img = nullptr;
      const auto size = static_cast<uint32_t>(b.size());
      const KrSvcErr e = isPng ? KrSvcPDFCreateImageFromPNGData(b.data(), size, &img)
                               : KrSvcPDFCreateImageFromJPEGData(b.data(), size, &img);
      // Mutated data may be taken or refused with one of the two image codes. -50 is allowed for
      // empty input alone, where the mutator has removed every byte.
      EXPECT_TRUE(e == 0 || e == -8969 || e == -8971 || (e == -50 && b.empty())) << e;
      if (e != 0) {
        EXPECT_EQ(img, nullptr);
        // The result tells the fuzzer whether the input was taken, which is what the `accepted`
        // counts below are built on.
        return false;
      }
      // The first few hundred go into the document, which is enough to show
      // that what the parser takes makes pages qpdf reads.
      if (pagesOfKind[isPng] < 150) {
        EXPECT_EQ(KrSvcPDFAddImageWithQuartz(doc, img, {0, 0, 20, 20}, 0, 0), 0);
        ++pagesOfKind[isPng];
        ++pages;
      }
      // The image is released in each accepted run, whether or not it became a page; otherwise the
      // inputs beyond the first 150 of a kind would pile up in memory.
      KrSvcPDFReleaseImage(img);
      return true;
    };
  };
  fz::FuzzOptions options;
  options.defaultSeconds = 1.0;
  const fz::FuzzStats jpegStats = fz::runFuzz(jpegSeeds, jpegMutator, target(false), options);
  options.seed = 0xA4093822299F31D0ULL;
  const fz::FuzzStats pngStats = fz::runFuzz(pngSeeds, pngMutator, target(true), options);
  // Both bounds matter: with nothing accepted no page would be tested, and with everything
  // accepted no refusal would be.
  EXPECT_GT(jpegStats.accepted, 0u);
  EXPECT_LT(jpegStats.accepted, jpegStats.runs);
  EXPECT_GT(pngStats.accepted, 0u);
  EXPECT_LT(pngStats.accepted, pngStats.runs);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
  // Every page that was taken is in a file qpdf reads without complaint.
  auto q = readBack(file);
  // The JPEG and PNG runs share one document, so the count covers both kinds and shows that no
  // page was lost or added twice.
  EXPECT_EQ(q->getAllPages().size(), pages);
  EXPECT_FALSE(q->anyWarnings());
}

}  // namespace
