// krprobe scsi scan: one page from the scanner to files, through the sheet-fed
// model's controller (KRDevCtlPask) over the real transport: paper load,
// window, scan start and the page's image data (the duplex loop), then the
// front face to front.jpg and, with --duplex, the back face to back.jpg in
// the output folder. Prints each step's result, the faces' sizes and the
// result; exit status 0 when the page arrived, 1 when a step failed, 2 for
// bad arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "KRDevCtlPask.h"
#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrProbe.h"

namespace {

struct ScanOptions {
  uint64_t location = 0x14100000, product = kKRProductIdDweftM, hardwareType = 1, resolution = 300;
  bool duplex = false;
  std::string folder;
};

bool parse(const krprobe::Args& a, ScanOptions& o, std::string& error) {
  for (size_t i = 0; i < a.size(); ++i) {
    const std::string& k = a[i];
    if (k == "--duplex") {
      o.duplex = true;
      continue;
    }
    uint64_t* target = nullptr;
    uint64_t max = 0xFFFFFFFFull;
    if (k == "--location") target = &o.location;
    else if (k == "--product") target = &o.product, max = 0xFFFF;
    else if (k == "--hardware-type") target = &o.hardwareType, max = 0xFF;
    else if (k == "--resolution") target = &o.resolution, max = 1200;
    if (!target) {
      if (k.rfind("--", 0) == 0 || !o.folder.empty()) {
        error = "unexpected argument " + k;
        return false;
      }
      o.folder = k;
      continue;
    }
    if (i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], max, target)) {
      error = "bad value for " + k;
      return false;
    }
    ++i;
  }
  if (o.folder.empty()) {
    error = "missing output folder";
    return false;
  }
  if (o.resolution == 0) {
    error = "bad value for --resolution";
    return false;
  }
  return true;
}

// Writes a face to `path` (a new or replaced regular file, never through a
// link): 0 or an errno value.
int writeFace(const std::filesystem::path& path, const char* data, unsigned long size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  unsigned long done = 0;
  int err = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<unsigned long>(w);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

int step(const char* name, int rc) {
  std::printf("%s: rc=0x%08x\n", name, static_cast<unsigned>(rc));
  return rc;
}

// Loads a sheet, sets the window, starts the scan and reads the page.
int scanPage(KRDevCtlPask& ctl, char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  bool firstSheet = true, paperEnd = false;
  if (int rc = step("load paper", ctl.DoLoadPaper(&firstSheet, &paperEnd)); rc != 0) return rc;
  if (int rc = step("window", ctl.DoSetWindowInfo()); rc != 0) return rc;
  if (int rc = step("start", ctl.DoStartScan()); rc != 0) return rc;
  return step("image data", ctl.DoGetImageData(front, frontSize, back, backSize));
}

}  // namespace

extern const char kKrProbeScsiScanUsage[] =
    "  scsi scan [--duplex] <out-folder> [options]  one page from the scanner through the sheet-fed\n"
    "                                           model's controller: paper load, window, scan start,\n"
    "                                           image data; writes front.jpg (and back.jpg with\n"
    "                                           --duplex), prints the sizes and the result\n"
    "      options: --location L, --product P (default the Dweft model's), --hardware-type T,\n"
    "               --resolution DPI (default 300)\n";

// Runs `body` on `ctl` attached to the opened scanner (group_scsi.cpp).
int krprobeScsiOnScanner(uint32_t location, uint16_t product, uint8_t hardwareType, KRDevCtlHoda& ctl,
                         const std::function<int(KRDevCtlHoda&)>& body);

int krprobeScsiScan(const krprobe::Args& args) {
  ScanOptions o;
  std::string error;
  if (!parse(args, o, error)) {
    std::fprintf(stderr, "%s", kKrProbeScsiScanUsage);
    return krprobe::usageError("scsi", "scan: " + error);
  }
  std::error_code ec;
  std::filesystem::create_directories(o.folder, ec);
  if (ec || !std::filesystem::is_directory(o.folder)) {
    std::fprintf(stderr, "krprobe scsi scan: cannot make the folder %s\n", o.folder.c_str());
    return 1;
  }

  KRDevCtlPask ctl;
  auto scanOnePage = [&o, &ctl](KRDevCtlHoda&) {
    KR_SCAN_SETTINGS& s = ctl.GetScanSettings();
    s.SCAN_FACE = o.duplex ? 3 : 1;
    s.SCAN_RES_X = s.SCAN_RES_Y = static_cast<uint16_t>(o.resolution);
    s.PAGES_SIZE_CODE = 1;
    char* front = nullptr;
    char* back = nullptr;
    unsigned long frontSize = 0, backSize = 0;
    int rc = scanPage(ctl, &front, &frontSize, &back, &backSize);
    if (rc == 0) {
      const std::filesystem::path folder(o.folder);
      std::printf("front: %lu bytes\n", frontSize);
      int err = writeFace(folder / "front.jpg", front, frontSize);
      if (err == 0 && o.duplex) {
        std::printf("back: %lu bytes\n", backSize);
        err = writeFace(folder / "back.jpg", back, backSize);
      }
      if (err != 0) {
        std::fprintf(stderr, "krprobe scsi scan: writing the faces: %s\n", std::strerror(err));
        rc = static_cast<int>(0xF0000001u);
      }
    }
    std::free(front);
    if (o.duplex) std::free(back);
    std::printf("result: rc=0x%08x status=0x%02x\n", static_cast<unsigned>(rc), ctl.m_ucLastStatus);
    return rc == 0 ? 0 : 1;
  };
  return krprobeScsiOnScanner(static_cast<uint32_t>(o.location), static_cast<uint16_t>(o.product),
                              static_cast<uint8_t>(o.hardwareType), ctl, scanOnePage);
}
