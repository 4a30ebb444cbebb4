// krprobe img: drives the image framework on JPEG files.
#include <algorithm>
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

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("img", "missing subcommand");
  const std::string& cmd = a[0];
  if (cmd == "read" && a.size() == 2) return cmdRead(a[1]);
  if (cmd == "split" && a.size() == 4) return cmdSplit(a[1], a[2], a[3]);
  return krprobe::usageError("img", "unknown subcommand or wrong arguments");
}

const krprobe::KrProbeGroup group(
    "img",
    "  img read <jpeg>          decode a JPEG; print width, height, depth, resolution, image type, data size\n"
    "  img split <jpeg> <front-out> <back-out>  split a two-face JPEG (faces side by side) into two files\n",
    &run);

}  // namespace
