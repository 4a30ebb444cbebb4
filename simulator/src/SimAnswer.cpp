#include "SimAnswer.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace krsim {
namespace {

constexpr uint64_t kMaxPattern = 1ull << 48;
constexpr size_t kMaxScriptedBytes = 64u * 1024 * 1024;
constexpr size_t kMaxStatusBlock = 64;

bool parseByte(const std::string& s, uint8_t& out) {
  uint64_t v = 0;
  if (!parseNumber(s, v) || v > 0xff) return false;
  out = static_cast<uint8_t>(v);
  return true;
}

bool parseFault(const std::string& v, Fault& f) {
  std::string kind = v, phase;
  if (auto at = v.find('@'); at != std::string::npos) {
    kind = v.substr(0, at);
    phase = v.substr(at + 1);
  }
  if (kind == "withhold") f.kind = FaultKind::Withhold;
  else if (kind == "stall") f.kind = FaultKind::Stall;
  else if (kind == "vanish") f.kind = FaultKind::Vanish;
  else return false;
  if (phase.empty()) f.phase = Phase::Default;
  else if (phase == "command") f.phase = Phase::Command;
  else if (phase == "data") f.phase = Phase::Data;
  else if (phase == "status") f.phase = Phase::Status;
  else return false;
  return true;
}

// The next blank-separated word of `text` from `pos` (empty at the end).
std::string_view nextWord(std::string_view text, size_t& pos) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (pos < text.size() && blank(text[pos])) ++pos;
  const size_t begin = pos;
  while (pos < text.size() && !blank(text[pos])) ++pos;
  return text.substr(begin, pos - begin);
}

}  // namespace

std::vector<uint8_t> fixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
  std::vector<uint8_t> s(18, 0);
  s[0] = 0x70;
  s[2] = key & 0x0f;
  s[7] = 10;
  s[12] = asc;
  s[13] = ascq;
  return s;
}

bool endsWithCheckCondition(const std::vector<uint8_t>& b) {
  return b.size() > 9 && (b[9] & 0x3e) == kStatusCheckCondition;
}

std::vector<uint8_t> statusBlockFor(uint8_t status) {
  std::vector<uint8_t> b(13, 0);
  b[0] = 0x53;
  b[9] = status;
  return b;
}

bool parseNumber(const std::string& s, uint64_t& out) {
  if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
  std::string digits = s;
  uint64_t scale = 1;
  char last = digits.back();
  if (last == 'K' || last == 'k') scale = 1024;
  if (last == 'M' || last == 'm') scale = 1024 * 1024;
  if (scale != 1) digits.pop_back();
  if (digits.empty()) return false;
  // Decimal, or hex after "0x" (never octal: "010" is ten).
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.erase(0, 2);
  }
  if (!std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(digits.c_str(), &end, base);
  if (errno != 0 || end == digits.c_str() || *end != '\0') return false;
  if (v > UINT64_MAX / scale) return false;
  out = v * scale;
  return true;
}

