/*
 * Reads single numbers out of the support tool's property list, parsing the file afresh on every
 * call, so a level switched while the manager runs is seen by the next read. Both readers share
 * one lookup and then apply their own range check and fallback.
 */
#include "KRSupportToolPlist.h"

#include <cmath>
#include <limits>

#include "KrFolders.h"
#include "KrPlistCore.h"

namespace kr::log {
namespace {
std::optional<int64_t> readNumber(const char* key, bool wholeRealsToo) {
  plist::KrPlistDoc doc;
  if (doc.readFile(supportToolPlistPath()) != plist::PlistStatus::Ok || !doc.isDict()) return std::nullopt;
  plist_t item = plist::dictItem(doc.root(), key);
  if (auto i = plist::integerValue(item)) return *i;
  if (wholeRealsToo) {
    // Besides being finite and whole, a real must not exceed 9.0e15 in size, which is below 2^53,
    // so the cast is exact: 3.0 gives 3, 3.5 gives no value.
    if (auto r = plist::realValue(item); r && std::isfinite(*r) && std::trunc(*r) == *r &&
                                         std::fabs(*r) <= 9.0e15)
      return static_cast<int64_t>(*r);
  }
  return std::nullopt;
}
}  // namespace

std::string supportToolPlistPath() {
  return kr::folders::path(kr::folders::Folder::LocalApplicationSupport) + "/QOR/Korrivan/Mavlorin Edition/" +
         KR_MANAGER_BUNDLE_ID + ".SupportTool.plist";
}

std::optional<int32_t> readKRLogLevel() {
  auto v = readNumber("KRLogLevel", true);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(*v);
}

int readLogMode() {
  auto v = readNumber("LogMode", false);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) return 0;
  return static_cast<int>(*v);
}

}  // namespace kr::log
