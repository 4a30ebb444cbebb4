#include "KRMonitorBridge.h"

#include <QCoreApplication>

#include <array>

#include "KrClock.h"
#include "KRCommandEvent.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevErrorCodes.h"
#include "KRDevValueMap.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KRScanControllerIface.h"
#include "KrFourCC.h"

namespace {

using kr::fourCC;

constexpr unsigned P = KRMonitorPlain;
constexpr unsigned I = KRMonitorInfo;
constexpr unsigned N = KRMonitorNoCoalescing;
constexpr unsigned B = KRMonitorByName;

// In the order of their codes; the codes the device layer posts come from its
// own definitions (KRDevCtlMonitorCodes.h).
constexpr std::array<KRMonitorCommand, 44> kCommands = {{
    {fourCC("Adbc"), "AddDeviceByController", B},
    {fourCC("Comp"), "SearchablePDFDoFinish", P},
    {fourCC("Eass"), "EnableScannerInThread", P},
    {fourCC("Enps"), "MavlorinPowerSaving", P},
    {fourCC("InEr"), "SearchablePDFInitError", P},
    {fourCC("Lalo"), "Launchatlogon", P},
    {kr::devctl::kMonitorLoadPaper, "Scan Start and Load Paper", P},
    {fourCC("OnCS"), "Scan on Crop window", I},
    {fourCC("Rsrc"), "Resetrollcount", P},
    {fourCC("Stop"), "CancelDoSearchablePDF", P},
    {fourCC("ThEr"), "CreateSearchablePDFThreadError", P},
    {fourCC("Uaws"), "UpdateScannerInfo", P},
    {fourCC("Uwfi"), "UpdateWifiInfoWhenReceiveNotifi", P | I},
    {fourCC("asdl"), "AppSettingDidLaunchNotification", I},
    {fourCC("asdt"), "AppSettingDidTerminalNotification", I},
    {fourCC("bacs"), "ScanButtonAtContinueScanWndOpenning", P},
    {fourCC("baip"), "ScanButtonAtImageProcessing", P},
    {fourCC("bapo"), "ScanButtonAtPaperOut", P},
    {fourCC("dcms"), "Open Preference Window Notification", P},
    {kr::devctl::kMonitorDeviceChangeOccupy, "Device Change Occupy", I},
    {kr::devctl::kMonitorDevSleep, "DevSleep", P},
    {fourCC("dvcg"), "DevChange", P},
    {fourCC("kras"), "StatusAppStarting", P},
    {kr::devctl::kMonitorCarrierSheet, "StatusCarrierSheet", P},
    {kr::devctl::kMonitorImageHandling, "StatusImageHandling", P},
    {kr::devctl::kMonitorScanning, "StatusScanning", P},
    {kr::devctl::kMonitorScanOver, "ScanPaperOver", P},
    {fourCC("oerr"), "OccupyError", P},
    {fourCC("rspw"), "RefreshSearchablePDFWindow", N},
    {fourCC("sccl"), "ScanCancel", P},
    {fourCC("scfn"), "ScanFinish", P},
    {fourCC("sclk"), "ScanClick", I},
    {fourCC("soer"), "OcurError", P},
    {kr::devctl::kMonitorOriginalPreview, "Set Original Image Preview for Lenk", I},
    {fourCC("sude"), "TerminateAppWhenUSBError", P},
    {fourCC("tscd"), "Timer Scan Countdown Start", P},
    {fourCC("tscp"), "Timer Scan Pause", P},
    {fourCC("udss"), "UpdateScanStatus", P},
    {kr::devctl::kMonitorSheetCount, "kUpdateScanSheetCount", P},
    {fourCC("vcdc"), "Lenk Scan Countdown Canel", P},
    {fourCC("vcds"), "Lenk Scan Countdown Start", P},
    {fourCC("vofs"), "Scan Finish For OCR", P},
    {fourCC("vosf"), "Do Scan Finish For OCR", P},
    {fourCC("wiac"), "WifiAutoConnectedNotification", I},
}};

constexpr std::array<KRMonitorErrorName, 4> kErrors = {{
    {kKRDevErrAlreadyOpened, "MultiDeviceConnect"},
    {kKRDevErrOpenArrivingDevice, "DeviceTimeOut"},
    {kKRDevErrUsedByOtherHost, "DeviceIsUsed"},
    {kKRDevErrUsedByOtherHostType16, "DeviceIsUsed"},
}};

constexpr unsigned kCoalesceNameAndSender = KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender;

// The notification of a row, object `g_pMainController`, queued for the main thread.
void enqueue(const KRMonitorCommand& row, const QVariantMap* userInfo, unsigned mask) {
  KRNotification n;
  n.name = QString::fromLatin1(row.name);
  n.object = g_pMainController;
  if (userInfo) n.userInfo = *userInfo;
  KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread(n, KRPostASAP, mask, nullptr);
}

}  // namespace

