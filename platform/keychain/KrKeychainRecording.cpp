#include "KrKeychainRecording.h"

namespace kr::keychain {
namespace {

std::string show(const KcAttributes& a) {
  auto one = [](const std::optional<std::string>& v) { return v ? *v : std::string("-"); };
  return "label=" + one(a.label) + " account=" + one(a.account) + " description=" + one(a.description);
}

bool matches(const KcItem& item, const KcAttributes& q) {
  return (!q.label || *q.label == item.label) && (!q.account || *q.account == item.account) &&
         (!q.description || *q.description == item.description);
}

}  // namespace

bool KrKeychainRecording::forced(const std::string& operation, KcStatus* status) const {
  auto it = forced_.find(operation);
  if (it == forced_.end()) it = forced_.find("*");
  if (it == forced_.end()) return false;
  *status = it->second;
  return true;
}

void KrKeychainRecording::failWith(const std::string& operation, KcStatus status) {
  std::lock_guard<std::mutex> lock(mutex_);
  forced_[operation] = status;
}

std::vector<std::string> KrKeychainRecording::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<KrKeychainRecording::Stored> KrKeychainRecording::items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

KcStatus KrKeychainRecording::search(const KcAttributes& query, std::vector<KcItem>* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("search " + show(query));
  if (!out) return KcStatus::BadArgument;
  out->clear();
  KcStatus s;
  if (forced("search", &s)) return s;
  for (const Stored& st : items_)
    if (matches(st.item, query)) out->push_back(st.item);
  return KcStatus::Ok;
}

KcStatus KrKeychainRecording::create(const KcAttributes& attributes, const KcSecret& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("create " + show(attributes));
  KcStatus s;
  if (forced("create", &s)) return s;
  if (!attributes.label || !attributes.account || !attributes.description) return KcStatus::BadArgument;
  Stored st;
  st.item = {"rec:" + std::to_string(++serial_), *attributes.label, *attributes.account, *attributes.description};
  st.secret = secret;
  items_.push_back(std::move(st));
  return KcStatus::Ok;
}

KcStatus KrKeychainRecording::update(const KcItem& item, const KcAttributes& attributes, const KcSecret& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("update " + item.ref + " " + show(attributes));
  KcStatus s;
  if (forced("update", &s)) return s;
  for (Stored& st : items_) {
    if (st.item.ref != item.ref) continue;
    if (attributes.label) st.item.label = *attributes.label;
    if (attributes.account) st.item.account = *attributes.account;
    if (attributes.description) st.item.description = *attributes.description;
    st.secret = secret;
    return KcStatus::Ok;
  }
  return KcStatus::NotFound;
}

KcStatus KrKeychainRecording::read(const KcItem& item, KcSecret* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("read " + item.ref);
  if (!out) return KcStatus::BadArgument;
  out->clear();
  KcStatus s;
  if (forced("read", &s)) return s;
  for (const Stored& st : items_) {
    if (st.item.ref == item.ref) {
      *out = st.secret;
      return KcStatus::Ok;
    }
  }
  return KcStatus::NotFound;
}

KcStatus KrKeychainRecording::remove(const KcItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("remove " + item.ref);
  KcStatus s;
  if (forced("remove", &s)) return s;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->item.ref == item.ref) {
      items_.erase(it);
      return KcStatus::Ok;
    }
  }
  return KcStatus::NotFound;
}

}  // namespace kr::keychain
