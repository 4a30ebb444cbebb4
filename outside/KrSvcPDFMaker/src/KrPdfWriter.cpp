// Writing: documents, attributes, image pages and the save.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "KrPdfImages.h"
#include "KrPdfInternal.h"

namespace kr::pdf {

// Whole values take the integer path, so 595 is written "595"; anything else gets four decimals
// with trailing zeros cut, so 0.5 goes "0.5000" to "0.5". The 1e15 bound keeps the cast to long
// long in range.
std::string pdfNumber(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // A value that rounds to a whole one has lost all its decimals by now: 99.99996 prints as
  // "100.0000", the loop stops at "100." and this drops the point. The point also keeps the loop
  // from eating the zeros of 100 itself.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

namespace {

// "/a/b.pdf" gives "/a", "/b.pdf" gives "/" and a bare "b.pdf" gives ".", so the result can always
// be used as a directory, never as an empty string.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Same split as pdfNumber, but as a qpdf object: integers stay integers, the rest become reals
// with at most four decimals and trailing zeros trimmed.
QPDFObjectHandle pdfNumberObject(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return QPDFObjectHandle::newInteger(static_cast<long long>(v));
  return QPDFObjectHandle::newReal(v, 4, true);
}

// A text string: ASCII as it is, anything else as UTF-16BE with its byte-order
// mark, which every reader takes.
QPDFObjectHandle textString(const std::string& utf8) {
  bool ascii = true;
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  return QPDFObjectHandle::newString(ascii ? utf8 : QUtil::utf8_to_utf16(utf8));
}

// The output of QPDFWriter: buffered writes to a file descriptor. A failed
// write is remembered with its errno (so that the save reports disk full as
// such) and thrown from write(), to stop the writer early; finish() never
// throws, since qpdf calls it from destructors, also while an exception
// unwinds. After a failure the sink takes everything silently.
class KrPdfFdSink final : public Pipeline {
 public:
  explicit KrPdfFdSink(int fd) : Pipeline("PDF output", nullptr), fd_(fd) { buf_.reserve(kSize); }
  void write(unsigned char const* data, size_t len) override {
    if (error_) return;
    // Flushing before a block that would overflow keeps the bytes in order and the buffer within
    // its reserved size. With 200 KiB held, a 100 KiB block first sends the 200 and is then
    // buffered; a 300 KiB block goes straight to the descriptor after the flush.
    if (buf_.size() + len > kSize) flush();
    if (len >= kSize) {
      writeAll(data, len);
      return;
    }
    buf_.insert(buf_.end(), data, data + len);
  }
  // The last partly filled buffer goes out here. A failure at this point shows only through
  // error(), so the save has to ask for it after the writer is done.
  void finish() override {
    if (error_) return;
    try {
      flush();
    } catch (const KrPdfSystemError&) {
      // error_ holds it.
    }
  }
  // 0, or the errno of the failed write.
  int error() const { return error_; }

 private:
  static constexpr size_t kSize = 256 * 1024;
  void flush() {
    writeAll(buf_.data(), buf_.size());
    buf_.clear();
  }
  // write() may take fewer bytes than asked, so the loop moves on by what was taken and retries
  // after a signal. A result of 0 counts as a full disk, since otherwise the loop could spin
  // forever.
  void writeAll(const unsigned char* p, size_t n) {
    while (n) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // Set before the throw, so that a later write() or finish() returns at once and doesn't
        // send the buffer again.
        error_ = w < 0 ? errno : ENOSPC;
        throw KrPdfSystemError("PDF output write", error_);
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  int fd_;
  int error_ = 0;
  std::vector<unsigned char> buf_;
};

// The trailer's document information dictionary, made on first use.
QPDFObjectHandle infoOf(QPDF& pdf) {
  QPDFObjectHandle trailer = pdf.getTrailer();
  QPDFObjectHandle info = trailer.getKey("/Info");
  if (!info.isDictionary()) {
    // Made indirect because the trailer refers to /Info by reference. The returned handle shares
    // the dictionary, so a key replaced through it changes the document directly.
    info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    trailer.replaceKey("/Info", info);
  }
  return info;
}

bool isCreatorKey(const std::string& key) { return key == kKrSvcPDFContextCreator || key == "kCGPDFContextCreator"; }
bool isKeywordsKey(const std::string& key) {
  return key == kKrSvcPDFContextKeywords || key == kKrSvcPDFContextKeywordsLiteral;
}

// Setting the same entry again replaces the earlier value. Exceptions end here: out of memory
// keeps its own code, other failures become kKrSvcErrIO.
KrSvcErr setInfo(KrSvcPDFDocRef doc, const char* infoKey, const std::string& value) {
  try {
    infoOf(*doc->pdf).replaceKey(infoKey, textString(value));
  } catch (...) {
    return statusFromException(std::current_exception(), kKrSvcErrIO);
  }
  return kKrSvcNoErr;
}

}  // namespace
}  // namespace kr::pdf

using namespace kr::pdf;

// The target is touched last, after the folder check, the spool and the empty qpdf document, so a
// failure in any of those leaves an existing file as it was. On success the caller owns the
// document until the save takes it.
KrSvcErr KrSvcPDFCreateEmptyFileWithQuartz(const KrSvcURL& url, KrSvcPDFDocRef* out) {
  if (!out) return kKrSvcErrParam;
  *out = nullptr;
  if (url.empty() || url.back() == '/') return kKrSvcErrParam;
  const std::string folder = folderOf(url);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return statusFromErrno(errno);
  if (!S_ISDIR(st.st_mode)) return kKrSvcErrFileNotFound;
  // Write and search rights on the folder are needed beyond the target itself: the spool file is
  // made there, and so is the save's temporary file, which is renamed over the target.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return statusFromErrno(errno);
  KrSvcErr e = kKrSvcNoErr;
  std::unique_ptr<KrSvcPDFDocument> doc;
  try {
    doc = std::make_unique<KrSvcPDFDocument>();
    doc->path = url;
    doc->spool = KrPdfSpool::create(folder, &e);
    if (!doc->spool) return e;
    doc->pdf = QPDF::create();
    doc->pdf->emptyPDF();
  } catch (...) {
    return statusFromException(std::current_exception(), kKrSvcErrIO);
  }
  // The name is taken on disk from now on; an existing file is emptied.
  const bool existed = ::access(url.c_str(), F_OK) == 0;
  // Nothing is written through this descriptor. It claims the name and fixes the permissions (0666
  // less the umask) that the save later copies to the finished file.
  const int fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return statusFromErrno(errno);
  if (::close(fd) != 0) {
    e = statusFromErrno(errno);
    if (!existed) ::unlink(url.c_str());
    return e;
  }
  *out = doc.release();
  return kKrSvcNoErr;
}

KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef doc, const std::string& key, const std::string& value) {
  if (!doc || key.empty()) return kKrSvcErrParam;
  if (isCreatorKey(key)) return setInfo(doc, "/Creator", value);
  if (isKeywordsKey(key)) return setInfo(doc, "/Keywords", value);
  return kKrSvcErrParam;
}

KrSvcErr KrSvcPDFSetPDFAttributeWithQuartz(KrSvcPDFDocRef doc, const std::string& key,
                                           const std::vector<std::string>& values) {
  if (!doc || key.empty() || !isKeywordsKey(key)) return kKrSvcErrParam;
  std::string joined;
  try {
    for (const std::string& v : values) {
      // The separator depends on the text gathered so far: "a" and "b" give "a, b", and an empty
      // first value adds no leading comma. An empty list stores an empty string.
      if (!joined.empty()) joined += ", ";
      joined += v;
    }
  } catch (...) {
    return kKrSvcErrMemory;
  }
  return setInfo(doc, "/Keywords", joined);
}

KrSvcErr KrSvcPDFCreateImageFromJPEGData(const void* data, uint32_t size, KrSvcPDFImageRef* out) {
  if (!out) return kKrSvcErrParam;
  *out = nullptr;
  if (!data || size == 0) return kKrSvcErrParam;
  try {
    auto image = std::make_unique<KrSvcPDFImage>();
    // On a parse error the unique_ptr frees the half-filled image and the caller's reference stays
    // null.
    if (KrSvcErr e = parseJpeg(static_cast<const uint8_t*>(data), size, image.get())) return e;
    *out = image.release();
  } catch (...) {
    return kKrSvcErrMemory;
  }
  return kKrSvcNoErr;
}

KrSvcErr KrSvcPDFCreateImageFromPNGData(const void* data, uint32_t size, KrSvcPDFImageRef* out) {
  if (!out) return kKrSvcErrParam;
  *out = nullptr;
  if (!data || size == 0) return kKrSvcErrParam;
  try {
    auto image = std::make_unique<KrSvcPDFImage>();
    if (KrSvcErr e = parsePng(static_cast<const uint8_t*>(data), size, image.get())) return e;
    *out = image.release();
  } catch (...) {
    return kKrSvcErrMemory;
  }
  return kKrSvcNoErr;
}

// The pixels aren't copied, only pointed to, so the caller must keep them alive and unchanged as
// long as the image is in use. The palette is copied.
KrSvcErr KrSvcPDFCreateImageFromBitmap(const uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bitsPerComponent, uint32_t rowBytes,
                                       const std::vector<uint8_t>& palette, KrSvcPDFImageRef* out) {
  if (!out) return kKrSvcErrParam;
  *out = nullptr;
  if (!pixels || width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return kKrSvcErrParam;
  if (bitsPerComponent != 1 && bitsPerComponent != 8) return kKrSvcErrParam;
  // A row must hold all its pixels: 10 pixels at 1 bit need 2 bytes, since 10 > 1 * 8 fails the
  // check for one. Both sides are computed in 64 bits because width * 8 can exceed 32.
  if (uint64_t{width} * bitsPerComponent > uint64_t{rowBytes} * 8) return kKrSvcErrParam;
  // One entry per possible sample value at most: 2 for 1 bit, 256 for 8 bits. Fewer are accepted,
  // none is not.
  if (palette.empty() || palette.size() > (size_t{1} << bitsPerComponent)) return kKrSvcErrParam;
  try {
    auto image = std::make_unique<KrSvcPDFImage>();
    image->kind = KrSvcPDFImage::Kind::Bitmap;
    image->width = width;
    image->height = height;
    image->bitsPerComponent = bitsPerComponent;
    image->colours = 1;
    image->data = pixels;
    image->rowBytes = rowBytes;
    image->palette = palette;
    *out = image.release();
  } catch (...) {
    return kKrSvcErrMemory;
  }
  return kKrSvcNoErr;
}

void KrSvcPDFReleaseImage(KrSvcPDFImageRef image) { delete image; }
uint32_t KrSvcPDFImageWidth(KrSvcPDFImageRef image) { return image ? image->width : 0; }
uint32_t KrSvcPDFImageHeight(KrSvcPDFImageRef image) { return image ? image->height : 0; }

// Adds one page whose media box is `rect`, filled by the image. The last two parameters are
// ignored.
KrSvcErr KrSvcPDFAddImageWithQuartz(KrSvcPDFDocRef doc, KrSvcPDFImageRef image, KrSvcPDFRect rect, int32_t,
                                    int32_t) {
  if (!doc || !image || !doc->pdf || !doc->spool) return kKrSvcErrParam;
  // The finite test is needed as well as the sign test, because a NaN width compares false with
  // `<= 0` and would pass it.
  if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
      !std::isfinite(rect.height) || rect.width <= 0 || rect.height <= 0)
    return kKrSvcErrParam;
  KrPdfSpool& spool = *doc->spool;
  // Taken before anything is spooled for this page, so that discard(start) can cut off all of it
  // at once.
  const uint64_t start = spool.mark();
  try {
    QPDF& pdf = *doc->pdf;
    QPDFObjectHandle xobject;
    if (KrSvcErr e = makeImageXObject(*doc, *image, &xobject)) return e;

    const double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    // An image is drawn in the unit square, so the matrix scales it to the rectangle and moves it
    // there: 0, 0, 595, 842 gives "q 595 0 0 842 0 0 cm /Im0 Do Q". The name must match the key in
    // the /XObject resources below.
    const std::string content = "q " + pdfNumber(w) + " 0 0 " + pdfNumber(h) + " " + pdfNumber(x) + " " +
                                pdfNumber(y) + " cm /Im0 Do Q\n";
    QPDFObjectHandle contents = pdf.newStream();
    if (KrSvcErr e = spool.put(contents, content.data(), content.size(), QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull())) {
      spool.discard(start);
      return e;
    }

    QPDFObjectHandle mediaBox = QPDFObjectHandle::newArray();
    mediaBox.appendItem(pdfNumberObject(x));
    mediaBox.appendItem(pdfNumberObject(y));
    // A media box holds two corners, not a size: x 10 with width 100 ends at 110.
    mediaBox.appendItem(pdfNumberObject(x + w));
    mediaBox.appendItem(pdfNumberObject(y + h));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", mediaBox);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", contents);
    // Appended last: everything before can fail without leaving a page.
    pdf.addPage(pdf.makeIndirectObject(page), false);
  } catch (...) {
    spool.discard(start);
    return statusFromException(std::current_exception(), kKrSvcErrIO);
  }
  return kKrSvcNoErr;
}

