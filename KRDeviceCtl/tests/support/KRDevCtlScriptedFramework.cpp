/*
 * Wraps the real image operations so that a test can force their results and read back which calls
 * were made. Each operation first goes through begin, which logs the call, numbers it per
 * operation name and collects what was scripted for that number. It then either returns the
 * scripted code with its outputs cleared or runs the base class's operation. Scripted blank-paper
 * bytes, face flags and preview flags are laid over the result afterwards, so the real code cannot
 * overwrite them. One mutex guards the script and the log; it is not held while a real operation
 * runs.
 */
#include "KRDevCtlScriptedFramework.h"

#include <cstring>

namespace kr::test {

namespace {

// Used on the forced-failure paths of the operations that take over their input face. The caller
// must treat image and description as gone after such a failure, and using or disposing them again
// would be a double free.
void disposeFace(KRIMG* img, ImageDescriptionHandle desc) {
  KrSvcDisposeKRIMG(img);
  if (desc) {
    KrSvcHUnlock(desc);
    KrSvcDisposeHandle(desc);
  }
}

// Clears an output on a forced failure, so that the caller cannot pick up a stale pointer. A null
// p means the caller did not ask for that output.
template <class T>
void nullOut(T** p) {
  if (p) *p = nullptr;
}

KrSvcErr asErr(int code) { return static_cast<KrSvcErr>(code); }

}  // namespace

// ----- forcing ---------------------------------------------------------------------------

void KRDevCtlScriptedFramework::failOn(const std::string& op, int code, int nth) {
  // Key 0 stands for every call, and 1 and up for that call of the operation. With code -1 at 0
  // and -2 at 3, calls 1 and 2 return -1 and call 3 returns -2. A code of 0 is still a forcing:
  // the operation is skipped, its outputs are cleared and 0 is returned.
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[op][nth] = code;
}

void KRDevCtlScriptedFramework::setBlankByte(const std::string& op, int nth, int offset, uint8_t value) {
  // applyAfter writes at this offset into the raw record without checking again, so anything
  // outside 0 to sizeof - 1 is dropped here, silently.
  if (offset < 0 || offset >= static_cast<int>(sizeof(BLANK_PAPER_INFO))) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto& bytes = blankBytes_[op][nth];
  // Setting the same offset again for the same call replaces the value, so a list holds at most
  // one entry per offset.
  for (BlankByte& b : bytes)
    if (b.offset == offset) {
      b.value = value;
      return;
    }
  bytes.push_back({offset, value});
}

void KRDevCtlScriptedFramework::setPreviewFlags(const std::string& op, int nth, uint32_t flags) {
  // Only the single-face operations use preview flags. Zero is a forced value too, and takes away
  // the preview that the real operation made.
  std::lock_guard<std::mutex> lock(mutex_);
  previewFlags_[op][nth] = flags;
}

void KRDevCtlScriptedFramework::setDocumentKind(uint64_t kind) {
  // Holds for every DoPreImageProcess call until reset, not for one call number.
  std::lock_guard<std::mutex> lock(mutex_);
  documentKind_ = kind;
}

void KRDevCtlScriptedFramework::setFaceFlags(const std::string& op, int nth, bool front, bool blank, bool cropFailed,
                                             bool bigPage) {
  // Entries add up, so front and back can be set by two calls. Each entry writes all three flags
  // of its face: a false clears what the real operation found, and a later entry for the same face
  // wins.
  std::lock_guard<std::mutex> lock(mutex_);
  faceFlags_[op][nth].push_back({front, blank, cropFailed, bigPage});
}

void KRDevCtlScriptedFramework::forceCarrierSheet(bool isCarrier, int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  carrier_ = std::make_pair(isCarrier, value);
}

void KRDevCtlScriptedFramework::reset() {
  // Drops the script but keeps the log and the call numbers. After two ReadJPEG calls and a reset,
  // the next one is still number 3, so a failure set for call 1 does not fire until clear has run.
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.clear();
  blankBytes_.clear();
  previewFlags_.clear();
  faceFlags_.clear();
  documentKind_.reset();
  carrier_.reset();
  pendingBlank_.clear();
}

// ----- what happened ---------------------------------------------------------------------

std::vector<KRDevCtlScriptedFramework::Call> KRDevCtlScriptedFramework::calls() const {
  // Returns a copy taken under the lock, so a test can go through it while another thread is still
  // adding calls.
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<KRDevCtlScriptedFramework::Call> KRDevCtlScriptedFramework::callsOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.op == op) out.push_back(c);
  return out;
}

// callsOf takes the mutex, which is not recursive, so this must not be called with the mutex held.
size_t KRDevCtlScriptedFramework::countOf(const std::string& op) const { return callsOf(op).size(); }

