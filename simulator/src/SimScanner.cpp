/*
 * Plays a document scanner at command level: a command block goes in, and an Answer with status,
 * sense data and a data phase comes out. answer() dispatches on the operation code; a command that
 * brings data returns a callback, and the matching ...Data method judges the bytes later. A scan
 * takes several commands in order: windows are set, a sheet is loaded, SCAN turns both into pages,
 * and READ hands out the pages' bytes. control() changes and shows the same state by text
 * commands. answer(), concluded(), control() and the ...Data methods lock mutex_; the helpers they
 * call expect it held and must not lock it again.
 */
#include "SimScanner.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "KRUSBProductIDs.h"
#include "SimCarrierSheet.h"

namespace krsim {
namespace {

// Sense keys and additional sense codes the scanner raises.
constexpr uint8_t kKeyNotReady = 0x2, kKeyMedium = 0x3, kKeyIllegal = 0x5;
constexpr uint8_t kAscBecomingReady = 0x04;      // with ASCQ 0x01
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidCdbField = 0x24;
constexpr uint8_t kAscInvalidListField = 0x26;
constexpr uint8_t kAscSequence = 0x2c;           // ASCQ 0x00 sequence, 0x02 window combination
constexpr uint8_t kAscPaper = 0x80;              // paper-path conditions, told apart by ASCQ
constexpr uint8_t kAscqJam = 0x01, kAscqCoverOpen = 0x02, kAscqNoPaper = 0x03, kAscqDoubleFeed = 0x07;

constexpr size_t kInquiryLength = 96;
constexpr size_t kHardwareStatusLength = 12, kGorskHardwareStatusLength = 32;
constexpr size_t kWindowLength = 64;
constexpr size_t kDiagNameLength = 16;
constexpr uint8_t kFront = 0x00, kBack = 0x80;

uint32_t be24(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }
uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | be24(p + 1); }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
void putBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
// Appends the lowest `bytes` bytes of the value, lowest first: 0x012345 with 3 bytes gives 45 23
// 01.
void putLE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A correction value as the scanner sends it: sign in bit 7 of byte 0, the
// integer part in the other 15 bits, then four BCD digits of fraction.
std::array<uint8_t, 4> correctionBytes(int32_t tenThousandths) {
  const bool negative = tenThousandths < 0;
  // Widening to 64 bits before the negation keeps the lowest int32_t value defined. For -12345 the
  // magnitude splits into 1 and 2345, and the bytes come out as 80 01 23 45.
  const uint32_t mag = negative ? uint32_t(-int64_t(tenThousandths)) : uint32_t(tenThousandths);
  // The cap keeps the integer part in 15 bits, so it cannot spill into the sign bit.
  const uint32_t whole = std::min<uint32_t>(mag / 10000, 0x7fff), frac = mag % 10000;
  std::array<uint8_t, 4> b{};
  b[0] = static_cast<uint8_t>((whole >> 8) | (negative ? 0x80 : 0));
  b[1] = static_cast<uint8_t>(whole);
  b[2] = static_cast<uint8_t>(((frac / 1000) << 4) | (frac / 100 % 10));
  b[3] = static_cast<uint8_t>(((frac / 10 % 10) << 4) | (frac % 10));
  return b;
}

// Sign in bit 7, magnitude in the other seven: 5 gives 0x05 and -5 gives 0x85. -128 has no
// magnitude in seven bits; `set offset` accepts nothing below -127.
uint8_t signMagnitude(int8_t v) {
  return v < 0 ? static_cast<uint8_t>(0x80 | (-int(v) & 0x7f)) : static_cast<uint8_t>(v & 0x7f);
}

// Mode pages the family knows, with their whole length (code and length
// bytes included).
std::optional<size_t> modePageLength(uint8_t code) {
  switch (code) {
    case 0x2c: case 0x34: case 0x35: case 0x38: case 0x3a: case 0x3c: return 8;
    case 0x39: return 10;
    default: return std::nullopt;
  }
}

// Leaves `out` alone when the word is unknown, so callers can pass the live state directly.
bool parseOnOff(const std::string& w, bool& out) {
  if (w == "on" || w == "1" || w == "open") out = true;
  else if (w == "off" || w == "0" || w == "closed") out = false;
  else return false;
  return true;
}

// The magnitude is parsed without its sign and checked against INT64_MAX, which keeps the cast and
// the negation defined. `out` is written even when the value then fails the range check, so
// callers parse into a temporary and copy it after success.
bool parseSigned(const std::string& s, int64_t lo, int64_t hi, int64_t& out) {
  uint64_t v = 0;
  const bool neg = !s.empty() && s[0] == '-';
  if (!parseNumber(neg ? s.substr(1) : s, v) || v > uint64_t(INT64_MAX)) return false;
  out = neg ? -int64_t(v) : int64_t(v);
  return out >= lo && out <= hi;
}


constexpr uint8_t kKeyNoSense = 0x0;
constexpr uint8_t kAscqNotEnoughData = 0x13, kAscqReadAgain = 0x03;
constexpr uint64_t kMaxFaceFile = 512ull << 20;

// The frame size of a JPEG stream (the first start-of-frame marker); false
// when the bytes are not a JPEG stream.
bool jpegFrame(const std::vector<uint8_t>& b, uint32_t& width, uint32_t& height, uint32_t& components) {
  if (b.size() < 4 || b[0] != 0xff || b[1] != 0xd8) return false;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xff) return false;
    const uint8_t m = b[at + 1];
    if (m == 0xff) {  // fill byte
      ++at;
      continue;
    }
    if (m == 0xd8 || m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {  // markers without a length
      at += 2;
      continue;
    }
    if (m == 0xd9 || m == 0xda) return false;  // end of image or scan data before any frame
    // The length counts its own two bytes but not the marker, so the next marker is at `at + 2 +
    // len`. Checking the whole segment against the buffer here covers the reads below.
    const size_t len = be16(&b[at + 2]);
    if (len < 2 || at + 2 + len > b.size()) return false;
    // C4, C8 and CC lie inside the range of frame markers but do not start a frame: they are
    // Huffman tables, a reserved code and arithmetic coding conditions.
    const bool frame = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
    if (frame) {
      // Length, precision, height, width and component count take 8 bytes; the last one read is at
      // `at + 9`.
      if (len < 8) return false;
      height = be16(&b[at + 5]);
      width = be16(&b[at + 7]);
      components = b[at + 9];
      // A height of 0 is accepted, as JPEG lets a later marker supply the number of lines.
      return width > 0 && components > 0;
    }
    at += 2 + len;
  }
  return false;
}

bool parseFace(const std::string& w, uint8_t& face) {
  uint64_t v = 0;
  if (w == "front") face = kFront;
  else if (w == "back") face = kBack;
  else if (parseNumber(w, v) && (v == kFront || v == kBack)) face = static_cast<uint8_t>(v);
  else return false;
  return true;
}

}  // namespace

