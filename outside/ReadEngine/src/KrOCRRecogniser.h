// One Tesseract recogniser for a language pack, as both engine libraries make it.
#pragma once

#include <memory>
#include <string>

namespace tesseract {
class TessBaseAPI;
}

namespace kr::ocrengine {

// A recogniser for `pack` read from `folder` (LSTM engine, its own diagnostics
// kept out of the caller's output); null when the pack cannot be loaded.
// std::bad_alloc passes through.
std::unique_ptr<tesseract::TessBaseAPI> openRecogniser(const std::string& folder, const std::string& pack);

}  // namespace kr::ocrengine
