// Internals shared by the framework's sources: opening the engine libraries,
// finding their entry points and the log macro. Not exported.
#pragma once

#include <dlfcn.h>

#include <string>

#include "KrOCRLog.h"

namespace kr::ocr {

// KrSvcOCREngineFolder() + "/" + `fileName`.
std::string enginePath(const char* fileName);
// dlopen of `fileName` in the engine folder with local, immediate binding;
// null on failure.
void* openEngineLibrary(const char* fileName);

// The entry point `name` of an open library as a function of type Fn; null
// when the handle is null or the library has no such symbol.
template <typename Fn>
Fn lookUp(void* handle, const char* name) {
  return handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// The marker-OCR library handle is process-wide; KrSvcOCRUnLoadLibrary closes
// it (under the same lock the marker call holds).
void closeMarkerLibrary();

}  // namespace kr::ocr

// A log line naming the function it is written in, or (KR_OCR_LOG_IN) the
// public function a helper works for.
#define KR_OCR_LOG_IN(function, code, text) \
  kr::ocr::logLine(static_cast<uint16_t>(__LINE__), __FILE__, (function), static_cast<uint32_t>(code), (text))
#define KR_OCR_LOG(code, text) KR_OCR_LOG_IN(__func__, code, text)
