// The manager's common modal alerts, on Qt Widgets.
//
// Every helper runs on the main thread and returns when the user has answered.
// Around the alert it reads the hub's window type (type 11), sets 20 (a common
// alert is open: the main-thread dispatcher defers monitor commands), runs
// the alert and sets the value it read, in that order (KRUIControllerBase.h).
// The alerts are critical; their texts cannot be selected.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The two texts and the framework's default button.
void MsgNotify(const QString& message, const QString& informative);
// "SheetWindowYesText" (default) and "SheetWindowNoText": 1 default, 0 other.
int MsgNotifyYESOrNO(const QString& message, const QString& informative);
// "SheetWindowOkText" (default) and "SheetWindowCancelText": 1 default, 0 other.
int MsgNotifyOKOrCancel(const QString& message, const QString& informative);

// The KRAlert alerts with a help button (KRAlert.h); their results narrowed to 16 bits.
int16_t MsgNotifyYESOrNOWithHelp(const QString& title, const QString& context, const QString& helpKey, int style);
int16_t MsgNotifyHasHelp(const QString& title, const QString& context, const QString& helpKey);
int16_t MsgNotifyOKOrCancelWithHelp(const QString& title, const QString& context, const QString& helpKey);
// A question with "SheetWindowOkText" (default) and "SheetWindowCancelText" and
// a help button: 1 for OK, 0 for Cancel (or the alert closed).
int MsgNotifyOKOrCancelQuestionWithHelp(const QString& title, const QString& context, const QString& helpKey);

// Title and text are Mac OS Roman C strings (null reads as empty). When the low
// 16 bits of `code` are not 0, "\nError Code: %x" of those bits sign-extended
// is appended to the text (0x8001 gives "ffff8001"). One "OK" button.
void MsgAlert(const char* title, const char* text, int32_t code);
// The text MsgAlert shows, in UTF-8 form.
QString KRMsgAlertText(const char* text, int32_t code);

// One "OK" button; the text is `format` filled with `code`. A null title or
// format shows nothing. The format may hold one integer conversion (d, i, u,
// x, X, o with flags, width, precision and an l/ll/h length) and "%%"; anything else
// makes no text, which is logged and shows nothing.
void MsgAlertWithErrCode(const QString& title, const QString& format, int32_t code);
// The text MsgAlertWithErrCode shows; std::nullopt when none can be made.
std::optional<QString> KRFormatErrCodeText(const QString& format, int32_t code);

// Mac OS Roman to Unicode; a null pointer gives an empty text.
QString KRFromMacRoman(const char* text);
