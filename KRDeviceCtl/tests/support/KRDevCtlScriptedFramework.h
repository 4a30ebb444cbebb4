// A scripted image framework for the page pipeline's tests: every operation
// records its call, runs the real framework (the base class) and then applies
// what the test forced, so a test reaches results the real framework gives only
// for particular pages (a failing step, result-record bytes, preview flags, the
// sheet's document kind and face flags, the carrier-sheet answer).
//
// Operation names are the method names ("ReadJPEG", "DoSingleFaceImageProcess",
// ...). Calls are numbered per operation from 1 since the last clear(); `nth` 0
// means every call. Recorded arguments: ReadJPEGForSubImage (height, offset);
// DoSingleFaceImageProcess and DoCropProcessForMavlorinRetry (front);
// DoSingleFaceFinishImageProcess (face); DoPreImageProcess (whether a back face
// was given); UniteImages (half, unite); DoCreatePreviewImageData (front); the
// others none.
//
// A forced failure returns the code (cast to KrSvcErr; IsCarrierSheet answers
// false) without the real work, with the outputs nulled as the framework does;
// a face operation still disposes its input images and descriptions, which it
// takes over. Forcings stay until reset(). Thread-safe: the pipeline calls it
// on the transfer thread while the test reads the calls.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtlImageFramework.h"

namespace kr::test {

class KRDevCtlScriptedFramework : public KRDevCtlImageFramework {
 public:
  struct Call {
    std::string op;
    std::vector<long> args;
    std::thread::id thread;
  };

  // ----- forcing -----------------------------------------------------------------------
  // The n-th call of `op` (0: every call) returns `code` without the real work.
  void failOn(const std::string& op, int code, int nth = 1);
  // After the n-th call of a face operation (DoSingleFaceImageProcess,
  // DoSingleFaceFinishImageProcess, DoPreImageProcess,
  // DoCropProcessForMavlorinRetry), byte `offset` (0..15) of the result record
  // is `value`. DoPreImageProcess and DoCropProcessForMavlorinRetry take no
  // result record: their bytes are written into the record of the next
  // operation that takes one (after that operation's own work).
  void setBlankByte(const std::string& op, int nth, int offset, uint8_t value);
  // The preview flags the n-th successful call of DoSingleFaceImageProcess or
  // DoSingleFaceFinishImageProcess reports. When they show a preview (bit 0 or
  // 2) the real preview is kept, or one is made from the processed face when the
  // real call made none; when they show none the real preview is disposed.
  void setPreviewFlags(const std::string& op, int nth, uint32_t flags);
  // Written into the sheet view's document kind by every DoPreImageProcess.
  void setDocumentKind(uint64_t kind);
  // After the n-th call of `op`, the sheet view's blank, crop-failed and
  // big-page fields of the front (or back) face are these.
  void setFaceFlags(const std::string& op, int nth, bool front, bool blank, bool cropFailed, bool bigPage);
  // IsCarrierSheet answers `isCarrier` with `value` as the judgement value.
  void forceCarrierSheet(bool isCarrier, int32_t value);
  // Drops every forcing (the calls stay).
  void reset();

  // ----- what happened -------------------------------------------------------------------
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const std::string& op) const;
  size_t countOf(const std::string& op) const;
  // Forgets the calls; numbering starts again from 1.
  void clear();

  // ----- the framework -----------------------------------------------------------------
  KrSvcErr ReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                    int32_t resolution) override;
  KrSvcErr SplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2,
                     ImageDescriptionHandle* desc) override;
  KrSvcErr ReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc, KRIMG** img,
                           int32_t resolution) override;
  KrSvcErr ReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                               uint32_t height, uint32_t offset) override;
  KrSvcErr GetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc) override;
  bool IsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux, int32_t option,
                      int32_t* value) override;
  KrSvcErr UniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1, const KRIMG* img2,
                       ImageDescriptionHandle desc2, int32_t half, int32_t unite, uint8_t directionAdjust,
                       uint8_t* turned, int32_t reserved, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize,
                       uint8_t hardwareType, int32_t languageCode) override;
  KrSvcErr DoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                    ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                    int32_t front, int32_t reserved, const KRSVC_IMAGE_PARAMS* params,
                                    BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) override;
  KrSvcErr DoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                          ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                          int32_t face, const KRSVC_IMAGE_PARAMS* params, BLANK_PAPER_INFO* blank,
                                          unsigned long value, KRSVC_SHEET_INFO* sheet) override;
  KrSvcErr DoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF,
                             ImageDescriptionHandle* outDescF, unsigned long* valueF, KRIMG* imgB,
                             ImageDescriptionHandle descB, KRIMG** outB, ImageDescriptionHandle* outDescB,
                             unsigned long* valueB, const KRSVC_IMAGE_PARAMS* params,
                             KRSVC_SHEET_INFO* sheet) override;
  KrSvcErr DoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                         ImageDescriptionHandle* outDesc, int32_t front,
                                         const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) override;
  KrSvcErr DoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc, KrSvcHandle* handle,
                                    uint32_t* size, bool front, const KRSVC_SHEET_INFO* sheet) override;

 private:
  struct FaceFlags {
    bool front, blank, cropFailed, bigPage;
  };
  struct BlankByte {
    int offset;
    uint8_t value;
  };
  // What applies to one numbered call of an operation.
  struct Forced {
    std::optional<int> failure;
    std::vector<BlankByte> blankBytes;
    std::optional<uint32_t> previewFlags;
    std::vector<FaceFlags> faceFlags;
  };

  // Records the call and returns its number and what is forced for it.
  Forced begin(const char* op, std::vector<long> args);
  // The result record and sheet-view forcings after a face operation (`blank`
  // null: the bytes wait for the next operation with a record).
  void applyAfter(const Forced& f, BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet);
  // The preview forcing after a single-face operation.
  static void applyPreview(const Forced& f, KRIMG* outImg, ImageDescriptionHandle outDesc, KrSvcHandle* preview,
                           uint32_t* flags, bool front, const KRSVC_SHEET_INFO* sheet);
  // The two single-face operations: a forced failure (outputs nulled, the face
  // taken over) or `real`, then the preview and the after-call forcings.
  template <class Real>
  KrSvcErr singleFace(const char* op, int32_t faceArg, bool front, KRIMG* img, ImageDescriptionHandle desc,
                      KRIMG** outImg, ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                      BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet, Real real);

  template <class T>
  using PerCall = std::map<std::string, std::map<int, T>>;  // op -> nth (0 every) -> value

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<std::string, int> numbers_;
  PerCall<int> failures_;
  PerCall<std::vector<BlankByte>> blankBytes_;
  PerCall<uint32_t> previewFlags_;
  PerCall<std::vector<FaceFlags>> faceFlags_;
  std::optional<uint64_t> documentKind_;
  std::optional<std::pair<bool, int32_t>> carrier_;
  std::vector<BlankByte> pendingBlank_;
};

}  // namespace kr::test
