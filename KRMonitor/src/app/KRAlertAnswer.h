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
