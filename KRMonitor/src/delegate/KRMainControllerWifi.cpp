// The delegate's side of the wizard property list (shared with the Wi-Fi
// setup tool), the automatic Wi-Fi connection started from it or from the
// partner settings, and the plug-in's Wi-Fi enable and disable requests.
//
// The scanner password does not stay in the wizard list: a list that still
// carries the setup tool's scrambled "Wifi_Password" at launch has it
// descrambled, stored in the scanner's Wi-Fi password keychain item (label
// and account: the MAC address, where the plug-in and the hub read it) and
// read back; only a read-back equal to it lets the key go from the list.
// Passwords are kept in memory only and never reach a log line.
#include "KRMainController.h"

#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <cstring>
#include <string>

#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KRMVBundleController.h"
#include "KRMonitorBridge.h"
#include "KRScanControllerIface.h"
#include "KRScramble.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrPlistQt.h"

namespace {

// Keys of the wizard property list the manager reads or writes.
const QString kKeyManagerID = QStringLiteral("Wifi_ManagerID");
const QString kKeyManagerIDAdditional = QStringLiteral("Wifi_ManagerID_Additional");
const QString kKeyIPaddr = QStringLiteral("Wifi_IPaddr");
const QString kKeyPassword = QStringLiteral("Wifi_Password");
const QString kKeyMACaddr = QStringLiteral("Wifi_MACaddr");
const QString kKeyScannerName = QStringLiteral("Wifi_ScannerName");
const QString kAdditionalHostID = QStringLiteral("0000000000000000");

// Keys of the partner settings and of the plug-in's disable request.
const QString kKeyWiFi = QStringLiteral("WiFi");
const QString kKeyScannerInfoDictionary = QStringLiteral("Scanner info dictionary");
const QString kKeyScannerMacAddress = QStringLiteral("Scanner Mac Address");

// A Wi-Fi request that came without its data.
constexpr uint32_t kWifiRequestWithoutData = 0xd0000001u;
constexpr uint32_t kFailure = 0xf0000001u;
// The descrambler's buffer takes 31 bytes: 93 digits of complete triples.
constexpr qsizetype kMaxScrambledPasswordDigits = 93;
// The scanner password the enable request reads back: at most 16 bytes.
constexpr size_t kScannerPasswordBufferSize = 17;
// Connection kinds of doTryAutoConnectWifiScanner.
constexpr int32_t kConnectOrdinary = 0;
constexpr int32_t kConnectSetupToolScanner = 2;
// getScannnerConnectStatusUSBorWIFI.
constexpr int kConnectedByUSB = 1;
constexpr int kConnectedByNetwork = 2;

void logLine(uint16_t line, const char* function, const QString& text) {
  ConsoleLogPrint(line, __FILE__, function, 0, text.toUtf8().constData());
}
#define KR_LOG(text) logLine(__LINE__, __func__, (text))

// The whole list written atomically as an XML property list: 0 or the write's status.
int writeWizardList(const QVariantMap& list, const QString& path) {
  return WritePropertyListToFile(list, QUrl::fromLocalFile(path));
}

// Text of at most `size` bytes of `bytes` (up to the first NUL) when it is
// UTF-8; std::nullopt otherwise. Never null: no text is an empty string.
std::optional<QString> utf8Text(const char* bytes, size_t size) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes, static_cast<qsizetype>(strnlen(bytes, size))));
  if (utf8.hasError()) return std::nullopt;
  if (text.isNull()) text = QStringLiteral("");
  return text;
}

// Moves the list's scrambled password into the scanner's keychain item. True
// only when the item holds it afterwards, as read back, so that the list may
// drop the key; a password that cannot be had is not stored.
bool moveWizardPasswordToKeychain(const QVariantMap& list) {
  if (!list.contains(kKeyPassword)) return false;
  const std::optional<QString> password = KRMainController::getPSWDecryption(list.value(kKeyPassword).toString());
  if (!password || !list.contains(kKeyMACaddr)) return false;
  const QString mac = list.value(kKeyMACaddr).toString();
  if (savePassword(*password, mac, mac) != 0) {
    KR_LOG(QStringLiteral("applicationDidFinishLauning: save password fail when dictWizardPlist is not nil"));
    return false;
  }
  QString readBack;
  const int st = copyPassword(&readBack, mac, mac);
  if (st != 0 || readBack != *password) {
    KR_LOG(QStringLiteral("applicationDidFinishLaunching: the keychain item did not read back as saved (status %1); "
                          "Wifi_Password stays in the wizard list")
               .arg(st));
    return false;
  }
  return true;
}

}  // namespace

