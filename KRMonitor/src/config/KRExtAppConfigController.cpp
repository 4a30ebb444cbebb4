#include "KRExtAppConfigController.h"

#include <QFileInfo>

#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigCore.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

using kr::extapp::Reader;

namespace {

void console(const char* line) { kr::log::consoleWrite(std::string(line) + "\n"); }

}  // namespace

unsigned KRExtAppConfigController::openConfig(const QUrl& settingsFile) {
  if (settingsFile.isEmpty()) return kKRExtAppFailed;
  dict_.reset();
  QVariantMap d;
  bool converter = false;
  const int rc = kr::extapp::readSettingsFile(settingsFile.toLocalFile(), Reader::Controller, &d, &converter);
  isBGOCR_ = converter;
  if (rc != 0) return static_cast<unsigned>(rc);
  dict_ = std::make_unique<QVariantMap>(std::move(d));
  return 0;
}

unsigned KRExtAppConfigController::openExtAppConfigWithAppIndex(int popupIndex) {
  const int before = NConfigMethods::GetAppListCount(true);
  const int extensions = NConfigMethods::GetExtensionAppListCount();
  if (popupIndex <= before || popupIndex > before + extensions) return kKRExtAppFailed;
  const long position = popupIndex - before;
  QString location, relative, installed;
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldLocation, &location);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistLocation, &relative);
  NConfigMethods::GetExtensionAppListConfig(position, kKRExtAppFieldPlistInstallLocation, &installed);
  QString path;
  if (!location.isNull() && !relative.isNull()) {
    path = location + (relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative);
  } else {
    if (installed.isNull()) {
      console(location.isNull() ? "function:[KRUIControllerBase getExtAppSettings], strFullPath == nil"
                                : "function:[KRUIControllerBase getExtAppSettings], strTempPath == nil");
      return kKRExtAppFailed;
    }
    path = installed;
  }
  const QUrl url = QUrl::fromLocalFile(path);
  if (path.isEmpty() || !url.isValid()) {
    console("function:[KRUIControllerBase getExtAppSettings], urlAppLocation == nil");
    return kKRExtAppFailed;
  }
  return openConfig(url);
}

void KRExtAppConfigController::closeConfig() { dict_.reset(); }

unsigned KRExtAppConfigController::getStringConfig(unsigned kind, QString* value) {
  if (!value) return kKRExtAppFailed;
  *value = dict_ ? kr::extapp::stringConfig(*dict_, Reader::Controller, kind, isBGOCR_) : QString();
  return value->isNull() ? kKRExtAppFailed : 0;
}

unsigned KRExtAppConfigController::getIntConfig(unsigned kind, int* value) {
  if (!value) return kKRExtAppFailed;
  *value = 0;
  long n = 0;
  if (!dict_ || kr::extapp::intConfig(*dict_, Reader::Controller, kind, &n) != 0) return kKRExtAppFailed;
  *value = static_cast<int>(n);
  return 0;
}

QVariant KRExtAppConfigController::copyDictionary(int kind, int index) const {
  if (!dict_) return QVariant();
  const QVariant v = dict_->value(kr::extapp::keyString(Reader::Controller, kind));
  if (!kr::config::isArray(v)) return QVariant();
  const QVariantList list = v.toList();
  if (index < 0 || index >= list.size() || !kr::config::isDictionary(list[index])) return QVariant();
  return list[index];
}

QVariant KRExtAppConfigController::activeValue(unsigned kind) const {
  int32_t active = 0;
  if (!kr::config::readInt32(dict_->value(kr::extapp::keyString(Reader::Controller, kr::extapp::kind::ActiveSettingIndex)),
                             &active))
    return QVariant();
  const QVariant element = copyDictionary(kr::extapp::kind::Scanning, active);
  const QString key = kr::extapp::storedKey(Reader::Controller, kind);
  if (!element.isValid() || key.isEmpty()) return QVariant();
  return element.toMap().value(key);
}

void KRExtAppConfigController::copyActiveStringValueConfig(unsigned kind, QString* value) const {
  if (!value || !dict_) return;
  const QVariant v = activeValue(kind);
  *value = kr::config::isString(v) ? v.toString() : QString();
}

unsigned KRExtAppConfigController::getActiveIntValueConfig(unsigned kind, int* value) const {
  if (!value) return kKRExtAppFailed;
  *value = -1;
  int32_t n = 0;
  if (!dict_ || !kr::config::readInt32(activeValue(kind), &n)) return kKRExtAppFailed;
  *value = n;
  return 0;
}

unsigned KRExtAppConfigController::getLabel(const QString& applicationPath, const QString& settingsPath,
                                            QString* label) const {
  if (!label) return kKRExtAppFailed;
  *label = QString();
  if (applicationPath.isNull() || settingsPath.isNull()) return kKRExtAppFailed;
  return static_cast<unsigned>(kr::extapp::label(applicationPath, applicationPath + settingsPath, true, true, label));
}

QString KRExtAppConfigController::getKeyString(short kind) { return kr::extapp::keyString(Reader::Controller, kind); }
QString KRExtAppConfigController::getOldKeyString(short oldKind) { return kr::extapp::oldKeyString(oldKind); }
QString KRExtAppConfigController::getKeyStringForOldType(short oldKind) {
  return kr::extapp::keyStringForOldType(oldKind);
}

unsigned KRExtAppConfigController::verifyValidateOldConfig(int oldKind, const QVariant& value) {
  return static_cast<unsigned>(kr::extapp::verifyOldValue(oldKind, value));
}

unsigned KRExtAppConfigController::verifyValidateConfig(int kind, const QVariant& value) {
  return static_cast<unsigned>(kr::extapp::verifyValue(kind, value, true));
}