// Built at the first call and kept for the rest of the run, so the pointers that modelNamed() and
// modelForProduct() return stay valid. Each product text is padded to the 16 characters of the
// INQUIRY field. Two models share the text "Korrivan Dweft  ", so only the short name or the
// product number tells them apart.
const std::vector<SimModel>& simModels() {
  static const std::vector<SimModel> models = {
      {"hodanrevix2m", kKRProductIdHodanrevix2M, "HodanrevixM     ", SimPersonality::Family},
      {"hodanrevix3m", kKRProductIdHodanrevix3M, "Hodanrevix3     ", SimPersonality::Family},
      {"hodanrevixm", kKRProductIdHodanrevixM, "Hodanrevix      ", SimPersonality::Family},
      {"rellm", kKRProductIdRellM, "Korrivan Rell   ", SimPersonality::Family},
      {"rellm2", kKRProductIdRellM2, "Korrivan RellM  ", SimPersonality::Family},
      {"vundm", kKRProductIdVundM, "Korrivan Vund   ", SimPersonality::Family},
      {"vundm2", kKRProductIdVundM2, "Korrivan VundM  ", SimPersonality::Family},
      {"dweftm", kKRProductIdDweftM, "Korrivan Dweft  ", SimPersonality::Family},
      {"dweftmi", kKRProductIdDweftMi, "Korrivan Dwefti ", SimPersonality::Family},
      {"pask3", kKRProductIdPask3, "Korrivan Dweft  ", SimPersonality::Family},
      {"yumbo", kKRProductIdYumboMVSibling, "Korrivan Yumbo  ", SimPersonality::Gorsk},
      {"yumbomv", kKRProductIdYumboMV, "KorrivanYumboMV ", SimPersonality::Gorsk},
  };
  return models;
}

// Exact match including case; nullptr when no model has the name.
const SimModel* modelNamed(const std::string& name) {
  for (const SimModel& m : simModels())
    if (name == m.name) return &m;
  return nullptr;
}

const SimModel* modelForProduct(uint16_t product) {
  for (const SimModel& m : simModels())
    if (m.product == product) return &m;
  return nullptr;
}

// The parameter has been moved from once identity_ is set, so the other members read identity_
// instead. That needs identity_ to be declared before them in the class, because members are
// initialised in declaration order.
SimScanner::SimScanner(SimIdentity identity)
    : identity_(std::move(identity)), personality_(identity_.personality), netSetup_(identity_.revision) {
  // A scanner fresh from the line: a serial number and no parameters yet.
  setGorsk({"eeprom", "serial", "KRYM", "123456"});
}

// nullptr means that the scanner does not know the operation code, and answer() relies on this for
// its busy check. The codes here must therefore match the switch in answer().
const char* SimScanner::nameOf(const uint8_t* cdb) {
  switch (cdb[0]) {
    case 0x00: return "TEST_UNIT_READY";
    case 0x03: return "REQUEST_SENSE";
    case 0x12: return "INQUIRY";
    case 0x15: return "MODE_SELECT";
    case 0x1a: return "MODE_SENSE";
    case 0x1b: return "SCAN";
    case 0x1c: return "RECEIVE_DIAGNOSTIC";
    case 0x1d: return "SEND_DIAGNOSTIC";
    case 0x24: return "SET_WINDOW";
    case 0x28: return "READ";
    case 0x2a: return "SEND";
    case 0x31: return "OBJECT_POSITION";
    case 0xc2: return "HARDWARE_STATUS";
    case 0xf1:
      switch (cdb[1]) {
        case 0x03: return "LAMP_OFF";
        case 0x04: return "CANCEL_READ";
        case 0x05: return "LAMP_ON";
        case 0x09: return "PAGE_END_CHECK";
        case 0x10: return "IMAGE_READY";
        default: return "VENDOR_F1";
      }
    default: return nullptr;
  }
}

Answer SimScanner::good() const {
  Answer a;
  a.statusBlock = statusBlockFor(kStatusGood);
  return a;
}

// Only builds the answer; the sense data is not stored until concluded() receives it. refuse() is
// the counterpart for data that has already arrived.
Answer SimScanner::checkCondition(uint8_t key, uint8_t asc, uint8_t ascq) const {
  Answer a;
  a.statusBlock = statusBlockFor(kStatusCheckCondition);
  a.sense = fixedSense(key, asc, ascq);
  return a;
}

// Without bytes there is no data phase, only GOOD status; a host that allows 0 bytes for a reply
// gets this. Otherwise copies of the Answer share one immutable buffer.
Answer SimScanner::dataIn(std::vector<uint8_t> bytes) const {
  Answer a = good();
  if (bytes.empty()) return a;
  a.data = DataKind::InBytes;
  a.length = bytes.size();
  a.inBytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  return a;
}

// With length 0 the callback is dropped unused, so the command succeeds and changes nothing: a
// SCAN with an empty face list starts no scan.
Answer SimScanner::dataOut(uint64_t length, std::function<Outcome(const std::vector<uint8_t>&)> judge) const {
  Answer a = good();
  if (length == 0) return a;
  a.data = DataKind::Out;
  a.length = length;
  a.onDataOut = std::move(judge);
  return a;
}

// Stores the sense data at once, so that the next REQUEST SENSE finds it. The ...Data methods call
// it with mutex_ held.
Outcome SimScanner::refuse(uint8_t key, uint8_t asc, uint8_t ascq) {
  Outcome o;
  o.status = kStatusCheckCondition;
  o.sense = fixedSense(key, asc, ascq);
  sense_ = o.sense;
  return o;
}

// Takes over the sense data of a finished answer. A check condition without sense data clears what
// is stored, so REQUEST SENSE does not report an older condition; other answers without sense data
// leave it in place. The caller must not hold mutex_.
void SimScanner::concluded(const Answer& a) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!a.sense.empty()) sense_ = a.sense;
  else if (endsWithCheckCondition(a.statusBlock)) sense_.clear();
}

Answer SimScanner::answer(const uint8_t* cdb) {
  std::lock_guard<std::mutex> g(mutex_);
  const uint8_t op = cdb[0];
  Answer a;
  // A busy scanner still tells who it is and what went wrong.
  if (busy_ > 0 && op != 0x03 && op != 0x12 && nameOf(cdb)) {
    // Each refused command uses up one count: after `set busy 2` two commands answer busy and the
    // third runs. An unknown operation code does not count and gets its illegal-opcode sense at
    // once.
    --busy_;
    a.statusBlock = statusBlockFor(kStatusBusy);
  } else {
    switch (op) {
      case 0x00: a = testUnitReady(); break;
      case 0x03: a = requestSense(cdb); break;
      // Page 0xf0 exists for the Gorsk personality only. Every other request for a vital product
      // data page lands in inquiry(), which refuses it.
      case 0x12: a = gorsk() && (cdb[1] & 0x01) && cdb[2] == 0xf0 ? usbInformation(cdb) : inquiry(cdb); break;
      case 0x15: a = modeSelect(cdb); break;
      case 0x1a: a = modeSense(cdb); break;
      case 0x1b: a = scan(cdb); break;
      case 0x1c: a = receiveDiagnostic(cdb); break;
      case 0x1d: a = sendDiagnostic(cdb); break;
      case 0x24: a = setWindow(cdb); break;
      case 0x28: a = read(cdb); break;
      case 0x2a: a = send(cdb); break;
      case 0x31: a = paperControl(cdb); break;
      case 0xc2: a = hardwareStatus(cdb); break;
      case 0xf1: a = vendorF1(cdb); break;
      default: a = checkCondition(kKeyIllegal, kAscInvalidOpcode, 0); break;
    }
  }
  // Filled in after the dispatch, since each handler returns a new Answer that replaces `a`.
  a.op = op;
  const char* name = nameOf(cdb);
  a.name = name ? name : "UNKNOWN";
  return a;
}

