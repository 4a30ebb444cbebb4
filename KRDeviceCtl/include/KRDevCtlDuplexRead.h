// The duplex image-data loop of the family's sheet-fed models: both faces of
// a page read in turns, 64 KiB at a time, as the scanner makes them ready,
// with the scanner's data-not-enough reports steering which face is read.
//
// Built once; the models differ only in the points of KRDuplexReadVariant and
// in the hardware-status read of the failure path, which the model binds.
//
// Contract: the loop runs on the scan thread with the transport's device lock
// held by the caller, uses only the controller's public commands
// (CheckImageDataIsReady, GetImageData, RequestSense, DoCheckReturnError,
// m_ucLastStatus and the scan settings) and holds no lock of its own. The face
// blocks come from the C allocator and grow by the size of each chunk; one
// 64 KiB transfer buffer serves every read. Nothing throws.
//
// Bounds: a scanner that makes no progress (no data chunk, no status change)
// for 25000 ms after at least 876 readiness checks ends the page with
// 0xD0040004; besides, any stretch of KRDevCtlWaitLimitMs() without a data
// chunk or an end of face ends it, with 0xD0020005 when the scanner was
// answering BUSY and 0xD0040004 otherwise (then through the failure path:
// DoCheckReturnError and the hardware status).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class KRDevCtlHoda;

struct KRDuplexReadVariant {
  // Sense key 3 with ASCQ 0x31 fails with 0xD00400A2 (else it reads on / repeats).
  bool failOnAscq31 = false;
  // Data-not-enough at the readiness check: the back becomes current when the
  // front is current and has data, otherwise the front; with this set a
  // finished face never becomes current (else finished faces are not consulted).
  bool readySwitchHonoursFinished = false;
  // Data-not-enough at the read marks the current face paused and always
  // makes the other face current (else: the other face unless finished).
  bool pauseOnReadNotEnough = false;
  // In duplex, an end of face with EOM completes the page at once whatever ILI says.
  bool eomCompletesDuplexPage = false;
  // After an end of face that does not complete the page, the other face is
  // read at once without a readiness check (unless paused or, for the back,
  // never polled in this call).
  bool readOtherFaceAtOnce = false;
  // Reads the model's hardware status after a failure into the two flags
  // (both false on entry). Its own result is ignored: the flags as filled
  // count. Null: no hardware-status step.
  std::function<int(bool* adfOpen, bool* doubleFeed)> readHardwareStatus;

  // The loop's clock, pause and block growth. Null: the steady clock in
  // milliseconds, a real sleep and std::realloc. Tests replace them to run
  // the time rules without waiting and to make a block refuse to grow.
  std::function<uint64_t()> nowMs;
  std::function<void(uint32_t ms)> sleepMs;
  std::function<void*(void* block, size_t size)> growBlock;

  static KRDuplexReadVariant Pask();
  static KRDuplexReadVariant Gorsk();
};

// The size of the transfer buffer and of each read.
inline constexpr unsigned long kKRDuplexReadChunk = 65536;
// The readiness rule: at least this many checks and this much time without progress.
inline constexpr unsigned kKRDuplexReadPollLimit = 876;
inline constexpr uint64_t kKRDuplexReadStallMs = 25000;

// Reads one page of the controller's SCAN_FACE (1 front, 2 back, 3 both) into
// C-allocated blocks owned by the caller on success (free them with free());
// the data of a one-face scan lands in the front outputs and the back outputs
// are not touched (they may then be null). On failure every block this call
// made is released, the face pointers are null, the sizes 0, and a device
// error code is returned; a partial page is never handed on. A SCAN_FACE
// outside 1-3 gives 0xD0040025 and null outputs without a command sent; a
// block that cannot grow gives 0xF0000001.
int KRDevCtlReadDuplexImageData(KRDevCtlHoda& controller, const KRDuplexReadVariant& variant, char** front,
                                unsigned long* frontSize, char** back, unsigned long* backSize);
