// Device error codes: the 32-bit result of every device-layer operation.
//
// Plain C++ (no Qt), header only: the device controllers, the USB transport
// and the monitor bridge include it. 0 is success. Families:
//   0xD000xxxx parameters            0xD001xxxx controller state and resources
//   0xD002xxxx command transport     0xD003xxxx properties
//   0xD004xxxx scanner conditions and scan settings
//   0xE001xxxx, 0xE002xxxx the transport and its locks
//   0xF0000001 general failure
// Codes of other sources pass through unchanged: the transport's USB results
// (kept as the last USB error), the temporary-file writer's 38 and 152, and
// the scan controller's small per-page results (kKRPagePassThroughResults).
// 0xD0020001 to 0xD0020005 are raw transport results that a model refines
// (0xD0020005 becomes the sense-derived code or kKRDevErrReservationConflict).
//
// kKRDevErrorTable lists every code of the device layer with its meaning and
// producers, ascending; KRDevErrorFind() looks one up. Nothing here allocates
// or throws.
#pragma once

#include <cstddef>
#include <cstdint>

// Parameters.
inline constexpr uint32_t kKRDevErrBadParameter = 0xD0000001;
// Controller state and resources.
inline constexpr uint32_t kKRDevErrNoTransport = 0xD0010001;
// The codes are unsigned, while the controllers' operations return int, so each code from this
// family up arrives there as a negative number: 0xD0010003 becomes -805240829. Test a result for
// failure with != 0, not with > 0. Comparing the int with one of these constants still works,
// because the int is converted back to unsigned first.
inline constexpr uint32_t kKRDevErrAlreadyOpened = 0xD0010002;
inline constexpr uint32_t kKRDevErrNotOpened = 0xD0010003;
inline constexpr uint32_t kKRDevErrOpenUSBDevice = 0xD0010004;
// A value here is an identity, not a position. Each constant spells out its number, so a new code
// can be added without moving the others; renumbering one would change what callers, messages and
// logs take it to mean.
inline constexpr uint32_t kKRDevErrRingBuffer = 0xD0010005;
inline constexpr uint32_t kKRDevErrCreateThread = 0xD0010006;
inline constexpr uint32_t kKRDevErrNoProgress = 0xD0010007;
// This edition has no controller for the scanner's model: every hook of
// such a model's controller answers it.
inline constexpr uint32_t kKRDevErrModelNotSupported = 0xD0010008;
// Command transport.
inline constexpr uint32_t kKRDevErrSendCommand = 0xD0020001;
inline constexpr uint32_t kKRDevErrReceiveStatus = 0xD0020002;
inline constexpr uint32_t kKRDevErrSendData = 0xD0020003;
inline constexpr uint32_t kKRDevErrReceiveData = 0xD0020004;
// Unlike the four codes before it, this one means that the exchange went through and the scanner
// itself answered badly. It carries no cause of its own, so a caller that reports it before
// DoCheckReturnError has refined it loses the difference between, say, no paper and a reservation
// conflict.
inline constexpr uint32_t kKRDevErrNotGoodStatus = 0xD0020005;
inline constexpr uint32_t kKRDevErrNAK = 0xD0020006;
inline constexpr uint32_t kKRDevErrUnknownStatusByte = 0xD0020007;
inline constexpr uint32_t kKRDevErrShortData = 0xD0020008;
inline constexpr uint32_t kKRDevErrBlockTransfer = 0xD0020009;
// Properties.
inline constexpr uint32_t kKRDevErrPageModeType = 0xD0030001;
// The numbers within a family have gaps, here from 0xD0030001 to 0xD0030003. Neither a range check
// nor an array index built from the low half is therefore a valid test for a known code;
// KRDevErrorFind compares whole values instead.
inline constexpr uint32_t kKRDevErrUnknownPropRead = 0xD0030003;
inline constexpr uint32_t kKRDevErrNoPropList = 0xD0030004;
inline constexpr uint32_t kKRDevErrUnknownPropWrite = 0xD0030005;
// Scanner conditions and scan settings.
inline constexpr uint32_t kKRDevErrVendorIdentity = 0xD0040001;
// The upper sixteen bits give the family: 0xD0040002 >> 16 is 0xD004. Shift the unsigned value for
// this. On the int that a controller returns, an arithmetic shift copies the sign bit down and
// gives 0xFFFFD004, which matches no family.
inline constexpr uint32_t kKRDevErrProductIdentity = 0xD0040002;
inline constexpr uint32_t kKRDevErrPaperJam = 0xD0040004;
inline constexpr uint32_t kKRDevErrCoverOpen = 0xD0040005;
inline constexpr uint32_t kKRDevErrNoPaper = 0xD0040006;
inline constexpr uint32_t kKRDevErrDoubleFeed = 0xD0040007;
inline constexpr uint32_t kKRDevErrSenseNotEnoughData = 0xD0040008;
inline constexpr uint32_t kKRDevErrPageSize = 0xD0040009;
// The low half counts in hexadecimal: 0x000A comes right after 0x0009, and 0x0010 is
// kKRDevErrHardware70, six steps further on.
inline constexpr uint32_t kKRDevErrStopRequested = 0xD004000A;
inline constexpr uint32_t kKRDevErrNoSense = 0xD004000B;
inline constexpr uint32_t kKRDevErrNotReady = 0xD004000C;
inline constexpr uint32_t kKRDevErrInternalDevice = 0xD004000D;
inline constexpr uint32_t kKRDevErrFuseDisconnected = 0xD004000E;
inline constexpr uint32_t kKRDevErrBrightness = 0xD004000F;
// The 70 in the name is the number the scanner reports, not part of the code. The four hardware
// numbers 70, 71, 72 and 73 map to 0x10, 0x41, 0x60 and 0x70 in the low half, so a conversion
// needs one case for each and cannot add the scanner's number to a base.
inline constexpr uint32_t kKRDevErrHardware70 = 0xD0040010;
inline constexpr uint32_t kKRDevErrInvalidCommand = 0xD0040011;
inline constexpr uint32_t kKRDevErrInvalidFieldInCDB = 0xD0040012;
inline constexpr uint32_t kKRDevErrInvalidFieldInParamList = 0xD0040013;
inline constexpr uint32_t kKRDevErrCommandSequence = 0xD0040014;
inline constexpr uint32_t kKRDevErrWindowCombination = 0xD0040016;
inline constexpr uint32_t kKRDevErrSelectFailure = 0xD0040017;
inline constexpr uint32_t kKRDevErrInitiatorDetected = 0xD0040018;
inline constexpr uint32_t kKRDevErrImageTransfer = 0xD0040019;
// The catch-all of the conversions. A newly recognised condition should get its own code rather
// than share this one, or callers can no longer tell a known state from an unrecognised one.
inline constexpr uint32_t kKRDevErrUnknownCondition = 0xD004001A;
// One of the outcomes of refining kKRDevErrNotGoodStatus. It concerns who holds the scanner, not
// the scanner's state, so it is kept apart from the codes derived from sense data.
inline constexpr uint32_t kKRDevErrReservationConflict = 0xD004001B;
inline constexpr uint32_t kKRDevErrXResolution = 0xD004001C;
inline constexpr uint32_t kKRDevErrYResolution = 0xD004001D;
inline constexpr uint32_t kKRDevErrColorMode = 0xD004001E;
inline constexpr uint32_t kKRDevErrGammaType = 0xD0040020;
inline constexpr uint32_t kKRDevErrBlankPageSkip = 0xD0040021;
inline constexpr uint32_t kKRDevErrInclination = 0xD0040022;
inline constexpr uint32_t kKRDevErrCompressionType = 0xD0040023;
inline constexpr uint32_t kKRDevErrScanFace = 0xD0040025;
// The number stays taken although nothing produces it. The table has a row for it, so
// KRDevErrorFind(0xD0040026) finds an entry, and a new condition given this number would be shown
// with the message the user interface still holds for the old one.
inline constexpr uint32_t kKRDevErrUnused26 = 0xD0040026;
// The same physical event as kKRDevErrCoverOpen, told apart by when it happens. Code that reacts
// to an open cover must accept both values, 0xD0040005 and 0xD0040027, or it misses one half of a
// job.
inline constexpr uint32_t kKRDevErrCoverOpenedInJob = 0xD0040027;
// Replaces a page result that KRIsPagePassThroughResult refuses. With that set, a result of 37
// would be reported as this code, while 38 keeps its own value and so still tells the user about
// the disk.
inline constexpr uint32_t kKRDevErrSaveFace = 0xD0040028;
inline constexpr uint32_t kKRDevErrDistortionInit = 0xD0040029;
inline constexpr uint32_t kKRDevErrDirectionAdjust = 0xD004002A;
inline constexpr uint32_t kKRDevErrUniteFaces = 0xD004002B;
// Not the only sign of a failed page file: the writer's own results 38 and 152 travel unchanged,
// so a test for this code alone does not catch a full disk or a denied access.
inline constexpr uint32_t kKRDevErrWriteTempFile = 0xD0040030;
inline constexpr uint32_t kKRDevErrCalibrationMissing = 0xD0040031;
inline constexpr uint32_t kKRDevErrNotConnectingDevice = 0xD0040032;
inline constexpr uint32_t kKRDevErrMixedPaperSize = 0xD0040034;
inline constexpr uint32_t kKRDevErrImageFlagOverflow = 0xD0040040;
inline constexpr uint32_t kKRDevErrHardware71 = 0xD0040041;
// Separate from kKRDevErrDoubleFeed (0xD0040007), which comes from converting the scanner's sense
// or hardware status. A handler for double feeds has to name both codes.
inline constexpr uint32_t kKRDevErrDoubleFeedCheck = 0xD0040050;
inline constexpr uint32_t kKRDevErrHardware72 = 0xD0040060;
inline constexpr uint32_t kKRDevErrHardware73 = 0xD0040070;
inline constexpr uint32_t kKRDevErrImageTooShort = 0xD0040080;
inline constexpr uint32_t kKRDevErrSense0F = 0xD0040090;
inline constexpr uint32_t kKRDevErrSense0FFF = 0xD0040091;
inline constexpr uint32_t kKRDevErrOpenArrivingDevice = 0xD00400A0;
inline constexpr uint32_t kKRDevErrUsedByOtherHost = 0xD00400A1;
inline constexpr uint32_t kKRDevErrScanningNotEnabled = 0xD00400A2;
// The counterpart of kKRDevErrUsedByOtherHost for one hardware type. Code that asks whether
// another host has the scanner must test for 0xD00400A1 and 0xD00400A3.
inline constexpr uint32_t kKRDevErrUsedByOtherHostType16 = 0xD00400A3;
// The network controller's header defines the same value a second time as
// kKRDevErrWifiScannerLocked. The two must stay equal: if only one changed, CreateDevice's result
// would no longer find its row in the table. It stands for the lock file shared between managers,
// not for the device semaphore, whose busy result is kKRDevErrLockBusy.
inline constexpr uint32_t kKRDevErrNetworkLockBusy = 0xD00400A4;
// The transport and its locks.
inline constexpr uint32_t kKRDevErrTransportNotOpen = 0xE0010001;
// Distinct from a busy lock because waiting does not help: there is no semaphore to wait for.
inline constexpr uint32_t kKRDevErrNoSemaphore = 0xE0020001;
// A temporary result. The network controller's LockDevice answers the same value, and
// LockDeviceWithWait tries again while it sees it, so returning another code for a busy lock would
// turn a short wait into a failure.
inline constexpr uint32_t kKRDevErrLockBusy = 0xE0020002;
// General failure.
inline constexpr uint32_t kKRDevErrGeneral = 0xF0000001;

