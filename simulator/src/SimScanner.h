// The scanner behind the bulk pipes: the built-in command set of the
// SCSI-command family and the device state it reads and changes (identity,
// pending sense data, hardware status, paper, lamp, button, counters, the
// first-read date, correction values and offsets, mode pages, windows, the
// gamma table, a scan's image data). Commands with no scripted answer get
// their answer here; the control socket reads and sets the state
// (simulator/README.md lists both). Thread-safe.
//
// A face's page is the generated pattern sized by its window, or the bytes of
// a JPEG file given with `set face`. With `set stream on` the scanner streams
// a page as a sheet-fed scanner does: each face's data becomes ready in
// chunks, a face that has nothing ready answers BUSY (one-face scan) or
// data-not-enough sense (two-face scan), the READ that carries a face's last
// bytes ends with the end-of-face sense, and scripted conditions strike at a
// given chunk.
//
// Two personalities: the family's, and the Gorsk model's (the models yumbo
// and yumbomv), which adds a 32-byte hardware status with occupancy, sleep,
// long-page and double-feed-code bits, the USB information page of INQUIRY,
// the end-of-page check, the power-off time, the pre-read mode, EEPROM access
// by debug diagnostics and a paper stack of plain, double-fed and carrier
// sheets, and the network-setup side of the named diagnostics (SimNetSetup).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimAnswer.h"
#include "SimNetSetup.h"

namespace krsim {

enum class SimPersonality { Family, Gorsk };

// One model of the family: its name on the command line, its USB product
// identifier, the product field of its INQUIRY data and the personality it plays.
struct SimModel {
  const char* name;
  uint16_t product;
  const char* productText;  // 16 characters
  SimPersonality personality;
};

const std::vector<SimModel>& simModels();
const SimModel* modelNamed(const std::string& name);
const SimModel* modelForProduct(uint16_t product);

struct SimIdentity {
  std::string vendor = "TARVANE ";          // 8 characters
  std::string product = std::string(16, ' ');  // 16 characters
  std::string revision = "1.00";            // 4 characters
  SimPersonality personality = SimPersonality::Family;
};

class SimScanner {
 public:
  explicit SimScanner(SimIdentity identity = {});
  SimScanner(const SimScanner&) = delete;
  SimScanner& operator=(const SimScanner&) = delete;

  // The built-in answer for a CDB (always one: an operation code the scanner
  // does not know ends with CHECK CONDITION and ILLEGAL REQUEST sense).
  Answer answer(const uint8_t* cdb);
  // The log name of a CDB's command, or nullptr when the scanner has none.
  static const char* nameOf(const uint8_t* cdb);
  // A command was answered with `a`: its sense data becomes the pending
  // sense (NO SENSE for a CHECK CONDITION that gave none).
  void concluded(const Answer& a);

  // A control command (its words after the first, `verb` being "set",
  // "press" or "get"): "ok", "ok <value>" or "error <reason>".
  std::string control(const std::string& verb, const std::vector<std::string>& words);

  // The network personality's commands, played on this same device state
  // (SimNetDevice.cpp). Each takes the device's lock once. The status is 0
  // good, 2 check condition (its sense data pending, as on USB) or 8 busy;
  // `data` is there only with status 0.
  struct NetAnswer {
    int32_t status = 0;
    std::vector<uint8_t> data;
  };
  // What the scanner record announces of the device and its network settings.
  struct NetRecord {
    std::string name, mac, password, product;
    std::optional<std::array<uint8_t, 8>> hostId;  // the most recent registration
    uint32_t notificationPort = 0;
  };
  NetRecord netRecord();
  NetAnswer netInquiry(uint8_t page);
  NetAnswer netRequestSense();
  NetAnswer netHardwareStatus();
  NetAnswer netImageInfo(uint8_t kind);
  // `size` must be 80; the 48-byte window descriptor (little-endian fields)
  // becomes both faces' window.
  NetAnswer netSetParams(uint32_t size, const std::vector<uint8_t>& descriptor);
  NetAnswer netSetPreReadMode(const std::vector<uint8_t>& record);
  // Feeds one sheet and makes both faces' pages.
  NetAnswer netStartPaper();
  NetAnswer netCancelScan();
  // A face's whole page (a JPEG stream), once per sheet.
  NetAnswer netImageData(uint8_t face);
  // Both faces: front length (4), front bytes, back length (4), back bytes.
  NetAnswer netImageDataMutual();
  NetAnswer netConsumables();
  NetAnswer netResetConsumables();
  NetAnswer netPowerInfo();
  NetAnswer netSetPowerInfo(uint8_t value, uint8_t second);

