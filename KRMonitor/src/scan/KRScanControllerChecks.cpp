// The scan controller's small decisions about the scanner and the
// application: may a scanner be added or the application quit now, who holds
// the scanner in slot 1 and how it is connected; whether the scanner's
// firmware is older than the firmware updater's, and the updater's launch;
// the three consumable counters; the window hooks (sheets, termination, the
// power-off error window); and the business-card conversion.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QVariantMap>
#include <QWidget>

#include <cstdlib>
#include <cstring>

#include "KRDevCtl.h"
#include "KRScanController.h"
#include "KrBundleCore.h"
#include "KrByteOrder.h"
#include "KrPlistQt.h"

namespace {

// The monitor status while the multi-feed window is open (the hub sets it).
constexpr uint32_t kMonitorStatusMultiFeed = 10;

// Keys of the firmware updater's Info.plist.
constexpr char kUpdaterVersionKey[] = "DeviceType17";
constexpr char kUpdaterTargetKey[] = "Target_DeviceType17";
constexpr char kUpdaterMaxVerKey[] = "MaxVer";
constexpr char kUpdaterMinVerKey[] = "MinVer";
// "DeviceType17" is 14 characters; the version the updater carries is the
// 4 characters from index 6. The range's bounds are 4 characters too.
constexpr qsizetype kUpdaterVersionTextLength = 14;
constexpr qsizetype kUpdaterVersionOffset = 6;
constexpr qsizetype kFirmwareVersionLength = 4;
// The updater's only argument.
constexpr char kUpdaterArgument[] = "DeviceType17";

// The main bundle's Resources folder; nothing when the program has no bundle.
std::optional<QString> resourcesPath() {
  const kr::bundle::KrBundle& bundle = kr::bundle::mainBundle();
  if (bundle.path().empty()) return std::nullopt;
  return QString::fromStdString(bundle.resourcesPath());
}

// Case-insensitive ordering of firmware version texts.
bool lowerThan(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

// A text value of `map`, or nothing when the key is absent or not a text.
std::optional<QString> textValue(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QString::fromLatin1(key));
  if (v.typeId() != QMetaType::QString) return std::nullopt;
  return v.toString();
}

// The device's firmware revision (property 31, read into a zeroed value) as
// UTF-8 text up to its first NUL; nothing when the read fails or the bytes are
// not UTF-8.
std::optional<QString> firmwareRevision(KRDevCtl* ctl) {
  KR_PROPVALUE value;
  std::memset(&value, 0, sizeof value);
  if (ctl->ReadProps(kKRPropFirmwareRevision, &value) != 0) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(value.data);
  const size_t length = strnlen(text, sizeof value.data);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString revision = decoder.decode(QByteArrayView(text, static_cast<qsizetype>(length)));
  if (decoder.hasError()) return std::nullopt;
  return revision;
}

// The first 32-bit word of a consumable counter property (33 to 35) into
// `*value` (0 when the read fails); the read's result.
uint32_t readCounter(KRDevCtl* ctl, uint16_t id, uint32_t* value) {
  if (!value) return kKRScanErrMissing;
  *value = 0;
  if (!ctl) return kKRScanErrMissing;
  KR_PROPVALUE prop;
  std::memset(&prop, 0, sizeof prop);
  const int rc = ctl->ReadProps(id, &prop);
  if (rc == 0) *value = kr::getLE32(prop.data);
  return static_cast<uint32_t>(rc);
}

// Resets consumable counter 2 or 3: WriteProps of one record {id, 0}.
int resetCounter(KRDevCtl* ctl, bool switchedOff, uint16_t id) {
  if (switchedOff) return static_cast<int>(kKRManipulateDeviceTurnedOff);
  if (!ctl) return static_cast<int>(kKRScanErrMissing);
  KR_PROP record;
  std::memset(&record, 0, sizeof record);
  record.id = id;
  return ctl->WriteProps(&record, 1);
}

}  // namespace

// ----- may the application take a scanner or quit --------------------------------------

