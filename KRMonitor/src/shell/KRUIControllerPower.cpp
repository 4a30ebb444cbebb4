// The hub's device messages and the scanner's automatic power-off.
//
// Power-off: a pair (switch, minutes) goes to the scan controller's
// setDeviceShouldSleep, switch 1 meaning that the scanner powers itself off
// when idle. The device layer (DoSetPowerOff) writes the minutes only when
// they are a time the scanner knows (15 to 1890 in steps of 15, or 3) and
// keeps the scanner's own time otherwise; so the -1 of an Info.plist without
// "AutoPowerOff" travels as the largest unsigned number and leaves the time
// as it is, as do the 0 minutes of the "off" choice.
//
// Messages: the dictionaries of the device-message helper and of the
// check-scan helper (KRDevChangeMessageController, KRCheckScanMessageController);
// their pictures travel as PNG data, which a keyed archive can carry.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>

#include "KRCheckScanMessageController.h"
#include "KRConsoleLog.h"
#include "KRDevChangeMessageController.h"
#include "KRLocalizedString.h"
#include "KRMainConfig.h"
#include "KRPartnerProfiles.h"
#include "KRScanControllerIface.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrPrefsInteger.h"
#include "KrProcessRegistry.h"
#include "KrStringFormat.h"

namespace {

// Main configuration kinds of the power-off form that reads the configuration.
constexpr int kKindPowerOff = 80;
constexpr int kKindPowerOffTime = 81;
// The time of the default choice and of a kind 81 that holds none.
constexpr int kDefaultPowerOffMinutes = 240;

constexpr int kLinkIdDeviceChange = 1001;
constexpr int kLinkIdSleep = 1002;
constexpr char kMessageTitle[] = "Korrivan Manager Mavlorin Edition";

// The quick-launch menu's status question and the keyword of its answer.
constexpr uint32_t kPPStatusEventClass = kr::fourCC("krcs");
constexpr uint32_t kPPStatusEventId = kr::fourCC("ppcs");
constexpr uint32_t kPPStatusKeyword = kr::fourCC("pppk");

void logLine(const char* function, int line, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text.toUtf8().constData());
}

struct PowerOffSetting {
  int flag;
  int minutes;
};

// The user default "Common"/"PowerOff", a choice code: 0 off, 1 60 minutes,
// 2 120, 8 480, any other value (and none) 240 minutes with the switch on.
PowerOffSetting userPowerOffSetting() {
  QVariantMap common;
  createMavlorinCommonSetting(&common);
  const std::optional<int32_t> choice =
      kr::prefs::readInteger(common.value(QStringLiteral("PowerOff")), kr::prefs::IntegerMode::LowWordOrText);
  switch (choice.value_or(-1)) {
    case 0: return {0, 0};
    case 1: return {1, 60};
    case 2: return {1, 120};
    case 8: return {1, 480};
    default: return {1, kDefaultPowerOffMinutes};
  }
}

// What an Info.plist switch chose.
void logInfoPlistChoice(const char* function, int line, int flag, int minutes) {
  if (flag == 0)
    logLine(function, line, QStringLiteral("Disable Auto Power Off.(ErP Lot6)"));
  else if (minutes == -1)
    logLine(function, line, QStringLiteral("Enable Auto Power Off.(ErP Lot6)"));
  else
    logLine(function, line, QStringLiteral("Enable Auto Power Off.(ErP Lot6) After %1 minutes.").arg(minutes));
}

// The setting to the scanner, then (at a connection) the restart of its
// power-off timer. The scan controller's results are not examined.
void sendPowerOff(int flag, int minutes, bool resetTimer) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return;
  sc->setDeviceShouldSleep(flag != 0, static_cast<unsigned long>(static_cast<long>(minutes)));
  if (resetTimer) sc->ResetPowerOffTimer();
}

// A picture as PNG data; empty for a null picture.
QByteArray pngData(const QImage& image) {
  QByteArray data;
  if (image.isNull()) return data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) data.clear();
  return data;
}

// The keys every device message shares; "icon" only when the picture could be read.
QVariantMap deviceMessage(const QImage& icon, const QString& content, const QString& link, int linkId) {
  QVariantMap message{{QStringLiteral("bundleID"), QStringLiteral(KR_MANAGER_BUNDLE_ID)},
                      {QStringLiteral("title"), QString::fromLatin1(kMessageTitle)},
                      {QStringLiteral("content"), content},
                      {QStringLiteral("linkContent"), link},
                      {QStringLiteral("linkID"), linkId}};
  if (const QByteArray png = pngData(icon); !png.isEmpty()) message.insert(QStringLiteral("icon"), png);
  return message;
}

}  // namespace

