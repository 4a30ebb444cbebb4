// One page entry of a job that makes searchable PDFs: the page sent to the OCR
// controller and, once back, its results. The entries live in the scan
// controller's m_arrPDFInfoForOCR (owned by the array; freed with
// KROCRProcess::releaseStructPDFOCRInfo) and are reached only under
// `g_OCRResultLock`. `bDone` is written after the results with release
// ordering and read with acquire ordering, so a reader that sees it set sees them.
// `bGivenUp` marks a page whose recognition did not come back (the controller
// or this side gave it up); it is set before `bDone`.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

#include "KrSvcOCRRecords.h"

struct KR_OCR_PAGE_INFO {
  int32_t nFileIndex = 0;                    // from 1; its position in the array plus 1
  QString urlOnePagePDF;                     // the one-page PDF sent to the controller
  std::optional<QStringList> arrMarker;      // marker texts, or none
  tagPAGEOCRWORDRESULT* pOCRResult = nullptr;  // character boxes (owned), or none
  std::atomic<uint8_t> bDone{0};             // the result is in (or given up, or no OCR needed)
  int32_t nOCRTime = 0;                      // milliseconds reported for the page
  uint8_t bFirstPage = 0;                    // the page starts a new output file
  int32_t nScanPageIndex = 0;                // announcement index of the file it starts
  int32_t nFileType = 0;                     // file type announced with the file
  std::atomic<uint8_t> bGivenUp{0};          // done without its recognition: the page goes in without text

  void markDone() { bDone.store(1, std::memory_order_release); }
  void giveUp() {
    bGivenUp.store(1, std::memory_order_relaxed);
    markDone();
  }
  bool isGivenUp() const { return bGivenUp.load(std::memory_order_relaxed) != 0; }
  bool isDone() const { return bDone.load(std::memory_order_acquire) != 0; }
};
