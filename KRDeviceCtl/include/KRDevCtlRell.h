// KRDevCtlRell: the controller of the Rell and Vund sheet-fed models and the
// base of the Pask family (plain C++, no Qt).
//
// It is KRDevCtlHoda with these changes: the scan window follows a table of
// page sizes 10448/1200 inch wide at most; device creation only writes the
// first-read date (no correction values, no offsets); the automatic-size crop
// of each face knows the carrier sheet's sleeve; the page length after each
// page comes from the image information for the automatic sizes and from the
// paper length otherwise; distortion correction and the pause between pages
// do nothing; the A3 carrier-sheet test looks at the page length.
//
// The fixed-size flag of the family is the base's m_bSkipCarrierJudge (set by
// DoSetWindowInfo: the code is not automatic, so no carrier sheet is judged);
// the image-information flag is the base's m_bPatchJPEGHeight (decided on the
// first page of a job by DoAdjustmentAfterPageScan).
//
// Every hook returns a device error code (0 for success) and runs as its
// caller takes the transport's device lock (KRDevCtl.h). Not copyable.
#pragma once

#include <cstdint>
#include <string>

#include "KRDevCtlHoda.h"

// Resource name of the Rell family's colour profile.
inline constexpr char kKRRellProfileName[] = "Korrivan Rell.icm";

class KRDevCtlRell : public KRDevCtlHoda {
 public:
  KRDevCtlRell();
  ~KRDevCtlRell() override;

  // The family's set-up (gamma tables) and the profile name "Korrivan Rell.icm";
  // a failing set-up is logged and its code returned, the name set all the same.
  int DoInitailize(std::string* profileName) override;
  // Writes the first-read date (SetFirstReadDate); nothing else.
  int DoCreateDevice() override;
  // INQUIRY: vendor "TARVANE ", then the product text the transport's USB
  // product identifier expects (ExpectedProduct), both compared with their
  // terminators; keeps the firmware revision.
  int DoCheckDeviceCondition() override;
  // The settings' ranges; a custom page at most 8.7067 x 34 in (5224 dots,
  // 20400 lines). The first failing check's code.
  int DoCheckPropList() override;
  // Mode pages 3C (automatic-size bits for 53 and 32769) and 38 (mixed sizes).
  int DoScanModeSetting() override;
  // The window of the page-size table for the faces of SCAN_FACE (nothing
  // sent for another face); sets m_bSkipCarrierJudge. 0xD0040009 for a code
  // outside the table, before anything is sent.
  int DoSetWindowInfo() override;
  // The hardware status, then the family's paper-path check.
  int DoADFCheck() override;
  // The page length into `info`: image information for 53, 32769 and 32771
  // (53 snapped with SetSimilarSize), else the paper length.
  int DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) override;
  // No pause between pages: 0, `*pageStart` untouched.
  int DoScanDelay(bool firstPage, uint64_t* pageStart) override;
  // Distortion correction is off for this family: 0, nothing done.
  int DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) override;
  int DoFinishImageProcessing() override;
  int DoDistortion(KRIMG** img, ImageDescription** desc, bool front) override;
  // The automatic-size crop of a face from the page's option block
  // (KRHoda_OPTION_PARAMS): business cards (53, 32822) to the block's size,
  // a carrier sheet to its 220 x 335 mm sleeve (plus 6.5 mm for other
  // codes), horizontally centred; other pages only take the block's length
  // as their height. A width or length of 0 keeps the face's. The image is
  // replaced only on success; the framework's code otherwise.
  int DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) override;
  // An automatic size (32769, 32771) whose `length` lines, less 10 mm of
  // margins, reach 355.6 mm.
  bool IsA3CarrierSheetSize(unsigned long length) override;

 protected:
  // The identity table of the Rell and Vund products.
  const char* ExpectedProduct(uint16_t productID) const override;

  // Width and length (1/1200 inch) of a page-size code in the family's
  // tables, the two automatic sizes given (32769, 32771); false for a code
  // outside the table.
  static bool PageFrame(const KR_SCAN_SETTINGS& settings, uint32_t autoLength, uint32_t autoLongLength,
                        uint32_t* width, uint32_t* length);

  // The rules of DoCheckPropList that differ between Rell and its descendants.
  struct PropListRules {
    double maxCustomLength;  // inches
    double maxCustomLines;   // CUST_PAGE_LENGTH x SCAN_RES_Y
    // Console texts: face, x dpi, y dpi, width, length, width dots, length
    // lines, mixed size, colour, gamma, blank skip, direction, inclination, compression.
    const char* texts[14];
  };
  int CheckPropList(const PropListRules& rules);

  // The rest of DoADFCheck once its hardware status was read with the result
  // `statusRc`: that code when it failed, else the family's paper-path check.
  int ADFCheckAfterStatus(int statusRc);

  // Sets the face's height (image record and description) to `lines` when it
  // is shorter than the face.
  static void ShortenFace(KRIMG* img, ImageDescription** desc, uint32_t lines);
};
