// The duplex image-data loop of the family's sheet-fed models: both faces of
// a page read in turns, 64 KiB at a time, as the scanner makes them ready,
// with the scanner's data-not-enough reports steering which face is read.
//
// Built once; the models differ only in the points of KRDuplexReadVariant and
// in the hardware-status read of the failure path, which the model binds.
#pragma once

#include <functional>

class KRDevCtlHoda;

struct KRDuplexReadVariant {
  // Sense key 3 with ASCQ 0x31 fails with 0xD00400A2 (else it reads on / repeats).
  bool failOnAscq31 = false;
  // Data-not-enough at the readiness check: the other face becomes current
  // unless it is finished (else: the back when the front is current and has
  // data, otherwise the front, finished faces not consulted).
  bool readySwitchHonoursFinished = false;
  // Data-not-enough at the read marks the current face paused and always
  // makes the other face current (else: the other face unless finished).
  bool pauseOnReadNotEnough = false;
  // In duplex, an end of face with EOM completes the page at once whatever ILI says.
  bool eomCompletesDuplexPage = false;
  // After an end of face that does not complete the page, the other face is
  // read at once without a readiness check (unless paused or never polled).
  bool readOtherFaceAtOnce = false;
  // Reads the model's hardware status after a failure: 0 and the two
  // conditions, or a failure code (the failure's code then stays).
  std::function<int(bool* adfOpen, bool* doubleFeed)> readHardwareStatus;

  static KRDuplexReadVariant Pask();
  static KRDuplexReadVariant Gorsk();
};

// Reads one page of the controller's SCAN_FACE into C-allocated blocks owned
// by the caller on success; on failure both blocks are released, the
// pointers null, the sizes 0, and a device error code is returned.
int KRDevCtlReadDuplexImageData(KRDevCtlHoda& controller, const KRDuplexReadVariant& variant, char** front,
                                unsigned long* frontSize, char** back, unsigned long* backSize);
