// The network personality's commands on the scanner's own device state: the
// same sense data, hardware status, paper path, stack, pages, counters and
// power-off bytes the USB commands read and change, under the same lock.
#include <algorithm>

#include "SimNetPage.h"
#include "SimScanner.h"

namespace krsim {
namespace {

constexpr uint8_t kKeyMedium = 0x3, kKeyIllegal = 0x5;
constexpr uint8_t kAscInvalidCdbField = 0x24, kAscInvalidListField = 0x26, kAscSequence = 0x2c;
constexpr uint8_t kFront = 0x00, kBack = 0x80;
constexpr size_t kInquiryLength = 96, kSenseLength = 18, kHardwareStatusLength = 32;
constexpr size_t kDescriptorLength = 48, kWindowLength = 64;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Overwrites four bytes in place, so d must already reach at + 4; appendBE32 is the one that grows
// the vector.
void putBE32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void appendBE32(std::vector<uint8_t>& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
}

// The data of a built-in answer's data-in phase.
std::vector<uint8_t> dataOf(const Answer& a) { return a.inBytes ? *a.inBytes : std::vector<uint8_t>{}; }

}  // namespace

// Uses up one count per call: with busy_ at 2, the next two commands that ask here answer busy and
// the third runs. The caller holds mutex_. Inquiry and request sense do not ask, so they answer
// during a busy spell and leave the count alone.
bool SimScanner::netBusy(NetAnswer& out) {
  if (busy_ == 0) return false;
  --busy_;
  out = NetAnswer{kStatusBusy, {}};
  return true;
}

// Stores the sense for a later netRequestSense and returns the matching status without data. The
// caller must hold mutex_, as sense_ is shared with the USB commands.
SimScanner::NetAnswer SimScanner::netRefuse(uint8_t key, uint8_t asc, uint8_t ascq) {
  sense_ = fixedSense(key, asc, ascq);
  return NetAnswer{kStatusCheckCondition, {}};
}

// All fields are copied under one lock, so they belong to the same moment, and the reservation can
// work on the copy without holding the scanner's mutex.
SimScanner::NetRecord SimScanner::netRecord() {
  std::lock_guard<std::mutex> g(mutex_);
  NetRecord r;
  r.name = netSetup_.scannerName();
  r.mac = netSetup_.macText();
  r.password = netSetup_.scannerPassword();
  r.product = identity_.product;
  r.hostId = netSetup_.latestHostId();
  r.notificationPort = netSetup_.notificationPort();
  return r;
}

SimScanner::NetAnswer SimScanner::netInquiry(uint8_t page) {
  std::lock_guard<std::mutex> g(mutex_);
  if (page != 0) return netRefuse(kKeyIllegal, kAscInvalidCdbField, 0);  // only the standard data
  // Byte 4 is the allocation length of a six-byte SCSI command, so the USB handler is asked for
  // the 96 bytes wanted here. The resize afterwards fixes the length whatever the handler gave.
  const uint8_t cdb[12] = {0x12, 0, 0, 0, uint8_t(kInquiryLength)};
  std::vector<uint8_t> d = dataOf(inquiry(cdb));
  d.resize(kInquiryLength, 0);
  return NetAnswer{kStatusGood, std::move(d)};
}

SimScanner::NetAnswer SimScanner::netRequestSense() {
  std::lock_guard<std::mutex> g(mutex_);
  const uint8_t cdb[12] = {0x03, 0, 0, 0, uint8_t(kSenseLength)};
  std::vector<uint8_t> d = dataOf(requestSense(cdb));  // clears the pending sense
  d.resize(kSenseLength, 0);
  // The status is good even when the sense bytes describe an error, since reading them succeeded.
  return NetAnswer{kStatusGood, std::move(d)};
}

SimScanner::NetAnswer SimScanner::netHardwareStatus() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  a.data = hardwareStatusBytes();  // takes a button press, as one read over USB does
  a.data.resize(kHardwareStatusLength, 0);
  return a;
}

