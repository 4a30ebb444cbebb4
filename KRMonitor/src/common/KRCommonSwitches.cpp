#include "KRCommonSwitches.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "KRConsoleLog.h"
#include "KrBundleCore.h"
#include "KrPlistCore.h"

namespace {

namespace plist = kr::plist;

// A decimal integer with an optional sign and blanks around it; nothing else.
std::optional<int64_t> decimalText(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1)) return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of a switch as a number (the rules of KRCommonSwitches.h).
std::optional<int64_t> switchNumber(plist_t node, bool stringCounts) {
  if (!node) return std::nullopt;
  if (auto i = plist::integerValue(node)) return i;
  if (auto b = plist::boolValue(node)) return *b ? 1 : 0;
  if (auto r = plist::realValue(node)) {
    if (std::isnan(*r)) return std::nullopt;
    if (!(*r > -9.2233720368547758e18 && *r < 9.2233720368547758e18)) return INT64_MIN;
    return static_cast<int64_t>(std::round(*r));
  }
  if (plist_get_node_type(node) == PLIST_DATA) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return bytes ? decimalText(std::string_view(bytes, length)) : std::nullopt;
  }
  if (stringCounts)
    if (auto s = plist::stringValue(node)) return decimalText(*s);
  return std::nullopt;
}

// A dictionary file of the main bundle; false when there is no bundle or the
// file is missing, damaged or not a dictionary.
bool readBundleDictionary(const char* relativePath, plist::KrPlistDoc* doc) {
  const std::string& bundle = kr::bundle::mainBundle().path();
  return !bundle.empty() && doc->readFile(bundle + relativePath) == plist::PlistStatus::Ok && doc->isDict();
}

// "DeviceOccupy" of the Info dictionary; false (with the console line) when
// Info.plist cannot be read. `*item` is null when the key is absent.
bool readDeviceOccupy(plist::KrPlistDoc* doc, plist_t* item) {
  if (!readBundleDictionary("/Contents/Info.plist", doc)) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "Can not find KorrivanManager info.plist");
    return false;
  }
  *item = plist::dictItem(doc->root(), "DeviceOccupy");
  return true;
}

}  // namespace

uint8_t getDoUSMMode() {
  plist::KrPlistDoc doc;
  if (!readBundleDictionary("/Contents/Resources/KRImg.plist", &doc)) return 0;
  const std::optional<int64_t> n = switchNumber(plist::dictItem(doc.root(), "DoUSM"), true);
  return n ? static_cast<uint8_t>(static_cast<uint64_t>(*n) & 0xff) : 0;
}

bool getMobileDebugMode() {
  plist::KrPlistDoc doc;
  plist_t item = nullptr;
  return readDeviceOccupy(&doc, &item) && item != nullptr;
}

bool getMobileOccupyStatus() {
  plist::KrPlistDoc doc;
  plist_t item = nullptr;
  if (!readDeviceOccupy(&doc, &item)) return false;
  const std::optional<int64_t> n = switchNumber(item, false);
  return n && *n != 0;
}
