// Secret Service backend over libsecret. No Qt header may be included here.
#include "KrKeychainSecretService.h"

// Items are addressed by their D-Bus object path, which libsecret offers in
// its "unstable" path API (unchanged since libsecret 0.7).
#define SECRET_WITH_UNSTABLE 1
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "KrKeychainWorker.h"

namespace kr::keychain {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {kKcSchemaName,
                                 SECRET_SCHEMA_NONE,
                                 {{"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"description", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Owns a GError and maps it onto a status.
struct Error {
  GError* e = nullptr;
  ~Error() { g_clear_error(&e); }
  GError** out() {
    g_clear_error(&e);
    return &e;
  }
  KcStatus status() const {
    if (!e) return KcStatus::Failed;
    if (e->domain == G_IO_ERROR && (e->code == G_IO_ERROR_CANCELLED || e->code == G_IO_ERROR_TIMED_OUT))
      return KcStatus::TimedOut;
    if (e->domain == SECRET_ERROR) {
      switch (e->code) {
        case SECRET_ERROR_IS_LOCKED: return KcStatus::Locked;
        case SECRET_ERROR_NO_SUCH_OBJECT: return KcStatus::NotFound;
        case SECRET_ERROR_ALREADY_EXISTS: return KcStatus::DuplicateItem;
        default: return KcStatus::Failed;
      }
    }
    if (e->domain == G_DBUS_ERROR) {
      switch (e->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_DISCONNECTED:
          return KcStatus::NoService;
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
          return KcStatus::TimedOut;
        case G_DBUS_ERROR_UNKNOWN_OBJECT:
        case G_DBUS_ERROR_UNKNOWN_METHOD:
          return KcStatus::NotFound;
        default:
          break;
      }
      // Errors named by the service itself.
      gchar* remote = g_dbus_error_get_remote_error(e);
      KcStatus s = KcStatus::Failed;
      if (remote) {
        if (!std::strcmp(remote, "org.freedesktop.Secret.Error.IsLocked")) s = KcStatus::Locked;
        else if (!std::strcmp(remote, "org.freedesktop.Secret.Error.NoSuchObject")) s = KcStatus::NotFound;
        g_free(remote);
      }
      return s;
    }
    return KcStatus::Failed;
  }
};

struct HashTable {
  GHashTable* h = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  ~HashTable() { g_hash_table_unref(h); }
  void set(const char* key, const std::optional<std::string>& value) {
    if (value) g_hash_table_replace(h, g_strdup(key), g_strdup(value->c_str()));
  }
};

template <typename T>
struct Ref {
  T* p = nullptr;
  explicit Ref(T* q = nullptr) : p(q) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
};

std::string attribute(GHashTable* attrs, const char* key) {
  const auto* v = static_cast<const char*>(attrs ? g_hash_table_lookup(attrs, key) : nullptr);
  return v ? v : "";
}

// State used only on the worker thread.
class Session {
 public:
  explicit Session(int timeoutMs) : timeoutMs_(timeoutMs) {}
  ~Session() {
    if (service_) g_object_unref(service_);
  }

  // The service proxy with an open transfer session (secrets never cross the
  // bus in the clear where the service offers encryption).
  KcStatus service(GCancellable* c, SecretService** out) {
    if (!service_) {
      Error err;
      service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, err.out());
      if (!service_) {
        const KcStatus s = err.status();
        // Without a bus or a service the proxy cannot be made at all.
        return s == KcStatus::TimedOut ? s : (s == KcStatus::Failed || s == KcStatus::NotFound) ? KcStatus::NoService : s;
      }
      g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service_), timeoutMs_);
    }
    *out = service_;
    return KcStatus::Ok;
  }

  // Drops the proxy after a failure that says the service went away, so the
  // next call looks for it again.
  KcStatus forget(KcStatus s) {
    if (s == KcStatus::NoService && service_) {
      g_object_unref(service_);
      service_ = nullptr;
    }
    return s;
  }

