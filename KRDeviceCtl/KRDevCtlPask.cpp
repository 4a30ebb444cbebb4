// KRDevCtlPask: the Dweft models' commands (MODE SELECT, pre-read mode,
// hardware status) and hooks (property checks, mode pages, paper load,
// button, duplex image data, page pipeline, original-image preview).
#include "KRDevCtlPask.h"

#include <cstring>

#include "KRAppGlobals.h"
#include "KRDevCtlDuplexRead.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"
#include "KRTempFile.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"

namespace {

constexpr int kNotGood = static_cast<int>(kKRDevErrNotGoodStatus);
constexpr uint32_t kCodeCard = 53;
constexpr uint32_t kCodeAuto = 32769;
constexpr uint32_t kCodeAutoLong = 32771;

// Stores the low 16 bits of the value, high byte first; anything above them is dropped without
// notice. 300 (0x012C) becomes 01 2C.
void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
// The whole value goes to the second call, which relies on putBe16 dropping the upper half. 42360
// (0xA578) becomes 00 00 A5 78.
void putBe32(uint8_t* p, uint32_t v) {
  putBe16(p, v >> 16);
  putBe16(p + 2, v);
}

}  // namespace

KRDevCtlPask::KRDevCtlPask() { m_bLongPageScan.store(false); }
KRDevCtlPask::~KRDevCtlPask() = default;

// ----- set-up and identity --------------------------------------------------------------------

int KRDevCtlPask::DoInitailize(std::string* profileName) {
  // A failure of the Rell step does not stop here: the profile name is still set and the error is
  // returned afterwards.
  const int rc = KRDevCtlRell::DoInitailize(profileName);
  if (rc != 0) KRDEV_LOG(rc, "(Rell) Initailize failed");
  // Set after the Rell step, so this name stands whatever that step put there.
  if (profileName) *profileName = kKRPaskProfileName;
  return rc;
}

// Null means a product id outside these three, which is not the same as the empty text. Both names
// are padded with blanks to 16 characters, so keep that width when changing one.
const char* KRDevCtlPask::ExpectedProduct(uint16_t productID) const {
  if (productID == kKRProductIdDweftM) return "";  // any product field
  if (productID == kKRProductIdDweftMi) return "Korrivan Dwefti ";
  if (productID == kKRProductIdPask3) return "Korrivan Dweft  ";
  return nullptr;
}

// ----- commands --------------------------------------------------------------------------------

int KRDevCtlPask::ModeSelect(const char* page) {
  if (!page) return static_cast<int>(kKRDevErrBadParameter);
  // The page comes without a length: its first byte, the page code, decides how many bytes are
  // sent. The caller's buffer must hold that many. An unknown code gives 0 and is refused before
  // the device is touched.
  const size_t pageLength = ModePageLength(static_cast<uint8_t>(page[0]), true);
  if (pageLength == 0) {
    KRDEV_LOG(kKRDevErrPageModeType, "Page mode error");
    return static_cast<int>(kKRDevErrPageModeType);
  }
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device can not be created");
    return static_cast<int>(kKRDevErrNotOpened);
  }
  return SendModePage(page, pageLength, "Sending command to device failed", "Sending data to device failed",
                      "It's failed to receive status byte");
}

// The same length goes into byte 8 of the command and into the exchange, so what the device is
// asked for and what is read agree. The reply buffer must hold at least that many bytes.
int KRDevCtlPask::ReadHardwareStatus(uint8_t* reply, uint8_t length) {
  if (!GetDeviceConnectStatus()) {
    KRDEV_LOG(kKRDevErrNotOpened, "Device is not open");
    return static_cast<int>(kKRDevErrNotOpened);
  }
  const uint8_t cdb[10] = {0xC2, 0, 0, 0, 0, 0, 0, 0, length, 0};
  // The button polls between scans leave no records.
  KRHodaExchange x{.logName = "Get Hardware Status", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::In, .data = reply, .length = length,
                   .logRecords = GetScanRunning(), .commandFailedText = "RawWriteCommand failed",
                   .dataFailedText = "RawReadData failed", .statusFailedText = "RawReadStatus failed"};
  return RunExchange(x);
}