// Cover and jam come before the countdown, so a blocked scanner does not use up its not-ready
// answers.
Answer SimScanner::testUnitReady() {
  if (coverOpen_) return checkCondition(kKeyMedium, kAscPaper, kAscqCoverOpen);
  if (jam_) return checkCondition(kKeyMedium, kAscPaper, kAscqJam);
  if (notReady_ > 0) {
    --notReady_;
    return checkCondition(kKeyNotReady, kAscBecomingReady, 0x01);
  }
  return good();
}

Answer SimScanner::requestSense(const uint8_t* cdb) {
  std::vector<uint8_t> s = sense_.empty() ? fixedSense(0, 0, 0) : sense_;
  // Sense data is read once: the next REQUEST SENSE reports "no sense" unless a new condition has
  // come up.
  sense_.clear();
  s.resize(cdb[4], 0);  // as long as the host asks, padded with zeros
  return dataIn(std::move(s));
}

Answer SimScanner::inquiry(const uint8_t* cdb) {
  // Only the standard data: no vital product data pages.
  if ((cdb[1] & 0x01) || cdb[2] != 0) return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  std::vector<uint8_t> d(kInquiryLength, 0);
  d[0] = 0x06;  // scanner device
  d[2] = 0x02;  // SCSI-2
  d[3] = 0x02;  // response data format
  // Counts the bytes after this one: 96 - 5 = 91. It keeps this value when the reply is cut below,
  // so a host that reads only the first bytes still learns the full length.
  d[4] = static_cast<uint8_t>(kInquiryLength - 5);
  auto put = [&](size_t at, const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) d[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  };
  put(8, identity_.vendor, 8);
  put(16, identity_.product, 16);
  put(32, identity_.revision, 4);
  d.resize(std::min<size_t>(cdb[4], kInquiryLength));
  return dataIn(std::move(d));
}

Answer SimScanner::modeSelect(const uint8_t* cdb) {
  // The callback locks mutex_ again in modeSelectData(), so it must run after answer() has
  // returned. It holds `this`, so the scanner must outlive the Answer. The other commands with
  // data from the host work the same way.
  return dataOut(cdb[4], [this](const std::vector<uint8_t>& l) { return modeSelectData(l); });
}

Outcome SimScanner::modeSelectData(const std::vector<uint8_t>& list) {
  std::lock_guard<std::mutex> g(mutex_);
  // A 4-byte header (no block descriptors), then whole pages of known codes.
  if (list.size() < 4 || list[3] != 0) return refuse(kKeyIllegal, kAscInvalidListField, 0);
  // Pages are collected here and stored only after the whole list has passed, so a bad page leaves
  // modePages_ as it was. If a code appears twice, the later page counts.
  std::map<uint8_t, std::vector<uint8_t>> taken;
  for (size_t at = 4; at < list.size();) {
    const uint8_t code = list[at] & 0x3f;
    const auto len = modePageLength(code);
    // A page's length byte counts what follows it, so the ten-byte page 0x39 must carry 8. The
    // test for `at + 1` has to stay in front of the read of that byte.
    if (!len || at + 1 >= list.size() || size_t(list[at + 1]) + 2 != *len || at + *len > list.size())
      return refuse(kKeyIllegal, kAscInvalidListField, 0);
    taken[code].assign(list.begin() + long(at), list.begin() + long(at + *len));
    // Stored without the two upper bits, so that MODE SENSE returns the bare code.
    taken[code][0] = code;
    at += *len;
  }
  if (taken.empty()) return refuse(kKeyIllegal, kAscInvalidListField, 0);
  for (auto& [code, page] : taken) modePages_[code] = std::move(page);
  return {};
}

Answer SimScanner::modeSense(const uint8_t* cdb) {
  // The upper two bits, which select current, changeable or default values in SCSI, are dropped:
  // every variant gets the current values.
  const uint8_t code = cdb[2] & 0x3f;
  std::vector<uint8_t> d(4, 0);
  auto append = [&](uint8_t c) {
    auto it = modePages_.find(c);
    if (it != modePages_.end()) {
      d.insert(d.end(), it->second.begin(), it->second.end());
    } else {  // never selected: the page with all values 0
      // The length is used unchecked, so append() may only be called with codes that
      // modePageLength() knows. A code added to the list for 0x3f must be added there as well.
      std::vector<uint8_t> page(*modePageLength(c), 0);
      page[0] = c;
      page[1] = static_cast<uint8_t>(page.size() - 2);
      d.insert(d.end(), page.begin(), page.end());
    }
  };
  if (code == 0x3f) {
    for (uint8_t c : {0x2c, 0x34, 0x35, 0x38, 0x39, 0x3a, 0x3c}) append(c);
  } else if (modePageLength(code)) {
    append(code);
  } else {
    return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  }
  // The length leaves out its own byte and is set before the cut, so it tells the full size. With
  // all seven pages that is 4 + 6 * 8 + 10 = 62 bytes, and the value is 61.
  d[0] = static_cast<uint8_t>(d.size() - 1);
  d.resize(std::min<size_t>(d.size(), cdb[4]));
  return dataIn(std::move(d));
}

Answer SimScanner::setWindow(const uint8_t* cdb) {
  return dataOut(be24(cdb + 6), [this](const std::vector<uint8_t>& l) { return setWindowData(l); });
}

Outcome SimScanner::setWindowData(const std::vector<uint8_t>& list) {
  std::lock_guard<std::mutex> g(mutex_);
  // An 8-byte header whose bytes 6-7 give the descriptor length (64), then
  // one descriptor per window, identified by its byte 0.
  if (list.size() < 8 + kWindowLength || be16(&list[6]) != kWindowLength || (list.size() - 8) % kWindowLength != 0 ||
      list.size() > 8 + 2 * kWindowLength)
    return refuse(kKeyIllegal, kAscInvalidListField, 0);
  // The list now holds exactly one or two descriptors, 72 or 136 bytes in all.
  std::map<uint8_t, std::vector<uint8_t>> taken;
  for (size_t at = 8; at < list.size(); at += kWindowLength) {
    const uint8_t id = list[at];
    if ((id != kFront && id != kBack) || taken.count(id)) return refuse(kKeyIllegal, kAscInvalidListField, 0);
    taken[id].assign(list.begin() + long(at), list.begin() + long(at + kWindowLength));
  }
  // The new set replaces the old one as a whole: a list with only a front window removes an
  // earlier back window, and a SCAN of the back is then refused.
  windows_ = std::move(taken);
  return {};
}

