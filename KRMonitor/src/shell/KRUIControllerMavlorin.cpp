// The hub's side of the partner plug-in: loading it, the roller-counter
// reset, the count refresh, the login item, the delivery-error alert.
//
// The plug-in is a shared library inside the bundle
// "Contents/PlugIns/KorrivanMavlorinEdition.bundle" of the manager's bundle;
// its Info.plist names the library (CFBundleExecutable, in Contents/MacOS)
// and the principal class, whose factory the library exports. The library
// stays open and the principal object alive for the rest of the process
// (KRMVBundleController.h): neither is ever released.
#include "KRUIController.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMainControllerIface.h"
#include "KRMsgNotify.h"
#include "KRPartnerProfiles.h"
#include "KRScanControllerIface.h"
#include "KrBundleCore.h"
#include "KrByteOrder.h"

namespace {

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// The principal object once made: process-wide, so that it stays reachable
// for as long as the process runs, whatever becomes of the hub.
KRMVBundleController* g_pLoadedPlugIn = nullptr;

// Record prefixes of getFilesForMavlorin, by "Document Type".
const char* const kRenamePrefixes[] = {"Document_", "BusinessCard_", "Receipt_", "Photograph_"};

// The delivery-error keys: "%.8lx" of a number.
QString errorKey(long number) { return QString::asprintf("%.8lx", static_cast<unsigned long>(number)); }

}  // namespace

bool KRUIController::openMavlorinBundle() {
  const std::string bundlePath = kr::bundle::mainBundle().path() + "/" + kKRMVPlugInBundleRelativePath;
  if (kr::bundle::mainBundle().path().empty() || !QFileInfo(QString::fromStdString(bundlePath)).isDir()) {
    logLine(__func__, __LINE__, " bundleMavlorin is nil , so return");
    return false;
  }
  const kr::bundle::KrBundle plugInBundle(bundlePath);
  const std::optional<std::string> executable = plugInBundle.infoString("CFBundleExecutable");
  const std::optional<std::string> principal = plugInBundle.infoString("NSPrincipalClass");
  if (!executable || executable->empty() || executable->find('/') != std::string::npos || !principal ||
      *principal != kKRMVPrincipalClassName) {
    logLine(__func__, __LINE__, "The plug-in names no library or no principal class");
    return false;
  }
  const std::string library = plugInBundle.contentsPath() + "/MacOS/" + *executable;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    logLine(__func__, __LINE__, (std::string("The plug-in library cannot be loaded: ") + (why ? why : "")).c_str());
    return false;
  }
  auto factory = reinterpret_cast<KRMVBundleControllerFactory>(dlsym(handle, kKRMVFactorySymbol));
  if (!factory) {
    logLine(__func__, __LINE__, "The plug-in library has no principal class factory");
    return false;
  }
  KRMVBundleController* plugIn = factory();
  if (!plugIn) return false;
  g_pLoadedPlugIn = plugIn;
  m_mavlorinBundle = plugIn;
  return plugIn->loadNib();
}

void KRUIController::resetRollerCount() {
  KRScanControllerIface* sc = g_pScanController;
  const int result = sc ? sc->resetManipulateCount2() : static_cast<int>(kKRShellGeneralFailure);
  if (result == 0) {
    if (m_mavlorinBundle) m_mavlorinBundle->resetRollerCount(true);
    return;
  }
  // Refused by the scanner, or the scanner is off or gone.
  if (sc) sc->m_bAbsoluteErr = true;
  MsgNotifyHasHelp(KRLocalizedString(QStringLiteral("QorKrMon")), KRLocalizedString(QStringLiteral("DeviceDisconnect")),
                   QStringLiteral("AlertDeviceDisconnectURL"));
  if (sc) sc->m_bAbsoluteErr = false;
}

