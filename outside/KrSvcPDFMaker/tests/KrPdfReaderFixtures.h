// Source documents for the reading half's tests, written with qpdf directly
// (not through the framework's writer): one page showing a JPEG over the
// whole page as the manager's one-page files do, or a vector-only page; and
// character chains as the OCR engines hand them.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KrSvcOCRRecords.h"

namespace kr::pdf::test {

using Bytes = std::vector<uint8_t>;

struct KrPdfSourceShape {
  double width = 595, height = 842;  // media box, points
  double originX = 0, originY = 0;   // media box lower-left corner
  bool inherited = false;  // media box and resources on the page tree node, not the page
  std::string creator;     // the /Creator string's bytes as stored; none when empty
  std::string producer;
  const char* userPassword = nullptr;  // encrypt (AES-256) with this user password
  const char* ownerPassword = nullptr;
};

// Writes a one-page PDF whose page shows `jpeg` (w x h pixels, 1 or 3
// components) stretched over the media box; with an empty `jpeg`, a vector
// page: a black bar across the middle fifth of the page's height, left half.
inline void writeSourcePdf(const std::filesystem::path& path, const Bytes& jpeg, int w, int h, int components,
                           const KrPdfSourceShape& shape = {}) {
  QPDF pdf;
  pdf.emptyPDF();
  const std::string W = QUtil::double_to_string(shape.width, 4), H = QUtil::double_to_string(shape.height, 4);
  const std::string X = QUtil::double_to_string(shape.originX, 4), Y = QUtil::double_to_string(shape.originY, 4);
  QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
  std::string content;
  if (!jpeg.empty()) {
    QPDFObjectHandle image = pdf.newStream(std::string(jpeg.begin(), jpeg.end()));
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                                              " /Height " + std::to_string(h) + " /ColorSpace " +
                                              (components == 1 ? "/DeviceGray" : "/DeviceRGB") +
                                              " /BitsPerComponent 8 /Filter /DCTDecode >>"));
    image.replaceStreamData(std::string(jpeg.begin(), jpeg.end()), QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    resources.replaceKey("/XObject", xobjects);
    content = "q " + W + " 0 0 " + H + " " + X + " " + Y + " cm /Im0 Do Q\n";
  } else {
    const std::string barY = QUtil::double_to_string(shape.originY + shape.height * 0.4, 4);
    const std::string barH = QUtil::double_to_string(shape.height * 0.2, 4);
    const std::string barW = QUtil::double_to_string(shape.width * 0.5, 4);
    content = "0 g " + X + " " + barY + " " + barW + " " + barH + " re f\n";
  }
  const std::string box =
      "[" + X + " " + Y + " " + QUtil::double_to_string(shape.originX + shape.width, 4) + " " +
      QUtil::double_to_string(shape.originY + shape.height, 4) + "]";
  QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + box + " >>");
  page.replaceKey("/Resources", resources);
  page.replaceKey("/Contents", pdf.newStream(content));
  page = pdf.makeIndirectObject(page);
  pdf.addPage(page, false);
  if (shape.inherited) {
    // After addPage, which would push them back down to the page.
    QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
    pages.replaceKey("/MediaBox", page.getKey("/MediaBox"));
    pages.replaceKey("/Resources", page.getKey("/Resources"));
    page.removeKey("/MediaBox");
    page.removeKey("/Resources");
  }
  if (!shape.creator.empty() || !shape.producer.empty()) {
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    if (!shape.creator.empty()) info.replaceKey("/Creator", QPDFObjectHandle::newString(shape.creator));
    if (!shape.producer.empty()) info.replaceKey("/Producer", QPDFObjectHandle::newString(shape.producer));
    pdf.getTrailer().replaceKey("/Info", info);
  }
  QPDFWriter writer(pdf, path.c_str());
  writer.setStaticID(true);
  if (shape.userPassword || shape.ownerPassword)
    writer.setR6EncryptionParameters(shape.userPassword ? shape.userPassword : "",
                                     shape.ownerPassword ? shape.ownerPassword : "owner", true, true, true, true,
                                     true, true, qpdf_r3p_full, true);
  writer.write();
}

// JPEG bytes of a grey or RGB picture (TurboJPEG, quality 90, 4:4:4).
inline Bytes jpegOf(const std::vector<uint8_t>& pixels, int w, int h, int components) {
  tjhandle t = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(t, pixels.data(), w, 0, h, components == 1 ? TJPF_GRAY : TJPF_RGB, &out, &size,
                             components == 1 ? TJSAMP_GRAY : TJSAMP_444, 90, 0);
  Bytes bytes;
  if (rc == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(t);
  return bytes;
}

// A character chain as an engine makes it (malloc'd records, freed by
// freeChain), words given as boxes in page points from the top-left corner
// with their text (UTF-8); each word's characters spread evenly over its box
// (a character outside the basic plane takes two records), a U+0020 record
// between words on one line filling the gap between them.
struct KrPdfWord {
  int left, top, right, bottom;
  std::string text;
};

inline std::u16string utf16Of(const std::string& utf8) {
  std::u16string out;
  const std::string u16 = QUtil::utf8_to_utf16(utf8);  // big-endian, with a byte-order mark
  for (size_t i = 2; i + 1 < u16.size(); i += 2)
    out.push_back(static_cast<char16_t>((static_cast<uint8_t>(u16[i]) << 8) | static_cast<uint8_t>(u16[i + 1])));
  return out;
}

inline tagPAGEOCRWORDRESULT* chainOf(const std::vector<KrPdfWord>& words) {
  tagPAGEOCRWORDRESULT* head = nullptr;
  tagPAGEOCRWORDRESULT** tail = &head;
  auto add = [&](int l, int t, int r, int b, char16_t c) {
    auto* rec = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
    rec->lLeft = l;
    rec->lTop = t;
    rec->lRight = r;
    rec->lBottom = b;
    rec->usChar = static_cast<uint16_t>(c);
    rec->dSize = b - t;
    *tail = rec;
    tail = &rec->pNext;
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const KrPdfWord& w = words[i];
    const std::u16string units = utf16Of(w.text);
    std::vector<std::u16string> chars;
    for (size_t k = 0; k < units.size(); ++k) {
      if (units[k] >= 0xD800 && units[k] <= 0xDBFF && k + 1 < units.size()) {
        chars.push_back(units.substr(k, 2));
        ++k;
      } else {
        chars.push_back(units.substr(k, 1));
      }
    }
    const int n = static_cast<int>(chars.size());
    for (int k = 0; k < n; ++k) {
      const int l = w.left + (w.right - w.left) * k / n, r = w.left + (w.right - w.left) * (k + 1) / n;
      for (char16_t c : chars[static_cast<size_t>(k)]) add(l, w.top, r, w.bottom, c);
    }
    if (i + 1 < words.size() && words[i + 1].left > w.right && words[i + 1].top < w.bottom &&
        words[i + 1].bottom > w.top)
      add(w.right, w.top, words[i + 1].left, w.bottom, u' ');
  }
  return head;
}

inline void freeChain(tagPAGEOCRWORDRESULT* r) {
  while (r) {
    tagPAGEOCRWORDRESULT* next = r->pNext;
    std::free(r);
    r = next;
  }
}

struct KrPdfChainDeleter {
  void operator()(tagPAGEOCRWORDRESULT* r) const { freeChain(r); }
};
using KrPdfChain = std::unique_ptr<tagPAGEOCRWORDRESULT, KrPdfChainDeleter>;

}  // namespace kr::pdf::test