QString KRMainController::getWizardPlistPath() {
  const std::string support = kr::folders::path(kr::folders::Folder::UserApplicationSupport);
  if (support.empty()) {
    KR_LOG(QStringLiteral("Failed to create strUserAppSupportFolder"));
    return QString();
  }
  const QString folder = QDir(QString::fromStdString(support))
                             .filePath(QStringLiteral("QOR/Korrivan/Korrivan Manager Mavlorin Edition/Wizard"));
  return QDir(folder).filePath(QStringLiteral("QorKrWizard.plist"));
}

int KRMainController::readWizardPlist(QVariantMap* list) {
  if (!list) return kKRWizardPlistNoPath;
  list->clear();
  const QString path = getWizardPlistPath();
  if (path.isEmpty()) return kKRWizardPlistNoPath;
  if (!QFileInfo::exists(path)) return kKRWizardPlistNoFile;
  if (kr::plist::readPlistDictionary(path, list) == kr::plist::PlistStatus::Ok) return 0;
  list->clear();
  return kKRWizardPlistUnreadable;
}

// ----- the launch-time update ---------------------------------------------------------------

bool KRMainController::updateWizardPlistAtLaunch(const QString& hostIDText) {
  // 1. The path.
  const QString path = getWizardPlistPath();
  if (path.isEmpty()) {
    KR_LOG(QStringLiteral("Failed to getWizardPlistPath"));
    return false;
  }
  // 2. Its folder, when there is no list yet; the update goes on either way.
  if (!QFileInfo::exists(path)) {
    const QString folder = QFileInfo(path).path();
    if (const int st = GenerateFolderAsPath(folder); st != 0)
      KR_LOG(QStringLiteral("applicationDidFinishLaunching: Generate folder \"%1\" failed, err=[%2]")
                 .arg(folder)
                 .arg(static_cast<long>(st)));
  }
  // 3-4. A list that is missing or cannot be read (damaged) becomes the
  // two host identifiers alone.
  QVariantMap list;
  if (kr::plist::readPlistDictionary(path, &list) != kr::plist::PlistStatus::Ok) {
    const QVariantMap fresh{{kKeyManagerID, hostIDText}, {kKeyManagerIDAdditional, kAdditionalHostID}};
    if (writeWizardList(fresh, path) != 0)
      KR_LOG(QStringLiteral("applicationDidFinishLaunching: Write wizard plist failed."));
    return false;
  }

  QVariantMap updated = list;
  bool changed = false;
  // 5. Both host identifiers, set together (an existing "Wifi_ManagerID" is
  // overwritten too) when either is missing.
  if (!list.contains(kKeyManagerID) || !list.contains(kKeyManagerIDAdditional)) {
    updated.insert(kKeyManagerID, hostIDText);
    updated.insert(kKeyManagerIDAdditional, kAdditionalHostID);
    changed = true;
  }
  // 6. A scanner set up by the tool: its password into the keychain item and
  // out of the list. The automatic connection starts from it in every case.
  const bool hasScannerAddress = list.contains(kKeyIPaddr);
  if (hasScannerAddress && moveWizardPasswordToKeychain(list)) {
    updated.remove(kKeyPassword);
    changed = true;
  }
  if (changed && writeWizardList(updated, path) != 0)
    KR_LOG(QStringLiteral("applicationDidFinishLaunching: Write wizard plist failed."));
  return hasScannerAddress;
}

std::optional<QString> KRMainController::getPSWDecryption(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  const QByteArray digits = text->toUtf8();
  // Checked before the descrambler runs, which would cut such a password at
  // 31 bytes and hand out a wrong one.
  if (digits.size() > kMaxScrambledPasswordDigits) {
    KR_LOG(QStringLiteral("getPSWDecryption: a scrambled password of %1 digits is longer than the %2 the buffer "
                          "takes; it is not used")
               .arg(digits.size())
               .arg(kMaxScrambledPasswordDigits));
    return std::nullopt;
  }
  // Decryption with the wizard key and shift into a zeroed 32-byte buffer;
  // a trailing group of one or two digits is ignored.
  char buffer[32];
  DecryptWizardPassword(digits.constData(), buffer);
  std::optional<QString> password = utf8Text(buffer, sizeof buffer);
  explicit_bzero(buffer, sizeof buffer);
  return password;
}