void KRDevCtlScriptedFramework::clear() {
  // The counterpart of reset: the script stays and numbering starts again at 1, so forcings tied
  // to a call number can fire a second time. Bytes still waiting for a blank record are dropped by
  // both.
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
  numbers_.clear();
  pendingBlank_.clear();
}

KRDevCtlScriptedFramework::Forced KRDevCtlScriptedFramework::begin(const char* op, std::vector<long> args) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Logged before the outcome is known, so calls that are forced to fail appear in the log and use
  // up a number as well.
  calls_.push_back(Call{op, std::move(args), std::this_thread::get_id()});
  // A new entry starts at 0 and is raised before use, so the first call is 1 and key 0 stays free
  // to mean every call.
  const int n = ++numbers_[op];
  Forced f;
  // The forcing of this call's number wins over the every-call one.
  auto pick = [&](const auto& table, auto apply) {
    const auto it = table.find(op);
    if (it == table.end()) return;
    // The order matters. Single values from key 0 are overwritten by those of key n, while lists
    // are joined with key n's entries last. If offset 4 is set to 1 for every call and to 9 for
    // call 2, call 2 writes 1 and then 9.
    for (int key : {0, n}) {
      const auto at = it->second.find(key);
      if (at != it->second.end()) apply(at->second);
    }
  };
  pick(failures_, [&](int code) { f.failure = code; });
  pick(blankBytes_,
       [&](const std::vector<BlankByte>& v) { f.blankBytes.insert(f.blankBytes.end(), v.begin(), v.end()); });
  pick(previewFlags_, [&](uint32_t flags) { f.previewFlags = flags; });
  pick(faceFlags_,
       [&](const std::vector<FaceFlags>& v) { f.faceFlags.insert(f.faceFlags.end(), v.begin(), v.end()); });
  // The result holds copies, so the rest of the operation needs no lock and a later change of the
  // script does not affect a call already under way.
  return f;
}

// Called at the end of the single-face, pre-process and crop-retry operations, on forced failures
// too.
void KRDevCtlScriptedFramework::applyAfter(const Forced& f, BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) {
  std::vector<BlankByte> bytes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!blank) {
      // An operation without a result record: its bytes wait for the next one.
      pendingBlank_.insert(pendingBlank_.end(), f.blankBytes.begin(), f.blankBytes.end());
    } else {
      // The swap empties the waiting list, so bytes held over from an earlier operation are used
      // once. They go before this call's own bytes, which therefore win at the same offset.
      bytes.swap(pendingBlank_);
      bytes.insert(bytes.end(), f.blankBytes.begin(), f.blankBytes.end());
    }
  }
  // Without a blank record the list is empty here, so the null pointer is not written through.
  for (const BlankByte& b : bytes) reinterpret_cast<uint8_t*>(blank)[b.offset] = b.value;
  // Unlike blank bytes, face flags do not wait: without a sheet record they are lost for this
  // call.
  if (sheet) {
    for (const FaceFlags& ff : f.faceFlags) {
      (ff.front ? sheet->ucFrontBlank : sheet->ucBackBlank) = ff.blank ? 1 : 0;
      (ff.front ? sheet->ucFrontCropFailed : sheet->ucBackCropFailed) = ff.cropFailed ? 1 : 0;
      (ff.front ? sheet->ucFrontBigPage : sheet->ucBackBigPage) = ff.bigPage ? 1 : 0;
    }
  }
}

void KRDevCtlScriptedFramework::applyPreview(const Forced& f, KRIMG* outImg, ImageDescriptionHandle outDesc,
                                             KrSvcHandle* preview, uint32_t* flags, bool front,
                                             const KRSVC_SHEET_INFO* sheet) {
  if (!f.previewFlags) return;
  // The flags are replaced even when the caller takes no preview handle.
  if (flags) *flags = *f.previewFlags;
  if (!preview) return;
  const bool shows = (*f.previewFlags & (kKrSvcPreviewFront | kKrSvcPreviewBack)) != 0;
  // Neither face bit is set, so the handle must go as well; otherwise the caller would hold a
  // preview that the flags deny.
  if (!shows) {
    KrSvcDisposeHandle(*preview);
    *preview = nullptr;
    return;
  }
  // The real operation already made a preview, which is kept; replacing it would leak the handle.
  if (*preview) return;
  // A real preview, so that the hand-over path runs on real data.
  uint32_t size = 0;
  // Calls the library function directly and not the override below, so this preview is neither
  // logged nor counted as a DoCreatePreviewImageData call, nor hit by a failure scripted for it.
  if (outImg && outDesc) KrSvcDoCreatePreviewImageData(outImg, outDesc, preview, &size, front, sheet);
  // Falls back to a plain 64-byte handle when no image is at hand or the preview could not be
  // made, so that flags and handle still agree.
  if (!*preview) *preview = KrSvcNewHandle(64);
}