  KcStatus item(GCancellable* c, const std::string& ref, SecretItem** out) {
    SecretService* svc = nullptr;
    KcStatus s = service(c, &svc);
    if (s != KcStatus::Ok) return s;
    if (ref.empty() || !g_variant_is_object_path(ref.c_str())) return KcStatus::BadArgument;
    Error err;
    *out = secret_item_new_for_dbus_path_sync(svc, ref.c_str(), SECRET_ITEM_NONE, c, err.out());
    if (!*out) return forget(err.status());
    g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(*out), timeoutMs_);
    return KcStatus::Ok;
  }

  int timeoutMs() const { return timeoutMs_; }

 private:
  int timeoutMs_;
  SecretService* service_ = nullptr;
};

class KrSecretServiceKeychain final : public KrKeychain {
 public:
  explicit KrSecretServiceKeychain(std::chrono::milliseconds timeout)
      : timeout_(timeout), session_(std::make_shared<Session>(static_cast<int>(timeout.count()))) {}

  ~KrSecretServiceKeychain() override {
    // The session's proxies belong to the worker's context: release them there.
    auto session = std::move(session_);
    worker_.run([session](GCancellable*) mutable {
      session.reset();
      return KcStatus::Ok;
    }, timeout_);
  }

  KcStatus search(const KcAttributes& query, std::vector<KcItem>* out) override {
    if (!out) return KcStatus::BadArgument;
    out->clear();
    auto result = std::make_shared<std::vector<KcItem>>();
    auto session = session_;
    const KcStatus s = worker_.run(
        [session, query, result](GCancellable* c) {
          SecretService* svc = nullptr;
          KcStatus st = session->service(c, &svc);
          if (st != KcStatus::Ok) return st;
          HashTable attrs;
          attrs.set("label", query.label);
          attrs.set("account", query.account);
          attrs.set("description", query.description);
          Error err;
          GList* items = secret_service_search_sync(svc, schema(), attrs.h, SECRET_SEARCH_ALL, c, err.out());
          if (err.e) return session->forget(err.status());
          struct Found {
            guint64 created;
            KcItem item;
          };
          std::vector<Found> found;
          for (GList* l = items; l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            GHashTable* a = secret_item_get_attributes(item);
            Found f{secret_item_get_created(item), {}};
            f.item.ref = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
            f.item.label = attribute(a, "label");
            f.item.account = attribute(a, "account");
            f.item.description = attribute(a, "description");
            if (a) g_hash_table_unref(a);
            found.push_back(std::move(f));
          }
          g_list_free_full(items, g_object_unref);
          std::stable_sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
            return x.created != y.created ? x.created < y.created : x.item.ref < y.item.ref;
          });
          for (auto& f : found) result->push_back(std::move(f.item));
          return KcStatus::Ok;
        },
        timeout_);
    if (s == KcStatus::Ok) *out = std::move(*result);
    return s;
  }

  KcStatus create(const KcAttributes& attributes, const KcSecret& secret) override {
    if (!attributes.label || !attributes.account || !attributes.description) return KcStatus::BadArgument;
    auto session = session_;
    return worker_.run(
        [session, attributes, secret](GCancellable* c) {
          SecretService* svc = nullptr;
          KcStatus st = session->service(c, &svc);
          if (st != KcStatus::Ok) return st;
          Error err;
          Ref<SecretCollection> collection(
              secret_collection_for_alias_sync(svc, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, err.out()));
          if (err.e) return session->forget(err.status());
          if (!collection.p) return KcStatus::NoKeychain;
          if (secret_collection_get_locked(collection.p)) return KcStatus::Locked;
          g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(collection.p), session->timeoutMs());
          HashTable attrs;
          attrs.set("label", attributes.label);
          attrs.set("account", attributes.account);
          attrs.set("description", attributes.description);
          SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                                static_cast<gssize>(secret.size()), "text/plain");
          Ref<SecretItem> item(secret_item_create_sync(collection.p, schema(), attrs.h, attributes.label->c_str(),
                                                       value, SECRET_ITEM_CREATE_NONE, c, err.out()));
          secret_value_unref(value);
          if (!item.p) return session->forget(err.status());
          return KcStatus::Ok;
        },
        timeout_);
  }

  KcStatus update(const KcItem& target, const KcAttributes& attributes, const KcSecret& secret) override {
    auto session = session_;
    const std::string ref = target.ref;
    return worker_.run(
        [session, ref, attributes, secret](GCancellable* c) {
          SecretItem* raw = nullptr;
          KcStatus st = session->item(c, ref, &raw);
          if (st != KcStatus::Ok) return st;
          Ref<SecretItem> item(raw);
          if (secret_item_get_locked(item.p)) return KcStatus::Locked;
          Error err;
          SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                                static_cast<gssize>(secret.size()), "text/plain");
          const gboolean ok = secret_item_set_secret_sync(item.p, value, c, err.out());
          secret_value_unref(value);
          if (!ok) return session->forget(err.status());
          if (attributes.label || attributes.account || attributes.description) {
            HashTable attrs;
            GHashTable* current = secret_item_get_attributes(item.p);
            for (const char* key : {"label", "account", "description"}) {
              const auto* v = static_cast<const char*>(current ? g_hash_table_lookup(current, key) : nullptr);
              if (v) g_hash_table_replace(attrs.h, g_strdup(key), g_strdup(v));
            }
            if (current) g_hash_table_unref(current);
            attrs.set("label", attributes.label);
            attrs.set("account", attributes.account);
            attrs.set("description", attributes.description);
            if (!secret_item_set_attributes_sync(item.p, schema(), attrs.h, c, err.out()))
              return session->forget(err.status());
          }
          if (attributes.label && !secret_item_set_label_sync(item.p, attributes.label->c_str(), c, err.out()))
            return session->forget(err.status());
          return KcStatus::Ok;
        },
        timeout_);
  }

  KcStatus read(const KcItem& target, KcSecret* out) override {
    if (!out) return KcStatus::BadArgument;
    out->clear();
    auto session = session_;
    auto result = std::make_shared<KcSecret>();
    const std::string ref = target.ref;
    const KcStatus s = worker_.run(
        [session, ref, result](GCancellable* c) {
          SecretItem* raw = nullptr;
          KcStatus st = session->item(c, ref, &raw);
          if (st != KcStatus::Ok) return st;
          Ref<SecretItem> item(raw);
          if (secret_item_get_locked(item.p)) return KcStatus::Locked;
          Error err;
          if (!secret_item_load_secret_sync(item.p, c, err.out())) return session->forget(err.status());
          SecretValue* value = secret_item_get_secret(item.p);
          if (!value) return KcStatus::Locked;  // the service gave no secret: not unlocked for us
          gsize length = 0;
          const gchar* bytes = secret_value_get(value, &length);
          result->assign(bytes, length);
          secret_value_unref(value);
          return KcStatus::Ok;
        },
        timeout_);
    if (s == KcStatus::Ok) *out = std::move(*result);
    return s;
  }

  KcStatus remove(const KcItem& target) override {
    auto session = session_;
    const std::string ref = target.ref;
    return worker_.run(
        [session, ref](GCancellable* c) {
          SecretItem* raw = nullptr;
          KcStatus st = session->item(c, ref, &raw);
          if (st != KcStatus::Ok) return st;
          Ref<SecretItem> item(raw);
          Error err;
          if (!secret_item_delete_sync(item.p, c, err.out())) return session->forget(err.status());
          return KcStatus::Ok;
        },
        timeout_);
  }

 private:
  std::chrono::milliseconds timeout_;
  std::shared_ptr<Session> session_;
  KrKeychainWorker worker_;  // last member: joined before the session goes
};

}  // namespace

std::shared_ptr<KrKeychain> makeSecretServiceKeychain(std::chrono::milliseconds timeout) {
  return std::make_shared<KrSecretServiceKeychain>(timeout);
}

}  // namespace kr::keychain
