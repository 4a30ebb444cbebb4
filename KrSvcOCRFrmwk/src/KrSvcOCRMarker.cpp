// Marker OCR: the marker-OCR library's session around one page, and the
// reader that splits its 32-bit text into marker keywords.
//
// The library handle is shared by the whole process. One mutex guards it from
// the first open to the close in KrSvcOCRUnLoadLibrary and is held through a
// whole session (init, recognition, free, end): the session is the library's
// own global state, so two threads must not interleave theirs.
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "KrSvcOCREngineABI.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcOCRInternal.h"

namespace {

std::mutex g_markerMutex;
void* g_pMarkerOCR = nullptr;  // guarded by g_markerMutex

constexpr uint32_t kItemEnd = 0xFFFE;
constexpr uint32_t kIgnored = 0xFFFF;
constexpr uint32_t kLineFeed = 10;
constexpr uint32_t kComma = 0x2C;
constexpr uint32_t kBlank = 0x20;

// The helpers log as the call they work for.
constexpr const char* kMarkerFunction = "KrSvcOCRDoMarkerOCR";

// Failure paths write this line on standard output for the calling process's log.
int32_t failWith(int32_t result) {
  std::fputs("ERROR\n", stdout);
  std::fflush(stdout);
  return result;
}

// Splits `count` items of the text into `list`. Every read stays below the
// text's length, whatever the count says: a text that ends inside an item
// ends that item there. Returns 0, or 11 when a string cannot be made.
int32_t splitItems(const KRSVC_MARKER_RESULT& result, QStringList* list) {
  const uint32_t* text = result.pText;
  const int64_t length = text && result.lTextLength > 0 ? result.lTextLength : 0;
  int64_t pos = 0;
  try {
    for (int32_t item = 0; item < result.lCount && pos < length; ++item) {
      QString current;
      bool itemEnded = false;
      while (pos < length && !itemEnded) {
        const uint32_t v = text[pos++];
        if (v == kItemEnd) {
          itemEnded = true;
        } else if (v == kIgnored || v == kLineFeed) {
          continue;
        } else if (v == kComma && pos < length && text[pos] == kBlank) {
          ++pos;  // ", " ends this string; the item goes on
          if (!current.isEmpty()) list->append(current);
          current.clear();
        } else {
          current.append(QChar(static_cast<char16_t>(v & 0xFFFFu)));
        }
      }
      if (!current.isEmpty()) list->append(current);
    }
  } catch (const std::bad_alloc&) {
    KR_OCR_LOG_IN(kMarkerFunction, kKrSvcOCRCharacterErr, "make string from marker text error");
    return kKrSvcOCRCharacterErr;
  }
  return 0;
}

struct MarkerEntries {
  KrSvcMarkerOCRInitFn init = nullptr;
  KrSvcMarkerOCREndFn end = nullptr;
  KrSvcMarkerOCR2Fn recognise = nullptr;
  KrSvcMarkerFreeResultDataFn freeResult = nullptr;
};

// One entry point of the marker library (the caller holds g_markerMutex);
// a missing one is logged.
template <typename Fn>
bool findEntry(const char* name, Fn* fn) {
  *fn = kr::ocr::lookUp<Fn>(g_pMarkerOCR, name);
  if (*fn) return true;
  const std::string text = "find function " + std::string(name) + " error";
  KR_OCR_LOG_IN(kMarkerFunction, kKrSvcOCRFunctionMissing, text.c_str());
  return false;
}

// Opens the library once for the process and finds its four entry points
// (the caller holds g_markerMutex). Returns 0, 16 or 17.
int32_t markerEntries(MarkerEntries* e) {
  if (!g_pMarkerOCR) {
    g_pMarkerOCR = kr::ocr::openEngineLibrary(kKrSvcOCRMarkerLibrary);
    if (!g_pMarkerOCR) {
      KR_OCR_LOG_IN(kMarkerFunction, kKrSvcOCRDllOpenErr, "Dll Open error");
      return kKrSvcOCRDllOpenErr;
    }
  }
  if (!findEntry("qormkocr_OCRInit", &e->init) || !findEntry("qormkocr_OCREnd", &e->end) ||
      !findEntry("qormkocr_MarkerOCR2", &e->recognise) || !findEntry("qormkocr_FreeResultData", &e->freeResult))
    return kKrSvcOCRFunctionMissing;
  return 0;
}

}  // namespace

namespace kr::ocr {

void closeMarkerLibrary() {
  std::lock_guard<std::mutex> lock(g_markerMutex);
  if (g_pMarkerOCR) {
    dlclose(g_pMarkerOCR);
    g_pMarkerOCR = nullptr;
  }
}

}  // namespace kr::ocr

int32_t KrSvcOCRDoMarkerOCR(_STRUCTOCRPARM* state, const KRSVC_PAGE_BITMAP* bitmap, int32_t language,
                            KRSVC_MARKER_OPTIONS options, int16_t mode, QStringList* list) {
  if (!state || !bitmap || !list) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return failWith(kKrSvcOCRParamErr);
  }
  if (!state->bIsLoadLibrary) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "load engine first");
    return failWith(kKrSvcOCRParamErr);
  }
  const bool analysis = KrSvcOCRIsAnalysisLanguage(language);
  if (analysis ? !state->bANALYSIS_exist : !state->bENGLISH_exist) {
    KR_OCR_LOG(kKrSvcOCRParamErr, analysis ? "bANALYSIS_exist == false" : "bENGLISH_exist == false");
    return failWith(kKrSvcOCRParamErr);
  }

  std::lock_guard<std::mutex> lock(g_markerMutex);
  MarkerEntries e;
  if (int32_t r = markerEntries(&e); r != 0) return failWith(r);
  if (int32_t r = e.init(static_cast<int16_t>(language)); r != 0) {
    KR_OCR_LOG(r, "funcOCRInit error");
    return failWith(r);
  }
  KRSVC_MARKER_RESULT result{};
  int32_t r = e.recognise(bitmap, 0, 0, mode, options.scanType, options.option2, options.option3, &result);
  if (r == 0 && result.lCount > 0) r = splitItems(result, list);
  if (result.pText) e.freeResult(&result);
  e.end();
  return r == 0 ? 0 : failWith(r);
}
