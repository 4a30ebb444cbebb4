// The scanner behind the bulk pipes: the built-in command set of the
// SCSI-command family and the device state it reads and changes (identity,
// pending sense data, hardware status, paper, lamp, button, counters, the
// first-read date, correction values and offsets, mode pages, windows, the
// gamma table, a scan's image data). Commands with no scripted answer get
// their answer here; the control socket reads and sets the state
// (simulator/README.md lists both). Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SimAnswer.h"

namespace krsim {

// One model of the family: its name on the command line, its USB product
// identifier and the product field of its INQUIRY data.
struct SimModel {
  const char* name;
  uint16_t product;
  const char* productText;  // 16 characters
};

const std::vector<SimModel>& simModels();
const SimModel* modelNamed(const std::string& name);
const SimModel* modelForProduct(uint16_t product);

struct SimIdentity {
  std::string vendor = "TARVANE ";          // 8 characters
  std::string product = std::string(16, ' ');  // 16 characters
  std::string revision = "1.00";            // 4 characters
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

 private:
  struct Page {  // image data of one face of the scan under way
    uint32_t pixels = 0, bytesPerLine = 0, lines = 0;
    uint64_t total = 0, sent = 0;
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
  Answer hardwareStatus(const uint8_t* cdb);
  Answer vendorF1(const uint8_t* cdb);
  Answer sendDiagnostic(const uint8_t* cdb);
  Answer receiveDiagnostic(const uint8_t* cdb);

  Outcome modeSelectData(const std::vector<uint8_t>& list);
  Outcome setWindowData(const std::vector<uint8_t>& list);
  Outcome scanData(const std::vector<uint8_t>& faces);
  Outcome gammaData(const std::vector<uint8_t>& block);
  Outcome diagnosticData(const std::vector<uint8_t>& list);

  std::vector<uint8_t> hardwareStatusBytes();
  std::optional<Page> pageFor(uint8_t face) const;
  std::string get(const std::vector<std::string>& words);
  std::string set(const std::vector<std::string>& words);

  const SimIdentity identity_;
  std::mutex mutex_;
  std::vector<uint8_t> sense_;  // pending sense; empty: NO SENSE
  uint64_t busy_ = 0, notReady_ = 0, warmup_ = 0;
  bool lampOn_ = false;
  int64_t sheets_ = -1;  // sheets in the hopper; -1: never runs out
  bool sheetLoaded_ = false;
  bool coverOpen_ = false, jam_ = false, doubleFeed_ = false;
  bool buttonHeld_ = false, buttonLatched_ = false;
  std::array<uint8_t, 12> hwBase_{};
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
};

}  // namespace krsim
