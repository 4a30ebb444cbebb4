// Answers of the simulated scanner to command blocks: what data phase a
// command has (bytes to return, a generated pattern, bytes expected from the
// host), the status block that ends it, and a fault to play on one phase.
//
// parseAnswer() reads the text form of simulator/README.md ("OP key=value ...");
// it never throws and reports the first error in `error`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace krsim {

enum class FaultKind { None, Withhold, Stall, Vanish };
// The transfer a fault hits: the command block, the data phase, the status read.
// Default: the data phase when the command has one, else the status read.
enum class Phase { Default, Command, Data, Status };

struct Fault {
  FaultKind kind = FaultKind::None;
  Phase phase = Phase::Default;
};

enum class DataKind { None, InBytes, InPattern, Out };

// The end of a command whose data-out bytes decide it: the SCSI status and,
// for CHECK CONDITION, the sense data it raised (shown in the frame log).
struct Outcome {
  uint8_t status = 0;
  std::vector<uint8_t> sense;
};

struct Answer {
  uint8_t op = 0;
  std::vector<uint8_t> cdbPrefix;  // when not empty: the CDB must begin with these bytes
  std::string name;                // shown in the frame log
  DataKind data = DataKind::None;
  std::shared_ptr<const std::vector<uint8_t>> inBytes;  // DataKind::InBytes
  uint64_t length = 0;                                  // bytes of the data phase
  std::vector<uint8_t> statusBlock;                     // sent as it stands
  Fault fault;
  uint32_t times = 0;  // commands this entry answers; 0 = every one
  // Sense data this command leaves pending for REQUEST SENSE (empty: none
  // given; a CHECK CONDITION without it leaves NO SENSE pending).
  std::vector<uint8_t> sense;
  // Built-in commands with a data-out phase: judges the bytes once they have
  // all arrived (at most `length` of them are kept) and gives the status.
  std::function<Outcome(const std::vector<uint8_t>& data)> onDataOut;
};

inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;
inline constexpr size_t kMaxSense = 252;

// Fixed-format sense data (18 bytes): 0x70, the key in byte 2, additional
// length 10 in byte 7, ASC in byte 12, ASCQ in byte 13.
std::vector<uint8_t> fixedSense(uint8_t key, uint8_t asc, uint8_t ascq);
// True when a status block ends its command with CHECK CONDITION (byte 9,
// with the vendor bits 0 and 6-7 left out, is 0x02).
bool endsWithCheckCondition(const std::vector<uint8_t>& statusBlock);

// The status block of a command that ends with SCSI status `status`.
std::vector<uint8_t> statusBlockFor(uint8_t status);

// Parses "OP [key=value]..." into `out`. False with `error` set on bad input.
// Time and memory grow with the text's length only (an answer may carry 64 MiB
// of bytes in hex).
bool parseAnswer(std::string_view text, Answer& out, std::string& error);

// Parses an unsigned number: decimal, 0x hex, an optional K or M suffix (KiB, MiB).
bool parseNumber(const std::string& s, uint64_t& out);
// Parses hex digits (no separators, even count) into bytes.
bool parseHex(std::string_view s, std::vector<uint8_t>& out);
// Lower-case hex of up to `max` bytes.
std::string hexOf(const uint8_t* p, size_t n);

// The byte at offset i of a generated pattern: i mod 251 (a prime, so a
// shifted or repeated chunk of any power-of-two size is detectable).
inline uint8_t patternByte(uint64_t i) { return static_cast<uint8_t>(i % 251); }

}  // namespace krsim
