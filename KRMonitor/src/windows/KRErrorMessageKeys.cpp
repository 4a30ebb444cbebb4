#include "KRErrorMessageKeys.h"

#include <QVariantList>

#include <initializer_list>

#include "KRCommonLanguage.h"
#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRUIController.h"
#include "KrStringFormat.h"

namespace {

bool isOneOf(int64_t value, std::initializer_list<int64_t> set) {
  for (int64_t v : set)
    if (v == value) return true;
  return false;
}

bool inRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

// The three hardware-type bands of the title and message keys: the first
// scanners (19 or less), the second family (20 to 29 and the combined type
// 162) and every other type.
int hardwareBand(uint8_t h) {
  if (h <= 19) return 0;
  if (inRange(h, 20, 29) || h == 162) return 1;
  return 2;
}

// Whether the texts of number 4 (and 1 without long pages) take the decimal
// separator on this hardware type: the models that show a page length.
bool takesDecimalSeparator(uint8_t h) { return inRange(h, 14, 19) || inRange(h, 22, 29) || inRange(h, 30, 39); }

int64_t messageNumber(const KRErrorTextInput& in) {
  const int64_t n = in.number;
  const uint8_t h = in.hardwareType;
  if (n == 54) return 0x119;
  if (isOneOf(n, {2, 5, 8, 21})) {
    static constexpr int64_t kOffset[] = {0x100, 0x200, 0x300};
    return n + kOffset[hardwareBand(h)];
  }
  if (n == 1 && in.longPage) {
    static constexpr int64_t kOffset[] = {0x100, 0x500, 0x600};
    return n + kOffset[hardwareBand(h)];
  }
  if (n == 4 || n == 1) {
    if (inRange(h, 14, 19)) return n + 0x200;
    if (inRange(h, 22, 29)) return n + 0x300;
    if (inRange(h, 30, 39)) return n + 0x400;
    if (h <= 13) return n + 0x100;
    if (h == 20 || h == 21 || h == 162) return n + 0x500;
    return n + 0x600;
  }
  if (n == 35) {
    const uint32_t u = in.detail;
    if (inRange(u, 0x10001, 0x10004)) return n + 0x200;
    if (isOneOf(u, {0x20001, 0x20002}) || inRange(u, 0x30001, 0x30003) || inRange(u, 0x30005, 0x30007))
      return n + 0x300;
    return n + 0x100;
  }
  if (n == 41) {
    // The mobile model's message: its own types 30 to 39 (the low eight bits
    // of value type 1 as a signed byte) or the combined type 170, which as a
    // signed byte would read -86 and never match.
    const auto type = static_cast<int8_t>(in.valueType1);
    return inRange(type, 30, 39) || (in.valueType1 & 0xff) == 170 ? n + 0x200 : n + 0x100;
  }
  return n + 0x100;
}

QString titleKey(const KRErrorTextInput& in) {
  const int64_t n = in.number;
  if (in.detail == 0 || !isOneOf(n, {7, 9, 18, 19, 35, 112, 113})) {
    if (isOneOf(n, {2, 8, 21})) {
      static constexpr int64_t kOffset[] = {0, 0x1000, 0x2000};
      return KRErrorMessageKey(n + kOffset[hardwareBand(in.hardwareType)]);
    }
    if (n == 54) return KRErrorMessageKey(0x19);
    if (n == 152) return KRErrorMessageKey(0x98);
  }
  return KRErrorMessageKey(n);
}

bool isFinishScanNumber(int64_t n) { return isOneOf(n, {36, 39, 40, 48}); }

// A table text used as a format with its arguments; a text without
// arguments goes through the formatter too, so that "%%" reads as "%".
QString textOf(const QString& key, const QVariantList& args = {}) {
  return kr::bundle::formatLocalized(KRLocalizedString(key), args);
}

// A model or display name that may be missing: an empty text in its place.
QString nameOrEmpty(const QString& name) { return name.isNull() ? QStringLiteral("") : name; }

void logLine(int line, const char* text) { ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, "onOpen", 0, text); }

}  // namespace

QString KRErrorMessageKey(int64_t number) {
  return QStringLiteral("%1").arg(static_cast<uint32_t>(number), 8, 16, QLatin1Char('0'));
}

