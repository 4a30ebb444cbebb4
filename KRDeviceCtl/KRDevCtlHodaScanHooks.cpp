// KRDevCtlHoda: the hooks of the scan job itself: the scan window and its
// page-size table, the snap of a measured length to a standard size, the scan
// start, the image data of one page, the page length, the pause between pages,
// the cancellation of a pending read and the scan thread.
//
// Flags of KRDevCtl these hooks keep: m_bSkipCarrierJudge is the fixed-size
// flag (the page-size code is not an automatic size; the page pipeline skips
// the carrier-sheet judgement for it), m_bPatchJPEGHeight says the page length
// comes from the image information (the scan thread then writes it into each
// page's JPEG data).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"

namespace {

constexpr uint32_t kCodeA4 = 1;
constexpr uint32_t kCodeB5 = 2;
constexpr uint32_t kCodeLetter = 3;
constexpr uint32_t kCodeLegal = 4;
constexpr uint32_t kCodeA5 = 5;
constexpr uint32_t kCodeB6 = 7;
constexpr uint32_t kCodeA6 = 13;
constexpr uint32_t kCodePostcard = 52;
constexpr uint32_t kCodeCard = 53;           // 55 x 90 mm, also measured automatically
constexpr uint32_t kCodeAuto = 32769;        // automatic size
constexpr uint32_t kCodeCustom = 32770;      // CUST_PAGE_WIDTH x CUST_PAGE_LENGTH
constexpr uint32_t kCodeAutoSecond = 32771;  // automatic size, second form
constexpr uint32_t kCodeCardAcross = 32822;  // 90 x 55 mm

// The window's width and the paper width: 8.8533 in in 1/1200 inch.
constexpr uint32_t kWindowWidth = 10624;

constexpr unsigned long kBlockSize = 65536;

// The window length of a page-size code (1/1200 inch); false for a code
// without a window.
bool windowLength(uint32_t code, double customLengthInches, uint32_t* length) {
  switch (code) {
    case kCodeA4: *length = 14032; return true;
    case kCodeB5: *length = 12142; return true;
    case kCodeLetter: *length = 13200; return true;
    case kCodeLegal: *length = 16800; return true;
    case kCodeA5: *length = 9921; return true;
    case kCodeB6: *length = 8598; return true;
    case kCodeA6: *length = 6992; return true;
    case kCodePostcard: *length = 6992; return true;
    case kCodeCard: *length = 4252; return true;
    case kCodeAuto: *length = 16800; return true;
    case kCodeCardAcross: *length = 4252; return true;
    case kCodeCustom: {
      // DoCheckPropList keeps the length within 34 in; a value beyond 32 bits is no window.
      const double units = customLengthInches * 1200.0;
      if (!(units >= 0.0 && units < 4294967296.0)) return false;
      *length = static_cast<uint32_t>(units);
      return true;
    }
    default: return false;  // 32771, 32823, 32824 and the unknown codes
  }
}

// The face the single-face hooks read: the front when the scan includes it
// (SCAN_FACE 1 or 3), else the back.
unsigned char readFace(uint8_t scanFace) {
  return scanFace == 1 || scanFace == 3 ? kKRHodaFaceFront : kKRHodaFaceBack;
}

int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// ----- window ----------------------------------------------------------------------------------------

int KRDevCtlHoda::DoSetWindowInfo() {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  uint32_t length = 0;
  if (!windowLength(s.PAGES_SIZE_CODE, s.CUST_PAGE_LENGTH, &length)) {
    KRDEV_LOG(kKRDevErrPageSize, "Proper page size");
    return static_cast<int>(kKRDevErrPageSize);
  }
  FillWindowInfo(kWindowWidth, length);
  KRHoda_WINDOW_INFO& w = m_stWindowInfo;
  m_bSkipCarrierJudge = s.PAGES_SIZE_CODE != kCodeAuto && s.PAGES_SIZE_CODE != kCodeAutoSecond;

  int rc = 0;
  switch (s.SCAN_FACE) {
    case 1: rc = SetWindow(&w, nullptr); break;
    case 2: rc = SetWindow(nullptr, &w); break;
    case 3: rc = SetWindow(&w, &w); break;
    default: return 0;
  }
  if (rc != 0) KRDEV_LOG(rc, "Setting window failed");
  return rc;
}

void KRDevCtlHoda::FillWindowInfo(uint32_t width, uint32_t length) {
  KRHoda_WINDOW_INFO& w = m_stWindowInfo;
  w.uiXRes = m_ScanSettings.SCAN_RES_X;
  w.uiYRes = m_ScanSettings.SCAN_RES_Y;
  w.ulULX = 0;
  w.ulULY = 0;
  w.ulWidth = w.ulPaperWidth = width;
  w.ulLength = w.ulPaperLength = length;
  w.ucImageComposition = 5;
  w.bReverse = 0;
  w.ucCompressionType = 0x81;
  w.ucCompressionArg = 5;
  w.ucEdgeEmphasize = 0;
}

void KRDevCtlHoda::SetSimilarSize(double x) {
  uint32_t& code = m_ScanSettings.PAGES_SIZE_CODE;
  uint32_t length = 0;
  if (code == kCodeCard) {
    constexpr double k55mm = 2.1653543307086616, k90mm = 3.5433070866141736;
    if (std::fabs(x - k55mm) > std::fabs(x - k90mm)) {
      length = 4251;
    } else {
      code = kCodeCardAcross;
      length = 2598;
    }
  } else if (code == kCodeAuto || code == kCodeAutoSecond) {
    struct Row {
      double above;  // inches, exceeded strictly
      uint32_t code, length;
    };
    static const Row rows[] = {
        {11.968503937007874, kCodeLegal, 16800},  // 304 mm
        {11.275590551181102, kCodeA4, 14031},     // 286.4 mm
        {10.393700787401574, kCodeLetter, 13200}, // 264 mm
        {8.543307086614174, kCodeB5, 12141},      // 217 mm
        {7.440944881889765, kCodeA5, 9921},       // 189 mm
        {6.10236220472441, kCodeB6, 8598},        // 155 mm
        {3.818897637795276, kCodePostcard, 6992}, // 97 mm
        {2.440944881889764, kCodeCard, 4251},     // 62 mm
    };
    code = kCodeCardAcross;
    length = 2598;
    for (const Row& r : rows) {
      if (x > r.above) {
        code = r.code;
        length = r.length;
        break;
      }
    }
  } else {
    return;
  }
  m_stWindowInfo.ulLength = length;
  m_stWindowInfo.ulPaperLength = length;
}

// ----- scan start and page length ------------------------------------------------------------------

int KRDevCtlHoda::DoStartScan() {
  int rc = 0;
  switch (m_ScanSettings.SCAN_FACE) {
    case 1:
      rc = Scan(kKRHodaFaceFront);
      if (rc != 0) KRDEV_LOG(rc, "Scanning front face failed");
      break;
    case 2:
      rc = Scan(kKRHodaFaceBack);
      if (rc != 0) KRDEV_LOG(rc, "Scanning back face failed");
      break;
    case 3:
      rc = Scan(kKRHodaFaceBoth);
      if (rc != 0) KRDEV_LOG(rc, "Scanning double faces failed");
      break;
    default: break;
  }
  return rc;
}

int KRDevCtlHoda::DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) {
  if (!info) return static_cast<int>(kKRDevErrBadParameter);
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  const unsigned char face = readFace(s.SCAN_FACE);
  const bool front = face == kKRHodaFaceFront;
  auto readInfo = [&]() {
    const int rc = GetImageDataInfo(face, info);
    if (rc != 0)
      KRDEV_LOG(rc, front ? "Scan front face or double faces, and getting image data failed"
                          : "Scan back face, and getting image data failed");
    return rc;
  };
  if (firstPage) {
    if (s.PAGES_SIZE_CODE == kCodeCard || s.PAGES_SIZE_CODE == kCodeAuto) {
      m_bPatchJPEGHeight = true;
      if (const int rc = readInfo(); rc != 0) return rc;
      if (s.SCAN_RES_Y != 0) SetSimilarSize(static_cast<double>(info->ulLength) / s.SCAN_RES_Y);
    } else {
      m_bPatchJPEGHeight = false;
    }
  } else if (m_bPatchJPEGHeight) {
    if (const int rc = readInfo(); rc != 0) return rc;
  }
  if (!m_bPatchJPEGHeight) {
    unsigned short lines = 0;
    const int rc = GetPaperLength(face, &lines);
    if (rc != 0) {
      KRDEV_LOG(rc, front ? "Scan front face or double faces, and getting paper length failed"
                          : "Scan back face, and getting paper length fails");
      return rc;
    }
    info->ulLength = lines;
  }
  return 0;
}

