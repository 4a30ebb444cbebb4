// NExtAppConfigMethods: the process-wide reader of one extension-application
// settings file.
#include <new>

#include "KRExtAppConfigCore.h"
#include "NExtAppConfigMethods.h"

using kr::extapp::Reader;

namespace {

void release() {
  delete gDict;
  gDict = nullptr;
}

}  // namespace

int NExtAppConfigMethods::OpenConfig(const QUrl& settingsFile) {
  if (settingsFile.isEmpty()) return kKRExtAppFailed;
  release();
  QVariantMap d;
  bool converter = false;
  const int rc = kr::extapp::readSettingsFile(settingsFile.toLocalFile(), Reader::Static, &d, &converter);
  gIsBGOCR = converter;
  if (rc != 0) return rc;
  gDict = new (std::nothrow) QVariantMap(std::move(d));
  return gDict ? 0 : kKRExtAppFailed;
}

void NExtAppConfigMethods::CloseConfig() {
  release();
  gIntApplicationType = 0;
}

void NExtAppConfigMethods::GetConfig(unsigned long kind, QString* value) {
  if (!value) return;
  *value = gDict ? kr::extapp::stringConfig(*gDict, Reader::Static, static_cast<long>(kind), gIsBGOCR) : QString();
}

int NExtAppConfigMethods::GetConfig(unsigned long kind, long* value) {
  if (!value) return kKRExtAppFailed;
  *value = 0;
  if (!gDict) return kKRExtAppFailed;
  return kr::extapp::intConfig(*gDict, Reader::Static, static_cast<long>(kind), value);
}

int NExtAppConfigMethods::GetLabel(const QString& applicationPath, const QString& settingsPath, QString* label,
                                   bool absolute) {
  if (!label) return kKRExtAppFailed;
  *label = QString();
  if (applicationPath.isNull() || settingsPath.isNull()) return kKRExtAppFailed;
  const QString file = absolute ? settingsPath : applicationPath + settingsPath;
  return kr::extapp::label(applicationPath, file, false, false, label);
}

QString NExtAppConfigMethods::GetKeyString(short kind) { return kr::extapp::keyString(Reader::Static, kind); }
QString NExtAppConfigMethods::GetOldKeyString(short oldKind) { return kr::extapp::oldKeyString(oldKind); }
QString NExtAppConfigMethods::GetKeyStringForOldType(long oldKind) { return kr::extapp::keyStringForOldType(oldKind); }

int NExtAppConfigMethods::VerifyValidateConfig(long kind, const QVariant& value) {
  return kr::extapp::verifyValue(kind, value, false);
}

int NExtAppConfigMethods::VerifyValidateOldConfig(long oldKind, const QVariant& value) {
  return kr::extapp::verifyOldValue(oldKind, value);
}

int NExtAppConfigMethods::ConvertConfigValue(long kind, const QVariant& value, long* converted) {
  return kr::extapp::convertValue(kind, value, converted);
}

int NExtAppConfigMethods::CreateScanningKey(const QVariant& scanning, QVariantMap* converted, bool /*createFolder*/,
                                            bool isConverter) {
  return kr::extapp::createScanningKey(scanning, converted, isConverter);
}
