// KRDevCtlHoda: the base controller of the SCSI-command scanner family (plain
// C++, no Qt), and the records its commands fill.
//
// Every SCSI command travels as one command exchange over the bound
// KRUSBDriver: a 31-byte command block (0x43, 18 zero bytes, the CDB
// left-aligned in bytes 19-30) on the bulk-OUT pipe, an optional data phase,
// and a 13-byte status block (0x53 in byte 0, the SCSI status in byte 9, of
// which bits 1-5 count) on the bulk-IN pipe. A named diagnostic command is a
// SEND DIAGNOSTIC whose parameter list begins with a 16-byte blank-padded name,
// followed for a query by a RECEIVE DIAGNOSTIC that fetches the reply.
//
// Results are device error codes (KRDevErrorCodes.h): 0 for GOOD;
// 0xD0000001 for an argument out of range and 0xD0030001 for an unknown mode
// page (nothing sent, nothing logged, no state touched); 0xD0010003 while the
// device is not created (nothing sent); 0xD0020001 to 0xD0020004 for a failed
// command, status, data-out or data-in phase (the lower-level result is kept
// as the controller's last USB error); 0xD0020005 when the status was not GOOD
// (m_ucLastStatus holds it; DoCheckReturnError turns it into the sense-derived
// code). A command that reads a reply zeroes its reply buffer before the data
// phase and decodes the whole buffer whatever count arrived; the decoded
// record is filled also when the status is not GOOD.
//
// With LOG_MODE 1 each command writes device command log records: its name
// (kind 0) and first tick (5), the CDB (1), the data sent (4) or received (3),
// the status (2) and the second tick (6). The image read and the gamma table
// send write no data record; the hardware-status poll writes nothing while no
// scan runs. An exchange marked redacted (network set-up) logs its data phases
// as their length only. With the WriteLog trace category on, the trace lines
// "Enter Function" and "Exit Function" (under the log name) frame every command.
//
// Exchanges take no lock: callers hold the transport's device lock around
// whole command sequences. The hooks (Do...) run under that lock as their
// callers take it. The controller owns its four gamma tables. Not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KRDevCtl.h"

// ----- records ---------------------------------------------------------------------
struct KRHoda_SENSE {
  uint8_t bEOM = 0;
  uint8_t bILI = 0;
  uint32_t ulInformation = 0;
  uint8_t ucSenseKey = 0;  // 0-15
  uint8_t ucASC = 0;
  uint8_t ucASCQ = 0;
};

// INQUIRY texts, copied byte for byte (blanks kept) with a terminator.
struct KRHoda_HARDWARE_INFO {
  char szVendor[9] = {};
  char szProduct[17] = {};
  char szRevision[5] = {};
};

struct KRHoda_HARDWARE_STATUS {
  bool bByte3Bit7 = false;
  bool bByte3Bit6 = false;
  bool bADFOpen = false;
  bool bByte4Bit7 = false;
  bool bScanButton = false;
  bool bByte4Bit6 = false;
  bool bByte4Bit2 = false;
  uint8_t ucByte5Low = 0;  // 4 bits
  bool bDoubleFeed = false;
  bool bByte6Bit7 = false;
};

// Positions and sizes in 1/1200 inch.
struct KRHoda_WINDOW_INFO {
  uint16_t uiXRes = 0;
  uint16_t uiYRes = 0;
  uint32_t ulULX = 0;
  uint32_t ulULY = 0;
  uint32_t ulWidth = 0;
  uint32_t ulLength = 0;
  uint8_t ucImageComposition = 0;
  uint8_t bReverse = 0;
  uint8_t ucCompressionType = 0;
  uint8_t ucCompressionArg = 0;
  uint8_t ucEdgeEmphasize = 0;
  uint32_t ulPaperWidth = 0;
  uint32_t ulPaperLength = 0;
};

// KRHoda_HOSEI_PARAMS (the correction values in 1/10000) and KRHoda_OFFSET
// are the image framework's records (KrSvcImgFrmwk.h), read here from the scanner.

