// The manager's Wi-Fi password keychain item: one generic-password item per
// network scanner, labelled with the scanner's identity (its MAC address).
//
// Items live in the keychain layer (kr::keychain::defaultKeychain(), the
// user's Secret Service keyring); the plug-in and the Wi-Fi setup tool use the
// same label, account and description. Every keychain function returns an OS status,
// reports failures as console lines that hold status numbers only (never a
// secret), keeps no state and may be called from any thread; each keychain
// call is bounded by the layer's time-out.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

#include "KrKeychain.h"

// Description of every Wi-Fi password item.
inline constexpr const char kKRWiFiPasswordDescription[] = "Korrivan Manager Mavlorin Edition Password";
// copyPassword(): no item for that scanner.
inline constexpr int kKRKeychainItemAbsent = -19;

// One entry of a search's attribute list (UTF-8 bytes).
struct KRKeychainAttribute {
  enum Tag { Label, Account, Description };
  Tag tag;
  QByteArray value;
};
using KRKeychainAttributeList = QList<KRKeychainAttribute>;

// Stores `password` in the item found by the upper-cased label and account and
// the fixed description, updating the first match or creating the item.
// -50 when an argument is null.
int savePassword(const QString& password, const QString& label, const QString& account);

// Reads the password of that item into `password` (a null string on failure).
// -50 when an argument is null, -19 when no item exists, -108 when the stored
// bytes are not UTF-8.
int copyPassword(QString* password, const QString& label, const QString& account);

// The password of the scanner's item (label and account: its MAC address) as
// UTF-8 bytes into `password`: 0 with nothing added when there is no item, the
// keychain's status otherwise. The intermediate copies are wiped.
int copyScannerPassword(const QString& mac, std::string* password);

// Overwrites a password copy that is no longer needed with zeros (a write the
// compiler keeps) and empties it. The manager's one wipe for such copies.
void wipePassword(std::string* password);

// Every generic-password item that matches the attribute list (an entry
// given twice: the last one counts); empty when the search cannot be made.
QList<kr::keychain::KcItem> getKeychainItem(const KRKeychainAttributeList& attributes);

class KRCommonForMavlorin {
 public:
  // 0 when an item exists whose label equals `name` exactly as given, or, for a
  // null `name`, one with the fixed description; the keychain's not-found
  // status otherwise.
  static int findWiFiEnableKeychainItemWithUsername(const QString& name);
};