// ----- the framework ---------------------------------------------------------------------

KrSvcErr KRDevCtlScriptedFramework::ReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc,
                                             KRIMG** img, int32_t resolution) {
  const Forced f = begin("ReadJPEG", {});
  if (f.failure) {
    nullOut(desc);
    nullOut(img);
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::ReadJPEG(data, size, desc, img, resolution);
}

KrSvcErr KRDevCtlScriptedFramework::SplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2,
                                              ImageDescriptionHandle* desc) {
  const Forced f = begin("SplitJPEG", {});
  if (f.failure) return asErr(*f.failure);  // a failed split changes nothing
  return KRDevCtlImageFramework::SplitJPEG(data1, data2, size1, size2, desc);
}

KrSvcErr KRDevCtlScriptedFramework::ReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc,
                                                    KRIMG** img, int32_t resolution) {
  const Forced f = begin("ReadSplitedJPEG", {});
  // The description is an input here and stays with the caller; only the image is an output to
  // clear.
  if (f.failure) {
    nullOut(img);
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::ReadSplitedJPEG(data, size, desc, img, resolution);
}

KrSvcErr KRDevCtlScriptedFramework::ReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc,
                                                        KRIMG** img, uint32_t height, uint32_t offset) {
  // Height and offset are logged in that order, so a test can check which strip of the page was
  // asked for.
  const Forced f = begin("ReadJPEGForSubImage", {static_cast<long>(height), static_cast<long>(offset)});
  if (f.failure) {
    nullOut(desc);
    nullOut(img);
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::ReadJPEGForSubImage(data, size, desc, img, height, offset);
}

KrSvcErr KRDevCtlScriptedFramework::GetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc) {
  const Forced f = begin("GetScaleCopy", {});
  if (f.failure) {
    nullOut(grey);
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::GetScaleCopy(img, grey, desc);
}

bool KRDevCtlScriptedFramework::IsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux,
                                               int32_t option, int32_t* value) {
  const Forced f = begin("IsCarrierSheet", {});
  // The result is a bool, so the scripted code itself is not returned; any code gives false, with
  // aux -1 and value 0. This also wins over forceCarrierSheet.
  if (f.failure) {
    if (aux) *aux = -1;
    if (value) *value = 0;
    return false;
  }
  // The real judgement runs even when the answer is forced, so aux keeps its real result; only
  // value and the returned answer are replaced.
  const bool real = KRDevCtlImageFramework::IsCarrierSheet(grey, desc, aux, option, value);
  std::optional<std::pair<bool, int32_t>> forced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    forced = carrier_;
  }
  if (!forced) return real;
  if (value) *value = forced->second;
  return forced->first;
}

KrSvcErr KRDevCtlScriptedFramework::UniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1,
                                                const KRIMG* img2, ImageDescriptionHandle desc2, int32_t half,
                                                int32_t unite, uint8_t directionAdjust, uint8_t* turned,
                                                int32_t reserved, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize,
                                                uint8_t hardwareType, int32_t languageCode) {
  const Forced f = begin("UniteImages", {half, unite});
  // Both input images are const and are left alone on a forced failure, unlike the faces given to
  // the single-face operations.
  if (f.failure) {
    nullOut(out);
    if (turned) *turned = 0;
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::UniteImages(out, img1, desc1, img2, desc2, half, unite, directionAdjust, turned,
                                             reserved, a3PageSize, hardwareType, languageCode);
}

KrSvcErr KRDevCtlScriptedFramework::DoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                                             ImageDescriptionHandle* outDesc, KrSvcHandle* preview,
                                                             uint32_t* flags, int32_t front, int32_t reserved,
                                                             const KRSVC_IMAGE_PARAMS* params,
                                                             BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) {
  // Any nonzero front counts as the front face here, whereas the finish operation below takes only
  // 1. The raw number is what gets logged.
  return singleFace("DoSingleFaceImageProcess", front, front != 0, img, desc, outImg, outDesc, preview, flags, blank,
                    sheet, [&] {
                      return KRDevCtlImageFramework::DoSingleFaceImageProcess(img, desc, outImg, outDesc, preview,
                                                                              flags, front, reserved, params, blank,
                                                                              sheet);
                    });
}