// The per-page option block of the family's image hooks: made (malloc'd,
// zeroed) by DoPrepareOptionImageProcessParams, carried as the page's
// KR_IMAGE_PARAMS::pOption and freed by the transfer thread. The offsets and
// correction values go to the image framework as they are.
struct KRHoda_OPTION_PARAMS {
  uint8_t bLengthKnown;   // the page length is known (image information, or the 90 x 55 mm card)
  uint32_t ulImageWidth;  // page width in pixels; 0 for sizes without a width
  uint32_t ulImageLength; // page length in lines; 0 when not known
  KRHoda_OFFSET stOffset;
  KRHoda_HOSEI_PARAMS stHoseiParams;
};

// Window identifiers (the face argument of the commands).
inline constexpr uint8_t kKRHodaFaceFront = 0x00;
inline constexpr uint8_t kKRHodaFaceBack = 0x80;
inline constexpr uint8_t kKRHodaFaceBoth = 0xFF;  // Scan only

// Masked SCSI status values the family acts on.
inline constexpr uint8_t kKRHodaStatusGood = 0x00;
inline constexpr uint8_t kKRHodaStatusCheckCondition = 0x02;
inline constexpr uint8_t kKRHodaStatusBusy = 0x08;
inline constexpr uint8_t kKRHodaStatusReservationConflict = 0x18;

inline constexpr size_t kKRHodaCommandBlockSize = 31;
inline constexpr size_t kKRHodaStatusBlockSize = 13;
inline constexpr size_t kKRHodaDiagnosticNameSize = 16;

// The vendor field every model of the family answers INQUIRY with.
inline constexpr char kKRHodaVendor[] = "TARVANE ";

// Resource names of the family's base model.
inline constexpr char DEVICE_CLR_FILE[] = "Hodanrevix3.icm";
inline constexpr char GAMMA_CONVERT_FILE[] = "Docmode.gmm";
inline constexpr char CS_GAMMA_CONVERT_FILE[] = "CSNmlMode.gmm";
inline constexpr char CS_DOC_GAMMA_CONVERT_FILE[] = "CSDocMode.gmm";

// One command exchange as the family's commands describe it to RunExchange.
struct KRHodaExchange {
  enum class Phase { None, In, Out };
  const char* logName = "";     // name of the command in the device command log
  const uint8_t* cdb = nullptr;  // 1 to 12 bytes
  size_t cdbLength = 0;
  Phase phase = Phase::None;
  uint8_t* data = nullptr;  // the data phase's buffer (zeroed before a data-in phase)
  unsigned long length = 0;
  unsigned long* received = nullptr;  // data-in: the count that arrived (may be null)
  bool logData = true;     // false: no data record (image read, gamma table)
  bool logRecords = true;  // false: no record at all (hardware-status poll between scans)
  bool redacted = false;   // data records as their length only (secrets)
  bool requireCreated = true;  // false: sent whether or not the device-created flag is set
  bool logArrivedCount = false;  // data-in: the data record counts the bytes that arrived, not `length`
  // Console texts of a failed command, data or status step (null: the family's usual texts).
  const char* commandFailedText = nullptr;
  const char* dataFailedText = nullptr;
  const char* statusFailedText = nullptr;
};

// Console texts of the failed command, data and status steps of one
// exchange (null: the family's usual texts).
struct KRHodaStepTexts {
  const char* command = nullptr;
  const char* data = nullptr;
  const char* status = nullptr;
};

inline constexpr size_t kKRHodaDiagnosticMaxParams = 16;

// A named diagnostic command: a SEND DIAGNOSTIC of the name and its parameter
// bytes, then for a query a RECEIVE DIAGNOSTIC of the reply, or for a commit
// a second SEND DIAGNOSTIC of a bare name. The CDBs carry the lengths as
// 16-bit numbers in bytes 3-4. Of two exchanges only the second's status is
// judged; the first's is logged.
struct KRHodaDiagnostic {
  const char* logName = "";
  const char* name = "";  // exactly 16 bytes (no terminator needed)
  const uint8_t* params = nullptr;
  size_t paramLength = 0;  // at most kKRHodaDiagnosticMaxParams
  uint8_t* reply = nullptr;  // null: no RECEIVE DIAGNOSTIC
  size_t replyLength = 0;
  bool redacted = false;
  unsigned long allocation = 0;       // the RECEIVE DIAGNOSTIC's allocation length (0: replyLength)
  unsigned long* received = nullptr;  // the reply's count that arrived (may be null)
  bool logArrivedCount = false;       // the reply's record counts the bytes that arrived
  const char* commitName = nullptr;   // 16 bytes: the second SEND DIAGNOSTIC of a command without reply
  const char* notCreatedText = nullptr;  // null: "Device not created"
  KRHodaStepTexts first = {};  // null texts: the family's, which differ for one and two exchanges
  KRHodaStepTexts second = {};
};