bool KRScanController::checkCanDeviceAdd() {
  // Without a hub nothing is open: the answer is that of an idle monitor,
  // still refused while a scanner is kept away because of sleep.
  if (m_pUIController) m_pUIController->updateMonitorStatus();
  if (m_bDeviceNotConnectBySleep.load()) return false;
  const uint32_t status = m_pUIController ? m_pUIController->m_MonitorStatus.load() : kKRMonitorStatusIdle;
  if (status <= kKRMonitorStatusPCWifi || status == kMonitorStatusMultiFeed) return true;
  if (status == kKRMonitorStatusError) {
    const int window = m_pUIController->getScanIntValueWithType(kKRScanIntValueWindowType);
    return window == kKRWindowTypeScanWindow || window == kKRWindowTypeErrorWindow ||
           window == kKRWindowTypeCautionWindow;
  }
  return false;
}

bool KRScanController::checkCanTerminateApp() {
  if (!m_pUIController) return true;
  m_pUIController->updateMonitorStatus();
  return m_pUIController->m_MonitorStatus.load() <= kKRMonitorStatusPCWifi;
}

bool KRScanController::checkErrWindowCanContinueScan() {
  return m_pUIController && m_pUIController->isErrorWindowOpenning() && m_pUIController->canDoContinueScan();
}

void KRScanController::showPowerOffAndSleepErrorWindow() {
  if (m_pUIController) m_pUIController->openErrorWindowWhenSleepOrPowerOff();
}

// ----- windows ---------------------------------------------------------------------------

void KRScanController::closeAllSheetWindow() {
  // A sheet is a window-modal dialog attached to another window; ending it
  // is rejecting it. The list is taken first: a rejected dialog may delete
  // itself or others.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QList<QPointer<QDialog>> sheets;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal && dialog->parentWidget())
      sheets.append(dialog);
  }
  for (const QPointer<QDialog>& sheet : sheets)
    if (sheet) sheet->reject();
}

