// Events between our processes: what a message carries, its statuses and the
// standard events.
//
// An event has a class and an id (four-character codes, see KrFourCC.h), a
// return id that pairs a question with its reply, a transaction id carried as
// given, and one parameter map: keyword (its four characters as a QString) to
// value. Parameter values are the values of a keyed archive (numbers, strings,
// data, dates, arrays, dictionaries, KrArchivedObject); the protocols carry an
// object as a keyed archive of its own inside a QByteArray parameter.
//
// Statuses are the platform's numbers where one fits; 0 is success.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

#include "KrFourCC.h"

namespace kr::messages {

inline constexpr int kMsgOk = 0;
inline constexpr int kMsgBadParameter = -50;        // missing inputs, unencodable parameters
inline constexpr int kMsgNoSuchProcess = -600;      // no process listens for that pid or bundle id
inline constexpr int kMsgConnectionInvalid = -609;  // the receiver went away before it answered
inline constexpr int kMsgEventNotHandled = -1708;   // the receiver has no handler for the event
inline constexpr int kMsgTimeout = -1712;           // no answer within the time-out
inline constexpr int kMsgUserCanceled = -128;       // the receiver refused the request (a quit while busy)
inline constexpr int kMsgNoSuchObject = -1728;      // what the event refers to is not there

// The standard events.
inline constexpr uint32_t kCoreEventClass = fourCC("aevt");
inline constexpr uint32_t kQuitEventId = fourCC("quit");
// Reopen: the application was started again while it runs.
inline constexpr uint32_t kReopenApplicationEventId = fourCC("rapp");
inline constexpr uint32_t kMiscEventClass = fourCC("misc");
inline constexpr uint32_t kActivateEventId = fourCC("actv");  // bring to the front
// Open documents: the direct parameter holds the path (a string) or the paths (a list of strings).
inline constexpr uint32_t kOpenDocumentsEventId = fourCC("odoc");

// Diagnostics of the manager: the modal alert it shows, answered from outside.
// The question's direct parameter names the button to press (absent or empty:
// the default button). The reply holds the alert's text, informative text,
// button titles and the button pressed; kMsgNoSuchObject when no modal alert
// is up, kMsgBadParameter when the alert has no such button (it stays up).
inline constexpr uint32_t kDiagnosticEventClass = fourCC("kdia");
inline constexpr uint32_t kAlertAnswerEventId = fourCC("alrt");
inline constexpr uint32_t kAlertTextKeyword = fourCC("text");
inline constexpr uint32_t kAlertInformativeKeyword = fourCC("info");
inline constexpr uint32_t kAlertButtonsKeyword = fourCC("btns");
inline constexpr uint32_t kAlertPressedKeyword = fourCC("pres");
// The keyword of an event's direct parameter.
inline constexpr uint32_t kDirectObjectKeyword = fourCC("----");

// "Generate one": the return id a sender passes when it has none of its own.
inline constexpr int32_t kAutoGenerateReturnId = -1;

struct KrAppleEvent {
  uint32_t eventClass = 0;
  uint32_t eventId = 0;
  int32_t returnId = kAutoGenerateReturnId;
  int32_t transactionId = 0;
  QVariantMap params;   // keyword (four characters) -> value
  pid_t senderPid = 0;  // filled in by the receiver from the peer's credentials

  KrAppleEvent() = default;
  KrAppleEvent(uint32_t cls, uint32_t id, QVariantMap p = {})
      : eventClass(cls), eventId(id), params(std::move(p)) {}

  static QString keyword(uint32_t code) { return QString::fromLatin1(fourCCToString(code).c_str(), 4); }
  void setParam(uint32_t kw, const QVariant& v) { params.insert(keyword(kw), v); }
  bool hasParam(uint32_t kw) const { return params.contains(keyword(kw)); }
  QVariant param(uint32_t kw) const { return params.value(keyword(kw)); }
};

}  // namespace kr::messages
