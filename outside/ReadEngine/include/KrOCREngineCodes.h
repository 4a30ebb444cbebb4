// What our two engine libraries (libReadEngine and libInkSpot, entry points
// in KrSvcOCREngineABI.h) answer beyond the entry points' shapes: their
// result codes, the engine-ID mask bits and the marker modes. The OCR
// framework passes these results through unchanged; tests and krprobe read
// them here. Plain C++, no Qt.
#pragma once

#include <cstdint>

// Result codes (int16; 0 is success).
inline constexpr int16_t kKrEngineNotInstalled = 1;     // no language pack for the language or family
inline constexpr int16_t kKrEngineNotLoaded = 2;        // the family was not loaded (LoadLibrary) first
inline constexpr int16_t kKrEngineNotInitialised = 3;   // the selected family has no engine (InitEngine)
inline constexpr int16_t kKrEngineRecogniseFailed = 4;  // the recogniser failed on the page
inline constexpr int16_t kKrEngineNoSession = 5;        // marker OCR outside qormkocr_OCRInit ... OCREnd
inline constexpr int16_t kKrEngineNotSupported = -4;    // batch conversions: not offered by this engine
inline constexpr int16_t kKrEngineBadParam = -50;       // missing or malformed argument (bitmap, list)
inline constexpr int16_t kKrEngineNoMemory = -108;      // a record or buffer could not be allocated

// Engine-ID mask (getEngineIDInUse): what the installed language packs offer.
inline constexpr int32_t kKrEngineMaskJapanese = 0x1;       // "jpn": the analysis family's language 1
inline constexpr int32_t kKrEngineMaskEnglish = 0x2;        // "eng" or another pack of the English family
inline constexpr int32_t kKrEngineMaskOtherAnalysis = 0x4;  // "chi_sim", "chi_tra" or "kor" (languages 2 to 4)

// Marker modes (qormkocr_MarkerOCR2's mode): 0 gives one string per marked
// region (its words joined by blanks, its lines by a blank); 1 gives every
// word of a marked region as its own string (joined by ", " inside the item).
// In scripts written without blanks (Japanese, Chinese) a marked region is
// one string in either mode. Punctuation the stroke caught at a word's ends
// is left out.
inline constexpr int16_t kKrMarkerModePhrase = 0;
inline constexpr int16_t kKrMarkerModeWords = 1;