void KRScanController::terminateApp() {
  closeAllSheetWindow();
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

// ----- who holds the scanner in slot 1 --------------------------------------------------

bool KRScanController::isMobileOccupy() {
  KRDevCtl* ctl = m_DeviceCtl;
  // A network controller's occupancy is the Wi-Fi search's flag, not the
  // controller's own.
  if (ctl && ctl->GetDeviceConnectStatus() && ctl->GetDevCtlConnectStatus() == kDevConnectedStatusUSB)
    return ctl->GetDeviceType() == kKRHardwareTypeEdition && ctl->GetOccupied();
  return m_bIsMobileOccupyOfWifi.load();
}

bool KRScanController::isWIFIOccupy() {
  KRDevCtl* ctl = m_DeviceCtl;
  return ctl && ctl->GetDeviceConnectStatus() && ctl->GetDevCtlConnectStatus() == kDevConnectedStatusUSB &&
         ctl->GetDeviceType() == kKRHardwareTypeEdition && ctl->GetOccupiedByPC() && ctl->GetOccupied();
}

int32_t KRScanController::getScannnerConnectStatusUSBorWIFI() {
  KRDevCtl* ctl = m_DeviceCtl;
  return ctl && ctl->GetDeviceConnectStatus() ? ctl->GetDevCtlConnectStatus() : 0;
}

// ----- firmware update -------------------------------------------------------------------

bool KRScanController::isUpdateFirmVersion() {
  KRDevCtl* ctl = m_DeviceCtl;
  if (!ctl || !ctl->GetDeviceConnectStatus() || isMobileOccupy()) return false;
  const std::optional<QString> revision = firmwareRevision(ctl);
  if (!revision) return false;

  const std::optional<QString> resources = resourcesPath();
  if (!resources) return false;
  const QString updater = *resources + QString::fromLatin1(kKRFirmwareUpdaterBundle);
  if (!QFileInfo(updater).isDir()) return false;
  QVariantMap info;
  if (kr::plist::readPlistDictionary(updater + QStringLiteral("/Contents/Info.plist"), &info) !=
      kr::plist::PlistStatus::Ok)
    return false;
  if (ctl->GetDeviceType() != kKRHardwareTypeEdition) return false;

  const std::optional<QString> carried = textValue(info, kUpdaterVersionKey);
  if (!carried || carried->size() != kUpdaterVersionTextLength) return false;
  const QString updaterVersion = carried->mid(kUpdaterVersionOffset, kFirmwareVersionLength);
  if (!lowerThan(*revision, updaterVersion)) return false;

  // The range of device firmware the updater accepts.
  if (!info.contains(QString::fromLatin1(kUpdaterTargetKey))) return true;
  const QVariantMap target = info.value(QString::fromLatin1(kUpdaterTargetKey)).toMap();
  const std::optional<QString> maxVer = textValue(target, kUpdaterMaxVerKey);
  const std::optional<QString> minVer = textValue(target, kUpdaterMinVerKey);
  // A range whose upper bound does not lie above its lower bound accepts any firmware.
  if (maxVer && maxVer->size() == kFirmwareVersionLength && minVer && minVer->size() == kFirmwareVersionLength &&
      !lowerThan(*minVer, *maxVer))
    return true;
  if (maxVer && maxVer->size() == kFirmwareVersionLength && !lowerThan(*revision, *maxVer)) return false;
  if (minVer && minVer->size() == kFirmwareVersionLength) return !lowerThan(*revision, *minVer);
  return true;
}

bool KRScanController::isLaunchFirmupdateTool() {
  // The wizard property list's path (and with it its "SkipFirmwareUpdate")
  // comes from the application delegate, which has no look-up for it yet:
  // with the path unknown the updater is not launched.
  return false;
}

void KRScanController::launchFirmupdateTool() {
  const std::optional<QString> resources = resourcesPath();
  KRDevCtl* ctl = m_DeviceCtl;
  if (!resources || !ctl || ctl->GetDeviceType() != kKRHardwareTypeEdition) return;
  const QString executable = *resources + QString::fromLatin1(kKRFirmwareUpdaterBundle) +
                             QString::fromLatin1(kKRFirmwareUpdaterExecutable);
  if (!QFileInfo(executable).isFile()) return;
  // Detached: the updater runs on its own and is not watched here.
  QProcess::startDetached(executable, {QString::fromLatin1(kUpdaterArgument)});
}

// ----- power and consumable counters ------------------------------------------------------

void KRScanController::getDevicePower() {
  KRDevCtl* ctl = m_DeviceCtl;
  if (!ctl) return;
  KR_PROPVALUE value;
  std::memset(&value, 0, sizeof value);
  m_ucPowerVal = ctl->ReadProps(kKRPropUSBPower, &value) == 0 ? value.data[0] : 0;
}

int KRScanController::resetManipulateCount2() {
  return resetCounter(m_DeviceCtl, m_bManipulateWndDeviceTurnOff.load(), kKRPropConsumeCount2);
}

int KRScanController::resetManipulateCount3() {
  return resetCounter(m_DeviceCtl, m_bManipulateWndDeviceTurnOff.load(), kKRPropConsumeCount3);
}

uint32_t KRScanController::getManipulateCount1(uint32_t* value) {
  return readCounter(m_DeviceCtl, kKRPropConsumeCount1, value);
}

uint32_t KRScanController::getManipulateCount2(uint32_t* value) {
  return readCounter(m_DeviceCtl, kKRPropConsumeCount2, value);
}

uint32_t KRScanController::getManipulateCount3(uint32_t* value) {
  return readCounter(m_DeviceCtl, kKRPropConsumeCount3, value);
}

// ----- business cards ------------------------------------------------------------------------

uint32_t KRScanController::doBizConvertProcess(KRIMG* front, KRIMG* back, std::string* outStr) {
  char* text = nullptr;
  const uint32_t rc = KrSvcDoBizConvertProcess(front, back, outStr ? &text : nullptr);
  if (text) {
    *outStr = text;
    std::free(text);
  }
  return rc;
}
