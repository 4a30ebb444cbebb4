// Per-face processing over 20 A4 300 dpi colour faces (skewed text sheets on
// the dark background, photographs, blank sheets with dust): the median time of
// decode + crop + deskew + blank judgement + re-encode per face, the median time
// of the orientation detection alone, and the peak memory of one face's way in
// raw bitmaps (2480 x 3508 x 3 bytes). Run from a build with -DKR_SANITIZE=OFF.
// The one-core figure: the benchmark binds itself to one core of those it may
// use (the first, or the one taskset gave it), so that no thread of a library
// (the OCR engine's OpenMP pool included) runs beside it.
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KrBenchMemory.h"
#include "KrImgFixtures.h"
#include "KrImgInternal.h"
#include "face/KrFaceSteps.h"

namespace fx = kr::img::fixtures;

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

using kr::bench::resetPeak;
using kr::bench::statusKb;

// Binds the process to the first core it may run on; that core, or -1.
int bindToOneCore() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }
  return -1;
}

}  // namespace

int main() {
  const int core = bindToOneCore();
  if (core < 0) {
    std::fprintf(stderr, "cannot bind to one core\n");
    return 1;
  }
  std::printf("bound to core %d\n", core);
  const int dpi = 300;
  std::printf("rendering 20 faces...\n");
  std::vector<std::vector<uint8_t>> jpegs;
  for (int i = 0; i < 20; ++i) {
    QImage page;
    if (i % 10 == 7)
      page = fx::dustPage(dpi, 10, static_cast<unsigned>(i));
    else if (i % 5 == 3)
      page = fx::photoPage(dpi);
    else
      page = fx::textPage(dpi, 45, 11);
    const double angle = ((i * 7) % 9 - 4) * 0.75;  // -3 .. +3 degrees
    jpegs.push_back(fx::toJpeg(fx::onDarkBackground(page, angle, 40), dpi, 90));
  }

  KRSVC_IMAGE_PARAMS p{};
  p.ucColorMode = 1;
  p.ucResolutionCode = 3;
  p.ulPageSizeCode = kKrSvcPageSizeAuto;
  p.ucBlankPageSkip = 1;
  p.ulJPEGCompressRate = 389;

  std::vector<double> decode, face, encode, total, orient;
  const double rawMb = 2480.0 * 3508 * 3 / (1024 * 1024);
  double peakBitmaps = 0;
  // Round 0 warms caches and the engine, round 1 is timed, round 2 measures the
  // peak memory with large blocks taken from and given back to the system, so
  // that the resident size follows what is alive (glibc otherwise keeps freed
  // bitmaps mapped, which hides the peak but also saves page faults).
  for (int round = 0; round < 3; ++round) {
    if (round == 2) {
      mallopt(M_MMAP_THRESHOLD, 1 << 20);
      mallopt(M_TRIM_THRESHOLD, 1 << 20);
      malloc_trim(0);
    }
    for (size_t i = 0; i < jpegs.size(); ++i) {
      const bool measure = round == 1;
      const long rssBefore = statusKb("VmRSS");
      const bool peakOk = round == 2 && resetPeak();
      const auto t0 = Clock::now();
      ImageDescriptionHandle desc = nullptr, outDesc = nullptr;
      KRIMG *img = nullptr, *out = nullptr;
      if (KrSvcReadJPEG(jpegs[i].data(), static_cast<uint32_t>(jpegs[i].size()), &desc, &img, dpi) != 0) return 1;
      const auto t1 = Clock::now();
      BLANK_PAPER_INFO info{};
      KRSVC_SHEET_INFO sheet{};
      uint32_t flags = 0;
      if (KrSvcDoSingleFaceImageProcess(img, desc, &out, &outDesc, nullptr, &flags, 1, 0, &p, &info, &sheet) != 0)
        return 1;
      const auto t2 = Clock::now();
      KrSvcHandle jpeg = nullptr;
      if (KrSvcCompressJPEG(out, outDesc, p.ulJPEGCompressRate, 0, &jpeg) != 0) return 1;
      const auto t3 = Clock::now();
      KrSvcDisposeHandle(jpeg);
      const long peak = statusKb("VmHWM");
      if (peakOk && peak > 0 && rssBefore > 0)
        peakBitmaps = std::max(peakBitmaps, (peak - rssBefore) / 1024.0 / rawMb);
      // Orientation detection on the processed face, alone.
      kr::img::face::Img turned(out);
      const auto t4 = Clock::now();
      const int turns = kr::img::face::turnUpright(turned);
      const auto t5 = Clock::now();
      (void)turns;
      KrSvcDisposeHandle(outDesc);
      if (!measure) continue;
      decode.push_back(ms(t0, t1));
      face.push_back(ms(t1, t2));
      encode.push_back(ms(t2, t3));
      total.push_back(ms(t0, t3));
      if (!info.ucFrontBlank) orient.push_back(ms(t4, t5));
    }
  }
  std::printf("faces: %zu A4 300 dpi colour (2480 x 3508 sheet on a dark background)\n", total.size());
  std::printf("median decode             %7.1f ms\n", median(decode));
  std::printf("median crop+deskew+blank  %7.1f ms\n", median(face));
  std::printf("median re-encode          %7.1f ms\n", median(encode));
  std::printf("median per face, together %7.1f ms (target <= 150)\n", median(total));
  std::printf("median orientation (OSD)  %7.1f ms over %zu non-blank faces\n", median(orient), orient.size());
  std::printf("peak memory of one face   %7.2f raw bitmaps of %.1f MiB (target <= 3)\n", peakBitmaps, rawMb);
  return 0;
}
