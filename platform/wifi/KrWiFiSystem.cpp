// The system's Wi-Fi source. Until the NetworkManager source exists this is a
// source with no wireless network and no stored credentials.
#include "KrWiFiSource.h"

namespace kr::wifi {

namespace {
class KrNoWiFiSource : public KrWiFiSource {
 public:
  KrWiFiNetwork current() const override { return {}; }
  KrWiFiCredentials personalPassword(const QByteArray&) override {
    return {kKrWiFiCredentialsUnavailable, {}, {}};
  }
  KrWiFiCredentials enterpriseCredentials(const QByteArray&) override {
    return {kKrWiFiCredentialsUnavailable, {}, {}};
  }
};
}  // namespace

std::unique_ptr<KrWiFiSource> makeSystemWiFiSource() { return std::make_unique<KrNoWiFiSource>(); }

}  // namespace kr::wifi