void KRMainController::deleteWizardPlistKey() {
  const QString path = getWizardPlistPath();
  if (path.isEmpty()) {
    KR_LOG(QStringLiteral("deleteWizardPlistKey_Failed to getWizardPlistPath"));
    return;
  }
  QVariantMap list;
  if (kr::plist::readPlistDictionary(path, &list) != kr::plist::PlistStatus::Ok) {
    KR_LOG(QStringLiteral("deleteWizardPlistKey_dictWizardPlist is nil"));
    return;
  }
  list.remove(kKeyIPaddr);
  if (writeWizardList(list, path) != 0) KR_LOG(QStringLiteral("deleteWizardPlistKey_Write wizard plist failed."));
}

// ----- the automatic connection ---------------------------------------------------------------

void KRMainController::autoConnect(bool isWizard) {
  std::optional<KRAutoConnectInfo> info;
  int32_t kind = kConnectOrdinary;
  if (isWizard) {
    // The scanner the Wi-Fi setup tool set up for this computer.
    const QString path = getWizardPlistPath();
    if (path.isEmpty()) return;
    QVariantMap list;
    if (kr::plist::readPlistDictionary(path, &list) != kr::plist::PlistStatus::Ok) {
      KR_LOG(QStringLiteral("autoConnect_Failed to get dictWizardPlist"));
      return;
    }
    if (!list.contains(kKeyScannerName) || !list.contains(kKeyMACaddr) || !list.contains(kKeyIPaddr)) {
      KR_LOG(QStringLiteral("autoConnect_Failed to get scanner info"));
      return;
    }
    const QString mac = list.value(kKeyMACaddr).toString();
    KRDevValueMap scanner;
    scanner.setString("Name", list.value(kKeyScannerName).toString().toStdString());
    scanner.setString("MacAddress", mac.toStdString());
    scanner.setString("Ip", list.value(kKeyIPaddr).toString().toStdString());
    info = KRAutoConnectInfo{};
    info->scannerInfo = scanner;
    // The password from the list only while it still carries one (its move
    // into the keychain failed); otherwise from the scanner's keychain item.
    if (list.contains(kKeyPassword)) {
      if (const std::optional<QString> password = getPSWDecryption(list.value(kKeyPassword).toString()))
        info->password = password->toStdString();
      else
        KR_LOG(QStringLiteral("autoConnect_Failed to get strPSWDecryption"));
    } else if (const int st = copyScannerPassword(mac, &info->password); st != 0) {
      KR_LOG(QStringLiteral("autoConnect_Failed to read the scanner password from the keychain (status %1)").arg(st));
      wipePassword(&info->password);
    }
    info->specifiedIP = 0;
    info->autoConnect = 1;
    // The hub keeps it for the network framework's power-on notice.
    if (m_pUIController) m_pUIController->setWifiToolScannerInfo(info);
    if (m_pUIController && m_pUIController->getScannnerConnectStatusUSBorWIFI() == kConnectedByUSB) {
      wipePassword(&info->password);
      return;
    }
    kind = kConnectSetupToolScanner;
  } else {
    // The scanner chosen in the partner settings.
    if (!KRReadManagerUserDefaults()) {
      KR_LOG(QStringLiteral("auto connect_failed to get plist value"));
      return;
    }
    if (!m_pUIController) return;
    info = m_pUIController->getAutoConnectInfo();
    if (!info || info->autoConnect == 0) return;
    if (!m_pScanController || m_pScanController->getScannnerConnectStatusUSBorWIFI() != 0) {
      wipePassword(&info->password);
      return;
    }
    kind = kConnectOrdinary;
  }
  if (m_pScanController) m_pScanController->doTryAutoConnectWifiScanner(info, true, kind);
  wipePassword(&info->password);
}

// ----- the plug-in's Wi-Fi requests ---------------------------------------------------------------