// USB results of the transport that pass through (kept as the last USB error).
inline constexpr uint32_t kKRUSBReturnNoDevice = 0xE00002C0;
// These USB results equal IOKit's own constants, so a value coming from the system can be compared
// directly. They begin with 0xE000, which keeps them apart from the transport's 0xE001 and 0xE002
// families. They have no row in the table, and KRDevErrorFind answers nullptr for them.
inline constexpr uint32_t kKRUSBReturnNotResponding = 0xE00002ED;
inline constexpr uint32_t kKRUSBPipeStalled = 0xE000404F;

// The temporary-file writer's results that the scan threads pass on unchanged.
inline constexpr uint32_t kKRTempFileDiskFull = 38;       // disk full or input/output failure
// Both writer results also stand as plain numbers in kKRPagePassThroughResults. Changing a
// constant here does not change that set, so the two places must be edited together.
inline constexpr uint32_t kKRTempFileAccessDenied = 152;  // access denied

// The scan controller's per-page results that the image pipeline passes on unchanged.
inline constexpr uint32_t kKRPagePassThroughResults[] = {0, 9, 36, 38, 40, 42, 48, 152};

// Fixed console texts of a bad parameter.
inline constexpr const char* kKRDevTextCheckParameters = "Checking parameters failed";
// The text separates a null pointer from a value that is not allowed; kKRDevErrBadParameter is the
// code for both. Compare such texts by content, since these are pointers.
inline constexpr const char* kKRDevTextParameterNull = "parameter is null";
inline constexpr const char* kKRDevTextIllegalParam = "Illegal param";

