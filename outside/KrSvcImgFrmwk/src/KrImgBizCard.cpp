// Business-card conversion: the text of a card's faces through the OCR engine.
#include <tesseract/baseapi.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "KrImgInternal.h"

namespace {

// The text of one face, or false when the engine cannot start.
bool faceText(tesseract::TessBaseAPI& api, const KRIMG* img, std::string& text) {
  // The picture made here belongs to this function: the engine reads it until the text is out, and
  // pixDestroy must run before either return below.
  PIX* pix = kr::img::pixFromKrimg(img);
  if (!pix) return false;
  // Tesseract judges text size by the resolution, so a face that carries none is taken as 300 dpi.
  if (pixGetXRes(pix) <= 0) pixSetResolution(pix, 300, 300);
  api.SetImage(pix);
  char* t = api.GetUTF8Text();
  pixDestroy(&pix);
  if (!t) return false;
  text += t;
  // GetUTF8Text hands over a new[] buffer, hence delete[] and not free.
  delete[] t;
  return true;
}

}  // namespace

// Either face may be null, but not both. Past the first check *outText is null on every failure.
uint32_t KrSvcDoBizConvertProcess(const KRIMG* front, const KRIMG* back, char** outText) {
  if (!outText || (!front && !back)) return static_cast<uint16_t>(kKrSvcErrParam);
  *outText = nullptr;
  if ((front && !kr::img::validKrimg(front)) || (back && !kr::img::validKrimg(back)))
    return static_cast<uint16_t>(kKrSvcErrParam);
  try {
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, "eng") != 0) return static_cast<uint16_t>(kKrSvcErrUnsupported);
    api.SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    std::string text;
    if (front && !faceText(api, front, text)) return static_cast<uint16_t>(kKrSvcErrMemory);
    if (back) {
      // Keeps the last front line apart from the first back line; an empty front adds no blank
      // line.
      if (!text.empty() && text.back() != '\n') text += '\n';
      if (!faceText(api, back, text)) return static_cast<uint16_t>(kKrSvcErrMemory);
    }
    api.End();
    // Allocated with malloc, so the receiver releases it with free; a card without text yields an
    // empty string, not null.
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (!out) return static_cast<uint16_t>(kKrSvcErrMemory);
    std::memcpy(out, text.c_str(), text.size() + 1);
    *outText = out;
    return 0;
  } catch (...) {
    return static_cast<uint16_t>(kKrSvcErrMemory);
  }
}
