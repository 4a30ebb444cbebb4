#include "KrBundleQt.h"

#include <map>
#include <mutex>

#include "KrPlistQt.h"

namespace kr::bundle {
namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }

std::mutex g_infoMutex;
std::map<std::string, QVariantMap>& infoCache() {
  static std::map<std::string, QVariantMap> cache;
  return cache;
}
}  // namespace

QString KrBundleQt::path() const { return q(core_->path()); }
QString KrBundleQt::contentsPath() const { return q(core_->contentsPath()); }
QString KrBundleQt::resourcesPath() const { return q(core_->resourcesPath()); }
QString KrBundleQt::infoPlistPath() const { return q(core_->infoPlistPath()); }
QString KrBundleQt::plugInsPath() const { return q(core_->plugInsPath()); }
QString KrBundleQt::resourcePath(const QString& name) const { return resourcesPath() + QLatin1Char('/') + name; }

QVariantMap KrBundleQt::infoDictionary() const {
  std::lock_guard<std::mutex> lock(g_infoMutex);
  auto& cache = infoCache();
  auto it = cache.find(core_->path());
  if (it == cache.end()) {
    QVariantMap info;
    kr::plist::readPlistDictionary(infoPlistPath(), &info);  // empty on any failure
    it = cache.emplace(core_->path(), info).first;
  }
  return it->second;
}

QVariant KrBundleQt::infoValue(const QString& key) const { return infoDictionary().value(key); }

QString KrBundleQt::bundleIdentifier() const {
  QVariant id = infoValue(QStringLiteral("CFBundleIdentifier"));
  return id.typeId() == QMetaType::QString ? id.toString() : QString();
}

std::optional<QString> KrBundleQt::localizedString(const QString& key, const QString& table) const {
  std::optional<std::string> s = core_->localizedString(key.toStdString(), table.toStdString());
  if (!s) return std::nullopt;
  return q(*s);
}

QString KrBundleQt::localizedStringOrKey(const QString& key, const QString& table) const {
  return localizedString(key, table).value_or(key);
}

KrBundleQt mainBundleQt() { return KrBundleQt(mainBundle()); }

}  // namespace kr::bundle