bool parseHex(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  if (s.size() % 2 != 0) return false;
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  out.resize(s.size() / 2);
  const char* in = s.data();
  uint8_t* o = out.data();
  for (size_t i = 0; i < out.size(); ++i, in += 2) {
    const int hi = nib(in[0]), lo = nib(in[1]);
    if (hi < 0 || lo < 0) {
      out.clear();
      return false;
    }
    o[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string hexOf(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(d[p[i] >> 4]);
    s.push_back(d[p[i] & 15]);
  }
  return s;
}

bool parseAnswer(std::string_view text, Answer& out, std::string& error) {
  size_t pos = 0;
  std::string_view word = nextWord(text, pos);
  if (word.empty() || !parseByte(std::string(word), out.op)) {
    error = "an answer begins with the operation code (0x00 to 0xff)";
    return false;
  }
  Answer a;
  a.op = out.op;
  uint8_t status = 0, sig = 0x53;
  uint64_t statusLen = 13;
  bool explicitBlock = false, statusGiven = false;
  bool senseBytes = false, senseShort = false;
  uint8_t senseKey = 0, asc = 0, ascq = 0;
  while (!(word = nextWord(text, pos)).empty()) {
    auto eq = word.find('=');
    // Short words are shown whole in an error; a long one by its start.
    const std::string tok(word.substr(0, 64));
    if (eq == std::string_view::npos || eq == 0) {
      error = "expected key=value: " + tok;
      return false;
    }
    const std::string key(word.substr(0, eq));
    const std::string_view val = word.substr(eq + 1);
    bool ok = true;
    if (key == "cdb") {
      ok = parseHex(val, a.cdbPrefix) && !a.cdbPrefix.empty() && a.cdbPrefix.size() <= 12 && a.cdbPrefix[0] == a.op;
    } else if (key == "name") {
      ok = !val.empty();
      a.name = val;
    } else if (key == "in") {
      if (a.data != DataKind::None) ok = false;
      else if (val.rfind("hex:", 0) == 0) {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        ok = parseHex(val.substr(4), *bytes) && bytes->size() <= kMaxScriptedBytes;
        a.data = DataKind::InBytes;
        a.length = bytes->size();
        a.inBytes = std::move(bytes);
      } else if (val.rfind("pattern:", 0) == 0) {
        ok = parseNumber(std::string(val.substr(8)), a.length) && a.length <= kMaxPattern;
        a.data = DataKind::InPattern;
      } else {
        ok = false;
      }
    } else if (key == "out") {
      ok = a.data == DataKind::None && parseNumber(std::string(val), a.length) && a.length <= kMaxPattern;
      a.data = DataKind::Out;
    } else if (key == "status") {
      ok = parseByte(std::string(val), status);
      statusGiven = true;
    } else if (key == "sense") {
      ok = parseHex(val, a.sense) && !a.sense.empty() && a.sense.size() <= kMaxSense;
      senseBytes = true;
    } else if (key == "sensekey") {
      ok = parseByte(std::string(val), senseKey) && senseKey <= 0x0f;
      senseShort = true;
    } else if (key == "asc" || key == "ascq") {
      ok = parseByte(std::string(val), key == "asc" ? asc : ascq);
      senseShort = true;
    } else if (key == "sig") {
      ok = parseByte(std::string(val), sig);
    } else if (key == "statuslen") {
      ok = parseNumber(std::string(val), statusLen) && statusLen <= kMaxStatusBlock;
    } else if (key == "statusbytes") {
      ok = parseHex(val, a.statusBlock) && a.statusBlock.size() <= kMaxStatusBlock;
      explicitBlock = true;
    } else if (key == "fault") {
      ok = parseFault(std::string(val), a.fault);
    } else if (key == "times") {
      uint64_t t = 0;
      ok = parseNumber(std::string(val), t) && t >= 1 && t <= UINT32_MAX;
      a.times = static_cast<uint32_t>(t);
    } else {
      error = "unknown key: " + key;
      return false;
    }
    if (!ok) {
      error = "bad value: " + tok;
      return false;
    }
  }
  if (senseBytes && senseShort) {
    error = "sense= and sensekey=/asc=/ascq= exclude each other";
    return false;
  }
  if (senseShort) a.sense = fixedSense(senseKey, asc, ascq);
  // Sense data comes with CHECK CONDITION unless a status is given too.
  if (!a.sense.empty() && !statusGiven) status = kStatusCheckCondition;
  if (!explicitBlock) {
    a.statusBlock = statusBlockFor(status);
    a.statusBlock[0] = sig;
    a.statusBlock.resize(statusLen, 0);
  }
  // An empty data phase is no data phase.
  if (a.length == 0) a.data = DataKind::None;
  if (a.data == DataKind::None && a.fault.phase == Phase::Data) {
    error = "fault@data on a command without a data phase";
    return false;
  }
  out = std::move(a);
  return true;
}

}  // namespace krsim