// ----- the automatic power-off -------------------------------------------------------

int KRUIController::getSleepWaitFlagFromInfoPlist(int) const {
  return KRReadInfoPlistNumber(QStringLiteral("PowerOff")).value_or(-1);
}

int KRUIController::getSleepWaitTimeFromInfoPlist(int) const {
  return KRReadInfoPlistNumber(QStringLiteral("AutoPowerOff")).value_or(-1);
}

int KRUIController::getSleepWaitTimeFromV10L10Plist(int) const {
  KRMainConfig config;
  if (config.openConfig(getScanIntValueWithType(kDeviceType)) != 0) return 0;
  const int minutes = config.readIntValueForKey(kKindPowerOffTime);
  config.closeConfig();
  return minutes;
}

void KRUIController::setAutoSleepWhenDeviceConnectForMavlorin() {
  int flag = getSleepWaitFlagFromInfoPlist();
  int minutes = 0;
  if (flag == -1) {
    const PowerOffSetting user = userPowerOffSetting();
    flag = user.flag;
    minutes = user.minutes;
  } else {
    minutes = getSleepWaitTimeFromInfoPlist();
    logInfoPlistChoice(__func__, __LINE__, flag, minutes);
  }
  sendPowerOff(flag, minutes, true);
}

void KRUIController::resetMavlorinPowerSaving() {
  const PowerOffSetting user = userPowerOffSetting();
  sendPowerOff(user.flag, user.minutes, false);
}

void KRUIController::setAutoSleepWhenDeviceConnect() {
  KRMainConfig config;
  if (config.openConfig(getScanIntValueWithType(kDeviceType)) != 0) {
    logLine(__func__, __LINE__, QStringLiteral("setAutoSleepWhenDeviceConnect_Failed to open KRMainConfig."));
    return;
  }
  int flag = config.readIntValueForKey(kKindPowerOff);
  int minutes = 0;
  if (const int infoFlag = getSleepWaitFlagFromInfoPlist(); infoFlag == -1) {
    minutes = config.readIntValueForKey(kKindPowerOffTime);
    if (minutes == -1) minutes = kDefaultPowerOffMinutes;
  } else {
    flag = infoFlag;
    minutes = getSleepWaitTimeFromInfoPlist();
    logInfoPlistChoice(__func__, __LINE__, flag, minutes);
  }
  config.closeConfig();
  sendPowerOff(flag, minutes, true);
}

// ----- the device messages -----------------------------------------------------------

std::optional<QVariantMap> KRUIController::createDeviceChangeMessage(const QString& deviceName, int mode) const {
  const QString name =
      deviceName.isEmpty() ? creatDeviceNameByNameFormat(getScanIntValueWithType(kDeviceType)) : deviceName;
  std::optional<QString> content;
  std::optional<QString> link;
  bool isFormat = true;
  if (mode == 1) {
    content = KRLocalizedStringIfPresent(QStringLiteral("PSWMessageContent"));
    link = KRLocalizedStringIfPresent(QStringLiteral("LinkDeviceMessageContent"));
    isFormat = false;
  } else if (isMobileOccupy()) {
    if (isWIFIOccupy())
      content = KRLocalizedStringIfPresent(QStringLiteral("occupy by PCWifi"));
    else if (m_iOccupyStatus != 0)
      content = KRLocalizedStringIfPresent(QStringLiteral("occupy device"));
    else
      content = KRLocalizedStringIfPresent(QStringLiteral("occupy device using"));
    link = KRLocalizedStringIfPresent(QStringLiteral("LinkOccupyDeviceMessageContent"));
  } else {
    const int devices = getScanIntValueWithType(kDeviceCount);
    if (devices > 0 || getBoolValueWithType(0)) {
      content = devices >= 2 ? KRLocalizedStringIfPresent(QStringLiteral("MultiDeviceConnect"))
                             : KRLocalizedStringIfPresent(QStringLiteral("device connect"));
      link = KRLocalizedStringIfPresent(QStringLiteral("LinkDeviceMessageContent"));
    } else {
      content = KRLocalizedStringIfPresent(QStringLiteral("device disconnect"));
      link = KRLocalizedStringIfPresent(QStringLiteral("LinkDisconnectDeviceMessageContent"));
    }
  }
  if (!content || !link || name.isEmpty()) return std::nullopt;
  // The link is offered only while the manager is idle.
  const bool idle = m_MonitorStatus.load() == EStatusIdle;
  return deviceMessage(copyIconImage(), isFormat ? kr::bundle::formatLocalized(*content, {name}) : *content,
                       idle ? *link : QString(), idle ? kLinkIdDeviceChange : 0);
}