 private:
  struct Page {  // image data of one face of the scan under way
    uint32_t pixels = 0, bytesPerLine = 0, lines = 0;
    uint64_t total = 0, sent = 0;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // the face's file; null: the pattern
    bool fromFile = false;   // a file's image of the paper (not a page made for the window)
    uint64_t ready = 0;      // streaming: bytes made ready so far
    uint64_t waitsLeft = 0;  // streaming: not-ready answers due before the next chunk
  };
  // What a face sends: the pattern, or a JPEG file's bytes and its frame size.
  struct FaceSource {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    uint32_t width = 0, height = 0, components = 0;
  };
  struct StreamSettings {
    bool on = false;
    uint64_t chunk = 0;  // 0: the whole face at once
    uint64_t waits = 0;  // not-ready answers before each chunk
    bool eomEach = false;  // two-face scans: EOM at the end of each face (else of the sheet's last face)
  };
  enum class StreamFaultKind { ReadAgain, Cover, Jam, DoubleFeed };
  struct StreamFault {
    uint8_t face = 0;
    uint64_t chunk = 1;  // the chunk (1 = the first) whose first READ it strikes
    StreamFaultKind kind = StreamFaultKind::ReadAgain;
  };
  enum class Availability { Data, NotYet, Gone };
  enum class SheetKind { Sheet, Double, Carrier };
  struct EepromWrite {  // staged by the write diagnostic, applied by the commit
    uint16_t offset = 0;
    uint8_t value = 0;
  };

  Answer good() const;
  Answer checkCondition(uint8_t key, uint8_t asc, uint8_t ascq) const;
  Answer dataIn(std::vector<uint8_t> bytes) const;
  Answer dataOut(uint64_t length, std::function<Outcome(const std::vector<uint8_t>&)> judge) const;
  // Leaves `sense` pending and gives the outcome of a CHECK CONDITION.
  Outcome refuse(uint8_t key, uint8_t asc, uint8_t ascq);

  Answer requestSense(const uint8_t* cdb);
  Answer inquiry(const uint8_t* cdb);
  Answer testUnitReady();
  Answer modeSelect(const uint8_t* cdb);
  Answer modeSense(const uint8_t* cdb);
  Answer setWindow(const uint8_t* cdb);
  Answer scan(const uint8_t* cdb);
  Answer read(const uint8_t* cdb);
  Answer send(const uint8_t* cdb);
  Answer paperControl(const uint8_t* cdb);
  // Loads a sheet (paper load's checks, counters and stack); a double feed
  // refuses the load on USB, while the network scanner reads it like a sheet.
  Answer loadSheet(bool doubleFeedRefuses);
  // The network commands' common ends: a busy answer while `set busy` lasts,
  // a check condition leaving its sense pending.
  bool netBusy(NetAnswer& out);
  NetAnswer netRefuse(uint8_t key, uint8_t asc, uint8_t ascq);
  // Gives page `p` of face `face` a generated JPEG page of its window's size.
  bool netGeneratedPage(uint8_t face, const uint8_t* w, Page& p);
  // The whole page of face `face`, marking it read; null when it has none left.
  std::shared_ptr<const std::vector<uint8_t>> takeNetPage(uint8_t face);
  Answer hardwareStatus(const uint8_t* cdb);
  Answer vendorF1(const uint8_t* cdb);
  Answer sendDiagnostic(const uint8_t* cdb);
  Answer receiveDiagnostic(const uint8_t* cdb);
  Answer usbInformation(const uint8_t* cdb);
  Answer pageEndCheck();

  Outcome modeSelectData(const std::vector<uint8_t>& list);
  Outcome setWindowData(const std::vector<uint8_t>& list);
  Outcome scanData(const std::vector<uint8_t>& faces);
  Outcome gammaData(const std::vector<uint8_t>& block);
  Outcome diagnosticData(const std::vector<uint8_t>& list);
  // The Gorsk model's own named diagnostics; nullopt when `name` is none of them.
  std::optional<Outcome> gorskDiagnostic(const std::string& name, const std::vector<uint8_t>& params);
  bool gorsk() const { return personality_ == SimPersonality::Gorsk; }
  // A face page's last bytes were sent: once the whole sheet has been read, a
  // double-fed or carrier sheet shows as a double feed.
  void noteFaceSent();

  std::vector<uint8_t> hardwareStatusBytes();
  std::optional<Page> pageFor(uint8_t face) const;
  // Both faces of a sheet go out at one length: the shorter of two pages
  // from files is extended to the longer one's lines (SimFaceLength.cpp).
  void evenFaceLengths(std::map<uint8_t, Page>& pages) const;
  // Streaming: whether face `face`'s page has bytes ready to send now (making
  // the next chunk ready, or using up one not-ready answer).
  Availability availability(Page& p);
  // The answer of a face with nothing ready (`gone`: all its data has been sent).
  Answer notReady(uint8_t face, bool gone) const;
  Answer streamRead(uint8_t face, uint32_t length);
  std::string setFace(const std::vector<std::string>& words);
  // Reads the JPEG file named by words[from..] (joined by one blank) into
  // `out`: "ok", or "error <reason>".
  std::string readFaceSource(const std::vector<std::string>& words, size_t from, FaceSource& out) const;
  // `set stackface N FACE jpeg PATH|pattern`: the page of one sheet of the stack.
  std::string setStackFace(const std::vector<std::string>& words);
  std::string setStream(const std::vector<std::string>& words);
  std::string setStreamFault(const std::vector<std::string>& words);
  std::string get(const std::vector<std::string>& words);
  std::string set(const std::vector<std::string>& words);
  // The Gorsk state's control lines; nullopt when `words` names none of it.
  std::optional<std::string> setGorsk(const std::vector<std::string>& words);
  std::optional<std::string> getGorsk(const std::vector<std::string>& words);

