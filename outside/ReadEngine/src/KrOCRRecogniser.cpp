#include "KrOCRRecogniser.h"

#include <tesseract/baseapi.h>

namespace kr::ocrengine {

std::unique_ptr<tesseract::TessBaseAPI> openRecogniser(const std::string& folder, const std::string& pack) {
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  if (api->Init(folder.c_str(), pack.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    api->End();
    return nullptr;
  }
  // The recogniser's own diagnostics (resolution notes and the like) stay out of the caller's output.
  api->SetVariable("debug_file", "/dev/null");
  return api;
}

}  // namespace kr::ocrengine
