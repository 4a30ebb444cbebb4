#include "KRKeychain.h"

#include <QStringDecoder>

#include <cstring>
#include <string>
#include <vector>

#include "KRConsoleLog.h"

using kr::keychain::KcAttributes;
using kr::keychain::KcItem;
using kr::keychain::KcSecret;
using kr::keychain::KcStatus;

namespace {

void console(const char* format, int code) {
  char line[256];
  std::snprintf(line, sizeof line, format, code);
  kr::log::consoleWrite(std::string(line) + "\n");
}

KcAttributes toAttributes(const KRKeychainAttributeList& list) {
  KcAttributes a;
  for (const KRKeychainAttribute& e : list) {
    std::string v = e.value.toStdString();
    switch (e.tag) {
      case KRKeychainAttribute::Label: a.label = std::move(v); break;
      case KRKeychainAttribute::Account: a.account = std::move(v); break;
      case KRKeychainAttribute::Description: a.description = std::move(v); break;
    }
  }
  return a;
}

// The search of getKeychainItem, also giving its status.
QList<KcItem> search(const KRKeychainAttributeList& attributes, KcStatus* status) {
  std::vector<KcItem> found;
  *status = kr::keychain::defaultKeychain()->search(toAttributes(attributes), &found);
  if (*status != KcStatus::Ok) {
    console("getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [%d].",
            kr::keychain::osStatus(*status));
    return {};
  }
  return QList<KcItem>(found.begin(), found.end());
}

// Label, account and the fixed description, in that order.
KRKeychainAttributeList itemAttributes(const QString& label, const QString& account) {
  return {{KRKeychainAttribute::Label, label.toUpper().toUtf8()},
          {KRKeychainAttribute::Account, account.toUpper().toUtf8()},
          {KRKeychainAttribute::Description, QByteArray(kKRWiFiPasswordDescription)}};
}

// The password's UTF-8 bytes as a secret; the temporary copy is wiped.
KcSecret secretOf(const QString& password) {
  QByteArray utf8 = password.toUtf8();
  KcSecret s(utf8.constData(), static_cast<size_t>(utf8.size()));
  if (!utf8.isEmpty()) explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
  return s;
}

}  // namespace

QList<KcItem> getKeychainItem(const KRKeychainAttributeList& attributes) {
  KcStatus status;
  return search(attributes, &status);
}

int savePassword(const QString& password, const QString& label, const QString& account) {
  if (password.isNull() || label.isNull() || account.isNull()) return -50;
  const KRKeychainAttributeList list = itemAttributes(label, account);
  KcStatus status;
  const QList<KcItem> items = search(list, &status);
  // A search that failed (locked, timed out, no service) says nothing about
  // whether the item exists: creating one now could leave two.
  if (status != KcStatus::Ok) return kr::keychain::osStatus(status);
  const KcAttributes attributes = toAttributes(list);
  const KcSecret secret = secretOf(password);
  auto keychain = kr::keychain::defaultKeychain();
  if (!items.isEmpty()) {
    status = keychain->update(items.first(), attributes, secret);
    if (status != KcStatus::Ok)
      console("savePassword:SecKeychainItemModifyContent failed. code = [%d].", kr::keychain::osStatus(status));
  } else {
    status = keychain->create(attributes, secret);
    if (status != KcStatus::Ok)
      console("savePassword:SecKeychainItemCreateFromContent failed. code = [%d].", kr::keychain::osStatus(status));
  }
  return kr::keychain::osStatus(status);
}

int copyPassword(QString* password, const QString& label, const QString& account) {
  if (!password || label.isNull() || account.isNull()) return -50;
  *password = QString();
  KcStatus status;
  const QList<KcItem> items = search(itemAttributes(label, account), &status);
  if (items.isEmpty()) return kKRKeychainItemAbsent;
  KcSecret secret;
  status = kr::keychain::defaultKeychain()->read(items.first(), &secret);
  if (status != KcStatus::Ok) {
    const int code = kr::keychain::osStatus(status);
    console("KRPCWifiKeyChain, SecKeychainItemCopyContent failed. errCode = [%d].", code);
    return code;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(secret.data(), static_cast<qsizetype>(secret.size())));
  if (utf8.hasError()) {
    console("KRPCWifiKeyChain, create string failed. errCode:[%d].", -108);
    return -108;
  }
  *password = std::move(text);
  return 0;
}

int copyScannerPassword(const QString& mac, std::string* password) {
  QString text;
  const int st = copyPassword(&text, mac, mac);
  if (st == kKRKeychainItemAbsent) return 0;
  if (st != 0) return st;
  QByteArray utf8 = text.toUtf8();
  password->assign(utf8.constData(), static_cast<size_t>(utf8.size()));
  if (!utf8.isEmpty()) explicit_bzero(utf8.data(), static_cast<size_t>(utf8.size()));
  text.fill(QChar(u'\0'));
  return 0;
}

void wipePassword(std::string* password) {
  if (!password->empty()) explicit_bzero(password->data(), password->size());
  password->clear();
}

int KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(const QString& name) {
  KRKeychainAttributeList list;
  if (name.isNull())
    list.append({KRKeychainAttribute::Description, QByteArray(kKRWiFiPasswordDescription)});
  else
    list.append({KRKeychainAttribute::Label, name.toUtf8()});
  return getKeychainItem(list).isEmpty() ? kr::keychain::kKcErrItemNotFound : 0;
}