  const SimIdentity identity_;
  std::mutex mutex_;
  std::vector<uint8_t> sense_;  // pending sense; empty: NO SENSE
  uint64_t busy_ = 0, notReady_ = 0, warmup_ = 0;
  bool lampOn_ = false;
  int64_t sheets_ = -1;  // sheets in the hopper; -1: never runs out
  bool sheetLoaded_ = false;
  bool coverOpen_ = false, jam_ = false, doubleFeed_ = false;
  bool buttonHeld_ = false, buttonLatched_ = false;
  std::array<uint8_t, 32> hwBase_{};  // `set hwstatus` bytes under the state's bits
  uint32_t count1_ = 0, count2_ = 0, count3_ = 0;
  std::optional<std::vector<uint8_t>> firstDate_;  // as received: 00, year, month, day[, hour, minute, second]
  std::array<int32_t, 14> hosei_{};                // 1/10000 units
  int8_t offsetFront_ = 0, offsetBack_ = 0;
  uint16_t positionFront_ = 0, positionBack_ = 0;
  std::map<uint8_t, std::vector<uint8_t>> modePages_;
  std::map<uint8_t, std::vector<uint8_t>> windows_;  // by window identifier, 64 bytes each
  std::vector<uint8_t> gamma_;                       // the last gamma table block as sent
  std::optional<std::vector<uint8_t>> diagReply_;    // reply due to RECEIVE DIAGNOSTIC
  std::map<uint8_t, Page> pages_;                    // by face, while a scan is under way
  bool twoFaceScan_ = false;                         // the scan under way started both faces
  std::map<uint8_t, FaceSource> sources_;            // by face; none: the pattern
  StreamSettings stream_;
  std::vector<StreamFault> streamFaults_;            // each strikes once

  // The Gorsk personality's state.
  SimPersonality personality_;
  bool occupied_ = false, occupiedByPC_ = false, sleep_ = false, longPage_ = false;
  uint8_t usbRelease_ = 2;  // 3, 2 or another value (reported in bits 0-2)
  bool busPower_ = true;
  uint64_t pageEndNotReady_ = 0;  // end-of-page checks still answering not ready
  bool pageEndAlways_ = false;    // not ready until `set pageend ready`
  uint8_t powerOffValue_ = 0x04, powerOffSecond_ = 0x1e;
  std::optional<std::vector<uint8_t>> preReadMode_;  // the 16 parameter bytes as received
  std::array<uint8_t, 512> eeprom_{};
  std::optional<EepromWrite> eepromStaged_;
  std::optional<size_t> eepromReadLimit_;  // EEPROM reads deliver only this many bytes
  bool diagReplyExact_ = false;            // the reply due is sent as it stands, never padded
  SimNetSetup netSetup_;                   // the network-setup state and protocol
  bool netReplyDue_ = false;               // RECEIVE DIAGNOSTIC reads the network-setup command's reply frame
  bool stackSet_ = false;                  // the hopper holds `stack_` (else plain sheets as `sheets_` says)
  std::deque<SheetKind> stack_;
  // The stack sheets' own pages (by face; none: `sources_`), beside `stack_`.
  std::deque<std::map<uint8_t, FaceSource>> stackFaces_;
  std::map<uint8_t, FaceSource> loadedFaces_;  // the loaded sheet's own pages
  SheetKind loadedKind_ = SheetKind::Sheet;    // the sheet loaded
  SheetKind scanningKind_ = SheetKind::Sheet;  // the sheet whose pages are under way
  bool stackDoubleFeed_ = false;  // a double-fed or carrier sheet was read; until the next paper load
  // A carrier sheet's face, made for the window it was last made for.
  struct CarrierFace {
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    std::vector<uint8_t> window;
    uint32_t width = 0, height = 0, components = 0;
  };
  std::map<uint8_t, CarrierFace> carrierFaces_;  // by face
  std::map<uint8_t, CarrierFace> netPages_;      // the network's generated pages, by face
  // Makes page `p` the carrier sheet's face `face` for that face's window `w`.
  bool carrierPage(uint8_t face, const uint8_t* w, Page& p);
  // Makes page `p` a generated face for the window `w`, through `made` (the
  // pages made so far, by face; made again when the window changed).
  using PageMaker = std::vector<uint8_t> (*)(uint32_t width, uint32_t height, uint32_t xres, uint32_t yres,
                                             int components, std::string& error);
  bool madePage(std::map<uint8_t, CarrierFace>& made, uint8_t face, const uint8_t* w, Page& p, PageMaker make);
};

}  // namespace krsim