std::optional<QVariantMap> KRUIController::createDeviceSleepMessage() const {
  const std::optional<QString> content = KRLocalizedStringIfPresent(QStringLiteral("SleepDeviceMessageContent"));
  const std::optional<QString> link = KRLocalizedStringIfPresent(QStringLiteral("LinkSleepDeviceMessageContent"));
  const QString name = creatDeviceNameByNameFormat(getScanIntValueWithType(kFirstDeviceType));
  if (!content || !link || name.isEmpty()) return std::nullopt;
  return deviceMessage(copyIconImage(), kr::bundle::formatLocalized(*content, {name}), *link, kLinkIdSleep);
}

void KRUIController::openDeviceSleepMessage() {
  if (m_pDevChangeMessageController)
    m_pDevChangeMessageController->openDeviceChangeMessageWithRecievedData(createDeviceSleepMessage());
}

// ----- the check-scan message and the quick-launch status ----------------------------

std::optional<QVariantMap> KRUIController::getCheckScanMessage(bool active) {
  const auto launching = [](const QString& application) {
    return kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("CheckScanMessageLaunching")),
                                       {application, application});
  };
  QString text;
  if (m_bPPLaunched) {
    const std::optional<QVariantMap> status = getPPStatus();
    const int ppStatus =
        status ? kr::prefs::readInteger(status->value(QStringLiteral("PPStatus")), kr::prefs::IntegerMode::LowWordOrText)
                     .value_or(0)
               : 0;
    text = !m_strApplicationName.isEmpty() && ppStatus != 0 ? launching(m_strApplicationName)
                                                            : KRLocalizedString(QStringLiteral("CheckScanMessageSetting"));
  } else {
    const KRScanControllerIface* sc = g_pScanController;
    const bool busyOrNoApplication = !sc || sc->m_bScanOrProcessing.load() || sc->m_strAppBundleID.isEmpty();
    text = busyOrNoApplication ? KRLocalizedString(QStringLiteral("CheckScanMessageSetting"))
                               : launching(m_strExtAppName);
  }
  QVariantMap message{{QStringLiteral("Active"), active},
                      {QStringLiteral("Title"), QString::fromLatin1(kMessageTitle)},
                      {QStringLiteral("Message"), text}};
  if (const QByteArray png = pngData(copyCheckScanMessageIcon()); !png.isEmpty())
    message.insert(QStringLiteral("Icon"), png);
  return message;
}

void KRUIController::openCheckScanMessageWithRecievedData(const QVariantMap& message) {
  if (m_pCheckScanMessageController) m_pCheckScanMessageController->openCheckScanMessageWithRecievedData(message);
}

std::optional<QVariantMap> KRUIController::getPPStatus() {
  kr::messages::KrAppleEvent reply;
  int st = kr::messages::kMsgNoSuchProcess;
  if (kr::process::KrRegistryEntry peer; kr::process::findByBundleId(KR_PICKPANE_BUNDLE_ID, &peer) == 0)
    st = kr::messages::sendQuestion(peer.pid, kr::messages::KrAppleEvent(kPPStatusEventClass, kPPStatusEventId),
                                    &reply, kr::messages::kDefaultTimeout);
  if (st != kr::messages::kMsgOk) {
    logLine(__func__, __LINE__, QStringLiteral("Failed to send apple event_getPPStatus."), static_cast<uint32_t>(st));
    return std::nullopt;
  }
  const QVariant data = reply.param(kPPStatusKeyword);
  if (data.typeId() != QMetaType::QByteArray || data.toByteArray().isEmpty()) {
    logLine(__func__, __LINE__, QStringLiteral("Failed to get the data of reply apple event_getPPStatus."));
    return std::nullopt;
  }
  QVariantMap top;
  const int decoded = kr::archive::unarchive(data.toByteArray(), &top);
  const QVariant status = top.value(QStringLiteral("PickPaneStatus"));
  if (decoded != kr::archive::kArchiveOk || status.typeId() != QMetaType::QVariantMap) {
    logLine(__func__, __LINE__, QStringLiteral("Failed to create decoder_getPPStatus."), static_cast<uint32_t>(decoded));
    return std::nullopt;
  }
  return status.toMap();
}
