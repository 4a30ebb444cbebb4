// Batch commands, power settings, carrier-sheet settings and menu scans.
//
// Every device command here is a locked command: it runs with the device
// lock of the controller it talks to, so that it never runs inside another
// command sequence of the device layer. The lock is tried every 3 ms while it
// is busy; the wait ends when the controller is released meanwhile
// (0xD0010003), or after the device layer's wait bound (0xE0020002).
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlKiber.h"
#include "KRDevCtlLenk.h"
#include "KRDevCtlNorlai.h"
#include "KRDevErrorCodes.h"
#include "KRScanController.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrPrefs.h"
#include "KrPrefsInteger.h"
#include "NConfigMethods.h"

namespace {

// Configuration kinds of the carrier-sheet settings.
constexpr unsigned long kKindCSProcessMode = 36;
constexpr unsigned long kKindCSPageSizeCode = 37;
constexpr unsigned long kKindCSCustomPagesizeCode = 38;

// The carrier-sheet unit's preferences domain: the manager's Info.plist key
// "CFBundleUniteID", else the manager's identifier with ".unit".
constexpr char kUnitDomainInfoKey[] = "CFBundleUniteID";

const QString kProcessModeKey = QStringLiteral("Process Mode");
const QString kPageSizeCodeKey = QStringLiteral("Page Size Code");
const QString kCustomPagesizeCodeKey = QStringLiteral("Custom Pagesize Code");

std::optional<kr::prefs::KrPrefsDomain> carrierSheetDomain() {
  const std::optional<std::string> named = kr::bundle::mainBundle().infoString(kUnitDomainInfoKey);
  const QString name = named && !named->empty()
                           ? QString::fromStdString(*named)
                           : QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)) +
                                 QStringLiteral(".unit");
  if (!kr::prefs::KrPrefsDomain::isValidName(name)) return std::nullopt;
  return kr::prefs::KrPrefsDomain(name);
}

// Runs `command` as a locked command on `ctl` (the network model's own lock
// when `network`): its result, kKRDevErrNotOpened when the controller is not
// (or no longer) created, kKRDevErrLockBusy when the lock stays busy for the
// whole wait bound. Only a lock that was taken is released again.
template <typename Command>
uint32_t runLocked(KRDevCtl* ctl, bool network, Command&& command) {
  KRDevCtlYumboWifiOps* ops = network ? ctl->YumboWifiOps() : nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  int lock = 0;
  for (;;) {
    if (!ctl->GetDeviceConnectStatus()) return kKRDevErrNotOpened;
    lock = ops ? ops->LockDevice() : ctl->TryLockDevice();
    if (static_cast<uint32_t>(lock) != kKRDevErrLockBusy) break;
    if (std::chrono::steady_clock::now() >= deadline) return kKRDevErrLockBusy;
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDevCtlLockRetryMs));
  }
  const uint32_t result = static_cast<uint32_t>(command());
  if (lock == 0) {
    if (ops)
      ops->UnlockDevice();
    else
      ctl->ReleaseDeviceLock();
  }
  return result;
}

bool created(const KRDevCtl* ctl) { return ctl && ctl->GetDeviceConnectStatus(); }

// The edition's power-off timer reset: batch begin, and batch end again when
// no job owes its own end; the flag tells the button poll that the reset ran.
int resetPowerOffTimerOn(KRDevCtl* ctl, bool jobStarting) {
  int rc = ctl->DoBatch(true);
  if (auto* hoda = dynamic_cast<KRDevCtlHoda*>(ctl)) hoda->m_bPowerOffTimerReset = true;
  if (rc == 0 && !jobStarting) rc = ctl->DoBatch(false);
  if (rc != 0) {
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(rc), "The DoBatch() function returns an error");
    if (const int checked = ctl->DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(rc)));
        checked != 0)
      ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(checked), "Check error");
  }
  return rc;
}

int setPowerOffOn(KRDevCtl* ctl, bool sleep, unsigned long minutes) {
  // The network model sets its power-off time as the edition's USB model does.
  if (auto* gorsk = dynamic_cast<KRDevCtlGorsk*>(ctl)) return gorsk->DoSetPowerOff(!sleep, minutes, 0);
  return static_cast<int>(kKRDevErrModelNotSupported);
}

}  // namespace

// ----- batch begin and end ------------------------------------------------------------------

uint32_t KRScanController::sentJobEndCommandForGorsk(bool begin) {
  if (!created(m_DeviceCtl)) return 0;
  KRDevCtl* target = nullptr;
  bool network = false;
  switch (m_DeviceCtl->GetDevCtlConnectStatus()) {
    case kDevConnectedStatusUSB: target = m_GorskDevCtl; break;
    case kDevConnectedStatusWIFI:
      target = m_YumboWifiDevCtl;
      network = true;
      break;
    default: return 0;
  }
  if (!created(target)) return 0;
  return runLocked(target, network, [target, begin] {
    const int rc = target->DoBatch(begin);
    return rc == 0 ? 0 : target->DoCheckReturnError(static_cast<unsigned long>(static_cast<uint32_t>(rc)));
  });
}

void KRScanController::sentJobEndCommandForNorlai(bool begin) {
  KRDevCtl* ctl = m_NorlaiDevCtl;
  if (created(ctl)) runLocked(ctl, false, [ctl, begin] { return ctl->DoBatch(begin); });
}

void KRScanController::sentJobEndCommandForLenk() {
  // The overhead model's end of waiting is not sent: this edition does not
  // drive that model, whose controller answers every command as unsupported.
}

void KRScanController::sentJobEndCommandForKiber() {
  KRDevCtl* ctl = m_KiberDevCtl;
  if (created(ctl)) runLocked(ctl, false, [ctl] { return ctl->JobEnd(); });
}