// Works out what a scan of the face would deliver, without changing any state. nullopt means that
// no window is set for the face, even if a file is.
std::optional<SimScanner::Page> SimScanner::pageFor(uint8_t face) const {
  auto it = windows_.find(face);
  if (it == windows_.end()) return std::nullopt;
  const uint8_t* w = it->second.data();
  Page p;
  // The loaded sheet's own page comes before the one every sheet shows.
  const FaceSource* src = nullptr;
  if (auto own = loadedFaces_.find(face); own != loadedFaces_.end()) src = &own->second;
  else if (auto all = sources_.find(face); all != sources_.end()) src = &all->second;
  if (src) {  // the file's bytes, sized as its frame says
    p.bytes = src->bytes;
    p.fromFile = true;
    p.pixels = src->width;
    p.lines = src->height;
    // Describes the decoded picture, while `total` counts the bytes of the JPEG file, so `total`
    // is not bytesPerLine * lines here.
    p.bytesPerLine = src->width * src->components;
    p.total = p.bytes->size();
    return p;
  }
  const uint32_t xres = be16(w + 2), yres = be16(w + 4);
  // Window sizes count in 1/1200 inch: a width of 10200 at 300 dpi gives 10200 * 300 / 1200 = 2550
  // pixels. The product is formed in 64 bits because it can exceed 32.
  p.pixels = static_cast<uint32_t>(uint64_t(be32(w + 14)) * xres / 1200);
  p.lines = static_cast<uint32_t>(uint64_t(be32(w + 18)) * yres / 1200);
  // A depth of 0 counts as one bit per pixel.
  const uint32_t bits = std::max<uint32_t>(w[26], 1) * (w[25] == 5 ? 3 : 1);  // 5: RGB colour
  // Each line is rounded up to whole bytes: 2550 one-bit pixels take 319.
  p.bytesPerLine = (p.pixels * bits + 7) / 8;
  p.total = uint64_t(p.bytesPerLine) * p.lines;
  return p;
}

Answer SimScanner::scan(const uint8_t* cdb) {
  return dataOut(cdb[4], [this](const std::vector<uint8_t>& f) { return scanData(f); });
}

Outcome SimScanner::scanData(const std::vector<uint8_t>& faces) {
  std::lock_guard<std::mutex> g(mutex_);
  if (faces.size() > 2) return refuse(kKeyIllegal, kAscInvalidListField, 0);
  std::map<uint8_t, Page> pages;
  for (uint8_t face : faces) {
    if ((face != kFront && face != kBack) || pages.count(face)) return refuse(kKeyIllegal, kAscInvalidListField, 0);
    auto p = pageFor(face);
    if (!p) return refuse(kKeyIllegal, kAscSequence, 0x02);  // no window for this face
    pages[face] = *p;
  }
  // Checked after the face list and the windows, so a malformed request is reported as such even
  // without paper.
  if (!sheetLoaded_) return refuse(kKeyMedium, kAscPaper, kAscqNoPaper);
  // Both faces of a carrier sheet show the sleeve, each at its own window.
  if (loadedKind_ == SheetKind::Carrier)
    for (auto& [face, p] : pages)
      if (!carrierPage(face, windows_.at(face).data(), p))
        return refuse(kKeyMedium, kAscPaper, kAscqJam);  // the face could not be made
  evenFaceLengths(pages);
  // From here on the scan is accepted. The sheet is used up, and the next SCAN needs another load;
  // a refusal above keeps the sheet loaded and the earlier pages readable.
  sheetLoaded_ = false;
  scanningKind_ = loadedKind_;
  // Each face starts with its full number of waits, so with waits set even the first chunk is held
  // back.
  for (auto& [face, p] : pages) p.waitsLeft = stream_.waits;
  twoFaceScan_ = pages.size() == 2;
  pages_ = std::move(pages);
  return {};
}

Answer SimScanner::read(const uint8_t* cdb) {
  const uint8_t type = cdb[2], face = cdb[5];
  const uint32_t length = be24(cdb + 6);
  if (face != kFront && face != kBack) return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  // May be the end of the map; each case below has to check that before using it.
  auto it = pages_.find(face);
  switch (type) {
    case 0x00: {  // image data: the next bytes of the face's page
      if (stream_.on) return streamRead(face, length);
      if (it == pages_.end() || it->second.sent >= it->second.total)
        return checkCondition(kKeyIllegal, kAscSequence, 0);
      Page& p = it->second;
      // The last read is cut to what is left: with 100000 bytes and reads of 65536 the second
      // returns 34464, and a third is refused as out of sequence.
      std::vector<uint8_t> d(static_cast<size_t>(std::min<uint64_t>(length, p.total - p.sent)));
      if (p.bytes)
        std::copy_n(p.bytes->begin() + long(p.sent), d.size(), d.begin());
      else
        for (size_t i = 0; i < d.size(); ++i) d[i] = patternByte(p.sent + i);
      // Moved on only after the copy, which uses the old value as its start in the page.
      p.sent += d.size();
      if (p.sent >= p.total) noteFaceSent();
      return dataIn(std::move(d));
    }
    case 0x80: {  // image information: pixels per line, bytes per line, lines
      if (it == pages_.end()) return checkCondition(kKeyIllegal, kAscSequence, 0);
      std::vector<uint8_t> d(24, 0);
      // Bytes 8 to 11 and 16 to 23 stay zero. The page keeps its entry after its last byte, so
      // this information can still be read then.
      putBE32(&d[0], it->second.pixels);
      putBE32(&d[4], it->second.bytesPerLine);
      putBE32(&d[12], it->second.lines);
      d.resize(std::min<size_t>(d.size(), length));
      return dataIn(std::move(d));
    }
    case 0x81: {  // paper length in lines
      if (it == pages_.end()) return checkCondition(kKeyIllegal, kAscSequence, 0);
      std::vector<uint8_t> d(8, 0);
      // The field has 16 bits, so longer pages report 65535 instead of a wrapped number.
      const uint16_t lines = static_cast<uint16_t>(std::min<uint32_t>(it->second.lines, 0xffff));
      d[4] = static_cast<uint8_t>(lines >> 8);
      d[5] = static_cast<uint8_t>(lines);
      d.resize(std::min<size_t>(d.size(), length));
      return dataIn(std::move(d));
    }
    default: return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  }
}

// Tells whether a streamed face has bytes now, and moves the simulated delay on, so a call may
// count as a poll. `ready` is the offset up to which data has been released. Once the host has
// read that far, waitsLeft is used up first and then the next chunk is released. With chunk=1000
// and waits=2, each chunk comes after two NotYet results. READ and IMAGE_READY share this count,
// and a chunk that IMAGE_READY has released is there for the next READ without more waits.
SimScanner::Availability SimScanner::availability(Page& p) {
  if (p.sent >= p.total) return Availability::Gone;
  if (p.sent < p.ready) return Availability::Data;
  if (p.waitsLeft > 0) {
    --p.waitsLeft;
    return Availability::NotYet;
  }
  // Chunk 0 releases the whole page at once; otherwise the last chunk ends with the page.
  p.ready = stream_.chunk == 0 ? p.total : std::min(p.ready + stream_.chunk, p.total);
  p.waitsLeft = stream_.waits;
  return Availability::Data;
}