std::span<const KRMonitorCommand> KRMonitorCommandTable() { return kCommands; }
std::span<const KRMonitorErrorName> KRMonitorErrorTable() { return kErrors; }

const KRMonitorCommand* KRMonitorFindCommand(uint32_t code) {
  for (const KRMonitorCommand& c : kCommands)
    if (c.code == code) return &c;
  return nullptr;
}

uint32_t GetCommandIDFromNotificationName(const QString& name) {
  for (const KRMonitorCommand& c : kCommands)
    if (name == QLatin1String(c.name)) return c.code;
  return 0;
}

// The four senders the device layer reaches through kr_monitor_send
// (KRMonitorSend.h); installed there below.
static int bridgeQueue(uint32_t code, int /*ignored*/) {
  const KRMonitorCommand* row = KRMonitorFindCommand(code);
  if (!row || !(row->senders & KRMonitorPlain)) return -50;
  enqueue(*row, nullptr, kCoalesceNameAndSender);
  return 0;
}

int SendNotificationQueueToMonitorToUSerInfo(uint32_t code, int /*ignored*/, const QVariantMap* userInfo) {
  const KRMonitorCommand* row = KRMonitorFindCommand(code);
  if (!userInfo || !row || !(row->senders & KRMonitorInfo)) return -50;
  enqueue(*row, userInfo, kCoalesceNameAndSender);
  return 0;
}

static int bridgeQueueUserInfoValues(uint32_t code, int ignored, const KRDevValueMap* userInfo) {
  if (!userInfo) return SendNotificationQueueToMonitorToUSerInfo(code, ignored, nullptr);
  QVariantMap info;
  for (const auto& [key, value] : userInfo->values()) {
    const QString name = QString::fromStdString(key);
    if (const int64_t* i = std::get_if<int64_t>(&value))
      info.insert(name, QVariant(static_cast<qlonglong>(*i)));
    else if (const double* d = std::get_if<double>(&value))
      info.insert(name, QVariant(*d));
    else
      info.insert(name, QVariant(QString::fromStdString(std::get<std::string>(value))));
  }
  return SendNotificationQueueToMonitorToUSerInfo(code, ignored, &info);
}

int SendNotificationQueueToMonitorNoCoalescing(uint32_t code, int /*ignored*/, const QVariantMap* userInfo) {
  const KRMonitorCommand* row = KRMonitorFindCommand(code);
  if (!userInfo || !row || !(row->senders & KRMonitorNoCoalescing)) return -50;
  enqueue(*row, userInfo, KRNotificationNoCoalescing);
  return 0;
}

static int bridgeErrorCode(int errorCode, bool post) {
  if (!post) return 0;
  for (const KRMonitorErrorName& e : kErrors) {
    if (e.errorCode != static_cast<uint32_t>(errorCode)) continue;
    KRNotification n;
    n.name = QString::fromLatin1(e.name);
    n.object = g_pMainController;
    n.userInfo = QVariantMap{{QString::fromLatin1(kKRErrorCodeKeystring), QVariant(static_cast<int32_t>(errorCode))}};
    KRNotificationQueue::defaultQueue().enqueueNotificationOnMainThread(n, KRPostASAP, kCoalesceNameAndSender,
                                                                        nullptr);
    break;
  }
  return 0;
}

static int bridgePreview(intptr_t handle, long size) {
  const QVariantMap preview{
      {QString::fromLatin1(kKRScanPreviewHandle), QVariant(static_cast<qlonglong>(handle))},
      {QString::fromLatin1(kKRScanPreviewHandleSize), QVariant(static_cast<qlonglong>(size))},
  };
  if (KRScanControllerIface* scan = g_pScanController) scan->addScanPreviewImage(preview);
  return 0;
}

static const KRMonitorSenders kBridgeSenders{bridgeQueue, bridgeErrorCode, bridgeQueueUserInfoValues, bridgePreview};

// Every program that links the bridge also links this object ("--undefined"
// on the bridge's interface), so its senders are in place before main().
extern "C" {
extern const bool KRMonitorBridgeSendersInstalled;
const bool KRMonitorBridgeSendersInstalled = (KRMonitorSetSenders(&kBridgeSenders), true);
}

QEvent::Type KRCommandEvent::eventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

KRCommandEvent::KRCommandEvent(uint32_t commandID)
    : QEvent(eventType()), commandID_(commandID), eventTime_(kr::clock::current().monotonicMicros()) {}

int SendCommondToMonitor(uint32_t commandID, uint16_t priority) {
  static constexpr int kPriorities[] = {Qt::LowEventPriority, Qt::NormalEventPriority, Qt::HighEventPriority};
  if (priority > 2) return -50;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return -4960;
  QCoreApplication::postEvent(app, new KRCommandEvent(commandID), kPriorities[priority]);
  return 0;
}