SimScanner::NetAnswer SimScanner::netImageInfo(uint8_t kind) {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  if (kind != 0x80 && kind != 0x81) return netRefuse(kKeyIllegal, kAscInvalidCdbField, 0);
  // The sheet's front page, or its back when the front has none.
  auto it = pages_.find(kFront);
  if (it == pages_.end()) it = pages_.find(kBack);
  if (it == pages_.end()) return netRefuse(kKeyIllegal, kAscSequence, 0);
  const Page& p = it->second;
  if (kind == 0x80) {
    a.data.assign(32, 0);
    putBE32(a.data, 0, p.pixels);
    putBE32(a.data, 4, p.bytesPerLine);
    putBE32(a.data, 12, p.lines);
  } else {
    a.data.assign(8, 0);
    // Clamped because this form has only 16 bits for the line count: 70000 lines go out as 65535,
    // where a plain cast would give 4464.
    const auto lines = static_cast<uint16_t>(std::min<uint32_t>(p.lines, 0xffff));
    a.data[4] = uint8_t(lines >> 8);
    a.data[5] = uint8_t(lines);
  }
  return a;
}

SimScanner::NetAnswer SimScanner::netSetParams(uint32_t size, const std::vector<uint8_t>& d) {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  // The size counts the 32-byte record and the 48-byte descriptor, 80 together, but not itself.
  // The length check covers the fixed offsets read below, the last being byte 17.
  if (size != 80 || d.size() < kDescriptorLength) return netRefuse(kKeyIllegal, kAscInvalidListField, 0);
  // X and Y resolution at 2 and 4, width and length (1/1200 inch) at 10 and
  // 14, image composition at 6 (5: colour), all little-endian.
  const uint16_t xres = le16(&d[2]), yres = le16(&d[4]);
  const uint32_t width = le32(&d[10]), length = le32(&d[14]);
  // Checked before the windows are cleared, so a refused request leaves the earlier pair in place.
  if (xres == 0 || yres == 0 || width == 0 || length == 0) return netRefuse(kKeyIllegal, kAscInvalidListField, 0);
  // Both faces get the USB model's window of that size (big-endian fields).
  windows_.clear();
  for (uint8_t face : {kFront, kBack}) {
    std::vector<uint8_t> w(kWindowLength, 0);
    w[0] = face;
    // The descriptor's little-endian values are turned round here: 300 dpi, 0x012C, is stored as
    // 01 2C.
    w[2] = uint8_t(xres >> 8), w[3] = uint8_t(xres);
    w[4] = uint8_t(yres >> 8), w[5] = uint8_t(yres);
    putBE32(w, 14, width);
    putBE32(w, 18, length);
    // Composition 5 is kept, and any other value becomes 2.
    w[25] = d[6] == 5 ? 5 : 2;
    w[26] = 8;
    windows_[face] = std::move(w);
  }
  return a;
}

SimScanner::NetAnswer SimScanner::netSetPreReadMode(const std::vector<uint8_t>& record) {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  preReadMode_ = record;
  return a;
}

// Uses the same madePage helper with the network page's own store and JPEG maker. sent goes back
// to 0 so that takeNetPage finds the page unsent.
bool SimScanner::netGeneratedPage(uint8_t face, const uint8_t* w, Page& p) {
  if (!madePage(netPages_, face, w, p, &netPageJpeg)) return false;
  p.sent = 0;
  return true;
}