// Builds the answer for a face without bytes to give. In a two-face scan that is a check
// condition, while a one-face scan just answers busy. `gone` means that the face has been read to
// its end; once its sheet has nothing left either, another read is a sequence error.
Answer SimScanner::notReady(uint8_t face, bool gone) const {
  if (gone) {
    // A face that has ended waits for the other face of its sheet.
    auto other = pages_.find(face == kFront ? kBack : kFront);
    if (twoFaceScan_ && other != pages_.end() && other->second.sent < other->second.total)
      return checkCondition(kKeyMedium, kAscPaper, kAscqNotEnoughData);
    return checkCondition(kKeyIllegal, kAscSequence, 0);
  }
  if (twoFaceScan_) return checkCondition(kKeyMedium, kAscPaper, kAscqNotEnoughData);
  Answer a;
  a.statusBlock = statusBlockFor(kStatusBusy);
  return a;
}

// The host reads a READ's data phase whatever the status: a streamed READ
// without data ends its data phase at once (a zero-length packet).
static Answer withEmptyDataIn(Answer a) {
  // Set by hand, since dataIn() leaves out the data phase when there are no bytes.
  a.data = DataKind::InBytes;
  a.length = 0;
  a.inBytes = std::make_shared<const std::vector<uint8_t>>();
  return a;
}

Answer SimScanner::streamRead(uint8_t face, uint32_t length) {
  auto it = pages_.find(face);
  if (it == pages_.end()) return withEmptyDataIn(checkCondition(kKeyIllegal, kAscSequence, 0));
  Page& p = it->second;
  switch (availability(p)) {
    case Availability::NotYet: return withEmptyDataIn(notReady(face, false));
    case Availability::Gone: return withEmptyDataIn(notReady(face, true));
    case Availability::Data: break;
  }
  // A scripted condition strikes at the first read of its chunk, once.
  const uint64_t chunk = stream_.chunk == 0 ? 1 : p.sent / stream_.chunk + 1;
  for (auto f = streamFaults_.begin(); f != streamFaults_.end(); ++f) {
    if (f->face != face || f->chunk != chunk) continue;
    // Copied first, because erase() invalidates `f`. Both ways on from here leave the function, so
    // the loop never steps the dead iterator.
    const StreamFaultKind kind = f->kind;
    streamFaults_.erase(f);
    switch (kind) {
      // The pages and their offsets stay, so repeating the READ delivers the same bytes.
      case StreamFaultKind::ReadAgain: return withEmptyDataIn(checkCondition(kKeyMedium, kAscPaper, kAscqReadAgain));
      // Cover, jam and double feed set the same flags as the control commands do, so the condition
      // outlasts this answer.
      case StreamFaultKind::Cover: coverOpen_ = true; break;
      case StreamFaultKind::Jam: jam_ = true; break;
      case StreamFaultKind::DoubleFeed: doubleFeed_ = true; break;
    }
    // Ends the life of `p` and `it` as well; nothing after this may use them.
    pages_.clear();  // the sheet stopped: its image data is lost
    const uint8_t ascq = kind == StreamFaultKind::Cover ? kAscqCoverOpen
                         : kind == StreamFaultKind::Jam ? kAscqJam
                                                        : kAscqDoubleFeed;
    return withEmptyDataIn(checkCondition(kKeyMedium, kAscPaper, ascq));
  }
  // Limited by what has been released, not by the page, so a READ longer than the chunk returns
  // fewer bytes than asked.
  std::vector<uint8_t> d(static_cast<size_t>(std::min<uint64_t>(length, p.ready - p.sent)));
  if (p.bytes)
    std::copy_n(p.bytes->begin() + long(p.sent), d.size(), d.begin());
  else
    for (size_t i = 0; i < d.size(); ++i) d[i] = patternByte(p.sent + i);
  p.sent += d.size();
  const size_t n = d.size();
  Answer a = dataIn(std::move(d));
  if (p.sent < p.total || n == 0) return a;
  noteFaceSent();
  // The face's last bytes: NO SENSE with ILI, and EOM when the sheet ends
  // (one-face scan, the later face of two, or EOM asked for every face).
  auto other = pages_.find(face == kFront ? kBack : kFront);
  // In a two-face scan the face that finishes first normally gets ILI alone, and the second one
  // gets EOM too.
  const bool sheetEnds =
      !twoFaceScan_ || stream_.eomEach || other == pages_.end() || other->second.sent >= other->second.total;
  std::vector<uint8_t> sense = fixedSense(kKeyNoSense, 0, 0);
  sense[0] = 0xf0;  // information field valid
  sense[2] = static_cast<uint8_t>(0x20 | (sheetEnds ? 0x40 : 0));
  // The information field tells how many of the requested bytes did not come: 65536 asked and
  // 34464 sent gives 31072.
  putBE32(&sense[3], static_cast<uint32_t>(length - n));
  // The answer still carries the data. The check condition only marks the end of the page, and its
  // sense key stays NO SENSE.
  a.statusBlock = statusBlockFor(kStatusCheckCondition);
  a.sense = std::move(sense);
  return a;
}

Answer SimScanner::send(const uint8_t* cdb) {
  // The gamma table is the only kind of data that SEND accepts.
  if (cdb[2] != 0x83) return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  return dataOut(be24(cdb + 6), [this](const std::vector<uint8_t>& b) { return gammaData(b); });
}

Outcome SimScanner::gammaData(const std::vector<uint8_t>& block) {
  std::lock_guard<std::mutex> g(mutex_);
  // 10-byte header: 00 00 10 00, the entry count (256 or 1024), 01 00, 00 00.
  static const uint8_t head[] = {0x00, 0x00, 0x10, 0x00};
  if (block.size() < 10 || std::memcmp(block.data(), head, 4) != 0) return refuse(kKeyIllegal, kAscInvalidListField, 0);
  const uint16_t entries = be16(&block[4]);
  if ((entries != 256 && entries != 1024) || block.size() != 10u + entries)
    return refuse(kKeyIllegal, kAscInvalidListField, 0);
  // Kept with its header, so `get gamma` shows 266 or 1034 bytes.
  gamma_ = block;
  return {};
}

Answer SimScanner::paperControl(const uint8_t* cdb) {
  if (cdb[1] == 0x00) {  // eject
    // The stack is not touched, because the load has already counted this sheet. Ejecting without
    // a sheet is no error.
    sheetLoaded_ = false;
    return good();
  }
  if (cdb[1] != 0x01) return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  return loadSheet(true);
}

// Feeds the next sheet from the stack. Every refusal comes before the first change to the stack,
// so a failed load takes no sheet; the order of the checks decides which condition is reported
// when several apply. `doubleFeedRefuses` lets a caller load in spite of a double feed.
Answer SimScanner::loadSheet(bool doubleFeedRefuses) {
  stackDoubleFeed_ = false;  // reported until the next paper load
  if (coverOpen_) return checkCondition(kKeyMedium, kAscPaper, kAscqCoverOpen);
  if (jam_) return checkCondition(kKeyMedium, kAscPaper, kAscqJam);
  if (doubleFeedRefuses && doubleFeed_) return checkCondition(kKeyMedium, kAscPaper, kAscqDoubleFeed);
  if (sheets_ == 0) return checkCondition(kKeyMedium, kAscPaper, kAscqNoPaper);
  // A negative count, as `set paper on` sets it, is an endless supply: it is neither refused nor
  // counted down.
  if (sheets_ > 0) --sheets_;
  // Start from a plain sheet without pictures of its own, so nothing of the previous sheet carries
  // over.
  loadedKind_ = SheetKind::Sheet;
  loadedFaces_.clear();
  if (stackSet_ && !stack_.empty()) {
    loadedKind_ = stack_.front();
    stack_.pop_front();
    // Both queues lose their front together, which keeps each set of pictures with its sheet.
    // stackFaces_ stays empty until `set stackface` has been used.
    if (!stackFaces_.empty()) {
      loadedFaces_ = std::move(stackFaces_.front());
      stackFaces_.pop_front();
    }
  }
  sheetLoaded_ = true;
  // Every sheet fed counts on all three counters.
  count1_ += 1;
  // These two counters have 24 bits and go from 0xffffff back to 0.
  count2_ = (count2_ + 1) & 0xffffff;
  count3_ = (count3_ + 1) & 0xffffff;
  return good();
}

