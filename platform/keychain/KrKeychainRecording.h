// In-memory keychain for tests: items live in the object, every call is
// recorded as a line of text (attributes only, never a secret), and a status
// can be forced on chosen operations to play a failing service.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KrKeychain.h"

namespace kr::keychain {

class KrKeychainRecording final : public KrKeychain {
 public:
  struct Stored {
    KcItem item;
    KcSecret secret;
  };

  KcStatus search(const KcAttributes& query, std::vector<KcItem>* out) override;
  KcStatus create(const KcAttributes& attributes, const KcSecret& secret) override;
  KcStatus update(const KcItem& item, const KcAttributes& attributes, const KcSecret& secret) override;
  KcStatus read(const KcItem& item, KcSecret* out) override;
  KcStatus remove(const KcItem& item) override;

  // Makes every later call of `operation` ("search", "create", "update",
  // "read", "remove", or "*" for all) answer `status` without acting.
  void failWith(const std::string& operation, KcStatus status);
  // The calls so far, e.g. "search label=A account=A description=-".
  std::vector<std::string> calls() const;
  std::vector<Stored> items() const;

 private:
  bool forced(const std::string& operation, KcStatus* status) const;
  mutable std::mutex mutex_;
  std::vector<Stored> items_;
  std::vector<std::string> calls_;
  std::map<std::string, KcStatus> forced_;
  int serial_ = 0;
};

}  // namespace kr::keychain
