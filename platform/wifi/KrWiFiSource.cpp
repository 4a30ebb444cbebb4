// The process-wide Wi-Fi source and the settable stand-in.
#include "KrWiFiSource.h"

namespace kr::wifi {

std::unique_ptr<KrWiFiSource> makeSystemWiFiSource();  // KrWiFiSystem.cpp

namespace {
std::unique_ptr<KrWiFiSource>& installed() {
  static std::unique_ptr<KrWiFiSource> source;
  return source;
}
}  // namespace

QString KrWiFiSource::statusText(int status) const {
  switch (status) {
    case kKrWiFiCredentialsFound: return QStringLiteral("No error.");
    case kKrWiFiCredentialsNotFound: return QStringLiteral("The specified item could not be found.");
    case kKrWiFiCredentialsNoAccess: return QStringLiteral("Access to the stored credentials was refused.");
    case kKrWiFiCredentialsUnavailable: return QStringLiteral("No network service is available.");
    default: return QStringLiteral("Unknown error %1.").arg(status);
  }
}

KrWiFiSource& wifiSource() {
  auto& source = installed();
  if (!source) source = makeSystemWiFiSource();
  return *source;
}

std::unique_ptr<KrWiFiSource> setWiFiSource(std::unique_ptr<KrWiFiSource> source) {
  auto old = std::move(installed());
  installed() = std::move(source);
  return old;
}

KrWiFiCredentials KrWiFiStandIn::personalPassword(const QByteArray& ssidData) {
  ++personalLookups;
  if (ssidData != forSsid) return {};
  return personal;
}

KrWiFiCredentials KrWiFiStandIn::enterpriseCredentials(const QByteArray& ssidData) {
  ++enterpriseLookups;
  if (ssidData != forSsid) return {};
  return enterprise;
}

ScopedWiFiStandIn::ScopedWiFiStandIn() {
  auto standIn = std::make_unique<KrWiFiStandIn>();
  standIn_ = standIn.get();
  previous_ = setWiFiSource(std::move(standIn));
}

ScopedWiFiStandIn::~ScopedWiFiStandIn() { setWiFiSource(std::move(previous_)); }

}  // namespace kr::wifi
