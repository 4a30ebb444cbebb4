// The duplex image-data loop (KRDevCtlDuplexRead.h): readiness check, read,
// sense tables and the failure path, shared by the sheet-fed models.
#include "KRDevCtlDuplexRead.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "KRDevCtlHoda.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"

namespace {

// kFront and kBack index everything kept per face: blocks_, kWindow and the finished, paused and
// polled flags in run(). They are not the codes the device expects; kWindow translates an index
// into those.
constexpr int kFront = 0;
constexpr int kBack = 1;
constexpr uint8_t kWindow[2] = {kKRHodaFaceFront, kKRHodaFaceBack};
// Cast to int because the controller's calls return int while the error codes are unsigned; the
// comparisons in run() need the same type.
constexpr int kNotGood = static_cast<int>(kKRDevErrNotGoodStatus);

// What a sense report makes the loop do.
enum class Act {
  Switch,     // data not enough: another face, then the readiness check
  Fail,       // fail with the row's code
  Read,       // readiness table: go on to the read as if ready
  Repeat,     // read table: read again at once
  EndOfFace,  // read table: the face's data has ended
  Outside,    // readiness table: a key it has no row for (fail with the check's result)
};

// The result of a table lookup. code and text are read only for Act::Fail, so other rows leave
// them at their defaults, while a Fail row has to give a text because it goes straight to the log.
struct SenseAction {
  Act act;
  uint32_t code = 0;
  const char* text = nullptr;  // the console line of a failing row; "" for the code alone
};

// The keys the read table has rows for. readAction() tests this first, which is why its last
// switch label can be a plain default and still mean 0xB alone.
bool familyKey(uint8_t key) { return key == 0x3 || key == 0x4 || key == 0x5 || key == 0xB; }

// The readiness table (duplex only).
SenseAction readinessAction(const KRHoda_SENSE& s, const KRDuplexReadVariant& v) {
  // Keys 0x3 and 0x4 are decided by the qualifier alone. Keys 0x5 and 0xB are decided by the sense
  // code, and the qualifier counts only under 0x2C and 0x80.
  switch (s.ucSenseKey) {
    case 0x3:
      switch (s.ucASCQ) {
        case 0x13: return {Act::Switch};
        case 0x01: return {Act::Fail, kKRDevErrPaperJam, "Sense key is 0x03, sense qualifier is 0x01"};
        case 0x02: return {Act::Fail, kKRDevErrCoverOpen, "Sense key is 0x03, sense qualifier is 0x02"};
        // Fails here, whereas the read table answers the same qualifier with another read. Keep
        // the two tables apart when changing a row.
        case 0x03: return {Act::Fail, kKRDevErrNoPaper, "Sense key is 0x03, sense qualifier is 0x03"};
        case 0x07: return {Act::Fail, kKRDevErrDoubleFeed, "Sense key is 0x03, sense qualifier is 0x07"};
        case 0x31:
          if (v.failOnAscq31)
            return {Act::Fail, kKRDevErrScanningNotEnabled, "Sense key is 0x03, sense qualifier is 0x31"};
          // For a variant that tolerates 0x31 the read is tried anyway, and its own status then
          // decides what happens.
          return {Act::Read};
        default: return {Act::Read};
      }
    case 0x4:
      switch (s.ucASCQ) {
        case 0x00: return {Act::Fail, kKRDevErrInternalDevice, "Sense key is 0x04, sense qualifier is 0x00"};
        case 0x04: return {Act::Fail, kKRDevErrFuseDisconnected, "Sense key is 0x04, sense qualifier is 0x04"};
        case 0x06: return {Act::Fail, kKRDevErrBrightness, "Sense key is 0x04, sense qualifier is 0x06"};
        default: return {Act::Read};
      }
    case 0x5:
      switch (s.ucASC) {
        case 0x00: return {Act::Fail, kKRDevErrPaperJam, "Sense key is 0x05, sense code is 0x00"};
        case 0x20: return {Act::Fail, kKRDevErrInvalidCommand, "Sense key is 0x05, sense code is 0x20"};
        case 0x24: return {Act::Fail, kKRDevErrInvalidFieldInCDB, "Sense key is 0x05, sense code is 0x24"};
        case 0x26: return {Act::Fail, kKRDevErrInvalidFieldInParamList, "Sense key is 0x05, sense code is 0x26"};
        case 0x2C:
          if (s.ucASCQ == 0x00) return {Act::Fail, kKRDevErrCommandSequence, ""};
          if (s.ucASCQ == 0x02) return {Act::Fail, kKRDevErrWindowCombination, ""};
          return {Act::Read};
        default: return {Act::Read};
      }
    case 0xB:
      switch (s.ucASC) {
        case 0x45: return {Act::Fail, kKRDevErrSelectFailure, "Sense key is 0x0B, sense code is 0x45"};
        case 0x48: return {Act::Fail, kKRDevErrInitiatorDetected, "Sense key is 0x0B, sense code is 0x48"};
        case 0x80:
          if (s.ucASCQ == 0x01)
            return {Act::Fail, kKRDevErrImageTransfer, "Sense key is 0x0B, sense code is 0x80, sense qualifier is 0x01"};
          if (s.ucASCQ == 0x03)
            return {Act::Fail, kKRDevErrImageFlagOverflow,
                    "Sense key is 0x0B, sense code is 0x80, sense qualifier is 0Xx03"};
          return {Act::Read};
        default: return {Act::Read};
      }
    // Also reached with key 0, which is what a zero-initialised sense holds if the request fills
    // nothing in. The caller then reports the result of the readiness check itself.
    default: return {Act::Outside};
  }
}

// The read table (after a READ that ended in CHECK CONDITION).
SenseAction readAction(const KRHoda_SENSE& s, const KRDuplexReadVariant& v, bool duplex) {
  // Only a candidate for the end of a face: run() still looks at bILI and bEOM and fails if they
  // do not confirm it.
  if (!familyKey(s.ucSenseKey)) return {Act::EndOfFace};
  switch (s.ucSenseKey) {
    case 0x3:
      switch (s.ucASCQ) {
        case 0x13:
          // With two faces the other one may have data waiting, so the loop can move on. A
          // single-face scan has nowhere to switch to and has to fail.
          if (duplex) return {Act::Switch};
          return {Act::Fail, kKRDevErrSenseNotEnoughData,
                  "Checking condition, sense key is 0x03, sense qualifer is 0x13, simple face"};
        case 0x01: return {Act::Fail, kKRDevErrPaperJam, "Checking condition, sense key is 0x03, sense qualifer 0x01"};
        case 0x02: return {Act::Fail, kKRDevErrCoverOpen, "Checking condition, sense key is 0x03, sense qualifer 0x02"};
        case 0x07:
          return {Act::Fail, kKRDevErrDoubleFeed, "Checking condition, sense key is 0x03, sense qualifer is 0x07"};
        case 0x31:
          if (v.failOnAscq31)
            return {Act::Fail, kKRDevErrScanningNotEnabled,
                    "Checking condition,sense key is 0x03, sense qualifier is 0x31"};
          return {Act::Repeat};
        default: return {Act::Repeat};  // 0x03 among them: read again
      }
    case 0x4:
      switch (s.ucASCQ) {
        case 0x00:
          return {Act::Fail, kKRDevErrInternalDevice, "Checking condition, sense key is 0x04, sense qualifer is 0x00"};
        case 0x04:
          return {Act::Fail, kKRDevErrFuseDisconnected, "Checking condition, sense key is 0x04, sense qualifer is 0x04"};
        case 0x06:
          return {Act::Fail, kKRDevErrBrightness, "Checking condition, sense key is 0x04, sense qualifer is 0x06"};
        default: return {Act::Repeat};
      }
    case 0x5:
      switch (s.ucASC) {
        case 0x00: return {Act::Fail, kKRDevErrPaperJam, "Checking condition, sense key is 0x05, sense code is 0x00"};
        case 0x20:
          return {Act::Fail, kKRDevErrInvalidCommand, "Checking condition, sense key is 0x05, sense code is 0x20"};
        case 0x24:
          return {Act::Fail, kKRDevErrInvalidFieldInCDB, "Checking condition, sense key is 0x05, sense code is 0x24"};
        case 0x26:
          return {Act::Fail, kKRDevErrInvalidFieldInParamList,
                  "Checking condition, sense key is 0x05, sense code is 0x26"};
        case 0x2C:
          if (s.ucASCQ == 0x00)
            return {Act::Fail, kKRDevErrCommandSequence,
                    "Checking condition, sense key is 0x05, sense code is 0x2c, sense qualifer is 0x00"};
          if (s.ucASCQ == 0x02)
            return {Act::Fail, kKRDevErrWindowCombination,
                    "Checking condition, sense key is 0x05, sense code is 0x2c, sense qualifer is 0x02"};
          return {Act::Repeat};
        default: return {Act::Repeat};
      }
    default:  // 0xB
      switch (s.ucASC) {
        case 0x45:
          return {Act::Fail, kKRDevErrSelectFailure, "Checking condition, sense key is 0x0B, sense code is 0x45"};
        case 0x48:
          return {Act::Fail, kKRDevErrInitiatorDetected, "Checking condition, sense key is 0x0B, sense code is 0x48"};
        case 0x80:
          if (s.ucASCQ == 0x01)
            return {Act::Fail, kKRDevErrImageTransfer,
                    "Checking condition, sense key is 0x0B, sense code is 0x80, sense qualifer is 0x01"};
          if (s.ucASCQ == 0x03) return {Act::Fail, kKRDevErrImageFlagOverflow, ""};
          return {Act::Repeat};
        default: return {Act::Repeat};
      }
  }
}

// One face's data: a C block grown by the size of each chunk.
struct FaceBlock {
  // size never exceeds capacity. Growth is exact, not doubled: the block starts with one chunk of
  // capacity, so a first full chunk fits, and a second full one grows it to two chunks.
  char* data = nullptr;
  unsigned long size = 0;
  unsigned long capacity = 0;
};

// Reads one page, either one face or both in turn, for a single call of run(). Each pass of the
// loop checks readiness, reads a chunk into buffer_ and appends it to the face's block; sense
// reports go through the two tables to pick the next step. The object owns its buffers until
// succeed() hands the blocks to the caller, and every other exit frees them and clears the
// caller's outputs.
class DuplexRead {
 public:
  // Both arguments are kept as references, so the controller and the variant must outlive this
  // object.
  DuplexRead(KRDevCtlHoda& ctl, const KRDuplexReadVariant& v) : ctl_(ctl), v_(v) {}
  ~DuplexRead() { releaseAll(); }
  // The destructor frees raw pointers, so a copy would free the same blocks twice.
  DuplexRead(const DuplexRead&) = delete;
  DuplexRead& operator=(const DuplexRead&) = delete;