void KRUIController::refreshScannerInfo() {
  KRMVBundleController* plugIn = m_mavlorinBundle;
  if (!plugIn) return;
  const std::vector<KRDevCtl*> devices = createCurrentDeviceList();
  if (devices.empty()) {
    plugIn->updatePageCountAndRollerCount(std::nullopt);
    return;
  }
  KR_PROPVALUE value;
  std::memset(&value, 0, sizeof value);
  const uint32_t totalPages = devices.front()->ReadProps(kKRPropConsumeCount1, &value) == 0 ? kr::getLE32(value.data) : 0;
  uint32_t rollerCount = 0;
  KRScanControllerIface* sc = g_pScanController;
  if (!sc || sc->getManipulateCount2(&rollerCount) != 0) rollerCount = 0;
  plugIn->updatePageCountAndRollerCount(QVariantMap{
      {QString::fromLatin1(kKRMVKeyTotalPageCount), static_cast<int>(totalPages)},
      {QString::fromLatin1(kKRMVKeyRollerSetCount), static_cast<qlonglong>(rollerCount)},
  });
}

void KRUIController::setLaunchAtLogOn() {
  KRMainControllerIface* delegate = g_pMainController;
  if (!delegate) return;
  if (getMavlorinLaunchAtStart() == 1)
    delegate->addLaunchWhenWindowStart();
  else
    delegate->removeLaunchWhenWindowStart();
}

void KRUIController::openScanEndMavlorinError(int) {
  KRScanControllerIface* sc = g_pScanController;
  const long error = sc ? sc->m_errSendMavlorin : 0;
  const QString messageKey = errorKey(error);
  const QString informativeKey = errorKey(error + 256);
  m_strHelpLinkKey = informativeKey + QStringLiteral("_ErrorHelpURL");

  // Run here rather than through the common alert helpers: the window type
  // stays as it is while the alert is up.
  QMessageBox box;
  box.setIcon(QMessageBox::Critical);
  box.setText(KRLocalizedString(messageKey));
  box.setInformativeText(KRLocalizedString(informativeKey));
  box.setTextInteractionFlags(Qt::NoTextInteraction);
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::NoTextInteraction);
  QPushButton* finish = box.addButton(KRLocalizedString(QStringLiteral("MultiFeedFinishScan")), QMessageBox::AcceptRole);
  box.setDefaultButton(finish);
  box.setEscapeButton(finish);
  QPushButton* help = box.addButton(QMessageBox::Help);
  QObject::connect(help, &QPushButton::clicked, [this] { alertShowHelp(); });
  // The help button opens its page; only the real button ends the alert.
  do {
    box.exec();
  } while (box.clickedButton() == help);
}

bool KRUIController::alertShowHelp() {
  if (!m_strHelpLinkKey.isEmpty()) LocateHelpPage(KRLocalizedString(m_strHelpLinkKey));
  return true;
}

std::optional<QVariantList> KRUIController::getFilesForMavlorin(const std::optional<QVariantList>& files) {
  if (!files) return std::nullopt;
  QVariantList out = *files;
  for (QVariant& entry : out) {
    QVariantMap record = entry.toMap();
    const QVariant fileType = record.value(QStringLiteral("File Type"));
    const QVariant documentType = record.value(QStringLiteral("Document Type"));
    if (!fileType.isValid() || fileType.toInt() != 0 || !documentType.isValid()) continue;
    const int type = documentType.toInt();
    if (type < 0 || type > 3) continue;
    const QString path = record.value(QStringLiteral("Document Path")).toString();
    if (path.isEmpty()) continue;
    const QFileInfo file(path);
    const QString copy = file.dir().filePath(QString::fromLatin1(kRenamePrefixes[type]) + file.fileName().mid(8));
    if (!QFile::copy(path, copy)) continue;  // the record stays as it is
    record.insert(QStringLiteral("Document Path"), copy);
    entry = record;
  }
  return out;
}

int KRUIController::getScannnerConnectStatusUSBorWIFI() const {
  KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->getScannnerConnectStatusUSBorWIFI() : 0;
}