std::vector<uint8_t> SimScanner::hardwareStatusBytes() {
  // The bytes from `set hwstatus` are the base, and the live conditions are added on top. A script
  // can thus set further bits but cannot hide a condition that is present.
  std::vector<uint8_t> d(hwBase_.begin(), hwBase_.begin() + long(gorsk() ? kGorskHardwareStatusLength
                                                                          : kHardwareStatusLength));
  // doubleFeed_ holds until it is switched off, while stackDoubleFeed_ ends with the next paper
  // load.
  const bool doubleFed = doubleFeed_ || stackDoubleFeed_;
  if (coverOpen_) d[3] |= 0x20;
  if (buttonHeld_ || buttonLatched_) d[4] |= 0x01;
  if (doubleFed) d[6] |= 0x01;
  if (sheets_ == 0) d[6] |= 0x80;  // hopper empty
  if (gorsk()) {
    if (longPage_) d[4] |= 0x20;
    if (sleep_) d[6] |= 0x10;
    if (doubleFed) d[7] = 0x55;  // the double-feed code
    if (occupied_) d[16] |= 0x40;
    if (occupiedByPC_) d[16] |= 0x20;
  }
  buttonLatched_ = false;  // a press is reported once
  return d;
}

Answer SimScanner::hardwareStatus(const uint8_t* cdb) {
  std::vector<uint8_t> d = hardwareStatusBytes();
  d.resize(std::min<size_t>(d.size(), be24(cdb + 6)));
  return dataIn(std::move(d));
}

Answer SimScanner::vendorF1(const uint8_t* cdb) {
  switch (cdb[1]) {
    case 0x05:  // lamp on; it reports not ready while it warms up
      // Each LAMP_ON counts one step: after `set warmup 3` three commands report not ready and the
      // fourth turns the lamp on.
      if (warmup_ > 0) {
        --warmup_;
        return checkCondition(kKeyNotReady, kAscBecomingReady, 0x01);
      }
      lampOn_ = true;
      return good();
    case 0x03: lampOn_ = false; return good();
    // Unread image data is dropped, so a later READ is refused until the next SCAN.
    case 0x04: pages_.clear(); return good();
    case 0x09:
      if (gorsk()) return pageEndCheck();
      return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
    case 0x10: {  // is the face's image data ready?
      if (cdb[2] != kFront && cdb[2] != kBack) return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
      auto it = pages_.find(cdb[2]);
      // While streaming, this question goes through availability() and so may use up a wait, just
      // as a READ does.
      if (stream_.on && it != pages_.end()) {
        switch (availability(it->second)) {
          case Availability::Data: return good();
          case Availability::NotYet: return notReady(cdb[2], false);
          case Availability::Gone: return notReady(cdb[2], true);
        }
      }
      if (it == pages_.end() || it->second.sent >= it->second.total) return checkCondition(kKeyIllegal, kAscSequence, 0);
      return good();
    }
    default: return checkCondition(kKeyIllegal, kAscInvalidCdbField, 0);
  }
}

Answer SimScanner::sendDiagnostic(const uint8_t* cdb) {
  return dataOut(be16(cdb + 3), [this](const std::vector<uint8_t>& l) { return diagnosticData(l); });
}

Outcome SimScanner::diagnosticData(const std::vector<uint8_t>& list) {
  std::lock_guard<std::mutex> g(mutex_);
  // Dropped before the new command is looked at, so after a refused command RECEIVE DIAGNOSTIC
  // cannot return an older reply.
  diagReply_.reset();
  diagReplyExact_ = false;
  netReplyDue_ = false;
  if (list.size() < kDiagNameLength) return refuse(kKeyIllegal, kAscInvalidListField, 0);
  // Names fill 16 characters and are compared with their trailing blanks.
  const std::string name(list.begin(), list.begin() + kDiagNameLength);
  const std::vector<uint8_t> params(list.begin() + kDiagNameLength, list.end());
  auto noParams = [&] { return params.empty(); };
  std::vector<uint8_t> reply;
  if (name == "GET HOSEI PARA  " && noParams()) {
    for (int32_t v : hosei_) {
      auto b = correctionBytes(v);
      reply.insert(reply.end(), b.begin(), b.end());
    }
  } else if (name == "GET OFFSET MAIN " && noParams()) {
    // The two positions go out high byte first, unlike the counters of READ COUNT.
    reply = {signMagnitude(offsetFront_), signMagnitude(offsetBack_), static_cast<uint8_t>(positionFront_ >> 8),
             static_cast<uint8_t>(positionFront_), static_cast<uint8_t>(positionBack_ >> 8),
             static_cast<uint8_t>(positionBack_)};
  } else if (name == "GET FIRST DATE  " && noParams()) {
    // Byte 0 stays zero, followed by year, month and day; without a stored date all four are zero.
    reply.assign(4, 0);
    if (firstDate_) std::copy(firstDate_->begin() + 1, firstDate_->begin() + 4, reply.begin() + 1);
  } else if (name == "FIRST READ DATE " && (params.size() == 4 || params.size() == 7) && params[0] == 0) {
    // The date of the first use: later dates are taken and not kept.
    if (params[1] > 99 || params[2] < 1 || params[2] > 12 || params[3] < 1 || params[3] > 31)
      return refuse(kKeyIllegal, kAscInvalidListField, 0);
    if (!firstDate_) firstDate_ = params;
    return {};
  } else if (name == "READ COUNT      " && noParams()) {
    putLE(reply, count1_, 4);
    putLE(reply, count2_, 3);
    putLE(reply, count3_, 3);
  } else if (name == "READ COUNT CLR 1" && noParams()) {
    // CLR 1 resets the second counter and CLR 2 the third; neither touches the first.
    count2_ = 0;
    return {};
  } else if (name == "READ COUNT CLR 2" && noParams()) {
    count3_ = 0;
    return {};
  } else if (auto own = gorsk() ? gorskDiagnostic(name, params) : std::nullopt) {
    // Returns here because the code below would replace the stored reply with the empty `reply`.
    return *own;
  } else {
    return refuse(kKeyIllegal, kAscInvalidListField, 0);
  }
  diagReply_ = std::move(reply);
  return {};
}