  // Returns 0 with the blocks handed over to the caller, who then has to free them. In a
  // single-face scan back and backSize are not used and may be null.
  int run(char** front, unsigned long* frontSize, char** back, unsigned long* backSize);

 private:
  // Milliseconds from the variant's clock if it has one. Only differences are used, so the
  // starting point does not matter, but the clock must not run backwards: the unsigned subtraction
  // would give a huge wait.
  uint64_t now() const {
    if (v_.nowMs) return v_.nowMs();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count() /
        1000);
  }
  void pause(uint32_t ms) const {
    if (v_.sleepMs)
      v_.sleepMs(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  // A replacement has to behave like realloc: a null block means a new allocation, and a null
  // result leaves the old block valid. Its memory is released with std::free, so it must come from
  // the same heap.
  void* grow(void* block, size_t size) const { return v_.growBlock ? v_.growBlock(block, size) : std::realloc(block, size); }

  bool allocate(FaceBlock& b) {
    b.data = static_cast<char*>(grow(nullptr, kKRDuplexReadChunk));
    b.capacity = b.data ? kKRDuplexReadChunk : 0;
    return b.data != nullptr;
  }
  // Appends the transfer buffer's first `n` bytes; false when the block cannot grow.
  bool append(int face, unsigned long n) {
    FaceBlock& b = blocks_[face];
    // An end-of-face report may come without any bytes; that is a success and leaves the block as
    // it was.
    if (n == 0) return true;
    if (b.size + n > b.capacity) {
      void* grown = grow(b.data, b.size + n);
      // b.data still holds the old block here, so releaseAll() can free it.
      if (!grown) return false;
      b.data = static_cast<char*>(grown);
      b.capacity = b.size + n;
    }
    std::memcpy(b.data + b.size, buffer_, n);
    b.size += n;
    return true;
  }
  // May run more than once: fail() calls it and the destructor calls it again. Resetting the
  // pointers makes the second call do nothing.
  void releaseAll() {
    for (FaceBlock& b : blocks_) {
      std::free(b.data);
      b = FaceBlock{};
    }
    std::free(buffer_);
    buffer_ = nullptr;
  }
  int other(int face) const { return face == kFront ? kBack : kFront; }
  // Selects the pause after a not-enough-data report: 10 ms while a requested face has no bytes
  // yet, 1 ms once each has some.
  bool anyFaceEmpty() const { return blocks_[kFront].size == 0 || (duplex_ && blocks_[kBack].size == 0); }
  // The failure path: no data out, the code refined and the physical cause preferred.
  int fail(uint32_t code);
  int outOfMemory();

  KRDevCtlHoda& ctl_;
  const KRDuplexReadVariant& v_;
  bool duplex_ = false;
  char* buffer_ = nullptr;
  FaceBlock blocks_[2];
  // The caller's pointers are kept so that the failure paths can clear them from any point of the
  // loop.
  char** outFront_ = nullptr;
  unsigned long* outFrontSize_ = nullptr;
  char** outBack_ = nullptr;
  unsigned long* outBackSize_ = nullptr;
};

// Accepts null pointers because run() calls it before rejecting them. The back outputs are left
// untouched unless duplex is set.
void clearOutputs(char** front, unsigned long* frontSize, char** back, unsigned long* backSize, bool duplex) {
  if (front) *front = nullptr;
  if (frontSize) *frontSize = 0;
  if (duplex) {
    if (back) *back = nullptr;
    if (backSize) *backSize = 0;
  }
}

int DuplexRead::fail(uint32_t code) {
  // The outputs may already point at these blocks, so they are cleared right after the release;
  // otherwise the caller would be left with dangling pointers.
  releaseAll();
  clearOutputs(outFront_, outFrontSize_, outBack_, outBackSize_, duplex_);
  int e = ctl_.DoCheckReturnError(code);
  if (e != 0) KRDEV_LOG(e, "Checking error failed");
  const uint32_t ue = static_cast<uint32_t>(e);
  // These four codes already name a specific cause and are kept. For others the hardware status is
  // asked: a not-good status with doubleFeed set, for example, comes back as kKRDevErrDoubleFeed.
  if (ue != kKRDevErrPaperJam && ue != kKRDevErrCoverOpen && ue != kKRDevErrDoubleFeed &&
      ue != kKRDevErrSenseNotEnoughData && v_.readHardwareStatus) {
    // Both start false because the result of the status call is ignored; if it fills in nothing,
    // the code found so far stands. An open ADF wins over a double feed when both are reported.
    bool adfOpen = false;
    bool doubleFeed = false;
    (void)v_.readHardwareStatus(&adfOpen, &doubleFeed);
    if (adfOpen) {
      e = static_cast<int>(kKRDevErrCoverOpen);
      KRDEV_LOG(e, "Hardware status is ADF condition");
    } else if (doubleFeed) {
      e = static_cast<int>(kKRDevErrDoubleFeed);
      KRDEV_LOG(e, "Hardware status is multi feed");
    }
  }
  // A failure is never handed on as a page.
  return e != 0 ? e : static_cast<int>(code);
}

// Unlike fail(), this does not consult the controller or the hardware status, since the cause lies
// in the host's memory and not in the scanner.
int DuplexRead::outOfMemory() {
  releaseAll();
  clearOutputs(outFront_, outFrontSize_, outBack_, outBackSize_, duplex_);
  KRDEV_LOG(kKRDevErrGeneral, "Image data buffer cannot grow");
  return static_cast<int>(kKRDevErrGeneral);
}

int DuplexRead::run(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) {
  const uint8_t scanFace = ctl_.GetScanSettings().SCAN_FACE;
  // SCAN_FACE 1 reads the front window, 2 the back window and 3 both.
  duplex_ = scanFace == 3;
  outFront_ = front;
  outFrontSize_ = frontSize;
  outBack_ = back;
  outBackSize_ = backSize;
  // Checked before the face value, since each later exit writes through these pointers.
  if (!front || !frontSize || (duplex_ && (!back || !backSize))) {
    clearOutputs(front, frontSize, back, backSize, duplex_);
    return static_cast<int>(kKRDevErrBadParameter);
  }
  if (scanFace < 1 || scanFace > 3) {
    clearOutputs(front, frontSize, back, backSize, false);
    return static_cast<int>(kKRDevErrScanFace);
  }
  // Only the window changes for a back-only scan. With SCAN_FACE 2 the device is asked for the
  // back face, yet the data is collected in blocks_[kFront] and returned through front.
  const uint8_t singleWindow = scanFace == 2 ? kKRHodaFaceBack : kKRHodaFaceFront;

  buffer_ = static_cast<char*>(std::malloc(kKRDuplexReadChunk));
  if (!buffer_ || !allocate(blocks_[kFront]) || (duplex_ && !allocate(blocks_[kBack]))) return outOfMemory();
  *front = blocks_[kFront].data;
  *frontSize = 0;
  if (duplex_) {
    *back = blocks_[kBack].data;
    *backSize = 0;
  }

  int current = kFront;
  // finished marks a face whose end was seen. paused marks one whose last read lacked data and
  // which needs a new readiness check. polled marks one that was checked at least once.
  bool finished[2] = {false, false};
  bool paused[2] = {false, false};
  bool polled[2] = {false, false};
  // Asks for a new stall timer and poll count at the next readiness check. lastProgress runs
  // separately and moves only when a read succeeds or a face ends.
  bool restartTimer = true;
  unsigned polls = 0;
  uint64_t start = 0;
  uint64_t lastProgress = now();
  bool lastBusy = false;
  bool readNow = false;  // go to the read without a readiness check

  // Writes the pointers again because growing may have moved the blocks since they were first
  // published. Emptying blocks_ afterwards gives up ownership; without it the destructor would
  // free the caller's data.
  auto succeed = [&]() {
    std::free(buffer_);
    buffer_ = nullptr;
    *front = blocks_[kFront].data;
    *frontSize = blocks_[kFront].size;
    blocks_[kFront] = FaceBlock{};
    if (duplex_) {
      *back = blocks_[kBack].data;
      *backSize = blocks_[kBack].size;
      blocks_[kBack] = FaceBlock{};
    }
    return 0;
  };

  for (;;) {
    // The overall limit. Busy answers and repeated reads keep restarting the stall timer below, so
    // this check is what ends a loop that gets no data.
    if (now() - lastProgress >= KRDevCtlWaitLimitMs()) {
      const uint32_t code = lastBusy ? kKRDevErrNotGoodStatus : kKRDevErrPaperJam;
      KRDEV_LOG(code, lastBusy ? "Scanner stayed busy without image data" : "No image data within the wait limit");
      return fail(code);
    }
    if (!readNow) {
      // A face switch after a readiness check does not set restartTimer, so both faces share one
      // count and one stall time.
      if (restartTimer) {
        start = now();
        polls = 0;
        restartTimer = false;
      }
      const uint8_t window = duplex_ ? kWindow[current] : singleWindow;
      if (duplex_) polled[current] = true;
      const int c = ctl_.CheckImageDataIsReady(window, kKRDuplexReadChunk);
      ++polls;
      // Both limits have to be reached: many quick polls do not count as a stall, and neither does
      // one slow call.
      if (polls >= kKRDuplexReadPollLimit && now() - start >= kKRDuplexReadStallMs) {
        KRDEV_LOG(kKRDevErrPaperJam, "Image data not ready in time");
        return fail(kKRDevErrPaperJam);
      }
      if (c != 0) {
        // A single-face scan requests no sense here: busy is polled again after 1 ms, and other
        // errors end the read at once.
        if (!duplex_) {
          if (c == kNotGood && ctl_.m_ucLastStatus == kKRHodaStatusBusy) {
            lastBusy = true;
            pause(1);
            continue;
          }
          return fail(static_cast<uint32_t>(c));
        }
        KRHoda_SENSE sense{};
        (void)ctl_.RequestSense(&sense);
        const SenseAction a = readinessAction(sense, v_);
        if (a.act == Act::Switch) {
          lastBusy = false;
          // Moves to the back only once the front has data; otherwise it goes to, or stays on, the
          // front. With the front at size 0 and current on it, the front is simply checked again.
          // A variant that honours finished does not move to a face that has ended.
          if (current == kFront && blocks_[kFront].size > 0) {
            if (!v_.readySwitchHonoursFinished || !finished[kBack]) current = kBack;
          } else if (!v_.readySwitchHonoursFinished || !finished[kFront]) {
            current = kFront;
          }
          pause(anyFaceEmpty() ? 10 : 1);
          continue;
        }
        if (a.act == Act::Fail) {
          KRDEV_LOG(a.code, a.text);
          return fail(a.code);
        }
        if (a.act == Act::Outside) return fail(static_cast<uint32_t>(c));
      }
      // Reached when the check passed or the table said to read anyway; either way the face is no
      // longer held back.
      paused[current] = false;
    }
    // Valid for one read only; the next pass checks readiness again unless something below sets it
    // anew.
    readNow = false;

    const int face = duplex_ ? current : kFront;
    const uint8_t window = duplex_ ? kWindow[current] : singleWindow;
    unsigned long n = 0;
    const int r = ctl_.GetImageData(window, buffer_, kKRDuplexReadChunk, &n);
    if (duplex_) pause(1);
    // Keeps the copy in append() within buffer_, whatever length the controller reports.
    if (n > kKRDuplexReadChunk) n = kKRDuplexReadChunk;

    if (r == 0 && ctl_.m_ucLastStatus == kKRHodaStatusGood) {
      if (!append(face, n)) return outOfMemory();
      lastProgress = now();
      lastBusy = false;
      if (duplex_) {
        paused[current] = false;
        // Alternates the faces chunk by chunk: front, back, front, back. Once one has finished,
        // the reads stay on the other.
        if (!finished[other(current)]) current = other(current);
      }
      restartTimer = true;
      continue;
    }
    // lastProgress is left alone on purpose: a scanner that stays busy runs into the overall limit
    // and is reported with the not-good code.
    if (r == kNotGood && ctl_.m_ucLastStatus == kKRHodaStatusBusy) {
      lastBusy = true;
      restartTimer = true;
      continue;
    }
    // Only a check condition has sense data that explains it; other results fail with the code of
    // the read.
    if (r != kNotGood || ctl_.m_ucLastStatus != kKRHodaStatusCheckCondition) return fail(static_cast<uint32_t>(r));

    KRHoda_SENSE sense{};
    (void)ctl_.RequestSense(&sense);
    restartTimer = true;
    lastBusy = false;
    const SenseAction a = readAction(sense, v_, duplex_);
    switch (a.act) {
      case Act::Switch:
        // The pausing variant changes face even if the other has finished, and the paused mark
        // forces a readiness check before this face is read again. The other variant leaves the
        // face only for one that is still unfinished.
        if (v_.pauseOnReadNotEnough) {
          paused[current] = true;
          current = other(current);
        } else if (!finished[other(current)]) {
          current = other(current);
        }
        pause(anyFaceEmpty() ? 10 : 1);
        continue;
      case Act::Fail:
        KRDEV_LOG(a.code, a.text);
        return fail(a.code);
      case Act::Repeat:
        // Skips the readiness check but not the overall limit at the top of the loop, so endless
        // repeats still come to an end.
        readNow = true;
        continue;
      default:
        break;
    }

    // End of face.
    if (duplex_ && v_.eomCompletesDuplexPage && sense.bEOM) {
      // The last bytes go to the front if it is current and unfinished, else to the back if that
      // is unfinished, else nowhere (-1). The page then counts as complete even if the other face
      // never reported its end.
      const int target = (current == kFront && !finished[kFront]) ? kFront : (!finished[kBack] ? kBack : -1);
      if (target >= 0) {
        if (!append(target, n)) return outOfMemory();
        finished[target] = true;
      }
      return succeed();
    }
    // Without bILI the report does not mark the end of a face, so it is treated as a failed read.
    if (!sense.bILI) return fail(static_cast<uint32_t>(r));
    if (!duplex_) {
      // A single face needs both flags, bILI and bEOM, before its last bytes are added and the
      // page is returned.
      if (!sense.bEOM) return fail(static_cast<uint32_t>(r));
      if (!append(kFront, n)) return outOfMemory();
      return succeed();
    }
    if (current == kFront && !finished[kFront]) {
      if (!append(kFront, n)) return outOfMemory();
      finished[kFront] = true;
      current = kBack;
    } else if (!finished[kBack]) {
      if (!append(kBack, n)) return outOfMemory();
      finished[kBack] = true;
      current = kFront;
    }
    // The end of a face counts as progress even with no bytes, so the remaining face gets the full
    // wait limit.
    lastProgress = now();
    if (finished[kFront] && finished[kBack]) return succeed();
    // Goes straight to the other face unless it was paused or is a back never checked. If the
    // front ends before the back's first check, that check comes first. The front needs no such
    // test, because the loop begins by checking it.
    if (v_.readOtherFaceAtOnce && !paused[current] && (current != kBack || polled[kBack])) readNow = true;
  }
}

}  // namespace

// This variant reads on after qualifier 0x31, may switch to a finished face, and continues with
// the other face without a check when one ends.
KRDuplexReadVariant KRDuplexReadVariant::Pask() {
  KRDuplexReadVariant v;
  v.failOnAscq31 = false;
  v.readySwitchHonoursFinished = false;
  v.pauseOnReadNotEnough = true;
  v.eomCompletesDuplexPage = false;  // the model sets it for hardware types other than 16
  v.readOtherFaceAtOnce = true;
  return v;
}

// This variant treats qualifier 0x31 as an error and skips finished faces when switching. With
// readOtherFaceAtOnce off, only a repeated read bypasses the readiness check.
KRDuplexReadVariant KRDuplexReadVariant::Gorsk() {
  KRDuplexReadVariant v;
  v.failOnAscq31 = true;
  v.readySwitchHonoursFinished = true;
  v.pauseOnReadNotEnough = false;
  v.eomCompletesDuplexPage = false;
  v.readOtherFaceAtOnce = false;
  return v;
}

// The reader lives only for this call, so its destructor frees whatever was not handed over, on
// each way out of run().
int KRDevCtlReadDuplexImageData(KRDevCtlHoda& controller, const KRDuplexReadVariant& variant, char** front,
                                unsigned long* frontSize, char** back, unsigned long* backSize) {
  DuplexRead read(controller, variant);
  return read.run(front, frontSize, back, backSize);
}
