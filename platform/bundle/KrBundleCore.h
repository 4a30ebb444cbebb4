// Bundles on disk, without Qt: the program's own bundle, its Info.plist keys,
// its Resources folder and its localized string tables.
//
// A bundle is a folder "<Name>.app" (or ".plugin", ".bundle") holding Contents/,
// with Contents/Info.plist (XML or binary), Contents/MacOS/<executable> and
// Contents/Resources/<language>.lproj/<Table>.strings. String tables are XML
// property lists (a dictionary of key to text). Languages are tried in the order
// of LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("ja_JP.UTF-8" tries "ja_JP" then "ja"),
// then "en", "English" and "Base".
//
// A bundle with an empty path (a program not inside a bundle) has no keys and
// no strings. Look-ups tell an absent key (std::nullopt) from a present one; the *OrKey
// forms return the key itself instead. Info.plist and tables are read once per
// KrBundle and cached; all members are safe to call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kr::bundle {

class KrBundle {
 public:
  explicit KrBundle(std::string bundlePath);
  ~KrBundle();
  KrBundle(const KrBundle&) = delete;
  KrBundle& operator=(const KrBundle&) = delete;

  const std::string& path() const { return path_; }
  std::string contentsPath() const { return path_ + "/Contents"; }
  std::string resourcesPath() const { return path_ + "/Contents/Resources"; }
  std::string infoPlistPath() const { return path_ + "/Contents/Info.plist"; }
  std::string plugInsPath() const { return path_ + "/Contents/PlugIns"; }

  // False when Contents/Info.plist is missing or damaged.
  bool hasInfoPlist() const;
  bool hasInfoKey(const std::string& key) const;
  std::optional<std::string> infoString(const std::string& key) const;
  // An integer, boolean or real value as a signed 64-bit number.
  std::optional<int64_t> infoNumber(const std::string& key) const;

  std::optional<std::string> localizedString(const std::string& key,
                                             const std::string& table = "Localizable") const;
  std::string localizedStringOrKey(const std::string& key, const std::string& table = "Localizable") const;

  // The .lproj names tried, in order.
  static std::vector<std::string> preferredLanguages();

 private:
  struct Table;
  const Table& table(const std::string& name) const;
  void loadInfo() const;

  std::string path_;
  mutable std::mutex mutex_;
  mutable bool infoLoaded_ = false;
  mutable bool infoOk_ = false;
  mutable std::map<std::string, std::string> infoStrings_;
  mutable std::map<std::string, int64_t> infoNumbers_;
  mutable std::map<std::string, int> infoOtherKeys_;
  mutable std::map<std::string, std::unique_ptr<Table>> tables_;
};

// The bundle folder of an executable path ".../X.app/Contents/MacOS/x";
// empty when the path is not inside a bundle.
std::string bundlePathForExecutable(const std::string& executablePath);

// The running program's bundle (from /proc/self/exe), or the one set with
// setMainBundlePath (tools that act for another program, tests).
KrBundle& mainBundle();
void setMainBundlePath(const std::string& bundlePath);

// The main bundle's "CFBundleIdentifier"; `fallback` when the program has no
// bundle, or its bundle no identifier or an empty one.
std::string mainBundleIdentifierOr(const std::string& fallback);

}  // namespace kr::bundle
