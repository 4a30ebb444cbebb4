// Finding and launching applications, the resident-application notice and
// login items, over the launch layer (XDG desktop entries, KrLaunch.h) and
// the message layer (KrMessageClient.h).
//
// An application URL is a file URL of a bundle folder ("X.app"), a desktop
// entry file or an executable. A launched process is named by its pid, which
// the dictionaries carry as "NSApplicationProcessSerialNumberHigh" (the pid's
// upper 32 bits, 0 on Linux) and "NSApplicationProcessSerialNumberLow" (its
// lower 32 bits), with "NSApplicationPath" (the application's file URL).
// Statuses: 0, -50 bad argument, -10814 application not found, -10810 not
// started, the message layer's statuses for events. Callable from any thread.
#pragma once

#include <sys/types.h>

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

inline constexpr uint32_t kKRResidentEventClass = 0x6B72736D;  // 'krsm'
inline constexpr uint32_t kKRResidentEventId = 0x65636564;     // 'eced'
inline constexpr uint32_t kKRResidentKeyword = 0x6B726563;     // 'krec'
// Extension-application settings kinds read by sendAppleEventToReisdingApp.
inline constexpr unsigned kKRExtAppNeedAENotify = 53;
inline constexpr unsigned kKRExtAppAENotifyBundleID = 54;
// The poll of the settings-application watcher.
inline constexpr int kKRAppSettingPollMs = 300;

// Looks an application up by bundle identifier, then creator, then name (each
// when given). 0 with *outRef (its path) and *outUrl filled; -50 when nothing
// is given; -10814 when not found, in a trash folder, or its file is missing.
int KRFindApplicationForInfo(uint32_t creator, const QString& bundleId, const QString& name, QString* outRef,
                             QUrl* outUrl);
// Whether the application of `bundleId` has the name `name` (its display name,
// else "CFBundleName"); exact comparison; false for null arguments.
bool CheckAppIsPreApp(const QString& name, const QString& bundleId);
// 0 only when the "CFBundleVersion" of the application at `path` and of the
// one found by `bundleId` both exist and the former sorts before the latter
// as plain text ("1.10" before "1.9"); 1 in every other case.
int IsFindExtAppByPath(const QString& path, const QString& bundleId);

// Launches an application's settings program: the URL's last component must
// be found by name or end in ".app" (else 1); `document` (when not null) is
// its only argument. After a launch, a thread runs
// KRCheckApplicationSettingStatus with the process's dictionary. -50 for an
// empty URL; the launch status otherwise. `withReference` has no equivalent
// on Linux and is not used.
int LauchAppSetting(const QUrl& appUrl, int ignored, bool withReference, const QUrl* document);
// The watcher: for a process this manager launched, posts 'asdl' with the
// dictionary, polls every 300 ms until the process has ended (a zombie has
// ended), then posts 'asdt'. Logs "dictUserInfo is null" for a null dictionary.
void KRCheckApplicationSettingStatus(const QVariantMap* dictUserInfo);
// The pid a dictionary of LauchAppSetting names; 0 when it names none.
pid_t KRProcessIdFromDictionary(const QVariantMap& dict);
// Opens the existing files among `files` with the application; -50 when none
// is left; "launch in progress" (-10818) counts as success.
int LauchApplication(const QUrl& appUrl, const QList<QUrl>& files, int ignored, bool withReference);
// Opens an application by URL; -10818 counts as success.
int RegistScan2xxx(const QUrl& appUrl, bool withReference);

// Sends the event `eventClass`/`eventId` to the process registered with
// `bundleId`, without reply or time-out, with one parameter under the keyword
// params["descKey"] holding the keyed archive {"code": params["descData"]}.
// The return id byte is widened with its sign (255 asks for a generated one).
// -50 for missing inputs; else the message layer's status (-600 no such process).
int sendAppleEvent(const QString& bundleId, uint32_t eventClass, uint32_t eventId, uint8_t returnId,
                   int32_t transactionId, const QVariantMap* params);
// When the active extension application's settings say "NeedAENotify" 1 and
// name "AENotifyBundleID", sends it the resident notice with `code`; a failure
// other than -600 logs "Fail to send apple event to Posthand err = %d".
void sendAppleEventToReisdingApp(int code);

// Login items as a list of {"Path": string, "Hide": bool}, stored as XDG
// autostart entries. SaveStartupInfoLst: -50 for a null path or name, a list
// that is not a list (an invalid QVariant is the empty list), an entry that is
// not a dictionary or whose "Path" is not a string, or a failed store (printed
// "CFPreferencesAppSynchronize failed!"); else 0.
int SaveStartupInfoLst(const QVariant& list, const QString& path, const QString& name, bool remove);
// The stored login items in that form.
QVariantList KRCopyStartupInfoList();
int SaveKorrivanRegistInfo(bool remove);
void RegistKorrivan();
void UnRegistKorrivan();
// Whether the manager's bundle path is a login item (ignoring case); *outCode
// gets 0, or -50 when there is no bundle path.
bool FindCurrentAppStartupInfo(int* outCode);
