#include "KrBundleCore.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "KrPlistCore.h"

namespace kr::bundle {

struct KrBundle::Table {
  std::map<std::string, std::string> entries;
};

KrBundle::KrBundle(std::string bundlePath) : path_(std::move(bundlePath)) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

KrBundle::~KrBundle() = default;

void KrBundle::loadInfo() const {
  if (infoLoaded_) return;
  infoLoaded_ = true;
  if (path_.empty()) return;  // not inside a bundle: nothing to read (not "/Contents/...")
  plist::KrPlistDoc doc;
  if (doc.readFile(infoPlistPath()) != plist::PlistStatus::Ok || !doc.isDict()) return;
  infoOk_ = true;
  plist::forEachDictItem(doc.root(), [this](const char* key, plist_t val) {
    if (auto s = plist::stringValue(val)) {
      infoStrings_[key] = *s;
    } else if (auto n = plist::numberValue(val)) {
      infoNumbers_[key] = *n;
    } else {
      infoOtherKeys_[key] = 1;
    }
    return true;
  });
}

bool KrBundle::hasInfoPlist() const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadInfo();
  return infoOk_;
}

bool KrBundle::hasInfoKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadInfo();
  return infoStrings_.count(key) || infoNumbers_.count(key) || infoOtherKeys_.count(key);
}

std::optional<std::string> KrBundle::infoString(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadInfo();
  auto it = infoStrings_.find(key);
  if (it == infoStrings_.end()) return std::nullopt;
  return it->second;
}

std::optional<int64_t> KrBundle::infoNumber(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  loadInfo();
  auto it = infoNumbers_.find(key);
  if (it == infoNumbers_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> KrBundle::preferredLanguages() {
  std::vector<std::string> out;
  auto add = [&out](const std::string& l) {
    if (l.empty() || l == "C" || l == "POSIX") return;
    for (const auto& e : out)
      if (e == l) return;
    out.push_back(l);
  };
  auto addLocale = [&add](std::string v) {
    if (size_t dot = v.find_first_of(".@"); dot != std::string::npos) v.resize(dot);
    add(v);
    if (size_t us = v.find('_'); us != std::string::npos) add(v.substr(0, us));
  };
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    std::string s(language);
    size_t start = 0;
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      addLocale(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) {
      addLocale(v);
      break;
    }
  }
  for (const char* l : {"en", "English", "Base"}) add(l);
  return out;
}

const KrBundle::Table& KrBundle::table(const std::string& name) const {
  auto found = tables_.find(name);
  if (found != tables_.end()) return *found->second;
  auto t = std::make_unique<Table>();
  // Merge every language's table, the preferred one winning per key.
  std::vector<std::string> langs = path_.empty() ? std::vector<std::string>{} : preferredLanguages();
  for (auto l = langs.rbegin(); l != langs.rend(); ++l) {
    plist::KrPlistDoc doc;
    if (doc.readFile(resourcesPath() + "/" + *l + ".lproj/" + name + ".strings") != plist::PlistStatus::Ok ||
        !doc.isDict())
      continue;
    plist::forEachDictItem(doc.root(), [&t](const char* key, plist_t val) {
      if (auto s = plist::stringValue(val)) t->entries[key] = *s;
      return true;
    });
  }
  const Table& ref = *t;
  tables_[name] = std::move(t);
  return ref;
}

std::optional<std::string> KrBundle::localizedString(const std::string& key, const std::string& tableName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Table& t = table(tableName);
  auto it = t.entries.find(key);
  if (it == t.entries.end()) return std::nullopt;
  return it->second;
}

std::string KrBundle::localizedStringOrKey(const std::string& key, const std::string& tableName) const {
  return localizedString(key, tableName).value_or(key);
}

std::string bundlePathForExecutable(const std::string& exe) {
  // <bundle>/Contents/MacOS/<name>
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  std::string dir = exe.substr(0, slash);
  const std::string tail = "/Contents/MacOS";
  if (dir.size() <= tail.size() || dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0) return {};
  return dir.substr(0, dir.size() - tail.size());
}

namespace {
std::mutex g_mainMutex;
std::unique_ptr<KrBundle> g_main;
std::string g_override;

std::string selfBundlePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return bundlePathForExecutable(buf);
}
}  // namespace

KrBundle& mainBundle() {
  std::lock_guard<std::mutex> lock(g_mainMutex);
  if (!g_main) g_main = std::make_unique<KrBundle>(g_override.empty() ? selfBundlePath() : g_override);
  return *g_main;
}

void setMainBundlePath(const std::string& bundlePath) {
  std::lock_guard<std::mutex> lock(g_mainMutex);
  g_override = bundlePath;
  // The old object is kept alive: callers may still hold a reference to it.
  static std::vector<std::unique_ptr<KrBundle>> retired;
  if (g_main) retired.push_back(std::move(g_main));
  g_main = std::make_unique<KrBundle>(bundlePath.empty() ? selfBundlePath() : bundlePath);
}

std::string mainBundleIdentifierOr(const std::string& fallback) {
  const std::optional<std::string> id = mainBundle().infoString("CFBundleIdentifier");
  return id && !id->empty() ? *id : fallback;
}

}  // namespace kr::bundle
