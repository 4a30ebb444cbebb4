// The two records that the PDF framework and the OCR side (the OCR framework
// and its engine libraries) exchange. Their layouts are fixed: the engine
// libraries are loaded at run time and read or write these records directly.
//
// Both keep the order and widths of their classic 32-bit layouts; only the
// pointers are widened to 64 bits, which moves the fields after a pointer to
// its natural alignment. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// One recognised character, linked into a list. The engine library makes the
// records (malloc) and frees them (free); the PDF framework only reads them.
//
// Coordinates: page points (1/72 inch) of the page's media box, origin at the
// top-left corner of the media box, x to the right and y downwards; left <
// right and top < bottom. The engine is given the media box's width and
// height in points (truncated to integers) and scales its pixel boxes by
// them, so a box drawn on the PDF page lands where the character is shown.
// `usChar` is one UTF-16 code unit (a character outside the basic plane
// takes two consecutive records, high surrogate first). A record whose
// character is U+0020 marks a word gap; records of one line follow each other
// in reading order.
struct tagPAGEOCRWORDRESULT {
  int32_t lLeft;                  //  0
  int32_t lTop;                   //  4
  int32_t lRight;                 //  8
  int32_t lBottom;                // 12
  uint16_t usChar;                // 16: UTF-16 code unit
  uint8_t bItalic;                // 18: 0 or 1
  uint8_t bBold;                  // 19: 0 or 1
  int32_t nColor;                 // 20: 0x00RRGGBB of the character
  int16_t nLineOrient;            // 24: 0 horizontal line; other values are read as horizontal
  int16_t reserved;               // 26
  double dSize;                   // 28: character height in points
  tagPAGEOCRWORDRESULT* pNext;    // 40 here (36 on 32-bit layouts); null at the end
};
static_assert(offsetof(tagPAGEOCRWORDRESULT, usChar) == 16 && offsetof(tagPAGEOCRWORDRESULT, nColor) == 20 &&
                  offsetof(tagPAGEOCRWORDRESULT, nLineOrient) == 24,
              "character-box field offsets");

// ---------------------------------------------------------------------------
// A rendered page bitmap (52 bytes on 32-bit layouts, 56 here): the PDF
// framework fills it (KrSvcPDFAcquireBitmapWithQuartz), the OCR client reads
// the first two fields and passes the whole record on to the OCR framework
// and its engines unchanged. The caller zeroes it before the call.
//
// Pixels: rows top first, `lRowBytes` apart; 32 bits per pixel, each pixel one
// native 32-bit word 0xAARRGGBB (in memory on this little-endian system: blue,
// green, red, alpha), alpha always 0xFF. `pBits` is malloc'd; its receiver
// frees it with free().
struct KRSVC_PAGE_BITMAP {
  uint8_t* pBits;          //  0: pixels, owned by the receiver
  int32_t lBitsPerPixel;   //  8: 32
  int32_t lWidth;          // 12: pixels
  int32_t lHeight;         // 16: pixels
  int32_t lRowBytes;       // 20
  int32_t lXResolution;    // 24: dots per inch the page was rendered at
  int32_t lYResolution;    // 28
  float fPageWidth;        // 32: media box width in points
  float fPageHeight;       // 36: media box height in points
  int32_t lPageIndex;      // 40: the page rendered, counted from 0
  int32_t reserved[3];     // 44: zero
};
static_assert(sizeof(KRSVC_PAGE_BITMAP) == sizeof(void*) + 48, "bitmap record: pointer plus twelve words");
static_assert(offsetof(KRSVC_PAGE_BITMAP, lBitsPerPixel) == sizeof(void*), "bits per pixel after the pointer");