// Loads one sheet and makes both faces in a local map, which replaces pages_ only when both
// succeeded. A refusal on the way therefore leaves the earlier sheet's pages as they were.
SimScanner::NetAnswer SimScanner::netStartPaper() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  // Both windows must exist before a sheet is moved; the at() lookups below rely on it.
  if (!windows_.count(kFront) || !windows_.count(kBack)) return netRefuse(kKeyIllegal, kAscSequence, 0x02);
  const Answer load = loadSheet(false);
  if (endsWithCheckCondition(load.statusBlock)) {
    // loadSheet reports its own sense, which is copied so that the next request sense tells why
    // the sheet did not load.
    sense_ = load.sense;
    return NetAnswer{kStatusCheckCondition, {}};
  }
  // Both faces are read: a file's page (the sheet's own, else `set face`),
  // the carrier sleeve, or a generated page of the window's size.
  std::map<uint8_t, Page> pages;
  for (uint8_t face : {kFront, kBack}) {
    std::optional<Page> p = pageFor(face);
    const uint8_t* w = windows_.at(face).data();
    // A carrier sheet goes to carrierPage even when the page has bytes. Otherwise existing bytes
    // are used as they are, and a page is generated only when there are none.
    const bool made = p && (loadedKind_ == SheetKind::Carrier ? carrierPage(face, w, *p)
                            : p->bytes                        ? true
                                                              : netGeneratedPage(face, w, *p));
    if (!made) {
      sheetLoaded_ = false;
      return netRefuse(kKeyMedium, 0x80, 0x01);  // the sheet stuck: no page could be made
    }
    pages[face] = *p;
  }
  // Works on the two faces together, so it runs once the map is complete and before the pages can
  // be fetched.
  evenFaceLengths(pages);
  sheetLoaded_ = false;
  scanningKind_ = loadedKind_;
  twoFaceScan_ = true;
  pages_ = std::move(pages);
  return a;
}

SimScanner::NetAnswer SimScanner::netCancelScan() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  // Only the pages go. The windows stay, so another sheet can be started without setting the
  // parameters again.
  pages_.clear();
  return a;
}

// Gives out a whole page once. Marking it fully sent makes a second request for the same face
// return null until a new sheet is scanned. The caller holds mutex_, and the shared pointer keeps
// the bytes alive if pages_ is replaced.
std::shared_ptr<const std::vector<uint8_t>> SimScanner::takeNetPage(uint8_t face) {
  auto it = pages_.find(face);
  if (it == pages_.end() || !it->second.bytes || it->second.sent >= it->second.total) return nullptr;
  Page& p = it->second;
  p.sent = p.total;
  noteFaceSent();
  return p.bytes;
}

SimScanner::NetAnswer SimScanner::netImageData(uint8_t face) {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  if (face != kFront && face != kBack) return netRefuse(kKeyIllegal, kAscInvalidCdbField, 0);
  auto page = takeNetPage(face);
  if (!page) return netRefuse(kKeyIllegal, kAscSequence, 0);
  // The JPEG's length precedes it as four big-endian bytes, so 1000 bytes of page make 1004 bytes
  // of data.
  appendBE32(a.data, static_cast<uint32_t>(page->size()));
  a.data.insert(a.data.end(), page->begin(), page->end());
  return a;
}

SimScanner::NetAnswer SimScanner::netImageDataMutual() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  auto front = takeNetPage(kFront);
  auto back = takeNetPage(kBack);
  // One face is enough. The other is then announced with length 0 and no bytes: a front of 1000
  // bytes alone gives 4 + 1000 + 4 = 1008 bytes.
  if (!front && !back) return netRefuse(kKeyIllegal, kAscSequence, 0);
  for (const auto* page : {&front, &back}) {
    const size_t n = *page ? (*page)->size() : 0;
    appendBE32(a.data, static_cast<uint32_t>(n));
    if (n) a.data.insert(a.data.end(), (*page)->begin(), (*page)->end());
  }
  return a;
}

SimScanner::NetAnswer SimScanner::netConsumables() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  // Three big-endian words, 12 bytes in all, with the lifetime count first.
  for (uint32_t c : {count1_, count2_, count3_}) appendBE32(a.data, c);
  return a;
}

SimScanner::NetAnswer SimScanner::netResetConsumables() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  // The consumable counters, as the two USB clear commands reset them; the
  // first counter is the scanner's lifetime count.
  count2_ = 0;
  count3_ = 0;
  return a;
}

SimScanner::NetAnswer SimScanner::netPowerInfo() {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  a.data = {powerOffValue_, powerOffSecond_};
  return a;
}

SimScanner::NetAnswer SimScanner::netSetPowerInfo(uint8_t value, uint8_t second) {
  std::lock_guard<std::mutex> g(mutex_);
  NetAnswer a;
  if (netBusy(a)) return a;
  powerOffValue_ = value;
  powerOffSecond_ = second;
  return a;
}

}  // namespace krsim