// Takes the document over: past the parameter check it is destroyed and the caller's reference
// cleared, whether the save succeeds or not, so a failed save can't be repeated.
KrSvcErr KrSvcPDFSavePDFWithQuartz(KrSvcPDFDocRef* ref) {
  if (!ref || !*ref) return kKrSvcErrParam;
  std::unique_ptr<KrSvcPDFDocument> doc(*ref);
  *ref = nullptr;
  const std::string& path = doc->path;
  const std::string folder = folderOf(path);
  std::string tmp = folder + "/.krpdf-XXXXXX";
  // In the target's folder because rename() can't cross file systems. mkostemp writes the chosen
  // name into `tmp`, which the rename and the cleanup use.
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    // Converted before the unlink, which may overwrite errno.
    const KrSvcErr e = statusFromErrno(errno);
    ::unlink(path.c_str());
    return e;
  }
  KrSvcErr e = kKrSvcNoErr;
  // Declared outside the try block so that it outlives the writer, which keeps a pointer to it,
  // and can still be asked for its error afterwards.
  KrPdfFdSink sink(fd);
  try {
    QPDFWriter writer(*doc->pdf);
    writer.setOutputPipeline(&sink);
    // Spooled streams go out as they are (JPEG and Flate data untouched);
    // only the unfiltered ones (page contents) are compressed.
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setCompressStreams(true);
    writer.write();
  } catch (...) {
    e = statusFromException(std::current_exception(), kKrSvcErrIO);
  }
  // qpdf turns a failure of a stream's provider into a warning and goes on:
  // the spool remembers it.
  if (sink.error()) e = statusFromErrno(sink.error());
  // Asked only when nothing else failed, so the first cause is the one reported. Without it a
  // document with a truncated stream would pass as saved.
  if (e == kKrSvcNoErr) e = doc->spool->readStatus();
  // The file keeps the permissions its creation gave it.
  struct stat st {};
  // mkostemp makes the file 0600, which the rename would carry over to the target. The mask drops
  // the file type bits: 0100644 becomes 0644. If the target can't be examined, the file stays
  // 0600.
  if (e == kKrSvcNoErr && ::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
    e = statusFromErrno(errno);
  // The data has to reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (e == kKrSvcNoErr && ::fsync(fd) != 0) e = statusFromErrno(errno);
  // Closed in every case, but its error counts only if no earlier one is held.
  if (::close(fd) != 0 && e == kKrSvcNoErr) e = statusFromErrno(errno);
  if (e == kKrSvcNoErr && ::rename(tmp.c_str(), path.c_str()) != 0) e = statusFromErrno(errno);
  // After a failure neither name remains: the temporary file goes, and so does the empty file that
  // held the target's name since creation.
  if (e != kKrSvcNoErr) {
    ::unlink(tmp.c_str());
    ::unlink(path.c_str());
  }
  return e;
}

// The writing half caches nothing between jobs (a document's spool and qpdf
// objects go with the document); what the finished job freed is handed back
// to the system here.
void KrSvcPDFFreeFramework() { ::malloc_trim(0); }
