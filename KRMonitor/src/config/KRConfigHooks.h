// The configuration store's ways out to the rest of the manager, replaceable
// so that tests (and tools) can see and answer them:
//
// - the alert for a Preferences folder that cannot be read and written
//   (default: MsgNotifyHasHelp, modal on the main thread, which holds the
//   common-alert window type while it is up);
// - the request to end the application that follows it (default: releases
//   the OCR engine when asked and queues the application's quit);
// - the scan controller's searchable-PDF figures that an extension
//   application receives (default: none reported, all zero).
//
// Install hooks on the main thread; an empty function restores the default.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

using KRConfigAlertHook = std::function<void(const QString& title, const QString& message, const QString& helpKey)>;
// `releaseEngine`: the OCR engine is to be released first (KRTerminateAppWithEngine).
using KRConfigTerminateHook = std::function<void(bool releaseEngine)>;

// The scan controller's `m_bFinishSearchablePDF` and `m_extApp_ManagerSettings`.
struct KRConfigManagerSettingsState {
  bool bFinishSearchablePDF = false;
  int32_t iCancelPDFs = 0;
  int32_t iPDFPages = 0;
};
using KRConfigManagerSettingsSource = std::function<KRConfigManagerSettingsState()>;

void KRConfigSetAlertHook(KRConfigAlertHook hook);
void KRConfigSetTerminateHook(KRConfigTerminateHook hook);
void KRConfigSetManagerSettingsSource(KRConfigManagerSettingsSource source);

namespace kr::config {

// Shows the Preferences-folder alert ("QorKrMon", "FailToGetDataFile" with
// 0xC0000003, help "AlertFailToGetDataFileURL"), sets the hub's
// `m_bAppExitError` and asks the application to end. Call without the
// settings lock held: the alert runs an event loop.
void reportInaccessiblePreferencesFolder(bool releaseEngine);
KRConfigManagerSettingsState managerSettingsState();

}  // namespace kr::config