int KRDevCtlPask::GetHardwareStatus(KRPask_HARDWARE_STATUS* status) {
  if (!status) return static_cast<int>(kKRDevErrBadParameter);
  uint8_t reply[12];
  const int rc = ReadHardwareStatus(reply, sizeof reply);
  // A not-good status still comes with a reply worth decoding. After other failures the caller's
  // record is left untouched, so check the result before using it.
  if (rc == 0 || rc == kNotGood) DecodeHardwareStatus(reply, status);
  return rc;
}

int KRDevCtlPask::DoSetPreReadMode() {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  uint32_t width = 0, length = 0;
  // The frame is worked out first, so a page size without one fails before anything is sent.
  if (!PageFrame(s, 18024, 42360, &width, &length)) {
    KRDEV_LOG(kKRDevErrPageSize, "Proper page size");
    return static_cast<int>(kKRDevErrPageSize);
  }
  uint8_t list[32] = {};
  // The name's 16 characters fill bytes 0 to 15 without a closing null. The resolutions follow at
  // 16 and 18, the frame at 20 and 24, all high byte first.
  std::memcpy(list, "SET PRE READMODE", kKRHodaDiagnosticNameSize);
  putBe16(list + 16, s.SCAN_RES_X);
  putBe16(list + 18, s.SCAN_RES_Y);
  putBe32(list + 20, width);
  putBe32(list + 24, length);
  list[28] = 5;
  // SCSI SEND DIAGNOSTIC; byte 4 carries the length of the parameter list, 32.
  const uint8_t cdb[6] = {0x1D, 0, 0, 0, sizeof list, 0};
  KRHodaExchange x{.logName = "Set PreRead Mode", .cdb = cdb, .cdbLength = sizeof cdb,
                   .phase = KRHodaExchange::Phase::Out, .data = list, .length = sizeof list,
                   // Sent whether or not the device-created flag is set.
                   .requireCreated = false, .commandFailedText = "RawWriteCommand failed",
                   .dataFailedText = "RawWriteData failed", .statusFailedText = "ReadReadStatus failed"};
  return RunExchange(x);
}

// ----- hooks -----------------------------------------------------------------------------------

int KRDevCtlPask::DoCheckPropList() {
  // The texts are matched by position, so their order must stay the one the rules type expects.
  static const PropListRules kRules = {
      34.52,
      20712.0,
      {"Scan face error", "X directory DPI error", "Y directory DPI error", "Paper size error(width)",
       "Paper size error(length)", "Paper size error", "paper size error", "Mixed paper size error",
       "Color mode error", "GAMMA convert type error", "Blank skip failed", "Direction adjust", "Inclination adjust",
       "Compress type error"}};
  return CheckPropList(kRules);
}

int KRDevCtlPask::DoScanModeSetting() {
  return SendScanModePages(GetDeviceType() != kKRHardwareTypeEdition, 0x00);
}

// Sends the pre-read mode, then the pages 3C, 38, 35 and 3A. The first failure ends the sequence,
// and pages already sent are not taken back. Without preReadAndMixed both the pre-read mode and
// page 38 are left out.
int KRDevCtlPask::SendScanModePages(bool preReadAndMixed, uint8_t feedByte6) {
  const KR_SCAN_SETTINGS& s = m_ScanSettings;
  int rc = 0;
  if (preReadAndMixed) {
    rc = DoSetPreReadMode();
    if (rc != 0) {
      KRDEV_LOG(rc, "SetPreReadMode failed");
      return rc;
    }
  }

  // Other size codes send the page as it stands here, with byte 3 zero. The card code sets byte 3
  // only; the two automatic codes also raise byte 5 from 80 to C0. The casts are needed because
  // these values do not fit a signed char.
  char sizePage[8] = {0x3C, 0x06, 0x00, 0x00, 0x00, static_cast<char>(0x80), 0x00, 0x00};
  if (s.PAGES_SIZE_CODE == kCodeCard) {
    sizePage[3] = static_cast<char>(0x80);
  } else if (s.PAGES_SIZE_CODE == kCodeAuto || s.PAGES_SIZE_CODE == kCodeAutoLong) {
    sizePage[3] = static_cast<char>(0x80);
    sizePage[5] = static_cast<char>(0xC0);
  }
  if ((rc = ModeSelect(sizePage)) != 0) {
    KRDEV_LOG(rc, "Selecting mode failed");
    return rc;
  }

  if (preReadAndMixed) {
    const uint8_t mixed = s.MIXEDPAPERSIZE_SUPPORT;
    // Setting 2 gives D0, 1 gives 80 and any other value 89. DoLoadPaper reports a double feed
    // only under setting 2.
    const char modePage[8] = {0x38, 0x06, static_cast<char>(mixed == 2 ? 0xD0 : mixed == 1 ? 0x80 : 0x89),
                              0x00, 0x00, 0x00, 0x00, 0x00};
    if ((rc = ModeSelect(modePage)) != 0) {
      KRDEV_LOG(rc, "Selecting mode failed");
      return rc;
    }
  }

  const char duplexPage[8] = {0x35, 0x06, 0x00, static_cast<char>(0x81), 0x00, 0x00, 0x00, 0x00};
  if ((rc = ModeSelect(duplexPage)) != 0) {
    KRDEV_LOG(rc, "Double side data forward command, andselecting mode failed");
    return rc;
  }
  const char feedPage[8] = {0x3A, 0x06, static_cast<char>(0xC0), 0x00, 0x00, 0x00, static_cast<char>(feedByte6), 0x00};
  if ((rc = ModeSelect(feedPage)) != 0) KRDEV_LOG(rc, "Baffard scan command, and selecting mode failed");
  return rc;
}