// ----- image data of one page ----------------------------------------------------------------------

int KRDevCtlHoda::DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  if (back) *back = nullptr;
  if (backSize) *backSize = 0;
  if (!front || !frontSize) return static_cast<int>(kKRDevErrBadParameter);
  *front = nullptr;
  *frontSize = 0;

  const unsigned char face = readFace(m_ScanSettings.SCAN_FACE);
  char* block = static_cast<char*>(std::malloc(kBlockSize));
  char* page = static_cast<char*>(GrowPageBuffer(nullptr, kBlockSize));
  if (!block || !page) {
    std::free(block);
    std::free(page);
    KRDEV_LOG(kKRDevErrGeneral, "No memory for the image data");
    return static_cast<int>(kKRDevErrGeneral);
  }
  size_t capacity = kBlockSize;
  size_t length = 0;
  // Page lengths travel as 32-bit sizes further on.
  constexpr size_t kMaxPage = 0xFFFFFFFFu;

  // Appends the bytes of one READ; false when the page buffer cannot grow.
  auto append = [&](unsigned long n) -> bool {
    if (n == 0) return true;
    if (n > kMaxPage - length) return false;
    if (length + n > capacity) {
      // Half as much again each time: a long page costs few copies.
      const size_t wanted = std::min(kMaxPage, std::max(length + n, capacity + capacity / 2));
      void* grown = GrowPageBuffer(page, wanted);
      if (!grown) return false;
      page = static_cast<char*>(grown);
      capacity = wanted;
    }
    std::memcpy(page + length, block, n);
    length += n;
    return true;
  };

  // The waits for the scanner are bounded by time without new data.
  auto progress = std::chrono::steady_clock::now();
  auto stalled = [&]() { return msSince(progress) >= static_cast<int64_t>(KRDevCtlWaitLimitMs()); };

  int code = 0;
  bool noMemory = false;
  bool ready = false;
  for (;;) {
    if (!ready) {
      const int rc = CheckImageDataIsReady(face, kBlockSize);
      if (rc == static_cast<int>(kKRDevErrNotGoodStatus) && m_ucLastStatus == kKRHodaStatusBusy) {
        if (stalled()) {
          KRDEV_LOG(rc, "Image data did not become ready");
          code = rc;
          break;
        }
        Pause(1);
        continue;
      }
      if (rc != 0) {
        KRDEV_LOG(rc, "Image data is not ready");
        code = rc;
        break;
      }
      ready = true;
    }

    unsigned long received = 0;
    const int rc = GetImageData(face, block, kBlockSize, &received);
    if (received > kBlockSize) received = kBlockSize;
    if (rc == 0) {
      if (!append(received)) {
        noMemory = true;
        break;
      }
      if (received > 0) {
        progress = std::chrono::steady_clock::now();
      } else if (stalled()) {
        KRDEV_LOG(kKRDevErrPaperJam, "Image data makes no progress");
        code = static_cast<int>(kKRDevErrPaperJam);
        break;
      }
      continue;
    }
    if (rc != static_cast<int>(kKRDevErrNotGoodStatus)) {
      code = rc;
      break;
    }
    if (m_ucLastStatus == kKRHodaStatusBusy) {
      if (stalled()) {
        KRDEV_LOG(rc, "Image data did not become ready");
        code = rc;
        break;
      }
      ready = false;  // back to the readiness check
      continue;
    }
    if (m_ucLastStatus != kKRHodaStatusCheckCondition) {
      code = rc;
      break;
    }

    KRHoda_SENSE sense;
    RequestSense(&sense);  // its own result does not decide: the sense does
    const uint8_t key = sense.ucSenseKey;
    if (key == 0x3 || key == 0x4 || key == 0x5 || key == 0xB) {
      const char* text = nullptr;
      const uint32_t mapped = SenseToError(sense, &text);
      const bool readAgain = key == 0x3 && (sense.ucASCQ == 0x03 || sense.ucASCQ == 0x31);
      if (mapped != kKRDevErrUnknownCondition && !readAgain) {
        KRDEV_LOG(mapped, text);
        code = static_cast<int>(mapped);
        break;
      }
      // A condition the read goes on after: this block is dropped.
      if (stalled()) {
        KRDEV_LOG(kKRDevErrPaperJam, "Image data makes no progress");
        code = static_cast<int>(kKRDevErrPaperJam);
        break;
      }
      continue;
    }
    if (sense.bEOM && sense.bILI) {
      // The end of the face: this READ's bytes are the page's last.
      if (!append(received)) {
        noMemory = true;
        break;
      }
      std::free(block);
      *front = page;
      *frontSize = length;
      return 0;
    }
    code = rc;
    break;
  }

  std::free(block);
  std::free(page);
  if (noMemory) {
    KRDEV_LOG(kKRDevErrGeneral, "The page buffer cannot grow");
    return static_cast<int>(kKRDevErrGeneral);
  }
  code = DoCheckReturnError(static_cast<uint32_t>(code));
  if (code != 0) KRDEV_LOG(code, "Checking error failed");
  const uint32_t c = static_cast<uint32_t>(code);
  if (c != kKRDevErrPaperJam && c != kKRDevErrCoverOpen && c != kKRDevErrDoubleFeed &&
      c != kKRDevErrSenseNotEnoughData) {
    KRHoda_HARDWARE_STATUS status;
    if (GetHardwareStatus(&status) == 0) {
      if (status.bADFOpen) {
        code = static_cast<int>(kKRDevErrCoverOpen);
        KRDEV_LOG(code, "Hardware status is ADF condition");
      } else if (status.bDoubleFeed) {
        code = static_cast<int>(kKRDevErrDoubleFeed);
        KRDEV_LOG(code, "Hardware status is double feed checking");
      }
    }
  }
  return code;
}