KRErrorTextKeys KRErrorMessageKeysFor(const KRErrorTextInput& input) {
  KRErrorTextKeys keys;
  const int64_t n = input.number;
  if (input.detail != 0 && n == 34)
    keys.titleKeys = {QStringLiteral("UNKNOWERRHEAD"), QStringLiteral("UNKNOWERRTAIL")};
  else if (input.detail != 0 && n == 32)
    keys.titleKeys = {QStringLiteral("TIMEOUTHEAD"), QStringLiteral("TIMEOUTTAIL")};
  else
    keys.titleKeys = {titleKey(input)};
  keys.messageKey = KRErrorMessageKey(messageNumber(input));
  keys.helpKey = keys.messageKey + QStringLiteral("_ErrorHelpURL");
  keys.continueOffered = isOneOf(n, {1, 2, 4, 5, 8, 17, 21, 39, 41, 42, 49, 50, 51, 54, 86, 87, 98, 101});
  if (isFinishScanNumber(n))
    keys.buttonKey = QStringLiteral("SheetWindowFinishScanText");
  else if (keys.continueOffered || input.pageCount != 0)
    keys.buttonKey = QStringLiteral("MultiFeedFinishScan");
  else
    keys.buttonKey = QStringLiteral("ErrWndCloseButtonTitle");
  return keys;
}

int32_t KRComposeErrorTexts(const KRErrorTextInput& input, QVariantMap* texts, QString* helpKey) {
  const KRErrorTextKeys keys = KRErrorMessageKeysFor(input);
  const int64_t n = input.number;
  const uint8_t h = input.hardwareType;

  // The title's own arguments (title rules 3 and 4).
  QVariantList titleArgs;
  if (keys.titleKeys.size() == 1) {
    // These titles are formats of the detail code even when it is 0 (an
    // unknown code of 0 gives 113), so that no conversion shows unfilled.
    if (isOneOf(n, {7, 9, 18, 19, 35, 112, 113}))
      titleArgs = {QVariant::fromValue<qulonglong>(input.detail)};
    else if (n == 54)
      titleArgs = {nameOrEmpty(KRUIController::createDeviceName(input.disconnectDeviceType))};
    else if (n == 152 || isOneOf(n, {4161, 4163, 4164, 4165}))
      titleArgs = {static_cast<qlonglong>(n)};
    else if (n == 55 || n == 56)
      titleArgs = {nameOrEmpty(KRUIController::creatDeviceNameByNameFormat(input.valueType0))};
    else if (n == 98)
      titleArgs = {
          nameOrEmpty(KRUIController::createDeviceName(input.valueType1 <= 39 ? input.valueType3 : input.valueType2))};
  }

  // The arguments of both texts (rules 1 to 5).
  QVariantList messageArgs;
  bool failed = false;
  if (n == 40) {
    const QString grouping = CopyCurrentLocaleNumberSeparator(false);
    titleArgs = messageArgs = {nameOrEmpty(grouping)};
  } else if ((n == 4 || (n == 1 && !input.longPage)) && takesDecimalSeparator(h)) {
    const QString decimal = CopyCurrentLocaleNumberSeparator(true);
    if (decimal.isEmpty()) failed = true;
    titleArgs = messageArgs = {decimal};
  } else if (n == 100 || n == 101) {
    const QString decimal = CopyCurrentLocaleNumberSeparator(true);
    if (KRUIController::createDeviceName(h).isNull() || decimal.isEmpty()) {
      failed = true;
    } else {
      const QString size = kr::bundle::formatLocalized(QStringLiteral("50%@8"), {decimal});
      messageArgs = n == 100 ? QVariantList{size} : QVariantList{size, size};
    }
  } else if (n == -51 || n == 151) {
    messageArgs = {static_cast<qlonglong>(n)};
  } else if (n == 55 || n == 56) {
    const QString name = nameOrEmpty(KRUIController::creatDeviceNameByNameFormat(input.valueType0));
    messageArgs = {name, name};
  }
  if (failed) {
    logLine(__LINE__, "onOpen: the texts of the error cannot be made");
    MsgAlert("Form Openning Failed!", "System Error Occured!", 0);
    return static_cast<int32_t>(kKRShellGeneralFailure);
  }

  QString title;
  if (keys.titleKeys.size() == 2) {
    const QString code = QStringLiteral("0x") + KRErrorMessageKey(input.detail);
    title = textOf(keys.titleKeys[0]) + code + textOf(keys.titleKeys[1]);
  } else {
    title = textOf(keys.titleKeys[0], titleArgs);
  }
  if (texts) {
    texts->insert(QStringLiteral("alertTitle"), title);
    texts->insert(QStringLiteral("alertMessage"), textOf(keys.messageKey, messageArgs));
    texts->insert(QStringLiteral("alertButtonTitle"), textOf(keys.buttonKey));
  }
  if (helpKey) *helpKey = keys.helpKey;
  return 0;
}