// Called before each sheet. With *firstSheet true it only feeds; later calls first ask for the
// status of the sheet just read, then eject it as the last one or feed the next. *firstSheet turns
// false only after a successful feed.
int KRDevCtlPask::DoLoadPaper(bool* firstSheet, bool* paperEnd) {
  if (!firstSheet || !paperEnd) return static_cast<int>(kKRDevErrBadParameter);
  bool multiFeed = false;
  // A double feed is reported at the end, once the next sheet is fed or the paper has run out. The
  // caller can therefore get this error with a sheet already loaded or with *paperEnd true. An
  // error from ejecting or feeding takes its place.
  auto result = [&multiFeed]() {
    if (!multiFeed) return 0;
    KRDEV_LOG(kKRDevErrDoubleFeedCheck, "Multi feed checkout");
    return static_cast<int>(kKRDevErrDoubleFeedCheck);
  };

  if (!*firstSheet) {
    // The sheet just read: a double feed, or the last sheet (eject it).
    KRPask_HARDWARE_STATUS status;
    int rc = GetHardwareStatus(&status);
    if (rc != 0) {
      KRDEV_LOG(rc, "Getting hardware status failed");
      return rc;
    }
    multiFeed = m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2 && status.bDoubleFeed &&
                status.lDoubleFeedCode == kKRPaskDoubleFeedCode;
    if (status.bPaperEnd) {
      // The result of the eject is not looked at; the sense data read next decides. No sense means
      // the eject went well, and any other code is returned although *paperEnd is already true.
      PaperControl(false);
      *paperEnd = true;
      rc = GetProperError();
      if (rc == static_cast<int>(kKRDevErrNoSense)) return result();
      KRDEV_LOG(rc, "EJECT the paper after scan end");
      return rc;
    }
  }

  int rc = PaperControl(true);
  if (rc != 0) {
    bool noPaper = false;
    rc = PaperFeedFailure(rc, &noPaper);
    // Running out of paper after at least one sheet is the normal end of the job, not an error. On
    // the first sheet the same condition is returned as the no-paper error.
    if (noPaper && !*firstSheet) {
      PaperControl(false);
      *paperEnd = true;
      return result();
    }
    return rc;
  }
  *firstSheet = false;
  return result();
}

// Turns a failed feed into the error to report. Only a not-good status with a check condition has
// sense data to read, and that code then replaces the general one. No paper is not logged, since
// it may just be the end of the stack.
int KRDevCtlPask::PaperFeedFailure(int rc, bool* noPaper) {
  *noPaper = false;
  if (rc != kNotGood) {
    KRDEV_LOG(rc, "PaperControl failed");
    return rc;
  }
  if (m_ucLastStatus != kKRHodaStatusCheckCondition) return rc;
  rc = GetProperError();
  *noPaper = rc == static_cast<int>(kKRDevErrNoPaper);
  if (!*noPaper) KRDEV_LOG(rc, "Status not good, and last status is checking condition");
  return rc;
}

