// The desktop keyring through the Secret Service (libsecret). libsecret is
// opened at the first use, like libcrypto and libcurl: most commands never
// touch a credential, and a machine without it still has the file store.
#include <libsecret/secret.h>

#include <mutex>

#include "client/internal/httpauth/httpauth.h"
#include "client/internal/httpauth/secret_service.h"
#include "shared/base/format.h"
#include "shared/dynlib/dynlib.h"

namespace gorvik::httpauth {
namespace {

struct SecretAPI {
  decltype(&::secret_password_store_sync) store = nullptr;
  decltype(&::secret_password_lookup_sync) lookup = nullptr;
  decltype(&::secret_password_clear_sync) clear = nullptr;
  decltype(&::secret_password_free) free_password = nullptr;
  decltype(&::g_error_free) error_free = nullptr;  // glib, loaded with libsecret
};

constexpr dynlib::LibraryName kLibSecret{"libsecret-1.so.0", "", "libsecret-1-0"};

Result<SecretAPI> LoadSecret() {
  return dynlib::LoadTable<SecretAPI>(kLibSecret, [](dynlib::Binder& bind, SecretAPI& a) {
    bind(a.store, "secret_password_store_sync");
    bind(a.lookup, "secret_password_lookup_sync");
    bind(a.clear, "secret_password_clear_sync");
    bind(a.free_password, "secret_password_free");
    bind(a.error_free, "g_error_free");
  });
}

// Entries carry the application name, so that EraseAll removes gorvik's and
// no other program's, and the key.
const SecretSchema* Schema() {
  static const SecretSchema s = {"org.gorvik.Credential",
                                 SECRET_SCHEMA_NONE,
                                 {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

class SecretService : public SecretBackend {
 public:
  explicit SecretService(SecretAPI api) : api_(api) {}

  std::string Describe() const override { return "the desktop keyring"; }

  Result<std::optional<Credential>> Read(const std::string& key) override {
    GError* err = nullptr;
    gchar* value = api_.lookup(Schema(), nullptr, &err, "application", "gorvik", "key", key.c_str(), nullptr);
    if (err) return Fail(err);
    if (!value) return std::optional<Credential>();
    // The user name and the secret are kept together: "user\nsecret".
    const std::string text = value;
    api_.free_password(value);
    const auto nl = text.find('\n');
    if (nl == std::string::npos) return std::optional<Credential>(Credential{.user = "", .secret = text});
    return std::optional<Credential>(Credential{.user = text.substr(0, nl), .secret = text.substr(nl + 1)});
  }

  Error Write(const std::string& key, const Credential& cred) override {
    if (cred.user.find('\n') != std::string::npos) return Error::New("a user name cannot hold a line break");
    GError* err = nullptr;
    const std::string label = "gorvik: " + (IsTokenKey(key) ? "account token for " + key.substr(6) : key);
    const std::string value = cred.user + "\n" + cred.secret;
    api_.store(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &err, "application",
               "gorvik", "key", key.c_str(), nullptr);
    return err ? Fail(err) : Error();
  }

  Error Erase(const std::string& key) override {
    GError* err = nullptr;
    api_.clear(Schema(), nullptr, &err, "application", "gorvik", "key", key.c_str(), nullptr);
    return err ? Fail(err) : Error();
  }

  Error EraseAll() override {
    GError* err = nullptr;
    api_.clear(Schema(), nullptr, &err, "application", "gorvik", nullptr);
    return err ? Fail(err) : Error();
  }

 private:
  Error Fail(GError* err) const {
    Error e = Errorf("secret service: %s", err->message ? err->message : "unknown error");
    api_.error_free(err);
    return e;
  }
  SecretAPI api_;
};

}  // namespace

std::unique_ptr<SecretBackend> NewSecretService(sys::Env& env) {
  if (env.Get("DBUS_SESSION_BUS_ADDRESS").empty()) return nullptr;
  auto api = LoadSecret();
  if (!api.ok()) return nullptr;
  auto svc = std::make_unique<SecretService>(*api);
  // A bus without a running Secret Service answers this look-up with an
  // error; then the file store is used instead.
  if (!svc->Read("probe").ok()) return nullptr;
  return svc;
}

}  // namespace gorvik::httpauth
