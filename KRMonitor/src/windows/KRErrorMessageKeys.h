// The key scheme of the partner error dialog: which string-table keys give
// the title, the message, the help page and the finishing button of a scan
// error number, whether the error offers to continue, and the texts made
// from them with their format arguments.
//
// A key is a number written as eight lower-case hexadecimal digits of its
// 32-bit value ("%.8lx": 42 gives "0000002a", -51 "ffffffcd"). Texts come
// from the manager's main-bundle string table (KRLocalizedString.h); a key
// without an entry reads as the key itself. Main thread (the texts read the
// hub's model names); the key functions alone are pure and callable anywhere.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// What the texts of one error are chosen from.
struct KRErrorTextInput {
  int32_t number = 0;        // N: the scan error number
  uint32_t detail = 0;       // U: the detail code (0 none)
  uint8_t hardwareType = 0;  // H: the scan controller's hardware type
  bool longPage = false;     // L: the scan controller's long-page-scan flag
  uint32_t pageCount = 0;    // the page count kept for the dialog
  // The hub's getScanIntValueWithType value types 0 to 3 and the hardware
  // type of the scanner that disconnected last (getDisconnectDeviceType).
  int valueType0 = 0;
  int valueType1 = 0;
  int valueType2 = 0;
  int valueType3 = 0;
  int disconnectDeviceType = 0;
};

// The keys of one error.
struct KRErrorTextKeys {
  // The title: one key, or for the unknown-error and time-out titles (N 34
  // and 32 with a detail code) the head key and the tail key.
  QStringList titleKeys;
  QString messageKey;
  QString helpKey;    // messageKey + "_ErrorHelpURL"
  QString buttonKey;  // the finishing button's key
  bool continueOffered = false;
};

// "%.8lx" of the number's 32-bit value.
QString KRErrorMessageKey(int64_t number);
// The keys of an error.
KRErrorTextKeys KRErrorMessageKeysFor(const KRErrorTextInput& input);
// Fills the alert text dictionary ("alertTitle", "alertMessage",
// "alertButtonTitle") and `helpKey` for an error: 0, or 0xf0000001 when a
// text cannot be made (a missing model name or separator), after the alert
// "Form Openning Failed!" / "System Error Occured!".
int32_t KRComposeErrorTexts(const KRErrorTextInput& input, QVariantMap* texts, QString* helpKey);
