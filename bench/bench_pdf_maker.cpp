// One PDF from many scanned pages: N compressed JPEG faces of rendered text
// (A4 at 300 dpi, compressed with KrSvcCompressJPEG as the manager does,
// written to files first, untimed), then timed: each file read, made an image
// and added as a page, and the save. Prints the time and the peak memory of
// that (the process's own VmHWM above its level before the run) against the
// output size, then the same for img2pdf on the same files (its wall time and
// its peak through /usr/bin/time -v), and the ratios. Without img2pdf on PATH
// it says so and exits 2 (scripts/install-deps.sh --bench installs it).
//
//   bench_pdf_maker [pages=300]
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KrBenchCore.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrImgFixtures.h"
#include "KrSvcImgFrmwk.h"
#include "KrSvcPDFMaker.h"

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;

namespace {

constexpr int kDpi = 300;
constexpr uint32_t kQualityRate = 389;  // the settings' standard compression

// The first img2pdf on PATH, or empty.
std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

struct ChildRun {
  bool ok = false;
  double seconds = 0;
  long peakKiB = -1;
};

// Runs `args`, under /usr/bin/time -v when it is there (its peak figure),
// else with the peak from wait4; the wall time is measured around the child.
ChildRun runMeasured(const std::vector<std::string>& args, const fs::path& errFile) {
  ChildRun run;
  const bool viaTime = ::access("/usr/bin/time", X_OK) == 0;
  std::vector<std::string> full;
  if (viaTime) full = {"/usr/bin/time", "-v"};
  full.insert(full.end(), args.begin(), args.end());
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    std::FILE* err = std::freopen(errFile.c_str(), "w", stderr);
    (void)err;
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.peakKiB = usage.ru_maxrss;
  if (viaTime) {
    std::ifstream in(errFile);
    std::string line;
    const std::string key = "Maximum resident set size (kbytes):";
    while (std::getline(in, line)) {
      const size_t at = line.find(key);
      if (at != std::string::npos) run.peakKiB = std::atol(line.c_str() + at + key.size());
    }
  }
  return run;
}

bool readWhole(const fs::path& p, std::vector<uint8_t>& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  out.resize(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())));
}

// The faces as the scan's compression makes them: a few different text pages,
// repeated; their files and the page size in points.
bool makeFaces(const fs::path& dir, int pages, std::vector<fs::path>* files, uint64_t* bytes, float* wPt,
               float* hPt) {
  constexpr int kDistinct = 6;
  std::vector<std::vector<uint8_t>> faces;
  for (int i = 0; i < kDistinct; ++i) {
    KRIMG* img = fx::toKrimg(fx::textPage(kDpi, 30 + 5 * i, 10 + i * 0.5), kDpi);
    ImageDescriptionHandle desc = fx::descriptionFor(img);
    KrSvcHandle data = nullptr;
    const KrSvcErr e = KrSvcCompressJPEG(img, desc, kQualityRate, 0, &data);
    if (e != 0) {
      std::fprintf(stderr, "KrSvcCompressJPEG: %d\n", e);
      return false;
    }
    const auto size = static_cast<uint32_t>((*desc)->dataSize);
    const auto* p = reinterpret_cast<const uint8_t*>(*data);
    faces.emplace_back(p, p + size);
    // Page size as the manager computes it: pixels x 72 / dpi, whole points.
    *wPt = static_cast<float>(img->ulWidth * 72u / kDpi);
    *hPt = static_cast<float>(img->ulHeight * 72u / kDpi);
    KrSvcDisposeHandle(data);
    KrSvcDisposeHandle(reinterpret_cast<KrSvcHandle>(desc));
    KrSvcDisposeKRIMG(img);
  }
  *bytes = 0;
  for (int i = 0; i < pages; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "face%04d.jpg", i);
    const fs::path p = dir / name;
    const auto& face = faces[static_cast<size_t>(i % kDistinct)];
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(face.data()), static_cast<std::streamsize>(face.size()));
    if (!out) return false;
    files->push_back(p);
    *bytes += face.size();
  }
  return true;
}

