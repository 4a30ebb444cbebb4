// krprobe img: drives the image framework on JPEG files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "KrProbe.h"
#include "KrSvcImgFrmwk.h"

namespace {

bool writeAll(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Prints the description and record fields callers read.
void printImage(const ImageDescription& d, const KRIMG& img) {
  std::printf("width %d\nheight %d\ndepth %d\nresolution %d %d\nimage type %u\ndata size %d\n", d.width, d.height,
              d.depth, d.hRes, d.vRes, img.ulImageType, d.dataSize);
}

int cmdRead(const std::string& path) {
  std::vector<char> j;
  if (!krprobe::readWholeFile(path, j)) {
    std::fprintf(stderr, "krprobe img: cannot read %s\n", path.c_str());
    return 1;
  }
  ImageDescriptionHandle desc = nullptr;
  KRIMG* img = nullptr;
  const KrSvcErr e = KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &desc, &img, 0);
  if (e) {
    std::printf("result %d\n", e);
    return 1;
  }
  printImage(**desc, *img);
  KrSvcDisposeKRIMG(img);
  KrSvcDisposeHandle(desc);
  return 0;
}

int cmdSplit(const std::string& path, const std::string& frontOut, const std::string& backOut) {
  std::vector<char> j;
  if (!krprobe::readWholeFile(path, j) || j.empty()) {
    std::fprintf(stderr, "krprobe img: cannot read %s\n", path.c_str());
    return 1;
  }
  char* front = static_cast<char*>(std::malloc(j.size()));
  if (!front) return 1;
  std::copy(j.begin(), j.end(), front);
  char* back = nullptr;
  uint32_t frontSize = static_cast<uint32_t>(j.size()), backSize = 0;
  ImageDescriptionHandle desc = nullptr;
  const KrSvcErr e = KrSvcSplitJPEG(&front, &back, &frontSize, &backSize, &desc);
  int rc = 0;
  if (e) {
    std::printf("result %d\n", e);
    rc = 1;
  } else if (!writeAll(frontOut, front, frontSize) || !writeAll(backOut, back, backSize)) {
    std::fprintf(stderr, "krprobe img: cannot write the faces\n");
    rc = 1;
  } else {
    std::printf("face width %d\nface height %d\nfront bytes %u\nback bytes %u\n", (*desc)->width, (*desc)->height,
                frontSize, backSize);
  }
  std::free(front);
  std::free(back);
  KrSvcDisposeHandle(desc);
  return rc;
}

// A face record from an 84-byte file, or from 168 hex digits; false when it is neither.
bool readRecord(const std::string& record, KRSVC_IMAGE_PARAMS* params) {
  std::vector<char> rec;
  *params = KRSVC_IMAGE_PARAMS{};
  if (krprobe::readWholeFile(record, rec) && rec.size() == sizeof *params) {
    std::copy(rec.begin(), rec.end(), reinterpret_cast<char*>(params));
    return true;
  }
  std::string hex;
  for (char c : record)
    if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
  if (hex.size() != 2 * sizeof *params || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  for (size_t i = 0; i < sizeof *params; ++i)
    reinterpret_cast<uint8_t*>(params)[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

const char* documentKindName(uint64_t kind) {
  switch (kind) {
    case kKrSvcDocDocument: return "document";
    case kKrSvcDocReceipt: return "receipt";
    case kKrSvcDocBusinessCard: return "business card";
    case kKrSvcDocPhotograph: return "photograph";
  }
  return "unknown";
}

// "corners x y ..." of a face's crop, or "corners none" when its sheet was not
// found (or it was not cropped).
void printCorners(const char* prefix, const int32_t* c, bool found) {
  std::printf("%scorners", prefix);
  if (!found) {
    std::printf(" none\n");
    return;
  }
  for (int i = 0; i < 8; ++i) std::printf(" %d", c[i]);
  std::printf("\n");
}

// Stage names of the report, as printed ("time <name> <ms> ms").
const char* const kStageNames[kKrSvcStageCount] = {"decode",      "tones", "crop+deskew",   "blank", "orientation",
                                                   "colour",      "bleed-through", "preview", "encode"};

// Processes one face with a face record (an 84-byte file, or 168 hex digits) and
// writes the result as a JPEG at the record's compression rate.
int cmdProcess(const std::string& path, const std::string& record, const std::string& outPath) {
  std::vector<char> j;
  if (!krprobe::readWholeFile(path, j) || j.empty()) {
    std::fprintf(stderr, "krprobe img: cannot read %s\n", path.c_str());
    return 1;
  }
  KRSVC_IMAGE_PARAMS params{};
  if (!readRecord(record, &params))
    return krprobe::usageError("img", "the record is neither an 84-byte file nor 168 hex digits");
  KRSVC_FACE_REPORT report{};
  KrSvcSetFaceReport(&report);
  ImageDescriptionHandle desc = nullptr, outDesc = nullptr;
  KRIMG *img = nullptr, *out = nullptr;
  KrSvcErr e = KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &desc, &img, 300);
  BLANK_PAPER_INFO info{};
  KRSVC_SHEET_INFO sheet{};
  KrSvcHandle preview = nullptr, jpeg = nullptr;
  uint32_t flags = 0;
  if (!e) e = KrSvcDoSingleFaceImageProcess(img, desc, &out, &outDesc, &preview, &flags, 1, 0, &params, &info, &sheet);
  if (!e) e = KrSvcCompressJPEG(out, outDesc, params.ulJPEGCompressRate, 0, &jpeg);
  KrSvcSetFaceReport(nullptr);
  int rc = 0;
  if (e) {
    std::printf("result %d\n", e);
    rc = 1;
  } else if (!writeAll(outPath, *jpeg, static_cast<size_t>((*outDesc)->dataSize))) {
    std::fprintf(stderr, "krprobe img: cannot write %s\n", outPath.c_str());
    rc = 1;
  } else {
    printImage(**outDesc, *out);
    std::printf("blank %d\ncrop failed %d\nquarter turns %d\ncolour kind %d\nink %u\npreview flags %u\n",
                info.ucFrontBlank, info.ucFrontCropFailed, info.ucFrontTurn, info.ucFrontKind, info.usFrontInk, flags);
    std::printf("angle %.2f\n", report.dAngleDeg);
    printCorners("", report.aslCorners, report.ucCornersFound);
    std::printf("document kind %s %llu\n", documentKindName(report.ullDocumentKind),
                static_cast<unsigned long long>(report.ullDocumentKind));
    static const char* const by[] = {"none", "text lines", "osd", "too small"};
    std::printf("orientation by %s\n", by[report.ucOrientationBy < 4 ? report.ucOrientationBy : 0]);
    if (info.ucOrientationUnjudged & kKrSvcUnjudgedFront)
      std::printf("orientation not judged: the face is too small, it keeps its scanned orientation\n");
    for (uint32_t k = 0; k < kKrSvcStageCount; ++k)
      std::printf("time %s %.1f ms\n", kStageNames[k], report.adStageMs[k]);
  }
  KrSvcDisposeKRIMG(out);
  KrSvcDisposeHandle(outDesc);
  KrSvcDisposeHandle(preview);
  KrSvcDisposeHandle(jpeg);
  return rc;
}

// The automatic mode's first stage on a sheet of one or two faces: the
// document kind, and per face its crop and the value handed to the finishing step.
int cmdPrestage(const std::string& frontPath, const std::string* backPath, const std::string& record) {
  std::vector<char> jf, jb;
  for (const std::string* path : {&frontPath, backPath}) {
    if (!path) continue;
    std::vector<char>& j = path == &frontPath ? jf : jb;
    if (!krprobe::readWholeFile(*path, j) || j.empty()) {
      std::fprintf(stderr, "krprobe img: cannot read %s\n", path->c_str());
      return 1;
    }
  }
  KRSVC_IMAGE_PARAMS params{};
  if (!readRecord(record, &params))
    return krprobe::usageError("img", "the record is neither an 84-byte file nor 168 hex digits");
  ImageDescriptionHandle descF = nullptr, descB = nullptr, outDescF = nullptr, outDescB = nullptr;
  KRIMG *imgF = nullptr, *imgB = nullptr, *outF = nullptr, *outB = nullptr;
  KrSvcErr e = KrSvcReadJPEG(jf.data(), static_cast<uint32_t>(jf.size()), &descF, &imgF, 300);
  if (!e && backPath) e = KrSvcReadJPEG(jb.data(), static_cast<uint32_t>(jb.size()), &descB, &imgB, 300);
  if (e) {
    KrSvcDisposeKRIMG(imgF);
    KrSvcDisposeHandle(descF);
    std::printf("result %d\n", e);
    return 1;
  }
  KRSVC_SHEET_INFO sheet{};
  unsigned long valueF = 0, valueB = 0;
  e = KrSvcDoPreImageProcess(imgF, descF, &outF, &outDescF, &valueF, imgB, descB, backPath ? &outB : nullptr,
                             backPath ? &outDescB : nullptr, backPath ? &valueB : nullptr, &params, &sheet);
  if (e) {
    std::printf("result %d\n", e);
    return 1;
  }
  std::printf("document kind %s %llu\n", documentKindName(sheet.ullDocumentKind),
              static_cast<unsigned long long>(sheet.ullDocumentKind));
  for (int face = 0; face < (backPath ? 2 : 1); ++face) {
    const bool front = face == 0;
    const char* name = front ? "front " : "back ";
    const uint8_t failed = front ? sheet.ucFrontCropFailed : sheet.ucBackCropFailed;
    const int32_t* corners = front ? sheet.aslFrontCorners : sheet.aslBackCorners;
    const KRIMG* out = front ? outF : outB;
    const unsigned long value = front ? valueF : valueB;
    std::printf("%scrop failed %d\n", name, failed);
    printCorners(name, corners, !failed && std::any_of(corners, corners + 8, [](int32_t c) { return c != 0; }));
    std::printf("%swidth %u\n%sheight %u\n", name, out->ulWidth, name, out->ulHeight);
    std::printf("%sfirst stage 0x%lx blank %d crop failed %d\n", name, value, (value & kKrSvcFirstStageBlank) != 0,
                (value & kKrSvcFirstStageCropFailed) != 0);
  }
  KrSvcDisposeKRIMG(outF);
  KrSvcDisposeHandle(outDescF);
  KrSvcDisposeKRIMG(outB);
  KrSvcDisposeHandle(outDescB);
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("img", "missing subcommand");
  const std::string& cmd = a[0];
  if (cmd == "read" && a.size() == 2) return cmdRead(a[1]);
  if (cmd == "split" && a.size() == 4) return cmdSplit(a[1], a[2], a[3]);
  if (cmd == "process" && a.size() == 4) return cmdProcess(a[1], a[2], a[3]);
  if (cmd == "prestage" && a.size() == 3) return cmdPrestage(a[1], nullptr, a[2]);
  if (cmd == "prestage" && a.size() == 4) return cmdPrestage(a[1], &a[2], a[3]);
  return krprobe::usageError("img", "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "img",
    "  img read <jpeg>          decode a JPEG; print width, height, depth, resolution, image type, data size\n"
    "  img split <jpeg> <front-out> <back-out>  split a two-face JPEG (faces side by side) into two files\n"
    "  img process <jpeg> <record-file-or-hex> <out.jpeg>  process one face with an 84-byte face record;\n"
    "                           prints the result, the angle taken out, the corners found (or none), the\n"
    "                           document kind, the orientation's detector (none, text lines, osd, or\n"
    "                           too small: the face keeps its scanned orientation), the quarter turns it\n"
    "                           made and each stage's time in ms\n"
    "  img prestage <front.jpeg> [<back.jpeg>] <record-file-or-hex>  the automatic mode's first stage on a\n"
    "                           sheet: the document kind (name and value), per face the crop result, its\n"
    "                           corners and size, and the value for the finishing step (blank, crop failed)\n",
    &run);

}  // namespace