void KRMainController::clickEnableWifiButton(const KRNotification& notification) {
  if (!notification.userInfo) {
    {
      std::lock_guard<std::mutex> lock(m_wifiResultLock);
      m_nWifiSettingReturnCode = static_cast<int32_t>(kWifiRequestWithoutData);
    }
    if (KRMVBundleController* plugIn = m_pUIController ? m_pUIController->getMavlorinBundle() : nullptr)
      plugIn->wifiScanningIsSucceed(QVariant(static_cast<int32_t>(kWifiRequestWithoutData)), QStringLiteral(""));
    return;
  }
  // One request's thread at a time, each joined: none outlives the delegate.
  joinEnableThread();
  m_enableThread = std::thread([this, request = *notification.userInfo] { enableThread(request); });
}

void KRMainController::enableThread(const QVariantMap& request) {
  // The hub's port was stored at launch, before any request could start this thread.
  const int32_t port = m_pUIController ? m_pUIController->m_nPortNO : kKRDefaultReceptionPort;
  char password[kScannerPasswordBufferSize] = {};
  const int32_t result = m_pScanController ? m_pScanController->setWifiScanningInfo(request, port, password)
                                           : static_cast<int32_t>(kFailure);
  password[sizeof password - 1] = '\0';
  const QString text = utf8Text(password, sizeof password).value_or(QStringLiteral(""));
  explicit_bzero(password, sizeof password);
  // The result and the password replace the previous request's only now, so
  // that its 'Eass' reads a whole pair; the dispatcher hands them to the plug-in.
  {
    std::lock_guard<std::mutex> lock(m_wifiResultLock);
    m_nWifiSettingReturnCode = result;
    m_strScannerPassword = text;
  }
  SendNotificationQueueToMonitor(kr::fourCC("Eass"), 2);
}

void KRMainController::joinEnableThread() {
  if (m_enableThread.joinable()) m_enableThread.join();
}

void KRMainController::clickDisableWifiButton(const KRNotification& notification) {
  KRMVBundleController* plugIn = m_pUIController ? m_pUIController->getMavlorinBundle() : nullptr;
  // The result to the plug-in, without a password. The user defaults need no
  // synchronising afterwards: their owners write every change at once.
  const auto report = [&](uint32_t code) {
    {
      std::lock_guard<std::mutex> lock(m_wifiResultLock);
      m_nWifiSettingReturnCode = static_cast<int32_t>(code);
    }
    if (plugIn) plugIn->wifiScanningIsSucceed(QVariant(static_cast<int32_t>(code)), QString());
  };

  const std::optional<QVariantMap> defaults = KRReadManagerUserDefaults();
  if (!defaults) {
    report(kWifiRequestWithoutData);
    return;
  }
  if (m_pUIController && m_pUIController->getScannnerConnectStatusUSBorWIFI() == kConnectedByNetwork) {
    // The network scanner in use: released through the hub.
    const QVariant wifi = defaults->value(kKeyWiFi);
    const QVariant scanner =
        wifi.typeId() == QMetaType::QVariantMap ? wifi.toMap().value(kKeyScannerInfoDictionary) : QVariant();
    if (scanner.typeId() != QMetaType::QVariantMap) {
      report(kWifiRequestWithoutData);
      return;
    }
    const uint32_t st = m_pUIController->disconnectWithSpecialDevice(scanner.toMap());
    report(st);
    if (st != 0) return;
  } else {
    report(0);
  }

  // The scanner the setup tool handed over is not connected again at the
  // next start. MAC address texts are compared case-insensitively: the tool
  // writes the scanner's as the scanner reports it, the plug-in its own.
  if (!notification.userInfo || !notification.userInfo->contains(kKeyScannerMacAddress)) return;
  QVariantMap list;
  if (readWizardPlist(&list) != 0 || !list.contains(kKeyMACaddr)) return;
  const QString requested = notification.userInfo->value(kKeyScannerMacAddress).toString();
  if (list.value(kKeyMACaddr).toString().compare(requested, Qt::CaseInsensitive) == 0) deleteWizardPlistKey();
}

void KRMainController::getSpecifyScannerExist(const KRNotification& notification) {
  if (KRMVBundleController* plugIn = m_pUIController ? m_pUIController->getMavlorinBundle() : nullptr) {
    if (notification.name == QLatin1String("CheckSpecifyScannerExist_Yes"))
      plugIn->deviceIsFoundInNet(true);
    else if (notification.name == QLatin1String("CheckSpecifyScannerExist_No"))
      plugIn->deviceIsFoundInNet(false);
  }
  if (m_pUIController) m_pUIController->updateMavlorinBundle();
}
