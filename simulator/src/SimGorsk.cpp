// The Gorsk model's own commands and state (the yumbo models): USB information
// page, end-of-page check, power-off time, pre-read mode, EEPROM access, the
// paper stack with double-fed and carrier sheets, their control lines, and the
// hook of the network-setup diagnostics (SimNetSetup).
#include <algorithm>
#include <sstream>

#include "SimCarrierSheet.h"
#include "SimScanner.h"

namespace krsim {
namespace {

constexpr uint8_t kKeyNotReady = 0x2, kKeyIllegal = 0x5;
constexpr uint8_t kAscBecomingReady = 0x04;  // with ASCQ 0x01
constexpr uint8_t kAscInvalidListField = 0x26, kAscSequence = 0x2c;
constexpr size_t kUsbInfoLength = 144, kUsbInfoByte = 98;
constexpr size_t kEepromSize = 512;
// Where the EEPROM keeps the serial number: three characters, the fourth
// elsewhere, and a 24-bit sequence number (big-endian).
constexpr size_t kSerialChars[] = {92, 93, 94, 120};
constexpr size_t kSerialSequence = 100;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Leaves `out` untouched for any other word, so a refused setting keeps its old value.
bool onOff(const std::string& w, bool& out) {
  if (w == "on") out = true;
  else if (w == "off") out = false;
  else return false;
  return true;
}

std::string hex2(uint8_t v) { return hexOf(&v, 1); }

// `k` is the numeric value of a SheetKind, so this order has to follow that enumeration; any value
// other than 0 and 1 reads as carrier.
const char* kindName(int k) { return k == 0 ? "sheet" : k == 1 ? "double" : "carrier"; }

}  // namespace

Answer SimScanner::usbInformation(const uint8_t* cdb) {
  // Vital product data page 0xF0: the USB connection the scanner runs on.
  std::vector<uint8_t> d(kUsbInfoLength, 0);
  d[0] = 0x06;  // scanner device
  d[1] = 0xf0;  // page code
  // The page length counts what follows the 4-byte header: 144 - 4 = 140.
  d[3] = static_cast<uint8_t>(kUsbInfoLength - 4);
  // The release sits in bits 0-2 and the bus power flag in bit 4: release 2 with power on gives
  // 0x12.
  d[kUsbInfoByte] = static_cast<uint8_t>((usbRelease_ & 0x07) | (busPower_ ? 0x10 : 0));
  // Cut to the allocation length of the command block, while the length field keeps saying 140:
  // with cdb[4] = 36 the host gets the first 36 bytes.
  d.resize(std::min<size_t>(d.size(), cdb[4]));
  return dataIn(std::move(d));
}

// Each check uses up one count: after "notready 2" two checks answer not ready and the third is
// good. The "always" setting is tested first and leaves the count alone.
Answer SimScanner::pageEndCheck() {
  // Not ready while the page just read is still in the paper path.
  if (pageEndAlways_) return checkCondition(kKeyNotReady, kAscBecomingReady, 0x01);
  if (pageEndNotReady_ > 0) {
    --pageEndNotReady_;
    return checkCondition(kKeyNotReady, kAscBecomingReady, 0x01);
  }
  return good();
}

// Names are compared at their full 16 characters, padding blanks included, and together with the
// parameter size, so a known name with a wrong size falls through to netSetup_ and may end as
// nullopt. Commands that return data leave it in diagReply_.
std::optional<Outcome> SimScanner::gorskDiagnostic(const std::string& name, const std::vector<uint8_t>& params) {
  if (name == "GET POWOFF TIME " && params.empty()) {
    diagReply_ = std::vector<uint8_t>{powerOffValue_, powerOffSecond_};
    return Outcome{};
  }
  if (name == "SET POWOFF TIME " && params.size() == 2) {
    powerOffValue_ = params[0];
    powerOffSecond_ = params[1];
    return Outcome{};
  }
  if (name == "SET PRE READMODE" && params.size() == 16) {
    preReadMode_ = params;
    return Outcome{};
  }
  if (name == "DEBUG,E2T,RED  W" && params.empty()) {
    std::vector<uint8_t> image(eeprom_.begin(), eeprom_.end());
    // A limit equal to the image size is no short read: at 512 the whole image goes out and
    // diagReplyExact_ is not touched.
    if (eepromReadLimit_ && *eepromReadLimit_ < image.size()) {
      image.resize(*eepromReadLimit_);
      diagReplyExact_ = true;  // a short read stays short
    }
    diagReply_ = std::move(image);
    return Outcome{};
  }
  // First half of a two-step write: the byte is only staged here, and reads show the old value
  // until the E2P command below commits it. Staging again replaces the byte that was waiting.
  if (name == "DEBUG,E2T,WRT  W" && params.size() == 5) {
    // Offset and length (16-bit each), then the one data byte the frame carries.
    const uint16_t offset = be16(&params[0]), length = be16(&params[2]);
    if (length != 1 || offset >= kEepromSize) return refuse(kKeyIllegal, kAscInvalidListField, 0);
    eepromStaged_ = EepromWrite{offset, params[4]};
    return Outcome{};
  }
  if (name == "DEBUG,E2P,WRT   " && params.empty()) {
    if (!eepromStaged_) return refuse(kKeyIllegal, kAscSequence, 0);
    eeprom_[eepromStaged_->offset] = eepromStaged_->value;
    // One staged byte is good for one commit; a second commit without new staging is refused as a
    // sequence error.
    eepromStaged_.reset();
    return Outcome{};
  }
  if (auto net = netSetup_.command(name, params)) {
    if (!net->accepted) return refuse(kKeyIllegal, kAscInvalidListField, 0);
    // A polled command only marks its reply as due and its bytes are not taken over here; for the
    // others the bytes become the diagnostic reply at once.
    if (net->polled) netReplyDue_ = true;
    else diagReply_ = std::move(net->bytes);
    return Outcome{};
  }
  return std::nullopt;
}

// Raises the double feed once the last face of a double or carrier sheet is fully sent. With two
// faces, the front complete and the back still short of its total, nothing happens yet. Setting
// the kind back to Sheet keeps later calls from raising it again for the same sheet.
void SimScanner::noteFaceSent() {
  if (scanningKind_ == SheetKind::Sheet) return;
  for (const auto& [face, p] : pages_)
    if (p.sent < p.total) return;
  stackDoubleFeed_ = true;  // reported until the next paper load
  scanningKind_ = SheetKind::Sheet;
}

bool SimScanner::carrierPage(uint8_t face, const uint8_t* w, Page& p) {
  return madePage(carrierFaces_, face, w, p, &carrierSheetJpeg);
}

// Makes a page for the window `w` (64 readable bytes) or reuses the face's last one when all 64
// bytes are equal. When `make` fails, `p` is untouched and the cached entry keeps its old window,
// so the next call with this window tries again.
bool SimScanner::madePage(std::map<uint8_t, CarrierFace>& made, uint8_t face, const uint8_t* w, Page& p,
                          PageMaker make) {
  const std::vector<uint8_t> window(w, w + 64);
  CarrierFace& page = made[face];
  if (!page.bytes || window != page.window) {
    const uint32_t xres = be16(w + 2), yres = be16(w + 4);
    // Window sizes are in 1/1200 inch: 10200 at 300 dpi gives 2550 pixels, fractions dropped. The
    // 64-bit product keeps large windows from overflowing before the division.
    const auto width = static_cast<uint32_t>(uint64_t(be32(w + 14)) * xres / 1200);
    const auto height = static_cast<uint32_t>(uint64_t(be32(w + 18)) * yres / 1200);
    const int components = w[25] == 5 ? 3 : 1;  // 5: RGB colour
    std::string error;
    std::vector<uint8_t> jpeg = make(width, height, xres, yres, components, error);
    if (jpeg.empty()) return false;
    page = CarrierFace{std::make_shared<const std::vector<uint8_t>>(std::move(jpeg)), window, width, height,
                       uint32_t(components)};
  }
  // The page shares ownership of the bytes, so replacing the cache entry later does not pull them
  // from under a transfer.
  p.bytes = page.bytes;
  // Keeps evenFaceLengths() from extending this page, which already has the window's length.
  p.fromFile = false;
  p.pixels = page.width;
  p.lines = page.height;
  p.bytesPerLine = page.width * page.components;
  p.total = page.bytes->size();
  return true;
}

// `w` must hold at least the setting's name. The reply is "ok" or an "error ..." text; names not
// handled here go to netSetup_, whose answer is returned as it is.
std::optional<std::string> SimScanner::setGorsk(const std::vector<std::string>& w) {
  const std::string& what = w[0];
  auto flag = [&](bool& out) -> std::string {
    return w.size() == 2 && onOff(w[1], out) ? "ok" : "error set " + what + " takes on or off";
  };
  if (what == "personality") {
    if (w.size() == 2 && w[1] == "gorsk") personality_ = SimPersonality::Gorsk;
    else if (w.size() == 2 && w[1] == "family") personality_ = SimPersonality::Family;
    else return "error set personality takes gorsk or family";
    return "ok";
  }
  if (what == "occupied") return flag(occupied_);
  if (what == "occupiedbypc") return flag(occupiedByPC_);
  if (what == "sleep") return flag(sleep_);
  if (what == "longpage") return flag(longPage_);
  if (what == "usbinfo") {
    // release N and/or power on|off, in any order
    const std::string usage = "error set usbinfo takes release 0-7 and/or power on|off";
    // Worked on as copies, so a bad second pair leaves both settings as they were. A key given
    // twice takes its last value.
    uint8_t release = usbRelease_;
    bool power = busPower_;
    if (w.size() != 3 && w.size() != 5) return usage;
    for (size_t i = 1; i + 1 < w.size(); i += 2) {
      uint64_t n = 0;
      if (w[i] == "release" && parseNumber(w[i + 1], n) && n <= 7) release = uint8_t(n);
      else if (w[i] == "power" && onOff(w[i + 1], power)) continue;
      else return usage;
    }
    usbRelease_ = release;
    busPower_ = power;
    return "ok";
  }
  if (what == "pageend") {
    uint64_t n = 0;
    if (w.size() == 2 && w[1] == "ready") {
      pageEndAlways_ = false;
      pageEndNotReady_ = 0;
    } else if (w.size() == 3 && w[1] == "notready" && w[2] == "always") {
      // The count stays as it was, which is why getGorsk() looks at the "always" flag first.
      pageEndAlways_ = true;
    } else if (w.size() == 3 && w[1] == "notready" && parseNumber(w[2], n)) {
      pageEndAlways_ = false;
      pageEndNotReady_ = n;
    } else {
      return "error set pageend takes ready, notready N or notready always";
    }
    return "ok";
  }
  if (what == "poweroff") {
    uint64_t v = 0, s = 0;
    if (w.size() != 3 || !parseNumber(w[1], v) || v > 0xff || !parseNumber(w[2], s) || s > 0xff)
      return "error set poweroff takes VALUE SECOND (bytes)";
    powerOffValue_ = uint8_t(v);
    powerOffSecond_ = uint8_t(s);
    return "ok";
  }
  if (what == "eeprom") {
    uint64_t a = 0, b = 0;
    std::vector<uint8_t> bytes;
    if (w.size() == 2 && parseHex(w[1], bytes) && !bytes.empty() && bytes.size() <= kEepromSize) {
      // Overwrites from offset 0; bytes beyond the given ones keep their values.
      std::copy(bytes.begin(), bytes.end(), eeprom_.begin());
      return "ok";
    }
    if (w.size() == 4 && w[1] == "byte" && parseNumber(w[2], a) && a < kEepromSize && parseNumber(w[3], b) &&
        b <= 0xff) {
      eeprom_[a] = uint8_t(b);
      return "ok";
    }
    if (w.size() == 4 && w[1] == "serial" && w[2].size() == 4 && parseNumber(w[3], a) && a <= 0xffffff) {
      for (size_t i = 0; i < 4; ++i) eeprom_[kSerialChars[i]] = static_cast<uint8_t>(w[2][i]);
      // High byte first: sequence 0x012345 puts 01, 23 and 45 at offsets 100 to 102.
      for (size_t i = 0; i < 3; ++i) eeprom_[kSerialSequence + i] = static_cast<uint8_t>(a >> (16 - 8 * i));
      return "ok";
    }
    return "error set eeprom takes HEX (up to 512 bytes), byte OFFSET VALUE or serial ABCD SEQUENCE";
  }
  if (what == "eepromread") {
    uint64_t n = 0;
    if (w.size() == 2 && w[1] == "full") eepromReadLimit_.reset();
    else if (w.size() == 2 && parseNumber(w[1], n) && n <= kEepromSize) eepromReadLimit_ = size_t(n);
    else return "error set eepromread takes a byte count (up to 512) or full";
    return "ok";
  }
  if (what == "stack") {
    const std::string usage = "error set stack takes KIND[,KIND...] (sheet, double, carrier) or none";
    std::deque<SheetKind> kinds;
    if (w.size() != 2) return usage;
    if (w[1] != "none") {
      std::stringstream list(w[1]);
      for (std::string k; std::getline(list, k, ',');) {
        if (k == "sheet") kinds.push_back(SheetKind::Sheet);
        else if (k == "double") kinds.push_back(SheetKind::Double);
        else if (k == "carrier") kinds.push_back(SheetKind::Carrier);
        else return usage;
      }
      // getline() yields no empty last item, so "sheet," would pass as "sheet" without the comma
      // test; an empty item in the middle is already refused in the loop. Testing for no kinds
      // first also keeps back() off an empty string.
      if (kinds.empty() || w[1].back() == ',') return usage;
    }
    stack_ = std::move(kinds);
    // Sized from stack_, as `kinds` has been moved from. The face list and the sheet count must
    // match the stack, one entry per sheet.
    stackFaces_.assign(stack_.size(), {});
    // Set for "none" too, so an emptied stack reads back as "none" and one never set as "off".
    stackSet_ = true;
    sheets_ = int64_t(stack_.size());
    return "ok";
  }
  return netSetup_.set(w);
}

// netSetup_ is asked first and is the only one offered requests of several words; nullopt means
// that neither knows the name.
std::optional<std::string> SimScanner::getGorsk(const std::vector<std::string>& w) {
  if (auto net = netSetup_.get(w)) return net;
  if (w.size() != 1) return std::nullopt;
  const std::string& what = w[0];
  if (what == "personality") return std::string("ok ") + (gorsk() ? "gorsk" : "family");
  if (what == "poweroff") return "ok " + hex2(powerOffValue_) + " " + hex2(powerOffSecond_);
  if (what == "eeprom") return "ok " + hexOf(eeprom_.data(), eeprom_.size());
  if (what == "prereadmode") return "ok " + (preReadMode_ ? hexOf(preReadMode_->data(), preReadMode_->size()) : "none");
  if (what == "pageend") {
    if (pageEndAlways_) return std::string("ok notready always");
    // A count of 0 reads back as "ready", also after "notready 0".
    return pageEndNotReady_ ? "ok notready " + std::to_string(pageEndNotReady_) : std::string("ok ready");
  }
  if (what == "stack") {
    if (!stackSet_) return std::string("ok off");
    if (stack_.empty()) return std::string("ok none");
    std::string out = "ok ";
    for (size_t i = 0; i < stack_.size(); ++i) {
      if (i) out += ',';
      out += kindName(int(stack_[i]));
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace krsim