class KRDevCtlHoda : public KRDevCtl {
 public:
  KRDevCtlHoda();
  // Releases the document-mode, colour-space, colour-space document and
  // business-card tables, in this order.
  ~KRDevCtlHoda() override;

  // ----- hooks of KRDevCtl -------------------------------------------------------------
  // The profile name "Hodanrevix3.icm"; reads the four gamma tables of the
  // main bundle's resources: 0, or 0xF0000001 at the first that fails.
  int DoInitailize(std::string* profileName) override;
  // Tells the scanner today's date, then reads its correction values and offsets.
  int DoCreateDevice() override;
  int DoReleaseDevice() override;                                 // 0
  int DoReadCustProps(uint16_t id, KR_PROPVALUE* value) override;  // 0xD0030003
  int DoWriteCustProp(uint16_t id, KR_PROPVALUE value) override;   // 0xD0030005
  // Starts the scan thread (ScanPapers) detached: 0, or 0xD0010006.
  int CreateMainScanThread() override;
  // The INQUIRY identity: vendor, product by the transport's USB product identifier; keeps the revision.
  int DoCheckDeviceCondition() override;
  // TEST UNIT READY until GOOD; BUSY and not ready are retried every 3 ms for
  // at most KRDevCtlWaitLimitMs() (then 0xD0020005 and 0xD004000C).
  int DoCheckScanReady() override;
  // Polls the hardware status; a pressed button calls the scan controller's scanClick.
  int DoButtonDectect(bool* pressed) override;
  int DoCheckReturnError(unsigned long code) override;
  int DoCheckPropList() override;
  int DoScanModeSetting() override;
  // The window of the page-size code for the faces of SCAN_FACE (8.8533 in
  // wide); sets m_bSkipCarrierJudge (the fixed-size flag: the code is not
  // automatic). 0xD0040009 for a code without a window, before anything is sent.
  int DoSetWindowInfo() override;
  // Only the paper-path conditions of REQUEST SENSE (0xD0040004 to 0xD0040008) fail.
  int DoADFCheck() override;
  int DoSendLUTTable() override;
  // Lamp on, retried every 50 ms while the scanner reports not ready, for at most 120000 ms.
  int DoTryLampOn() override;
  int DoLoadPaper(bool* firstSheet, bool* paperEnd) override;
  // SCAN of the faces of SCAN_FACE (nothing for another value).
  int DoStartScan() override;
  // The page of the one face read (front for SCAN_FACE 1 and 3, back for 2)
  // in 64 KiB READs into the front outputs (malloc'd, the caller's); the back
  // outputs are null and 0. A READ ending CHECK CONDITION with EOM and ILI
  // under a sense key other than 3, 4, 5 and 0xB ends the page with its bytes.
  // BUSY is waited for, and dropped blocks are read again, until
  // KRDevCtlWaitLimitMs() passes without new data (then 0xD0020005 after BUSY,
  // 0xD0040004 otherwise). On any failure nothing is handed out (0xF0000001
  // when the page buffer cannot grow); a cover open or double feed in the
  // hardware status names the failure.
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  // The page length in `info`: the image information for the automatic sizes
  // 53 and 32769 (snapped with SetSimilarSize and m_bPatchJPEGHeight set on
  // the first page), else the paper length.
  int DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) override;
  // At 150 dpi until `*pageStart` + 5000 ms on the first page and + 3500 ms
  // later, at 200 and 300 dpi + 7000 and + 10000 ms on the first page only;
  // never for the codes 13, 52, 53 and 32822. The deadline is written back
  // into `*pageStart` (microseconds of up time) and waited for with DelayUntil.
  int DoScanDelay(bool firstPage, uint64_t* pageStart) override;
  // CANCEL READ when `discard`; otherwise only after a stop request, and not
  // for the scan controller's hardware types 0-2 and 10-13.
  int DoClearDeviceDataBuf(bool discard) override;
  // Starts the distortion correction of the job (the option block's values):
  // 0, or 0xD0040029 when the framework refuses it.
  int DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) override;
  // Clears the distortion correction.
  int DoFinishImageProcessing() override;
  // A new KRHoda_OPTION_PARAMS for the page into `*block` (null and
  // 0xF0000001 when it cannot be made).
  int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) override;
  // Crops the face to the option block's size (a carrier sheet to its 220 x
  // 335 mm sleeve), horizontally centred; a zero width or length keeps the
  // face's. The image is replaced only on success.
  int DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) override;
  // The distortion correction of the face; the image is replaced only on success.
  int DoDistortion(KRIMG** img, ImageDescription** desc, bool front) override;
  // READ COUNT: the three consumable counters.
  int DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) override;
  // READ COUNT CLR: counter 1 or 2 (the second or third counter).
  int DoClearCount(uint8_t which) override;
  // Sets gQTThreadSafe; 0.
  int DoCheckQTThreadSafe() override;
  // The page-size code is 4 (8.5 x 14 in); the length is not looked at.
  bool IsA3CarrierSheetSize(unsigned long length) override;
  // The base's filling plus the two colour-space gamma tables.
  void CreateSvcImgGlobalParams(KRSVC_IMAGE_GLOBAL_PARAMS* global) override;

  // ----- operations the family adds ---------------------------------------------------
  // REQUEST SENSE mapped to a device error code (sense key 0 gives 0xD004000B);
  // a failed REQUEST SENSE gives its own code.
  virtual int GetProperError();
  virtual int SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO* back);
  virtual int GetImageDataInfo(unsigned char face, KR_IMAGEDATA_INFO* info);
  virtual int GetPaperLength(unsigned char face, unsigned short* length);
  // SetSelfTestDate with today's local date.
  virtual int SetFirstReadDate();
  virtual int RequestSense(KRHoda_SENSE* sense);
  // The family's sense table: the device error code of `sense` (0xD004000B
  // for sense key 0, 0xD004001A for a key or value it does not list) and,
  // through `text` when given, its console text (null for key 0).
  static uint32_t SenseToError(const KRHoda_SENSE& sense, const char** text = nullptr);

  // Snaps the page-size code and the window lengths to a standard size for a
  // measured page length (inches): code 53 to itself or the 90 x 55 mm card
  // (32822), the automatic sizes 32769 and 32771 to the first size whose
  // bound the length exceeds; every other code stays.
  void SetSimilarSize(double lengthInches);

  // ----- the command set ----------------------------------------------------------------
  int TestUnitReady();
  int GetHardwareInfo(KRHoda_HARDWARE_INFO* info);
  // `page`: its code in byte 0 (0x34, 0x38, 0x3C: 8 bytes; 0x39: 10 bytes).
  int ModeSelect(const char* page);
  int Scan(unsigned char face);
  int GetImageData(unsigned char face, char* buffer, unsigned long length, unsigned long* received);
  int SendLUT(unsigned char bits, const char* table);
  int PaperControl(bool load);
  int GetHardwareStatus(KRHoda_HARDWARE_STATUS* status);
  int LampControl(bool on);
  int CheckImageDataIsReady(unsigned char face, unsigned long length);
  int CancelReadImageData();
  int GetHoseiParams(KRHoda_HOSEI_PARAMS* params);
  int GetOffset(KRHoda_OFFSET* offset);
  int GetSelfTestDate(unsigned char* year, unsigned char* month, unsigned char* day);
  // year 0-99, month 1-12, day 1-31.
  int SetSelfTestDate(unsigned char year, unsigned char month, unsigned char day);

  // Fills bytes 2-63 of a zeroed 64-byte window descriptor.
  static void MakeWindowDescriptor(char* descriptor, const KRHoda_WINDOW_INFO* info);
  // The gamma 1.8 table into m_ucLUTTable.
  void MakeLUTTable();
  // Four bytes (sign and integer part, four BCD fraction digits) in 1/10000.
  static int GetDoubleFromByte(const char* value);

  // ----- the exchange ---------------------------------------------------------------------
  // The command block around the first `length` (1-12) bytes of `cdb`: 0,
  // 0xE0010001 (transport not valid, nothing written) or 0xF0000001.
  int RawWriteCommand(const void* cdb, unsigned long length);
  // Reads and checks the status block; the masked status through `status`:
  // 0, 0xE0010001 or 0xF0000001 (read failed or block not accepted).
  int RawReadStatus(uint8_t* status);
  // One whole exchange; see the header comment for its codes.
  int RunExchange(const KRHodaExchange& exchange);
  // One named diagnostic command (one or two exchanges).
  int RunDiagnostic(const KRHodaDiagnostic& diagnostic);

  // ----- members, in the documented order ------------------------------------------------
  KRHoda_WINDOW_INFO m_stWindowInfo;
  uint8_t m_ucLastStatus = 0;
  GAMMA_LUT* m_pCSGammaLUT = nullptr;     // owned: "CSNmlMode.gmm"
  GAMMA_LUT* m_pCSDocGammaLUT = nullptr;  // owned: "CSDocMode.gmm"
  uint32_t m_ulDistortionHandle = 0;
  KRHoda_HOSEI_PARAMS m_stHoseiParams = {};
  KRHoda_OFFSET m_stOffset = {};
  bool m_bPowerOffTimerReset = false;
  // The 256-entry gamma table SendLUT sends (MakeLUTTable).
  uint8_t m_ucLUTTable[256] = {};

 protected:
  // DoCheckReturnError with `statusReported` as the result that means "the
  // scanner answered a status" (the network model's framework has its own):
  // then the last status decides (check condition: the sense's error;
  // reservation conflict: 0xD004001B); any other non-zero code is logged.
  int ResolveReturnError(unsigned long code, uint32_t statusReported);
  // The expected INQUIRY product field (16 characters) for a USB product
  // identifier, or null for one this model does not answer to.
  virtual const char* ExpectedProduct(uint16_t productID) const;
  // Checks an INQUIRY reply against the family's vendor and ExpectedProduct
  // (an empty expected text takes any product field) and keeps its firmware
  // revision: 0, 0xD0040001 or 0xD0040002, traced under `caller`.
  int AcceptIdentity(const KRHoda_HARDWARE_INFO& info, const char* caller);
  // The length of the mode page with code `code` (0x34, 0x38, 0x3C: 8 bytes;
  // 0x39: 10 bytes; with `duplexPages` also 0x35 and 0x3A: 8 bytes), or 0 for
  // a page the model does not send.
  static size_t ModePageLength(uint8_t code, bool duplexPages);
  // MODE SELECT of the first `pageLength` bytes of `page`; the texts replace
  // the family's console texts of a failed step when given.
  int SendModePage(const char* page, size_t pageLength, const char* commandFailedText = nullptr,
                   const char* dataFailedText = nullptr, const char* statusFailedText = nullptr);
  // m_stWindowInfo for the scan settings' resolutions and a `width` x `length`
  // window (1/1200 inch) at the origin, the paper the same size; JPEG colour.
  void FillWindowInfo(uint32_t width, uint32_t length);
  // Waits `ms` milliseconds (the retry pauses of the hooks).
  static void Pause(uint32_t ms);
  // Waits until the up-time clock (getCurrentTimes, microseconds) reaches
  // `deadlineUs`; returns at once for a deadline already passed. 0, or the
  // system's error number. DoScanDelay's wait; tests override it to check the
  // deadline without sleeping.
  virtual int DelayUntil(uint64_t deadlineUs);
  // Grows (or makes, for null) a page buffer of DoGetImageData to `size`
  // bytes: realloc's contract (null when it cannot, `block` then unchanged).
  virtual void* GrowPageBuffer(void* block, size_t size);
};