// The timed operation: every file read, made an image, added; the save.
KrSvcErr writePdf(const std::vector<fs::path>& files, const fs::path& out, float wPt, float hPt) {
  KrSvcPDFDocRef doc = nullptr;
  if (KrSvcErr e = KrSvcPDFCreateEmptyFileWithQuartz(out.string(), &doc)) return e;
  KrSvcPDFSetPDFAttributeWithQuartz(doc, kKrSvcPDFContextCreator, "Korrivan Manager #YumboMV");
  std::vector<uint8_t> bytes;
  for (const fs::path& f : files) {
    if (!readWhole(f, bytes)) {
      KrSvcPDFSavePDFWithQuartz(&doc);
      return kKrSvcErrIO;
    }
    KrSvcPDFImageRef img = nullptr;
    KrSvcErr e = KrSvcPDFCreateImageFromJPEGData(bytes.data(), static_cast<uint32_t>(bytes.size()), &img);
    if (e == 0) e = KrSvcPDFAddImageWithQuartz(doc, img, {0, 0, wPt, hPt}, 0, 0);
    KrSvcPDFReleaseImage(img);
    if (e) {
      KrSvcPDFSavePDFWithQuartz(&doc);
      return e;
    }
  }
  return KrSvcPDFSavePDFWithQuartz(&doc);
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const std::string img2pdf = findOnPath("img2pdf");
  if (img2pdf.empty()) {
    std::printf("bench_pdf_maker: img2pdf is not on PATH; install it with scripts/install-deps.sh --bench\n");
    return 2;
  }
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  // The rendered pages' Qt wants a runtime folder; the root is a private one.
  if (!std::getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", std::getenv("KR_ROOT"), 1);
  const fs::path work = fs::path(std::getenv("KR_ROOT")) / ("bench_pdf_maker-" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(work / "faces", ec);
  const int core = kr::bench::bindToIdlestCore();

  std::vector<fs::path> files;
  uint64_t jpegBytes = 0;
  float wPt = 0, hPt = 0;
  int rc = 0;
  if (!makeFaces(work / "faces", pages, &files, &jpegBytes, &wPt, &hPt)) {
    rc = 1;
  } else {
    std::printf("%d A4 %d dpi text pages, JPEG %.1f MB in all (%.0f kB a page), page %.0f x %.0f pt, core %d\n",
                pages, kDpi, jpegBytes / 1e6, jpegBytes / 1e3 / pages, wPt, hPt, core);
    // Our own run: the peak above the level just before it.
    const fs::path ours = work / "ours.pdf";
    ::malloc_trim(0);  // what the preparation freed does not hide the run's growth
    kr::bench::resetPeak();
    const long baseKiB = kr::bench::statusKb("VmRSS");
    const auto t0 = std::chrono::steady_clock::now();
    const KrSvcErr e = writePdf(files, ours, wPt, hPt);
    const double oursS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long oursPeakKiB = kr::bench::statusKb("VmHWM") - baseKiB;
    if (e != 0) {
      std::fprintf(stderr, "writing the PDF failed: %d\n", e);
      rc = 1;
    } else {
      const uintmax_t oursSize = fs::file_size(ours, ec);
      std::printf("KrSvcPDFMaker  %7.2f s  peak +%6.1f MB  file %7.1f MB  (peak %.2f %% of the file)\n", oursS,
                  oursPeakKiB / 1024.0, oursSize / 1e6, 100.0 * oursPeakKiB * 1024.0 / static_cast<double>(oursSize));
      std::vector<std::string> args = {img2pdf, "-o", (work / "img2pdf.pdf").string()};
      for (const fs::path& f : files) args.push_back(f.string());
      const ChildRun other = runMeasured(args, work / "img2pdf.err");
      if (!other.ok) {
        std::fprintf(stderr, "img2pdf failed (see %s)\n", (work / "img2pdf.err").c_str());
        rc = 1;
      } else {
        const uintmax_t otherSize = fs::file_size(work / "img2pdf.pdf", ec);
        std::printf("img2pdf        %7.2f s  peak  %6.1f MB  file %7.1f MB  (whole process)\n", other.seconds,
                    other.peakKiB / 1024.0, otherSize / 1e6);
        std::printf("time ratio (ours / img2pdf) %.2f; peak ratio %.4f\n", oursS / other.seconds,
                    static_cast<double>(oursPeakKiB) / static_cast<double>(other.peakKiB));
      }
    }
  }
  fs::remove_all(work, ec);
  if (!ownRoot.empty()) fs::remove_all(ownRoot, ec);
  return rc;
}
