// 'kdia'/'wifi' (KRShellDiag.h): the network scanner of the manager driven from outside.
#include "KRShellDiag.h"

#include <arpa/inet.h>

#include <QMetaObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KRDevCtlYumboWifi.h"
#include "KRHostId.h"
#include "KRKeychain.h"
#include "KRScanController.h"
#include "KRUIController.h"

using namespace kr::messages;

namespace {

QString hex32(uint32_t v) { return QStringLiteral("0x%1").arg(v, 8, 16, QLatin1Char('0')); }

bool isMacAddress(const QString& text) {
  static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
  return mac.match(text).hasMatch();
}

bool isIPv4Address(const QString& text) {
  in_addr a{};
  return !text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1;
}

// The network controller in slot 1 while it is attached (opened, connect status 2).
KRDevCtlYumboWifi* attachedWifiController(KRScanController* scan) {
  if (!scan || scan->getScannnerConnectStatusUSBorWIFI() != kDevConnectedStatusWIFI) return nullptr;
  return dynamic_cast<KRDevCtlYumboWifi*>(scan->m_DeviceCtl);
}

}  // namespace

KRWifiDiag::KRWifiDiag(KRUIController* hub, KRScanController* scan)
    : m_hub(hub), m_scan(scan), m_readPassword(copyScannerPassword) {}

KRWifiDiag::~KRWifiDiag() {
  if (m_reader.joinable()) m_reader.join();
}

QStringList KRWifiDiag::foundLines() const {
  std::vector<KRDevValueMap> found;
  QStringList lines;
  if (!m_scan || m_scan->getWifiScannerList(&found) != 0) return lines;
  for (const KRDevValueMap& m : found)
    lines << QStringLiteral("%1 %2 %3 %4 %5")
                 .arg(QString::fromStdString(m.getString(kKRFoundScannerMacAddress)),
                      QString::fromStdString(m.getString(kKRFoundScannerIp)),
                      QString::fromStdString(m.getString(kKRFoundScannerName)))
                 .arg(m.getInt(kKRFoundScannerDeviceStatus))
                 .arg(QString::fromStdString(hostIdText(KRFoundScannerHostID(m))));
  return lines;
}

QStringList KRWifiDiag::stateLines() const {
  KRDevCtlYumboWifi* wifi = attachedWifiController(m_scan);
  const int32_t connectStatus = m_scan->getScannnerConnectStatusUSBorWIFI();
  const QString mac = wifi && wifi->m_dicDevInfo
                          ? QString::fromStdString(wifi->m_dicDevInfo->getString(kKRFoundScannerMacAddress))
                          : QStringLiteral("none");
  // The intensity waits for the device lock, which a running scan holds to
  // its end: not asked for then, so the main thread never waits on a job.
  const QString intensity = wifi && wifi->GetScanRunning() ? QStringLiteral("scanning")
                                                          : QString::number(m_scan->getWifiScannerIntensity());
  return {QStringLiteral("attached %1").arg(wifi ? 1 : 0), QStringLiteral("connect-status %1").arg(connectStatus),
          QStringLiteral("mac %1").arg(mac), QStringLiteral("intensity %1").arg(intensity),
          QStringLiteral("try %1").arg(m_reading ? QStringLiteral("reading") : m_lastTry)};
}

int KRWifiDiag::handle(const KrAppleEvent& event, KrAppleEvent* reply) {
  if (!m_scan || !m_hub) return kMsgNoSuchObject;
  const QString command = event.param(kDirectObjectKeyword).toString();
  QStringList lines;
  int status = kMsgOk;
  if (command == QLatin1String("search")) {
    const std::string none;
    const uint32_t rc = m_scan->startSearchWifiScanner(0, &none, 0.5, 3, false);
    if (reply) reply->setParam(kWifiResultKeyword, static_cast<qint64>(rc));
    lines = foundLines();
  } else if (command == QLatin1String("list")) {
    lines = foundLines();
  } else if (command == QLatin1String("try")) {
    status = startTry(event);
  } else if (command == QLatin1String("stop")) {
    m_hub->setDiagnosticAutoConnectTarget(std::nullopt);
    m_scan->doStopAutoConnectWifiScanner();
  } else if (command == QLatin1String("release")) {
    KRDevCtlYumboWifi* wifi = attachedWifiController(m_scan);
    if (!wifi || !wifi->m_dicDevInfo) return kMsgNoSuchObject;
    const KRDevValueMap scanner = *wifi->m_dicDevInfo;
    const uint32_t rc = m_scan->deviceChangeForWifi(false, &scanner, nullptr);
    if (reply) reply->setParam(kWifiResultKeyword, static_cast<qint64>(rc));
  } else if (command == QLatin1String("state")) {
    lines = stateLines();
  } else {
    return kMsgBadParameter;
  }
  if (reply) reply->setParam(kWifiLinesKeyword, lines);
  return status;
}

int KRWifiDiag::startTry(const KrAppleEvent& event) {
  const QString mac = event.param(kWifiMacKeyword).toString();
  const QString ip = event.param(kWifiIpKeyword).toString();
  const bool specified = event.param(kWifiAtAddressKeyword).toBool();
  if (!isMacAddress(mac) || !isIPv4Address(ip)) return kMsgBadParameter;
  if (m_reading) return kMsgUserCanceled;
  if (m_reader.joinable()) m_reader.join();
  m_reading = true;
  // The keychain may take its time-out to answer: never on the main thread.
  m_reader = std::thread([this, mac, ip, specified, reader = m_readPassword] {
    std::string password;
    const int st = reader ? reader(mac, &password) : 0;
    QMetaObject::invokeMethod(
        this,
        [this, mac, ip, specified, st, password = std::move(password)]() mutable {
          finishTry(mac, ip, specified, st, std::move(password));
        },
        Qt::QueuedConnection);
    wipePassword(&password);
  });
  return kMsgOk;
}

void KRWifiDiag::finishTry(const QString& mac, const QString& ip, bool specified, int keychainStatus,
                           std::string password) {
  m_reading = false;
  if (keychainStatus != 0) {
    m_lastTry = QStringLiteral("keychain %1").arg(keychainStatus);
    wipePassword(&password);
    return;
  }
  KRDevValueMap scanner;
  std::vector<KRDevValueMap> found;
  std::string name;
  if (m_scan->getWifiScannerList(&found) == 0)
    for (const KRDevValueMap& m : found)
      if (QString::fromStdString(m.getString(kKRFoundScannerMacAddress)).compare(mac, Qt::CaseInsensitive) == 0)
        name = m.getString(kKRFoundScannerName);
  scanner.setString(kKRFoundScannerName, name);
  scanner.setString(kKRFoundScannerMacAddress, mac.toStdString());
  scanner.setString(kKRFoundScannerIp, ip.toStdString());
  KRAutoConnectInfo target;
  target.scannerInfo = scanner;
  target.password = std::move(password);
  target.specifiedIP = specified ? 1 : 0;
  target.autoConnect = 1;
  m_hub->setDiagnosticAutoConnectTarget(target);
  const uint32_t rc = m_scan->doTryAutoConnectWifiScanner(target, false, 0);
  wipePassword(&target.password);
  m_lastTry = QStringLiteral("started ") + hex32(rc);
}