template <class Real>
KrSvcErr KRDevCtlScriptedFramework::singleFace(const char* op, int32_t faceArg, bool front, KRIMG* img,
                                               ImageDescriptionHandle desc, KRIMG** outImg,
                                               ImageDescriptionHandle* outDesc, KrSvcHandle* preview,
                                               uint32_t* flags, BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet,
                                               Real real) {
  // Shared body of the two single-face operations; real is the base class call, run only when no
  // failure is scripted.
  const Forced f = begin(op, {faceArg});
  KrSvcErr rc;
  if (f.failure) {
    nullOut(outImg);
    nullOut(outDesc);
    nullOut(preview);
    if (flags) *flags = 0;
    // The input face is consumed on this path too, so the caller needs no separate clean-up for a
    // forced failure.
    disposeFace(img, desc);
    rc = asErr(*f.failure);
  } else {
    rc = real();
    // A preview is forced only on a real success, as there may be no output face to build it from
    // otherwise. It is made before applyAfter, so it sees the sheet flags without this call's
    // forced ones.
    if (rc == 0)
      applyPreview(f, outImg ? *outImg : nullptr, outDesc ? *outDesc : nullptr, preview, flags, front, sheet);
  }
  // Runs after a failure as well, so a test can combine an error code with forced blank bytes and
  // face flags.
  applyAfter(f, blank, sheet);
  return rc;
}

KrSvcErr KRDevCtlScriptedFramework::DoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc,
                                                                   KRIMG** outImg, ImageDescriptionHandle* outDesc,
                                                                   KrSvcHandle* preview, uint32_t* flags, int32_t face,
                                                                   const KRSVC_IMAGE_PARAMS* params,
                                                                   BLANK_PAPER_INFO* blank, unsigned long value,
                                                                   KRSVC_SHEET_INFO* sheet) {
  return singleFace("DoSingleFaceFinishImageProcess", face, face == 1, img, desc, outImg, outDesc, preview, flags,
                    blank, sheet, [&] {
                      return KRDevCtlImageFramework::DoSingleFaceFinishImageProcess(
                          img, desc, outImg, outDesc, preview, flags, face, params, blank, value, sheet);
                    });
}

KrSvcErr KRDevCtlScriptedFramework::DoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF,
                                                      ImageDescriptionHandle* outDescF, unsigned long* valueF,
                                                      KRIMG* imgB, ImageDescriptionHandle descB, KRIMG** outB,
                                                      ImageDescriptionHandle* outDescB, unsigned long* valueB,
                                                      const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) {
  // Logs 1 when a back face was passed and 0 for a front alone.
  const Forced f = begin("DoPreImageProcess", {imgB != nullptr ? 1 : 0});
  KrSvcErr rc;
  if (f.failure) {
    nullOut(outF);
    nullOut(outDescF);
    nullOut(outB);
    nullOut(outDescB);
    if (valueF) *valueF = 0;
    if (valueB) *valueB = 0;
    disposeFace(imgF, descF);
    disposeFace(imgB, descB);
    rc = asErr(*f.failure);
  } else {
    rc = KRDevCtlImageFramework::DoPreImageProcess(imgF, descF, outF, outDescF, valueF, imgB, descB, outB, outDescB,
                                                   valueB, params, sheet);
  }
  std::optional<uint64_t> kind;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kind = documentKind_;
  }
  // Written after the real operation so that it replaces the kind found there, and also after a
  // forced failure.
  if (kind && sheet) sheet->ullDocumentKind = *kind;
  // There is no blank record here, so bytes scripted for this operation wait for the next one that
  // has it. A byte set for DoPreImageProcess thus lands in the record of the following
  // DoSingleFaceImageProcess call.
  applyAfter(f, nullptr, sheet);
  return rc;
}

KrSvcErr KRDevCtlScriptedFramework::DoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc,
                                                                  KRIMG** outImg, ImageDescriptionHandle* outDesc,
                                                                  int32_t front, const KRSVC_IMAGE_PARAMS* params,
                                                                  KRSVC_SHEET_INFO* sheet) {
  const Forced f = begin("DoCropProcessForMavlorinRetry", {front});
  KrSvcErr rc;
  if (f.failure) {
    nullOut(outImg);
    nullOut(outDesc);
    // The retry takes over its input face like the single-face operations, so a forced failure
    // disposes it.
    disposeFace(img, desc);
    rc = asErr(*f.failure);
  } else {
    rc = KRDevCtlImageFramework::DoCropProcessForMavlorinRetry(img, desc, outImg, outDesc, front, params, sheet);
  }
  // Face flags reach the sheet at once, while blank bytes are again held for a later operation.
  applyAfter(f, nullptr, sheet);
  return rc;
}

KrSvcErr KRDevCtlScriptedFramework::DoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc,
                                                             KrSvcHandle* handle, uint32_t* size, bool front,
                                                             const KRSVC_SHEET_INFO* sheet) {
  // Counts only calls made through this object. The image is const and stays with the caller,
  // whether the call fails or not.
  const Forced f = begin("DoCreatePreviewImageData", {front ? 1 : 0});
  if (f.failure) {
    nullOut(handle);
    if (size) *size = 0;
    return asErr(*f.failure);
  }
  return KRDevCtlImageFramework::DoCreatePreviewImageData(img, desc, handle, size, front, sheet);
}

}  // namespace kr::test
