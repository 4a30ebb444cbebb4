#include "KrKeychain.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "KrKeychainSecretService.h"

namespace kr::keychain {

int osStatus(KcStatus status) {
  switch (status) {
    case KcStatus::Ok: return 0;
    case KcStatus::NotFound: return kKcErrItemNotFound;
    case KcStatus::DuplicateItem: return kKcErrDuplicateItem;
    case KcStatus::NoService: return kKcErrNotAvailable;
    case KcStatus::NoKeychain: return kKcErrNoDefaultKeychain;
    case KcStatus::Locked: return kKcErrInteractionNotAllowed;
    case KcStatus::TimedOut: return kKcErrTimedOut;
    case KcStatus::BadArgument: return kKcErrParam;
    case KcStatus::NotSupported: return kKcErrUnimplemented;
    case KcStatus::Failed: return kKcErrInternal;
  }
  return kKcErrInternal;
}

const char* statusName(KcStatus status) {
  switch (status) {
    case KcStatus::Ok: return "ok";
    case KcStatus::NotFound: return "item not found";
    case KcStatus::DuplicateItem: return "duplicate item";
    case KcStatus::NoService: return "no secret service";
    case KcStatus::NoKeychain: return "no default keychain";
    case KcStatus::Locked: return "keychain locked";
    case KcStatus::TimedOut: return "secret service timed out";
    case KcStatus::BadArgument: return "bad argument";
    case KcStatus::NotSupported: return "not supported";
    case KcStatus::Failed: return "secret service failed";
  }
  return "unknown";
}

KcSecret::KcSecret(const void* data, size_t size) { assign(data, size); }

KcSecret& KcSecret::operator=(const KcSecret& other) {
  if (this != &other) assign(other.data(), other.size());
  return *this;
}

KcSecret::KcSecret(KcSecret&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

KcSecret& KcSecret::operator=(KcSecret&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

KcSecret::~KcSecret() { clear(); }

void KcSecret::assign(const void* data, size_t size) {
  clear();
  if (size == 0) return;
  // Reserve first so the bytes land in one block that clear() wipes.
  bytes_.reserve(size);
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.assign(p, p + size);
}

void KcSecret::clear() {
  if (!bytes_.empty()) explicit_bzero(bytes_.data(), bytes_.size());
  bytes_.clear();
}

KcStatus KrKeychain::updateFirstOrCreate(const KcAttributes& query, const KcAttributes& attributes,
                                         const KcSecret& secret) {
  std::vector<KcItem> items;
  const KcStatus s = search(query, &items);
  if (s != KcStatus::Ok) return s;
  if (!items.empty()) return update(items.front(), attributes, secret);
  return create(attributes, secret);
}

KcStatus KrKeychain::add(const KcAttributes& attributes, const KcSecret& secret) {
  if (!attributes.account) return KcStatus::BadArgument;
  std::vector<KcItem> items;
  KcAttributes byAccount;
  byAccount.account = attributes.account;
  const KcStatus s = search(byAccount, &items);
  if (s != KcStatus::Ok) return s;
  if (!items.empty()) return KcStatus::DuplicateItem;
  return create(attributes, secret);
}

namespace {

class KrNullKeychain final : public KrKeychain {
 public:
  KcStatus search(const KcAttributes&, std::vector<KcItem>* out) override {
    if (out) out->clear();
    return KcStatus::NotSupported;
  }
  KcStatus create(const KcAttributes&, const KcSecret&) override { return KcStatus::NotSupported; }
  KcStatus update(const KcItem&, const KcAttributes&, const KcSecret&) override { return KcStatus::NotSupported; }
  KcStatus read(const KcItem&, KcSecret* out) override {
    if (out) out->clear();
    return KcStatus::NotSupported;
  }
  KcStatus remove(const KcItem&) override { return KcStatus::NotSupported; }
};

// The defaults live as long as the process and are never destroyed. The
// Secret Service backend owns a worker thread: destroying it from exit() would
// wait for that thread (for ever in a child made by fork(), which has no such
// thread), and a static destructor that runs later and reaches the keychain
// would find it gone.
struct Defaults {
  std::mutex mutex;
  std::shared_ptr<KrKeychain> installed;
  std::shared_ptr<KrKeychain> secretService;
};
Defaults& defaults() {
  static Defaults* const d = new Defaults;
  return *d;
}

}  // namespace

std::shared_ptr<KrKeychain> makeNullKeychain() { return std::make_shared<KrNullKeychain>(); }

std::shared_ptr<KrKeychain> defaultKeychain() {
  Defaults& d = defaults();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (d.installed) return d.installed;
  if (!d.secretService) d.secretService = makeSecretServiceKeychain();
  return d.secretService;
}

void setDefaultKeychain(std::shared_ptr<KrKeychain> keychain) {
  Defaults& d = defaults();
  std::shared_ptr<KrKeychain> previous;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    previous = std::exchange(d.installed, std::move(keychain));
  }
  // A backend that goes here is destroyed outside the lock.
}

}  // namespace kr::keychain
