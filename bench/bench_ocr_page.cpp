// Character recognition of one page per language through our engine library
// (libReadEngine opened from the staged Contents/Lib as the OCR framework
// opens it): an A4 300 dpi page of several paragraphs of real text, English in
// DejaVu Sans and Japanese in IPAGothic, 12 pt. The engine is loaded and
// initialised once per language (timed apart); then OCRDoSearchablePDF is
// timed whole (bitmap in, character-box list out) over a few rounds.
//
// Prints per language the median and best seconds per page (reference: about
// 2 s on one core), the initialisation time, the records and the share of the
// characters read right. The recogniser is held to one thread
// (OMP_THREAD_LIMIT=1, set before its library loads: the benchmark starts
// itself again with it when the caller did not set it) and the benchmark binds
// itself to the idlest core it may use. Run from a build with
// -DKR_SANITIZE=OFF; `bench_ocr_page [rounds]` (default 3).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KrBenchCore.h"
#include "KrBenchRoot.h"
#include "KrOcrTestPages.h"
#include "KrSvcOCREngineABI.h"

namespace ot = kr::ocrtest;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Engine {
  KrSvcLoadLibraryFn load = nullptr;
  KrSvcInitEngineFn init = nullptr;
  KrSvcSetLangAndEngineFn select = nullptr;
  KrSvcOCRDoSearchablePDFFn recognise = nullptr;
  KrSvcOCRFreeSearchPDFResultFn freeList = nullptr;
  KrSvcFreeEngineFn freeEngine = nullptr;
  KrSvcUnLoadLibraryFn unload = nullptr;
};

template <typename Fn>
bool find(void* lib, const char* name, Fn* out) {
  *out = reinterpret_cast<Fn>(dlsym(lib, name));
  if (!*out) std::fprintf(stderr, "libReadEngine has no %s\n", name);
  return *out != nullptr;
}

struct Language {
  const char* name;
  ot::Script script;
  int32_t language;
  int32_t family;
};

int runLanguage(const Engine& e, const Language& l, int rounds) {
  const ot::TextPage page = ot::renderPage(l.script, ot::paragraphs(l.script));
  KRSVC_PAGE_BITMAP bitmap = ot::toBitmap(page);
  if (!bitmap.pBits) return 1;
  const float width = static_cast<float>(static_cast<int>(page.widthPoints()));
  const float height = static_cast<float>(static_cast<int>(page.heightPoints()));

  Clock::time_point t = Clock::now();
  int16_t rc = e.load(l.family);
  if (rc == 0) rc = e.init(l.language);
  const double initSeconds = secondsSince(t);
  if (rc != 0) {
    std::fprintf(stderr, "%s: engine not ready (%d); is its language pack installed?\n", l.name, rc);
    std::free(bitmap.pBits);
    return 1;
  }
  e.select(l.language);

  std::vector<double> seconds;
  size_t records = 0;
  double accuracy = 0;
  for (int round = 0; round < rounds; ++round) {
    tagPAGEOCRWORDRESULT* list = nullptr;
    t = Clock::now();
    rc = e.recognise(&bitmap, l.language, 0, 0, width, height, &list);
    seconds.push_back(secondsSince(t));
    if (rc != 0) {
      std::fprintf(stderr, "%s: recognition failed (%d)\n", l.name, rc);
      break;
    }
    if (round == 0) {
      for (const tagPAGEOCRWORDRESULT* r = list; r; r = r->pNext) ++records;
      accuracy = ot::accuracy(page.inkText(), ot::recordText(list));
    }
    e.freeList(&list);
  }
  e.select(l.family);
  e.freeEngine();
  std::free(bitmap.pBits);
  if (rc != 0) return 1;

  std::sort(seconds.begin(), seconds.end());
  std::printf(
      "%-9s median %5.2f s per page  best %5.2f s  (%d rounds; init %.2f s)  %zu characters drawn, "
      "%zu records, %.1f %% read right\n",
      l.name, seconds[seconds.size() / 2], seconds.front(), rounds, initSeconds, page.chars.size(), records,
      100 * accuracy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenMP reads its thread limit when the recogniser's library loads.
  if (const char* limit = std::getenv("OMP_THREAD_LIMIT"); !limit || std::strcmp(limit, "1") != 0) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    return 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const int core = kr::bench::bindToIdlestCore();
  if (core < 0) {
    std::fprintf(stderr, "cannot bind to one core\n");
    return 1;
  }
  std::printf("bound to core %d, OMP_THREAD_LIMIT=1, A4 300 dpi pages of 12 pt text\n", core);

  void* lib = dlopen(KR_BENCH_READ_ENGINE, RTLD_LOCAL | RTLD_NOW);
  if (!lib) {
    std::fprintf(stderr, "cannot open %s: %s\n", KR_BENCH_READ_ENGINE, dlerror());
    return 1;
  }
  Engine e;
  if (!find(lib, "LoadLibrary", &e.load) || !find(lib, "InitEngine", &e.init) ||
      !find(lib, "SetLangAndEngine", &e.select) || !find(lib, "OCRDoSearchablePDF", &e.recognise) ||
      !find(lib, "OCRFreeSearchPDFResult", &e.freeList) || !find(lib, "FreeEngine", &e.freeEngine) ||
      !find(lib, "UnLoadLibrary", &e.unload))
    return 1;

  const Language languages[] = {{"English", ot::Script::English, 10, 10}, {"Japanese", ot::Script::Japanese, 1, 1}};
  int rc = 0;
  for (const Language& l : languages) rc |= runLanguage(e, l, rounds);
  e.unload();
  dlclose(lib);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