// A row of plain data that owns nothing. Its texts are string literals, which live as long as the
// program, so a caller may keep the pointers and must not free them. Being a simple aggregate lets
// the table be built at compile time.
struct KRDevErrorInfo {
  // The key of the lookup. It should be unique: the search stops at the first match, so a second
  // row with the same code would never be found.
  uint32_t code;
  const char* meaning;
  // Free text for the reader, naming operations, models or threads. Nothing here parses it, and a
  // code without a producer says "none" instead of holding a null pointer.
  const char* producer;
};

// Rows are filled by position: code, meaning, producer. Both texts have the same type, so swapping
// them compiles unnoticed. Long texts are split into neighbouring literals that the compiler
// joins; a comma lost between meaning and producer would join those two as well and leave the
// producer null. The ascending order serves the reader and is not needed by the search.
inline constexpr KRDevErrorInfo kKRDevErrorTable[] = {
    {kKRDevErrBadParameter,
     "bad parameter: a null pointer or value out of range given to a model operation or buffer, "
     "also a failed image save inside a model",
     "all model controllers and their buffers"},
    {kKRDevErrNoTransport, "no transport object or no network framework object", "CreateDevice; network model"},
    {kKRDevErrAlreadyOpened, "device already opened",
     "CreateDevice; network model's CreateDevice; the scan controller's device change"},
    {kKRDevErrNotOpened, "device not open (not created) for the requested command",
     "ReleaseDevice; every model command"},
    {kKRDevErrOpenUSBDevice, "the USB device could not be opened",
     "CreateDevice; the overhead model's re-open; scan controller"},
    {kKRDevErrRingBuffer, "block ring buffer unusable", "ESC-family loop buffers"},
    {kKRDevErrCreateThread, "a thread could not be created (attribute, cancel type or create)",
     "scan threads starting the transfer thread; CreateMainScanThread of the models; the button thread"},
    {kKRDevErrNoProgress,
     "no page progress within the wait bound: a wait of the scan or transfer thread saw no page pass the page "
     "queue and none written by the PDF writer for KRDevCtlWaitLimitMs()",
     "scan threads (page queue, scan mutex) and transfer threads (page queue); reported once per job"},
    {kKRDevErrSendCommand, "sending the command block failed", "models' command transport"},
    {kKRDevErrReceiveStatus, "receiving the status failed", "models' command transport"},
    {kKRDevErrSendData, "sending the data phase failed", "models' command transport"},
    {kKRDevErrReceiveData, "receiving the data phase failed", "models' command transport"},
    {kKRDevErrNotGoodStatus, "the scanner returned a not-good status (check condition or reservation conflict)",
     "models' command transport, refined by DoCheckReturnError"},
    {kKRDevErrNAK, "the scanner answered NAK", "ESC-family transport"},
    {kKRDevErrUnknownStatusByte, "unrecognised status byte", "ESC-family transport"},
    {kKRDevErrShortData, "fewer data than expected", "ESC-family and mobile-model reads"},
    {kKRDevErrBlockTransfer, "block buffer transfer failed or was cancelled", "ESC-family reader and imaging threads"},
    {kKRDevErrPageModeType, "page mode or window descriptor type not valid", "mode select and set window of the SCSI family"},
    {kKRDevErrUnknownPropRead, "unknown property identifier on read", "DoReadCustProps of the models"},
    {kKRDevErrNoPropList, "no property list or a count of zero", "WriteProps"},
    {kKRDevErrUnknownPropWrite, "unknown property identifier on write", "DoWriteCustProp of the models"},
    {kKRDevErrVendorIdentity, "the scanner's vendor identity is not the maker's", "DoCheckDeviceCondition of the models"},
    {kKRDevErrProductIdentity, "the scanner's product identity is not the expected one",
     "DoCheckDeviceCondition of the models"},
    {kKRDevErrPaperJam, "paper jam", "sense and hardware-status conversion"},
    {kKRDevErrCoverOpen, "feeder cover open", "sense and hardware-status conversion"},
    {kKRDevErrNoPaper, "no paper in the hopper", "sense and hardware-status conversion"},
    {kKRDevErrDoubleFeed, "double feed", "sense and hardware-status conversion"},
    {kKRDevErrSenseNotEnoughData, "not enough data (sense)", "sense conversion"},
    {kKRDevErrPageSize, "page size not valid for the scan window",
     "DoSetWindowInfo of the models; pre-read mode of the Pask model"},
    {kKRDevErrStopRequested, "stop already requested", "StopScan"},
    {kKRDevErrNoSense, "no sense", "sense conversion"},
    {kKRDevErrNotReady, "not ready", "sense conversion"},
    {kKRDevErrInternalDevice, "internal device error (also missing factory data)",
     "sense and hardware-status conversion"},
    {kKRDevErrFuseDisconnected, "feeder fuse disconnected", "sense conversion"},
    {kKRDevErrBrightness, "brightness error, AGC calculation failed", "sense conversion; ESC-family calibration"},
    {kKRDevErrHardware70, "hardware error number 70 of the ESC-family status", "ESC-family and mobile-model conversion"},
    {kKRDevErrInvalidCommand, "invalid command", "sense conversion"},
    {kKRDevErrInvalidFieldInCDB, "invalid field in the command block", "sense conversion"},
    {kKRDevErrInvalidFieldInParamList, "invalid field in the parameter list", "sense conversion"},
    {kKRDevErrCommandSequence, "command sequence wrong", "sense conversion"},
    {kKRDevErrWindowCombination, "window combination wrong", "sense conversion"},
    {kKRDevErrSelectFailure, "select or reselect failure", "sense conversion"},
    {kKRDevErrInitiatorDetected, "initiator detected error", "sense conversion"},
    {kKRDevErrImageTransfer, "image transfer error", "sense and hardware-status conversion"},
    {kKRDevErrUnknownCondition, "a sense or status that matches no known condition",
     "sense and hardware-status conversion"},
    {kKRDevErrReservationConflict, "reservation conflict: the scanner is reserved by another host",
     "DoCheckReturnError of the SCSI family"},
    {kKRDevErrXResolution, "X resolution out of range", "DoCheckPropList"},
    {kKRDevErrYResolution, "Y resolution out of range", "DoCheckPropList"},
    {kKRDevErrColorMode, "colour mode not valid", "DoCheckPropList"},
    {kKRDevErrGammaType, "gamma conversion type not valid", "DoCheckPropList"},
    {kKRDevErrBlankPageSkip, "blank-page skip not valid or failed", "DoCheckPropList; image pipeline"},
    {kKRDevErrInclination, "inclination adjustment not valid", "DoCheckPropList"},
    {kKRDevErrCompressionType, "compression type not valid", "DoCheckPropList"},
    {kKRDevErrScanFace, "scan face not valid", "DoCheckPropList"},
    {kKRDevErrUnused26, "no producer; the user interface still maps it to a message", "none"},
    {kKRDevErrCoverOpenedInJob, "the cover was opened after the first sheet of a job",
     "scan threads: a cover open after the first sheet is reported as this code"},
    {kKRDevErrSaveFace, "a processed face could not be saved",
     "image pipeline, for a scan-controller result outside the pass-through set"},
    {kKRDevErrDistortionInit, "distortion correction could not be initialised", "image pipeline of the SCSI family"},
    {kKRDevErrDirectionAdjust, "direction adjustment not valid", "DoCheckPropList"},
    {kKRDevErrUniteFaces, "uniting the two faces failed", "image pipeline"},
    {kKRDevErrWriteTempFile, "a temporary page file could not be written", "scan threads"},
    {kKRDevErrCalibrationMissing, "calibration (shading) data missing", "mobile model"},
    {kKRDevErrNotConnectingDevice, "the device found at the remembered location is not the connecting device",
     "KRUSBDriver"},
    {kKRDevErrMixedPaperSize, "mixed paper size setting not valid", "DoCheckPropList"},
    {kKRDevErrImageFlagOverflow, "image flag data overflow", "sense conversion"},
    {kKRDevErrHardware71, "hardware error number 71 of the ESC-family status", "ESC-family and mobile-model conversion"},
    {kKRDevErrDoubleFeedCheck, "double feed detected by the double-feed check (with the mixed-paper setting)",
     "paper loading of the edition's model; scan threads"},
    {kKRDevErrHardware72, "hardware error number 72 of the ESC-family status",
     "mobile-model conversion (its scan thread then posts 'bapo')"},
    {kKRDevErrHardware73, "hardware error number 73 of the ESC-family status", "mobile-model conversion"},
    {kKRDevErrImageTooShort, "the scanned image is shorter than the minimum length", "mobile model"},
    {kKRDevErrSense0F, "sense key 0x0F with code or qualifier other than 0xFF", "overhead model"},
    {kKRDevErrSense0FFF, "sense key 0x0F with code and qualifier 0xFF", "overhead model"},
    {kKRDevErrOpenArrivingDevice, "the arriving USB scanner could not be opened", "scan controller's device change"},
    {kKRDevErrUsedByOtherHost, "the arriving USB scanner is used by another host (opening failed six times, 500 ms apart)",
     "scan controller's device change"},
    {kKRDevErrScanningNotEnabled, "scanning not enabled (sense)", "sense conversion"},
    {kKRDevErrUsedByOtherHostType16, "the arriving USB scanner is used by another host, for hardware type 16",
     "scan controller's device change"},
    {kKRDevErrNetworkLockBusy, "the network scanner's cross-process lock could not be taken",
     "network model's CreateDevice"},
    {kKRDevErrTransportNotOpen, "transport not open", "KRUSBDriver"},
    {kKRDevErrNoSemaphore, "no semaphore available for the lock", "KRUSBDriver; KRIOServiceClient::Initialize"},
    {kKRDevErrLockBusy, "lock busy (try again)", "KRUSBDriver lock operations"},
    {kKRDevErrGeneral, "general failure (system step failed, mutex allocation, colour world)", "everywhere"},
};