// ----- power settings -----------------------------------------------------------------------

uint32_t KRScanController::ResetPowerOffTimer() {
  const bool jobStarting = m_bJobStarting.load();
  if (created(m_NorlaiDevCtl)) {
    // This edition cannot read the Norlai model's ADF information, so only
    // the attempt is made; nothing is sent.
    return runLocked(m_NorlaiDevCtl, false, [] { return static_cast<int>(kKRDevErrModelNotSupported); });
  }
  if (created(m_GorskDevCtl)) {
    KRDevCtl* ctl = m_GorskDevCtl;
    return runLocked(ctl, false, [ctl, jobStarting] { return resetPowerOffTimerOn(ctl, jobStarting); });
  }
  if (created(m_YumboWifiDevCtl)) {
    KRDevCtl* ctl = m_YumboWifiDevCtl;
    return runLocked(ctl, true, [ctl, jobStarting] { return resetPowerOffTimerOn(ctl, jobStarting); });
  }
  return 0;
}

uint32_t KRScanController::setDeviceShouldSleep(bool sleep, unsigned long minutes) {
  KRDevCtl* ctl = nullptr;
  bool network = false;
  if (created(m_NorlaiDevCtl)) {
    ctl = m_NorlaiDevCtl;
  } else if (created(m_GorskDevCtl)) {
    ctl = m_GorskDevCtl;
  } else if (created(m_YumboWifiDevCtl)) {
    ctl = m_YumboWifiDevCtl;
    network = true;
  } else {
    return 0;
  }
  return runLocked(ctl, network, [ctl, sleep, minutes] { return setPowerOffOn(ctl, sleep, minutes); });
}

// ----- carrier-sheet settings ---------------------------------------------------------------

int KRScanController::writeCurrentCarrierSheetSettings(int mode, int pageSzCode, int customPagesCode,
                                                        bool readConfig) {
  std::optional<kr::prefs::KrPrefsDomain> domain = carrierSheetDomain();
  if (!domain) return 1;
  long values[3] = {mode, pageSzCode, customPagesCode};
  if (readConfig) {
    NConfigMethods::GetConfig(kKindCSProcessMode, &values[0]);
    NConfigMethods::GetConfig(kKindCSPageSizeCode, &values[1]);
    NConfigMethods::GetConfig(kKindCSCustomPagesizeCode, &values[2]);
  }
  const QVariantMap stored = {{kProcessModeKey, static_cast<int32_t>(values[0])},
                              {kPageSizeCodeKey, static_cast<int32_t>(values[1])},
                              {kCustomPagesizeCodeKey, static_cast<int32_t>(values[2])}};
  return domain->merge(stored) == kr::prefs::PrefsStatus::Ok ? 0 : 1;
}

int KRScanController::readCurrentCarrierSheetSettings(int* mode, int* pageSzCode, int* customPagesCode) {
  const std::optional<kr::prefs::KrPrefsDomain> domain = carrierSheetDomain();
  if (!domain) return 1;
  QVariantMap stored;
  domain->read(&stored);
  auto copy = [&stored](const QString& key, int* out) {
    if (!out || !stored.contains(key)) return;
    if (const std::optional<int32_t> v =
            kr::prefs::readInteger(stored.value(key), kr::prefs::IntegerMode::SaturatingNumber))
      *out = *v;
  };
  copy(kProcessModeKey, mode);
  copy(kPageSizeCodeKey, pageSzCode);
  copy(kCustomPagesizeCodeKey, customPagesCode);
  return 0;
}

// ----- menu scans and monitor commands ------------------------------------------------------

void KRScanController::sendCommondToMonitor(uint32_t code) {
  KRUIControllerBase* hub = m_pUIController;
  auto scanFrom = [this, hub](KRDevCtl* slot, uint32_t scanType) {
    const uint32_t status = hub ? hub->m_MonitorStatus.load() : kKRMonitorStatusIdle;
    if (status != kKRMonitorStatusIdle || !slot || changeActiveDevice(slot->GetDeviceType()) != 0) return;
    if (KRDevCtl* active = g_pobjActiveDeviceCtl) {
      active->m_bLongPageScan.store(false);
      active->m_ulSheetCount.store(0);
    }
    m_bScanCanceled.store(false);
    m_ulScannedPaperCount.store(0);
    doScan(scanType, false);
  };
  switch (code) {
    case kr::fourCC("Dusc"): scanFrom(m_DeviceCtl, 1); break;
    case kr::fourCC("Sisc"): scanFrom(m_DeviceCtl, 2); break;
    case kr::fourCC("V2sc"): scanFrom(m_DeviceCtl2, 0); break;
    case kr::fourCC("Comp"): DoSearchablePDFFinish(); break;
    case kr::fourCC("InEr"): DoSearchablePDFError(); break;
    case kr::fourCC("ThEr"): DoCreatThreadError(); break;
    case kr::fourCC("Stop"): m_bFinishSearchablePDF = false; break;
    case kr::fourCC("sscs"):
    case kr::fourCC("ssih"):
    case kr::fourCC("sssc"):
    case kr::fourCC("udss"):
    case kr::fourCC("ussc"):
      if (hub) hub->doUpdateScanStatus(code);
      break;
    default: break;
  }
  if (hub) hub->updateDockMenu();
}

void KRScanController::DoScanCancelForKiber() {
  if (isKiberHalfSheetPending()) {
    m_iScanButtonClickedStatusKiber = 2;
    if (m_pUIController) m_pUIController->doScanFinishForKiber();
  } else {
    m_iScanButtonClickedStatusKiber = 1;
  }
}
