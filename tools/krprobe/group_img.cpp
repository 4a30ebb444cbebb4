// krprobe img: drives the image framework on JPEG files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KrProbe.h"
#include "KrSvcImgFrmwk.h"

namespace {

bool readAll(const std::string& path, std::vector<char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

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
  if (!readAll(path, j)) {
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
  if (!readAll(path, j) || j.empty()) {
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

// Processes one face with a face record (an 84-byte file, or 168 hex digits) and
// writes the result as a JPEG at the record's compression rate.
int cmdProcess(const std::string& path, const std::string& record, const std::string& outPath) {
  std::vector<char> j, rec;
  if (!readAll(path, j) || j.empty()) {
    std::fprintf(stderr, "krprobe img: cannot read %s\n", path.c_str());
    return 1;
  }
  KRSVC_IMAGE_PARAMS params{};
  if (readAll(record, rec) && rec.size() == sizeof params) {
    std::copy(rec.begin(), rec.end(), reinterpret_cast<char*>(&params));
  } else {
    std::string hex;
    for (char c : record)
      if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
    if (hex.size() != 2 * sizeof params || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return krprobe::usageError("img", "the record is neither an 84-byte file nor 168 hex digits");
    for (size_t i = 0; i < sizeof params; ++i)
      reinterpret_cast<uint8_t*>(&params)[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  }
  ImageDescriptionHandle desc = nullptr, outDesc = nullptr;
  KRIMG *img = nullptr, *out = nullptr;
  KrSvcErr e = KrSvcReadJPEG(j.data(), static_cast<uint32_t>(j.size()), &desc, &img, 300);
  BLANK_PAPER_INFO info{};
  KRSVC_SHEET_INFO sheet{};
  KrSvcHandle preview = nullptr, jpeg = nullptr;
  uint32_t flags = 0;
  if (!e) e = KrSvcDoSingleFaceImageProcess(img, desc, &out, &outDesc, &preview, &flags, 1, 0, &params, &info, &sheet);
  if (!e) e = KrSvcCompressJPEG(out, outDesc, params.ulJPEGCompressRate, 0, &jpeg);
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
  }
  KrSvcDisposeKRIMG(out);
  KrSvcDisposeHandle(outDesc);
  KrSvcDisposeHandle(preview);
  KrSvcDisposeHandle(jpeg);
  return rc;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("img", "missing subcommand");
  const std::string& cmd = a[0];
  if (cmd == "read" && a.size() == 2) return cmdRead(a[1]);
  if (cmd == "split" && a.size() == 4) return cmdSplit(a[1], a[2], a[3]);
  if (cmd == "process" && a.size() == 4) return cmdProcess(a[1], a[2], a[3]);
  return krprobe::usageError("img", "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "img",
    "  img read <jpeg>          decode a JPEG; print width, height, depth, resolution, image type, data size\n"
    "  img split <jpeg> <front-out> <back-out>  split a two-face JPEG (faces side by side) into two files\n"
    "  img process <jpeg> <record-file-or-hex> <out.jpeg>  process one face with an 84-byte face record\n",
    &run);

}  // namespace