// Derived from the array, so it follows when a row is added. The element size includes padding:
// with 8-byte pointers a row takes 24 bytes, and two rows would give 48 / 24 = 2. This works only
// on the array itself, not on a pointer to its first row.
inline constexpr size_t kKRDevErrorCount = sizeof(kKRDevErrorTable) / sizeof(kKRDevErrorTable[0]);

// The table entry of `code`, or nullptr for a code outside the device layer's table.
constexpr const KRDevErrorInfo* KRDevErrorFind(uint32_t code) {
  // The loop variable must stay a reference. The function returns its address, which is that of
  // the row in the static table and remains valid; with a copy, the pointer would dangle after the
  // return. For 0xD0010002 the first two rows, 0xD0000001 and 0xD0010001, do not match and the
  // third is returned.
  for (const KRDevErrorInfo& e : kKRDevErrorTable)
    if (e.code == code) return &e;
  // Success has no row either, so 0 ends here just like 38 or a USB result. Callers must check the
  // pointer before reading the meaning, and cannot take nullptr as a sign that the operation
  // succeeded or failed.
  return nullptr;
}

// True for the per-page results the image pipeline passes on unchanged.
constexpr bool KRIsPagePassThroughResult(uint32_t code) {
  // A value is compared with each entry in turn: 38 passes 0, 9 and 36 and matches the fourth. As
  // 0 is in the set, success also answers true, so this is no test for an error; it only says that
  // the result may go on as it is.
  for (uint32_t c : kKRPagePassThroughResults)
    if (c == code) return true;
  // Reached after all entries have failed to match, as for 37 or for any 0xD004xxxx code. The set
  // holds only small numbers, so a device-layer code is never taken for a page result.
  return false;
}