Answer SimScanner::receiveDiagnostic(const uint8_t* cdb) {
  const size_t allocation = be16(cdb + 3);
  // The reply frame of a network-setup request is read as often as the host
  // polls it (busy until the operation has finished).
  if (netReplyDue_) {
    // The flag stays set, so each further RECEIVE DIAGNOSTIC polls again until the next SEND
    // DIAGNOSTIC clears it.
    std::vector<uint8_t> d = netSetup_.poll();
    d.resize(allocation, 0);
    return dataIn(std::move(d));
  }
  // Only after a named command that has a reply; the reply is fetched once.
  if (!diagReply_) return checkCondition(kKeyIllegal, kAscSequence, 0);
  std::vector<uint8_t> d = std::move(*diagReply_);
  diagReply_.reset();
  // Cut to the allocation; padded with zeros unless the reply is a short one.
  if (!diagReplyExact_ || d.size() > allocation) d.resize(allocation, 0);
  return dataIn(std::move(d));
}

// Entry point for the text commands. Replies begin with "ok" or "error", and a verb other than get
// and press is treated as set.
std::string SimScanner::control(const std::string& verb, const std::vector<std::string>& words) {
  std::lock_guard<std::mutex> g(mutex_);
  if (verb == "get") return get(words);
  if (verb == "press") {
    if (words.size() != 1 || words[0] != "button") return "error press takes button";
    // Unlike `set button on`, which holds the button down, a press shows in one hardware status
    // only.
    buttonLatched_ = true;
    return "ok";
  }
  return set(words);
}

std::string SimScanner::set(const std::vector<std::string>& w) {
  if (w.empty()) return "error set takes a state name";
  const std::string& what = w[0];
  auto count = [&](uint64_t& out) {
    return w.size() == 2 && parseNumber(w[1], out) ? std::string("ok") : "error set " + what + " takes a count";
  };
  auto flag = [&](bool& out) {
    return w.size() == 2 && parseOnOff(w[1], out) ? std::string("ok") : "error set " + what + " takes on or off";
  };
  if (what == "busy") return count(busy_);
  if (what == "notready") return count(notReady_);
  if (what == "warmup") return count(warmup_);
  if (what == "cover") {
    // The words are checked first because parseOnOff() would also take on, off, 1 and 0.
    return w.size() == 2 && (w[1] == "open" || w[1] == "closed") && parseOnOff(w[1], coverOpen_)
               ? "ok"
               : "error set cover takes open or closed";
  }
  if (what == "jam") return flag(jam_);
  if (what == "doublefeed") return flag(doubleFeed_);
  if (what == "button") return flag(buttonHeld_);
  if (what == "paper") {
    uint64_t n = 0;
    if (w.size() == 2 && w[1] == "on") sheets_ = -1;
    else if (w.size() == 2 && w[1] == "off") sheets_ = 0;
    else if (w.size() == 2 && parseNumber(w[1], n) && n < (1ull << 40)) sheets_ = int64_t(n);
    else return "error set paper takes on, off or a sheet count";
    // A plain count replaces any stack described sheet by sheet, together with its pictures.
    stackSet_ = false;
    stack_.clear();
    stackFaces_.clear();
    return "ok";
  }
  if (what == "hwstatus") {
    std::vector<uint8_t> b;
    const size_t most = gorsk() ? kGorskHardwareStatusLength : kHardwareStatusLength;
    if (w.size() != 2 || !parseHex(w[1], b) || b.size() > most)
      return "error set hwstatus takes up to " + std::to_string(most) + " bytes in hex";
    // Bytes that the command leaves out become zero and do not keep their old value.
    hwBase_.fill(0);
    std::copy(b.begin(), b.end(), hwBase_.begin());
    return "ok";
  }
  if (what == "counters") {
    uint64_t v[3] = {};
    if (w.size() != 4 || !parseNumber(w[1], v[0]) || v[0] > 0xffffffffu || !parseNumber(w[2], v[1]) ||
        v[1] > 0xffffff || !parseNumber(w[3], v[2]) || v[2] > 0xffffff)
      return "error set counters takes three counts (32, 24 and 24 bits)";
    count1_ = uint32_t(v[0]);
    count2_ = uint32_t(v[1]);
    count3_ = uint32_t(v[2]);
    return "ok";
  }
  if (what == "firstdate") {
    if (w.size() == 2 && w[1] == "none") {
      firstDate_.reset();
      return "ok";
    }
    uint64_t y = 0, m = 0, d = 0;
    if (w.size() != 4 || !parseNumber(w[1], y) || y > 99 || !parseNumber(w[2], m) || m < 1 || m > 12 ||
        !parseNumber(w[3], d) || d < 1 || d > 31)
      return "error set firstdate takes YY MM DD or none";
    // Same layout as the parameters of FIRST READ DATE, so GET FIRST DATE treats both alike.
    firstDate_ = std::vector<uint8_t>{0, uint8_t(y), uint8_t(m), uint8_t(d)};
    return "ok";
  }
  if (what == "hosei") {
    if (w.size() != 15) return "error set hosei takes 14 values in 1/10000";
    std::array<int32_t, 14> v{};
    for (size_t i = 0; i < v.size(); ++i) {
      int64_t x = 0;
      // The limit is 32767.9999, the largest value that correctionBytes() can express. Values are
      // gathered in `v` first, so a bad one leaves the earlier set unchanged.
      if (!parseSigned(w[i + 1], -327679999, 327679999, x)) return "error bad correction value: " + w[i + 1];
      v[i] = int32_t(x);
    }
    hosei_ = v;
    return "ok";
  }
  if (what == "offset") {
    int64_t f = 0, b = 0, pf = 0, pb = 0;
    if (w.size() != 5 || !parseSigned(w[1], -127, 127, f) || !parseSigned(w[2], -127, 127, b) ||
        !parseSigned(w[3], 0, 0xffff, pf) || !parseSigned(w[4], 0, 0xffff, pb))
      return "error set offset takes FRONT BACK (-127 to 127) and two positions (0 to 65535)";
    offsetFront_ = int8_t(f);
    offsetBack_ = int8_t(b);
    positionFront_ = uint16_t(pf);
    positionBack_ = uint16_t(pb);
    return "ok";
  }
  // The personality is asked after the names above and before those below; an empty result means
  // that the name is not one of its own.
  if (auto own = setGorsk(w)) return *own;
  if (what == "face") return setFace(w);
  if (what == "stackface") return setStackFace(w);
  if (what == "stream") return setStream(w);
  if (what == "streamfault") return setStreamFault(w);
  if (what == "sense") {
    std::vector<uint8_t> s;
    if (w.size() == 2 && w[1] == "none") {
      sense_.clear();
      return "ok";
    }
    if (w.size() != 2 || !parseHex(w[1], s) || s.empty() || s.size() > kMaxSense)
      return "error set sense takes sense data in hex or none";
    sense_ = std::move(s);
    return "ok";
  }
  return "error unknown state: " + what;
}

// Sets the picture that every sheet shows on this face unless it has its own. A file that cannot
// be used leaves the earlier picture in place, and pages already scanned keep the bytes they
// share.
std::string SimScanner::setFace(const std::vector<std::string>& w) {
  uint8_t face = 0;
  if (w.size() == 3 && parseFace(w[1], face) && w[2] == "pattern") {
    sources_.erase(face);
    return "ok";
  }
  if (w.size() < 4 || !parseFace(w[1], face) || w[2] != "jpeg") return "error set face takes FACE pattern or FACE jpeg PATH";
  FaceSource src;
  const std::string result = readFaceSource(w, 3, src);
  if (result == "ok") sources_[face] = std::move(src);
  return result;
}

