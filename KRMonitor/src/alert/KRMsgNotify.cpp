/*
 * Shows the modal alerts, turns the pressed button into a small number, and builds the texts that
 * carry an error code. The plain alerts meet in runModal, which builds a QMessageBox and returns a
 * button index; the alerts with a help button go to KRAlert instead. Both paths run inside
 * KRRunWithCommonAlertWindowType, so the window type is handled in one place. The text functions
 * open no window, so a text can be made and checked without an alert.
 */
#include "KRMsgNotify.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "KRAlert.h"
#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRUIControllerBase.h"

namespace {

// Runs a critical alert with `buttons` (the first is the default, the last
// the escape button); returns the index of the button pressed.
int runModal(const QString& message, const QString& informative, const QStringList& buttons) {
  return KRRunWithCommonAlertWindowType([&] {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setText(message);
    box.setInformativeText(informative);
    box.setTextInteractionFlags(Qt::NoTextInteraction);
    // The box's own flag covers its message only; the informative text's label
    // takes the style's flags, which let it be selected.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::NoTextInteraction);
    QList<QAbstractButton*> answers;
    // The list keeps the caller's order because the returned index is a position in it; the style
    // may lay the buttons out differently on screen. Only the first button gets AcceptRole, as the
    // list is still empty at that moment.
    for (const QString& text : buttons)
      answers.append(box.addButton(text, answers.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    // `buttons` must hold at least one text, since first() and last() need an element. With a
    // single text the same button is both default and escape.
    box.setDefaultButton(static_cast<QPushButton*>(answers.first()));
    box.setEscapeButton(answers.last());
    box.exec();
    // When the box ends without a clicked button the index is -1, which is read as the last
    // button. A Yes/No alert then gives 1 here and 0 from MsgNotifyYESOrNO.
    const qsizetype index = answers.indexOf(box.clickedButton());
    return static_cast<int>(index < 0 ? answers.size() - 1 : index);
  });
}

}  // namespace

QString KRFromMacRoman(const char* text) {
  if (!text || !*text) return QString();
  iconv_t cd = iconv_open("UTF-8", "MACINTOSH");
  // Without a converter the bytes are read as Latin-1: ASCII stays right, while accented letters
  // may come out as other characters.
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(text);
  std::string in(text);
  std::string out(in.size() * 4 + 4, '\0');  // every Mac Roman byte is at most 3 UTF-8 bytes
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  // iconv advances both pointers and counts down the bytes left. For the single byte 0x8E (é) the
  // buffer has 8 bytes, 2 are used and 6 are left, so the resize below keeps 2.
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A failed conversion drops the partial output and reads the whole text again as Latin-1, so the
  // two readings are never mixed.
  if (rc == static_cast<size_t>(-1)) return QString::fromLatin1(text);
  out.resize(out.size() - dstLeft);
  return QString::fromUtf8(out);
}

void MsgNotify(const QString& message, const QString& informative) {
  runModal(message, informative, {QMessageBox::tr("OK")});
}

int MsgNotifyYESOrNO(const QString& message, const QString& informative) {
  return runModal(message, informative,
                  {KRLocalizedString(QStringLiteral("SheetWindowYesText")),
                   KRLocalizedString(QStringLiteral("SheetWindowNoText"))}) == 0
             ? 1
             : 0;
}

int MsgNotifyOKOrCancel(const QString& message, const QString& informative) {
  return runModal(message, informative,
                  {KRLocalizedString(QStringLiteral("SheetWindowOkText")),
                   KRLocalizedString(QStringLiteral("SheetWindowCancelText"))}) == 0
             ? 1
             : 0;
}

int16_t MsgNotifyYESOrNOWithHelp(const QString& title, const QString& context, const QString& helpKey, int style) {
  return static_cast<int16_t>(KRRunWithCommonAlertWindowType(
      [&] { return KRAlert::openYESAndNOAlertWithTitle(title, context, helpKey, style); }));
}

int16_t MsgNotifyHasHelp(const QString& title, const QString& context, const QString& helpKey) {
  return static_cast<int16_t>(
      KRRunWithCommonAlertWindowType([&] { return KRAlert::openAlertWithTitle(title, context, helpKey); }));
}

int16_t MsgNotifyOKOrCancelWithHelp(const QString& title, const QString& context, const QString& helpKey) {
  return static_cast<int16_t>(KRRunWithCommonAlertWindowType(
      [&] { return KRAlert::openOKAndCancelAlertWithTitle(title, context, helpKey); }));
}

// The result is compared at full width inside this function, so callers get a plain 1 or 0 and not
// KRAlert's own button value, which the three functions above pass on.
int MsgNotifyOKOrCancelQuestionWithHelp(const QString& title, const QString& context, const QString& helpKey) {
  return KRRunWithCommonAlertWindowType([&] {
           return KRAlert::openOKOrCancelQuestionWithTitle(title, context, helpKey);
         }) == kKRAlertFirstButtonReturn
             ? 1
             : 0;
}

QString KRMsgAlertText(const char* text, int32_t code) {
  QString s = KRFromMacRoman(text);
  // Only the low half decides whether a code is shown: 0x10000 has a low half of 0 and adds
  // nothing, while -50 has 0xffce and prints as "ffffffce".
  const int16_t low = static_cast<int16_t>(static_cast<uint32_t>(code) & 0xFFFF);
  if (low != 0) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "\nError Code: %x", static_cast<unsigned>(static_cast<int32_t>(low)));
    s += QString::fromLatin1(suffix);
  }
  return s;
}

