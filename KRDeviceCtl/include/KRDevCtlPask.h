// KRDevCtlPask: the controller of the sheet-fed Dweft models and the base of
// the edition's model on USB and of the overhead model (plain C++, no Qt).
//
// It is KRDevCtlRell plus: a MODE SELECT that takes the pages 0x35 and 0x3A
// too, the pre-read mode command (SET PRE READMODE), a 12-byte hardware status
// with the double-feed code, a paper load that ejects the last sheet, the
// Dweft identity, a longer custom page, the duplex image-data loop, the page
// pipeline of the edition's scanners (by the scan controller's scan type) and
// the overhead model's original-image preview.
//
// Name hiding is intended: ModeSelect and GetHardwareStatus here hide the
// family base's members of the same name; code that wants those calls them
// as KRDevCtlHoda::ModeSelect / KRDevCtlHoda::GetHardwareStatus.
//
// Every hook returns a device error code (0 for success) and runs as its
// caller takes the transport's device lock (KRDevCtl.h). Not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "KRDevCtlRell.h"

// Resource name of the Pask family's colour profile.
inline constexpr char kKRPaskProfileName[] = "Korrivan Dweft.icm";

// The 12-byte hardware status of the Pask family, decoded.
struct KRPask_HARDWARE_STATUS {
  bool bByte3Bit7 = false;
  bool bADFOpen = false;          // byte 3 bit 5: the cover is open
  bool bByte4Bit7 = false;
  bool bLongPageRequest = false;  // byte 4 bit 5: the button asked for a long page
  bool bScanButton = false;       // byte 4 bit 0
  bool bPaperEnd = false;         // byte 6 bit 7: the hopper is empty
  bool bDoubleFeed = false;       // byte 6 bit 0
  int32_t lDoubleFeedCode = 0;    // byte 7, sign-extended
};

// The double-feed code of a real double feed (a sheet over another).
inline constexpr int32_t kKRPaskDoubleFeedCode = 0x55;

class KRDevCtlPask : public KRDevCtlRell {
 public:
  // Clears m_bLongPageScan.
  KRDevCtlPask();
  ~KRDevCtlPask() override;

  // ----- hooks of KRDevCtl ---------------------------------------------------------------
  // The Rell set-up and the profile name "Korrivan Dweft.icm"; a failing
  // set-up is logged and its code returned, the name set all the same.
  int DoInitailize(std::string* profileName) override;
  // Polls the hardware status; a pressed button keeps its long-page request
  // in m_bLongPageScan and calls the scan controller's scanClick.
  int DoButtonDectect(bool* pressed) override;
  // Rell's checks with a custom page up to 34.52 in (20712 lines).
  int DoCheckPropList() override;
  // The pre-read mode and the pages 3C, 38, 35 and 3A; for hardware type 16
  // only 3C, 35 and 3A. The first failure ends it.
  int DoScanModeSetting() override;
  // Loads the next sheet. After a page the hardware status is read first:
  // an empty hopper ejects the last sheet and ends the batch (`*paperEnd`).
  // 0xD0040050 when the sheet just read was a double feed and mixed sizes
  // are checked (MIXEDPAPERSIZE_SUPPORT 2); 0xD0040006 for no paper at the start.
  int DoLoadPaper(bool* firstSheet, bool* paperEnd) override;
  // The duplex image-data loop (KRDevCtlDuplexRead.h) in the Pask variant,
  // with this model's hardware status on its failure path.
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  // The edition's page pipeline, chosen by the scan controller's scan type.
  int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) override;
  // The overhead model's original-image preview of a face: a reduced JPEG copy
  // written as a "DFCKFiles" temporary file (".dfcktemp"), its path in `*url`.
  // 0xF0000001 for a missing argument; the framework's or the file's code on
  // failure (then `*url` is empty). The image and description stay the caller's.
  int DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                        std::filesystem::path* url) override;

  // ----- operations this class adds ----------------------------------------------------------
  // SEND DIAGNOSTIC "SET PRE READMODE" with the resolutions and the pre-read
  // page frame of the page-size code (32 bytes); 0xD0040009 for a code
  // outside the frame table, before anything is sent.
  virtual int DoSetPreReadMode();

  // MODE SELECT of `page` (its code in byte 0): the pages 0x34, 0x35, 0x38,
  // 0x3A and 0x3C (8 bytes) and 0x39 (10 bytes); any other code gives
  // 0xD0030001 with nothing sent.
  int ModeSelect(const char* page);
  // The 12-byte hardware status (C2 ... 0C); decoded whatever the status.
  // Logged in the device command log only while a scan runs.
  int GetHardwareStatus(KRPask_HARDWARE_STATUS* status);
  // A feeding PaperControl that failed with `rc`: the code to return, logged
  // unless it is the sense of an empty hopper (`*noPaper` then).
  int PaperFeedFailure(int rc, bool* noPaper);

 protected:
  // The identity table of the Dweft products (the first identifier is taken
  // without looking at the product field).
  const char* ExpectedProduct(uint16_t productID) const override;

  // The pre-read mode, then the mode pages 3C, 38, 35 and 3A; without
  // `preReadAndMixed` only 3C, 35 and 3A. Byte 6 of page 3A is `feedByte6`.
  // The first failure ends it.
  int SendScanModePages(bool preReadAndMixed, uint8_t feedByte6);
  // The hardware-status command (C2 ... `length`) into `reply` (`length`
  // bytes): 0xD0010003 while the device is not open, else the exchange's code.
  int ReadHardwareStatus(uint8_t* reply, uint8_t length);
  // The fields of reply bytes 3-7, which this family's record and the
  // edition's share.
  template <typename HardwareStatus>
  static void DecodeHardwareStatus(const uint8_t* reply, HardwareStatus* status) {
    status->bByte3Bit7 = reply[3] & 0x80;
    status->bADFOpen = reply[3] & 0x20;
    status->bByte4Bit7 = reply[4] & 0x80;
    status->bLongPageRequest = reply[4] & 0x20;
    status->bScanButton = reply[4] & 0x01;
    status->bPaperEnd = reply[6] & 0x80;
    status->bDoubleFeed = reply[6] & 0x01;
    status->lDoubleFeedCode = static_cast<int8_t>(reply[7]);
  }
};
