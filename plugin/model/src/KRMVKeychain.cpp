// The Wi-Fi password keychain item as the plug-in reads and writes it: label
// and account are the scanner identity exactly as given, and a save only adds.
#include <cstring>
#include <string>
#include <vector>

#include "KRMVCommonFuc.h"
#include "KrKeychain.h"

using kr::keychain::KcAttributes;
using kr::keychain::KcItem;
using kr::keychain::KcSecret;
using kr::keychain::KcStatus;

namespace {

constexpr const char kDescription[] = "Korrivan Manager Mavlorin Edition Password";

std::string utf8(const QString& s) {
  const QByteArray b = s.toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The items whose label is `label` (or, for a null label, whose description
// is the fixed one).
KcStatus searchItems(const QString& label, std::vector<KcItem>* found) {
  KcAttributes query;
  if (label.isNull())
    query.description = kDescription;
  else
    query.label = utf8(label);
  return kr::keychain::defaultKeychain()->search(query, found);
}

}  // namespace

// Only null strings are refused; an empty password is passed on to the keychain.
int KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(const QString& username, const QString& password) {
  if (username.isNull() || password.isNull()) {
    krmv::KRMVConsoleLog("error keychain username or password is nil");
    return krmv::kKRMVErrNilArgument;
  }
  KcAttributes attributes;
  attributes.label = utf8(username);
  attributes.account = utf8(username);
  attributes.description = kDescription;
  QByteArray bytes = password.toUtf8();
  const KcSecret secret(bytes.constData(), static_cast<size_t>(bytes.size()));
  // Wipes this UTF-8 copy once the secret has been built from it; doing it earlier would hand over
  // zeros. explicit_bzero is used since a compiler may drop a plain memset on a buffer that is
  // about to die. The caller's password string is left alone.
  if (!bytes.isEmpty()) explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
  const KcStatus st = kr::keychain::defaultKeychain()->add(attributes, secret);
  if (st != KcStatus::Ok)
    krmv::KRMVNSLog("save the Wi-Fi password item failed, status = %d", kr::keychain::osStatus(st));
  return kr::keychain::osStatus(st);
}

// Reports existence only: 0 when at least one item matches. A null username is allowed here and
// finds any item with the fixed description.
int KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(const QString& username) {
  std::vector<KcItem> found;
  const KcStatus st = searchItems(username, &found);
  if (st != KcStatus::Ok) return kr::keychain::osStatus(st);
  return found.empty() ? kr::keychain::kKcErrItemNotFound : 0;
}

// Removes every item found under this label. A null username must be refused, because searchItems
// would fall back to the description and the loop would delete items of other labels too.
int KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(const QString& username) {
  if (username.isNull()) {
    krmv::KRMVConsoleLog("error keychain username is nil");
    return krmv::kKRMVErrNilArgument;
  }
  std::vector<KcItem> found;
  KcStatus st = searchItems(username, &found);
  if (st != KcStatus::Ok) return kr::keychain::osStatus(st);
  if (found.empty()) return kr::keychain::kKcErrItemNotFound;
  auto keychain = kr::keychain::defaultKeychain();
  for (const KcItem& item : found) {
    st = keychain->remove(item);
    // An item that has gone since the search needs no removal, so NotFound does not stop the loop.
    // Any other failure does, and items removed before it stay removed.
    if (st != KcStatus::Ok && st != KcStatus::NotFound) return kr::keychain::osStatus(st);
  }
  return 0;
}
