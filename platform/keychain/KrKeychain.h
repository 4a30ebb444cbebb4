// Keychain layer: generic-password items (label, account, description and a
// secret) in the user's keychain.
//
// One interface, KrKeychain, with one backend per file: the Secret Service
// over libsecret (KrKeychainSecretService.h), an in-memory recording backend
// for tests (KrKeychainRecording.h) and a null backend that answers
// NotSupported. Plain C++ without Qt, so that the libsecret backend compiles
// apart from Qt's headers.
//
// Contract: every operation returns a KcStatus and never throws; a call is
// bounded in time by its backend (TimedOut); nothing here writes a secret to
// a log, a trace record or the console. Secrets travel in KcSecret, which
// wipes its bytes when it goes. Backends are safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kr::keychain {

enum class KcStatus {
  Ok,
  NotFound,        // no item matched (or the item went away)
  DuplicateItem,   // add(): an item with that account exists
  NoService,       // no secret service on the session bus (or no bus)
  NoKeychain,      // the service has no default keychain (collection)
  Locked,          // the keychain or the item is locked; nothing here prompts to unlock it
  TimedOut,        // the service did not answer within the backend's time-out
  BadArgument,
  NotSupported,    // the null backend
  Failed,          // any other failure of the service
};

// The status numbers of the system's keychain (what osStatus() returns).
constexpr int kKcErrParam = -50;
constexpr int kKcErrUnimplemented = -4;
constexpr int kKcErrTimedOut = -1712;
constexpr int kKcErrInternal = -2070;
constexpr int kKcErrNotAvailable = -25291;
constexpr int kKcErrDuplicateItem = -25299;
constexpr int kKcErrItemNotFound = -25300;
constexpr int kKcErrNoDefaultKeychain = -25307;
constexpr int kKcErrInteractionNotAllowed = -25308;

// The status as the system's keychain numbers it, as callers, console lines
// and peers compare and print it (0 for Ok).
int osStatus(KcStatus status);
// A short English name, for diagnostics ("no secret service", ...).
const char* statusName(KcStatus status);

// The three attributes of an item. In a query an empty optional matches any
// value; a set one must match exactly (case included).
struct KcAttributes {
  std::optional<std::string> label;
  std::optional<std::string> account;
  std::optional<std::string> description;
};

// One item found by search(): `ref` identifies it to read, update and remove.
struct KcItem {
  std::string ref;
  std::string label;
  std::string account;
  std::string description;
};

// Secret bytes (UTF-8 for passwords, no terminator), wiped on destruction and
// on assignment. Never printed by this layer.
class KcSecret {
 public:
  KcSecret() = default;
  KcSecret(const void* data, size_t size);
  explicit KcSecret(const std::string& text) : KcSecret(text.data(), text.size()) {}
  KcSecret(const KcSecret& other) : KcSecret(other.data(), other.size()) {}
  KcSecret& operator=(const KcSecret& other);
  KcSecret(KcSecret&& other) noexcept;
  KcSecret& operator=(KcSecret&& other) noexcept;
  ~KcSecret();

  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  void assign(const void* data, size_t size);
  void clear();
  bool operator==(const KcSecret& other) const { return bytes_ == other.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class KrKeychain {
 public:
  virtual ~KrKeychain() = default;
  KrKeychain() = default;
  KrKeychain(const KrKeychain&) = delete;
  KrKeychain& operator=(const KrKeychain&) = delete;

  // Every generic-password item of the user's keychains whose attributes
  // match `query`, oldest first (so "the first match" is stable). `out` is
  // cleared first; Ok with an empty list when nothing matched.
  virtual KcStatus search(const KcAttributes& query, std::vector<KcItem>* out) = 0;
  // A new item in the default keychain with all three attributes set; the
  // item's label is `attributes.label`. Never replaces an existing item.
  virtual KcStatus create(const KcAttributes& attributes, const KcSecret& secret) = 0;
  // Replaces the secret of `item` and the attributes that are set.
  virtual KcStatus update(const KcItem& item, const KcAttributes& attributes, const KcSecret& secret) = 0;
  // The secret of `item` into `out` (cleared on failure).
  virtual KcStatus read(const KcItem& item, KcSecret* out) = 0;
  virtual KcStatus remove(const KcItem& item) = 0;

  // Helpers built on the operations above.
  // Updates the first item matching `query`, or creates one from `attributes`.
  KcStatus updateFirstOrCreate(const KcAttributes& query, const KcAttributes& attributes, const KcSecret& secret);
  // Creates the item unless one with the same account exists (DuplicateItem),
  // as the system's keychain keeps a generic password unique by account.
  KcStatus add(const KcAttributes& attributes, const KcSecret& secret);
};

// A backend that answers NotSupported to everything.
std::shared_ptr<KrKeychain> makeNullKeychain();

// The keychain the programs use: the Secret Service backend unless one was
// installed. Thread-safe. The Secret Service backend made here is never
// destroyed, so exit() (in a forked child too) does not wait for its thread.
std::shared_ptr<KrKeychain> defaultKeychain();
// Installs `keychain` as the default (nullptr returns to the Secret Service).
// Tests and krprobe use it.
void setDefaultKeychain(std::shared_ptr<KrKeychain> keychain);

}  // namespace kr::keychain