void MsgAlert(const char* title, const char* text, int32_t code) {
  runModal(KRFromMacRoman(title), KRMsgAlertText(text, code), {QStringLiteral("OK")});
}

std::optional<QString> KRFormatErrCodeText(const QString& format, int32_t code) {
  // Only a null format is refused here. An empty one that is not null gives an empty text, and the
  // alert is still shown.
  if (format.isNull()) return std::nullopt;
  const std::string f = format.toStdString();
  std::string out;
  bool used = false;
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // One conversion: flags, width, precision, length, then an integer conversion letter.
    size_t j = i + 1;
    while (j < f.size() && std::strchr("-+ #0", f[j])) ++j;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9' && j - i < 8) ++j;
    if (j < f.size() && f[j] == '.') {
      const size_t dot = j++;
      while (j < f.size() && f[j] >= '0' && f[j] <= '9' && j - dot < 4) ++j;
    }
    std::string length;
    while (j < f.size() && (f[j] == 'l' || f[j] == 'h') && length.size() < 2) length += f[j++];
    // A second conversion is refused because only one argument is passed to snprintf. Letters such
    // as "s" are refused because they would read the integer as a pointer.
    if (used || j >= f.size() || !std::strchr("diuxXo", f[j])) return std::nullopt;
    used = true;
    // The code is formatted as a 32-bit value whatever length the text names.
    std::string conversion = f.substr(i, j - i - length.size()) + f[j];
    // For "%08lx" the conversion is now "%08x": the length is cut out so that it matches the
    // 32-bit argument. A very wide field is cut by snprintf to 63 characters.
    char buf[64];
    const bool isSigned = f[j] == 'd' || f[j] == 'i';
    if (isSigned) {
      std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<int>(code));
    } else {
      std::snprintf(buf, sizeof buf, conversion.c_str(), static_cast<unsigned>(code));
    }
    out += buf;
    // Leaves `i` on the conversion letter; the loop's own step then moves past it.
    i = j;
  }
  return QString::fromStdString(out);
}

void MsgAlertWithErrCode(const QString& title, const QString& format, int32_t code) {
  if (title.isNull() || format.isNull()) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "MsgAlertWithErrCode title or context is NULL");
    return;
  }
  const std::optional<QString> text = KRFormatErrCodeText(format, code);
  if (!text) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, 0, "MsgAlertWithErrCode strTmp is NULL");
    return;
  }
  runModal(title, *text, {QStringLiteral("OK")});
}
