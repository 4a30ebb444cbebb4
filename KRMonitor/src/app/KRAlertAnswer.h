// The manager's diagnostic answer to its own modal alerts, so that a test or
// a person can read and answer an alert of a manager that runs without a
// screen (krprobe alert answer).
//
// KRAnswerModalAlert is the handler of the diagnostic event ('kdia'/'alrt',
// KrAppleEvent.h) on the manager's message server, whose layer admits only
// peers of this user. It reads the modal QMessageBox that is up, fills the
// reply (when there is one) with its texts and buttons, and presses the
// named button or the default one once the reply has gone. Without a modal
// alert it answers the live dialogs' modeless alert that is up (KRSheetAlert:
// the partner error and continue-scan dialogs) the same way. Main thread.
#pragma once

#include "KrAppleEvent.h"

// 0 when a button will be pressed; kMsgNoSuchObject without a modal alert;
// kMsgBadParameter when the alert has no button of that title.
int KRAnswerModalAlert(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);

// The diagnostic press of a window's button ('kdia'/'wbtn'): the direct
// parameter names the button (its object name), 'wind' the window (its object
// name; absent: any visible top-level window). The button is clicked from the
// event loop once the reply has gone, as a user's click would be; the reply's
// 'wind' names the window it was found in. 0 when it will be pressed;
// kMsgBadParameter without a button name; kMsgNoSuchObject when no visible,
// enabled button of that name is up. Main thread.
inline constexpr uint32_t kPressWindowButtonEventId = kr::fourCC("wbtn");
inline constexpr uint32_t kWindowNameKeyword = kr::fourCC("wind");
int KRPressWindowButton(const kr::messages::KrAppleEvent& event, kr::messages::KrAppleEvent* reply);