void* KRDevCtlHoda::GrowPageBuffer(void* block, size_t size) { return std::realloc(block, size); }

// ----- pacing, cancellation and the scan thread -----------------------------------------------------

int KRDevCtlHoda::DoScanDelay(bool firstPage, uint64_t* pageStart) {
  if (!pageStart) return static_cast<int>(kKRDevErrBadParameter);
  const uint32_t code = m_ScanSettings.PAGES_SIZE_CODE;
  if (code == kCodeA6 || code == kCodePostcard || code == kCodeCard || code == kCodeCardAcross) return 0;
  uint64_t waitMs = 0;
  switch (m_ScanSettings.SCAN_RES_X) {
    case 150: waitMs = firstPage ? 5000 : 3500; break;
    case 200: waitMs = firstPage ? 7000 : 0; break;
    case 300: waitMs = firstPage ? 10000 : 0; break;
    default: break;
  }
  if (waitMs == 0) return 0;
  *pageStart += waitMs * 1000;
  if (const int rc = DelayUntil(*pageStart); rc != 0)
    KRDEV_LOG(static_cast<uint32_t>(rc), "The MPDelayUntil() function returns an error");
  return 0;
}

int KRDevCtlHoda::DelayUntil(uint64_t deadlineUs) {
  const uint64_t now = getCurrentTimes();
  if (deadlineUs <= now) return 0;
  // The up-time clock is CLOCK_MONOTONIC (or a test's clock): one sleep of the
  // time that is left reaches the deadline.
  std::this_thread::sleep_for(std::chrono::microseconds(deadlineUs - now));
  return 0;
}

int KRDevCtlHoda::DoClearDeviceDataBuf(bool discard) {
  if (!discard) {
    if (!m_bStopScan.load()) return 0;
    const uint8_t type = g_pScanControllerDevice ? g_pScanControllerDevice->m_ucHardWareType : 0;
    if (type < 3 || (type >= 10 && type <= 13)) return 0;
  }
  return CancelReadImageData();
}

int KRDevCtlHoda::CreateMainScanThread() {
  try {
    // Nobody joins the scan thread: it tells the base its end (ScanThreadEnded).
    std::thread(&KRDevCtl::ScanPapers, static_cast<KRDevCtl*>(this)).detach();
  } catch (const std::system_error&) {
    KRDEV_LOG(kKRDevErrCreateThread, "Create thread");
    return static_cast<int>(kKRDevErrCreateThread);
  }
  return 0;
}