std::string SimScanner::readFaceSource(const std::vector<std::string>& w, size_t from, FaceSource& out) const {
  std::string path = w.at(from);
  // The command was split into words, so a path with blanks is put together again with one blank
  // between words.
  for (size_t i = from + 1; i < w.size(); ++i) path += " " + w[i];
  std::ifstream in(path, std::ios::binary);
  if (!in) return "error cannot read " + path;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || uint64_t(size) > kMaxFaceFile) return "error " + path + " is larger than 512 MiB";
  in.seekg(0);
  auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return "error cannot read " + path;
  FaceSource src;
  if (!jpegFrame(*bytes, src.width, src.height, src.components)) return "error not a JPEG file: " + path;
  src.bytes = std::move(bytes);
  // Written only after every check has passed, so a failure leaves the caller's object alone.
  out = std::move(src);
  return "ok";
}

std::string SimScanner::setStackFace(const std::vector<std::string>& w) {
  const std::string usage = "error set stackface takes N FACE pattern or N FACE jpeg PATH (N: a sheet of the stack, 1 the next)";
  uint64_t n = 0;
  uint8_t face = 0;
  if (w.size() < 4 || !parseNumber(w[1], n) || !parseFace(w[2], face)) return usage;
  if (!stackSet_ || n < 1 || n > stack_.size()) return "error no sheet " + w[1] + " in the stack";
  // Gives every sheet in the stack an entry at the same index. Sheets without pictures get an
  // empty map, for which pageFor() falls back to the general ones.
  stackFaces_.resize(stack_.size());
  std::map<uint8_t, FaceSource>& faces = stackFaces_[size_t(n - 1)];
  if (w.size() == 4 && w[3] == "pattern") {
    faces.erase(face);
    return "ok";
  }
  if (w.size() < 5 || w[3] != "jpeg") return usage;
  FaceSource src;
  const std::string result = readFaceSource(w, 4, src);
  if (result == "ok") faces[face] = std::move(src);
  return result;
}

std::string SimScanner::setStream(const std::vector<std::string>& w) {
  const std::string usage = "error set stream takes off, or on [chunk=BYTES] [waits=N] [eom=last|each]";
  if (w.size() == 2 && w[1] == "off") {
    stream_ = StreamSettings{};
    return "ok";
  }
  if (w.size() < 2 || w[1] != "on") return usage;
  // Starts from the defaults, so an option that is left out does not keep its value from an
  // earlier command.
  StreamSettings s;
  s.on = true;
  for (size_t i = 2; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    const std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    // An accepted option continues the loop. An unknown name or a bad value falls through to the
    // usage text, and stream_ stays unchanged.
    if (key == "chunk" && parseNumber(value, s.chunk) && s.chunk <= 0xffffffffull) continue;
    if (key == "waits" && parseNumber(value, s.waits) && s.waits <= 1000000) continue;
    if (key == "eom" && (value == "last" || value == "each")) {
      s.eomEach = value == "each";
      continue;
    }
    return usage;
  }
  stream_ = s;
  return "ok";
}

std::string SimScanner::setStreamFault(const std::vector<std::string>& w) {
  if (w.size() == 2 && w[1] == "none") {
    streamFaults_.clear();
    return "ok";
  }
  StreamFault f;
  const std::string usage = "error set streamfault takes FACE CHUNK readagain|cover|jam|doublefeed, or none";
  if (w.size() != 4 || !parseFace(w[1], f.face) || !parseNumber(w[2], f.chunk) || f.chunk == 0) return usage;
  if (w[3] == "readagain") f.kind = StreamFaultKind::ReadAgain;
  else if (w[3] == "cover") f.kind = StreamFaultKind::Cover;
  else if (w[3] == "jam") f.kind = StreamFaultKind::Jam;
  else if (w[3] == "doublefeed") f.kind = StreamFaultKind::DoubleFeed;
  else return usage;
  // Faults add up, and one READ uses at most one: two readagain entries for the same chunk refuse
  // two reads in a row.
  streamFaults_.push_back(f);
  return "ok";
}

std::string SimScanner::get(const std::vector<std::string>& w) {
  if (w.empty()) return "error get takes a state name";
  // Asked first here, so the personality can answer any name itself, while set() offers it only
  // some.
  if (auto own = getGorsk(w)) return *own;
  const std::string& what = w[0];
  auto hex = [](const std::vector<uint8_t>& b) { return b.empty() ? std::string("none") : hexOf(b.data(), b.size()); };
  if (w.size() == 1) {
    // Shows the sense data without clearing it, unlike REQUEST SENSE.
    if (what == "sense") return "ok " + hex(sense_.empty() ? fixedSense(0, 0, 0) : sense_);
    if (what == "counters")
      return "ok " + std::to_string(count1_) + " " + std::to_string(count2_) + " " + std::to_string(count3_);
    if (what == "firstdate") return "ok " + (firstDate_ ? hex(*firstDate_) : std::string("none"));
    if (what == "gamma") return "ok " + hex(gamma_);
    if (what == "lamp") return std::string("ok ") + (lampOn_ ? "on" : "off");
    if (what == "paper") {
      return "ok " + (sheets_ < 0 ? std::string("on") : std::to_string(sheets_)) +
             (sheetLoaded_ ? " loaded" : " none-loaded");
    }
    if (what == "stream") {
      if (!stream_.on) return "ok off";
      return "ok on chunk=" + std::to_string(stream_.chunk) + " waits=" + std::to_string(stream_.waits) +
             " eom=" + (stream_.eomEach ? "each" : "last");
    }
  }
  if (what == "hwstatus" && (w.size() == 1 || (w.size() == 2 && w[1] == "full"))) {
    // Read without reporting a latched button press: the family's 12 bytes,
    // or with `full` all the personality reports (32 bytes for Gorsk).
    const bool latched = buttonLatched_;
    std::vector<uint8_t> d = hardwareStatusBytes();
    // Building the bytes clears the latch; putting it back leaves the press for the host to see.
    buttonLatched_ = latched;
    if (w.size() == 1) d.resize(kHardwareStatusLength);
    return "ok " + hex(d);
  }
  uint8_t face = 0;
  if (w.size() == 2 && what == "face" && parseFace(w[1], face)) {
    auto it = sources_.find(face);
    if (it == sources_.end()) return "ok pattern";
    return "ok jpeg " + std::to_string(it->second.bytes->size()) + " " + std::to_string(it->second.width) + "x" +
           std::to_string(it->second.height) + "x" + std::to_string(it->second.components);
  }
  if (w.size() == 2 && (what == "mode" || what == "window")) {
    uint64_t id = 0;
    if (!parseNumber(w[1], id) || id > 0xff) return "error get " + what + " takes a page code or window identifier";
    const auto& table = what == "mode" ? modePages_ : windows_;
    auto it = table.find(uint8_t(id));
    // A page that was never selected shows as none here, while MODE SENSE returns it with zero
    // values.
    return "ok " + (it == table.end() ? std::string("none") : hex(it->second));
  }
  return "error get takes sense, counters, firstdate, gamma, lamp, paper, hwstatus, stream, face FACE, mode PAGE or "
         "window ID";
}

}  // namespace krsim
