// A stand-in engine library (libReadEngine.so) for the OCR client's tests,
// copied by each test into a folder of its own and given to the client as
// its engine folder. Files in that folder steer it, and it writes what it is
// asked into "calls" there, one line per call:
// - "init-hold": InitEngine waits while it exists (the engine is not ready);
// - "recognise-hold": OCRDoSearchablePDF waits while it exists;
// - "recognise-result": a number OCRDoSearchablePDF returns instead of 0;
// - "recognise-nothing": OCRDoSearchablePDF finds no characters.
// LoadLibrary notes OpenMP's thread limit as the loading process has it.
// Only the English family is installed. Waits end after 60 s.
#include <dlfcn.h>
#include <omp.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "KrSvcOCRRecords.h"

#define KR_ENTRY extern "C" __attribute__((visibility("default")))

namespace {

const char kMarker = 0;

std::filesystem::path folder() {
  Dl_info info{};
  if (dladdr(&kMarker, &info) == 0 || !info.dli_fname) return ".";
  return std::filesystem::path(info.dli_fname).parent_path();
}

bool has(const char* name) { return std::filesystem::exists(folder() / name); }

void note(const std::string& line) {
  std::ofstream out(folder() / "calls", std::ios::app);
  out << line << "\n";
}

void waitWhile(const char* hold) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (has(hold) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

tagPAGEOCRWORDRESULT* record(char16_t c, int32_t left, tagPAGEOCRWORDRESULT* next) {
  auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
  r->lLeft = left;
  r->lTop = 10;
  r->lRight = left + 8;
  r->lBottom = 22;
  r->usChar = static_cast<uint16_t>(c);
  r->dSize = 12;
  r->pNext = next;
  return r;
}

}  // namespace

KR_ENTRY int16_t LoadLibrary(int32_t family) {
  note("load " + std::to_string(family) + " thread-limit " + std::to_string(omp_get_thread_limit()));
  return 0;
}

KR_ENTRY int16_t getEngineIDInUse(int32_t* mask) {
  *mask = 0x2;
  return 0;
}

KR_ENTRY int16_t InitEngine(int32_t language) {
  note("init " + std::to_string(language));
  waitWhile("init-hold");
  note("ready");
  return 0;
}

KR_ENTRY void SetLangAndEngine(int32_t languageOrFamily) { note("select " + std::to_string(languageOrFamily)); }

KR_ENTRY int16_t OCRDoSearchablePDF(const KRSVC_PAGE_BITMAP* bitmap, int32_t language, float, float, float width,
                                    float height, tagPAGEOCRWORDRESULT** outList) {
  note("recognise " + std::to_string(language) + " page " + std::to_string(static_cast<int>(width)) + "x" +
       std::to_string(static_cast<int>(height)) + " bitmap " + std::to_string(bitmap->lWidth) + "x" +
       std::to_string(bitmap->lHeight) + "x" + std::to_string(bitmap->lBitsPerPixel));
  waitWhile("recognise-hold");
  if (has("recognise-result")) {
    std::ifstream in(folder() / "recognise-result");
    int result = 0;
    in >> result;
    return static_cast<int16_t>(result);
  }
  *outList = has("recognise-nothing") ? nullptr : record(u'O', 10, record(u'K', 20, nullptr));
  return 0;
}

KR_ENTRY int16_t FreeEngine() {
  note("free");
  return 0;
}

KR_ENTRY void UnLoadLibrary() { note("unload"); }

KR_ENTRY void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list) {
  while (*list) {
    tagPAGEOCRWORDRESULT* next = (*list)->pNext;
    std::free(*list);
    *list = next;
  }
}