int KRDevCtlPask::DoButtonDectect(bool* pressed) {
  if (!pressed) return static_cast<int>(kKRDevErrBadParameter);
  *pressed = false;
  KRPask_HARDWARE_STATUS status;
  const int rc = GetHardwareStatus(&status);
  if (rc != 0) {
    KRDEV_LOG(rc, "Getting hardware information failed");
    return rc;
  }
  if (status.bScanButton) {
    // Stored before the click is passed on, so a scan started by it already finds the right value.
    m_bLongPageScan.store(status.bLongPageRequest);
    if (g_pScanControllerDevice) g_pScanControllerDevice->scanClick(this);
    *pressed = true;
  }
  return 0;
}

int KRDevCtlPask::DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  KRDuplexReadVariant variant = KRDuplexReadVariant::Pask();
  // The edition's scanner reports the end of each face on its own.
  variant.eomCompletesDuplexPage = GetDeviceType() != kKRHardwareTypeEdition;
  // Either pointer may be null when the reader wants only one of the two facts.
  variant.readHardwareStatus = [this](bool* adfOpen, bool* doubleFeed) {
    // The fields count also when the status was not good.
    KRPask_HARDWARE_STATUS status;
    const int rc = GetHardwareStatus(&status);
    if (adfOpen) *adfOpen = status.bADFOpen;
    if (doubleFeed) *doubleFeed = status.bDoubleFeed;
    return rc;
  };
  return KRDevCtlReadDuplexImageData(*this, variant, front, frontSize, back, backSize);
}

int KRDevCtlPask::DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) {
  return DoImageProcessByScanType(params, firstPage);
}

// Writes a reduced copy of the image as a JPEG temporary file and gives its name in *url. The
// caller's image and description are not released here. After a failure past the argument check,
// *url is empty.
int KRDevCtlPask::DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool,
                                                    std::filesystem::path* url) {
  if (!img || !desc || !*desc || !url) {
    KRDEV_LOG(kKRDevErrGeneral, "The value of pKRIMG or hImg or url is null");
    return static_cast<int>(kKRDevErrGeneral);
  }
  url->clear();
  KRIMG* preview = nullptr;
  uint32_t resolution = 0;
  KrSvcErr err = KrSvcQDPreviewZoomImg(img, desc, &preview, &resolution);
  if (static_cast<uint16_t>(err) != 0) {
    KRDEV_LOG(static_cast<uint16_t>(err), "The QDPreviewZoomImg returns an error");
    return static_cast<uint16_t>(err);
  }
  // A copy, because resolution, depth and data size are about to change to the preview's while the
  // caller still uses its own description.
  ImageDescriptionHandle previewDesc = KrSvcCopyImageDescription(desc);
  if (!previewDesc) {
    KrSvcDisposeKRIMG(preview);
    KRDEV_LOG(kKRDevErrGeneral, "The QDPreviewZoomImg returns an error");
    return static_cast<int>(kKRDevErrGeneral);
  }
  (*previewDesc)->hRes = static_cast<int32_t>(resolution);
  (*previewDesc)->vRes = static_cast<int32_t>(resolution);
  (*previewDesc)->depth = static_cast<int16_t>(preview->usDepth);

  KrSvcHandle jpeg = nullptr;
  err = KrSvcCompressJPEG(preview, previewDesc, 389, 0, &jpeg);
  // The pixels are not needed after compression, so they go before the error check and both
  // outcomes are covered.
  KrSvcDisposeKRIMG(preview);
  int rc = 0;
  if (static_cast<uint16_t>(err) != 0) {
    KRDEV_LOG(static_cast<uint16_t>(err), "The QTJPEG_CompressJPEG() function returns an error");
    rc = static_cast<uint16_t>(err);
  } else {
    // The compressed size is in the description now.
    KrSvcHLock(jpeg);
    // The handle stays locked during the write because *jpeg is a bare pointer into a block that
    // could otherwise move.
    rc = WriteScanTempFile(*jpeg, (*previewDesc)->dataSize, url, "DFCKFiles", ".dfcktemp", 2);
    KrSvcHUnlock(jpeg);
    if (rc != 0) {
      KRDEV_LOG(static_cast<uint32_t>(rc), "Creating DFCK temp file failed");
      url->clear();
    }
  }
  // Success, a failed compression and a failed write all meet here, so the handles are released in
  // one place.
  KrSvcDisposeHandle(jpeg);
  KrSvcDisposeHandle(previewDesc);
  return rc;
}
