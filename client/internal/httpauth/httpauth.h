// Talking to gorvik's server when it sits behind HTTP Basic authentication,
// and keeping the secrets that takes: Basic credentials and the account
// token. Secrets live in the platform's credential store (the Windows
// Credential Manager, the desktop keyring through the Secret Service) or,
// where there is none, in a file only the user can read; never in
// config.toml and never in a log.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "client/internal/prompt/prompt.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::httpauth {

inline constexpr Sentinel kErrAuthCanceled{"httpauth: authentication cancelled"};
inline constexpr Sentinel kErrAuthFailed{"httpauth: authentication failed"};

struct Credential {
  std::string user;
  std::string secret;  // a password, or the account token
};

// Where secrets persist across runs. Keys are texts (see BasicKey and
// TokenKey); each entry holds a user name and a secret.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // Where the secrets live, for messages ("the desktop keyring", a path).
  virtual std::string Describe() const = 0;
  virtual Result<std::optional<Credential>> Read(const std::string& key) = 0;
  virtual Error Write(const std::string& key, const Credential& cred) = 0;
  // Removing an entry that does not exist succeeds.
  virtual Error Erase(const std::string& key) = 0;
  // Removes every entry gorvik made.
  virtual Error EraseAll() = 0;
};

// The key of the Basic credential for an origin ("https://host:443").
std::string BasicKey(std::string_view origin);
// The key of the account token for the server at host ("host[:port]").
std::string TokenKey(std::string_view host);
bool IsTokenKey(std::string_view key);

class Store {
 public:
  virtual ~Store() = default;
  virtual Error Delete(const std::string& key) = 0;
  virtual std::optional<Credential> Get(const std::string& key) = 0;
  // Remembers the user name for key, for the next prompt's default.
  virtual Error SaveUsername(const std::string& key, const std::string& user) = 0;
  // Keeps user and secret under key for this run and, when the store has a
  // backend, across runs; the error says why it could not be kept.
  virtual Error SetPassword(const std::string& key, const std::string& user, const std::string& secret) = 0;
  // The last user name used for key ("" when none).
  virtual std::string Username(const std::string& key) = 0;
};

// Secrets held in memory for the run and, when a backend is given, in it;
// the account user name is also written to config.toml (account_username),
// the secrets never are. Safe for concurrent use.
class ConfigStore : public Store {
 public:
  ConfigStore(sys::FS& fs, std::string config_path, std::unique_ptr<SecretBackend> backend = nullptr);

  Error Delete(const std::string& key) override;
  std::optional<Credential> Get(const std::string& key) override;
  Error SaveUsername(const std::string& key, const std::string& user) override;
  Error SetPassword(const std::string& key, const std::string& user, const std::string& secret) override;
  std::string Username(const std::string& key) override;

  // Removes every stored secret (the backend's entries) and the user names
  // in config.toml.
  Error Reset();

 private:
  sys::FS& fs_;
  std::string config_path_;
  std::unique_ptr<SecretBackend> backend_;
  std::mutex mu_;
  std::map<std::string, Credential> mem_;
  std::map<std::string, std::string> users_;
};

// The backend of this platform: the Windows Credential Manager; on other
// systems the Secret Service when a session bus answers, else the file
// "credentials.toml" in config_dir (notice is told once, when that file is
// first made).
std::unique_ptr<SecretBackend> NewPlatformBackend(sys::FS& fs, sys::Env& env, const std::string& config_dir,
                                                  std::ostream* notice);

// The file backend: "credentials.toml" in dir, mode 0600.
std::unique_ptr<SecretBackend> NewFileBackend(sys::FS& fs, const std::string& dir, std::ostream* notice);

// Asks the user for a user name and password.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // nullopt: the user declined.
  virtual Result<std::optional<Credential>> Prompt(const sys::Context& ctx, std::string_view origin,
                                                   std::string_view known_user) = 0;
};

// The console prompter: "Authentication required for <origin>", then the
// user name (known one as default) and the password without echo.
class ConsolePrompter : public Prompter {
 public:
  ConsolePrompter(prompt::IOPrompter& in, std::ostream& out) : in_(in), out_(out) {}
  Result<std::optional<Credential>> Prompt(const sys::Context& ctx, std::string_view origin,
                                           std::string_view known_user) override;

 private:
  prompt::IOPrompter& in_;
  std::ostream& out_;
};

// "scheme://host:port" of an absolute http(s) URL, with the scheme's default
// port filled in ("" when the URL does not parse).
std::string OriginOf(std::string_view url);
// "host[:port]" as written in the URL ("" when it does not parse).
std::string HostOf(std::string_view url);

// Secrets go only over https, or plain http to this machine:
// "refusing non-HTTPS url %q"; an unparsable URL: "parse url: %w".
Error CheckHTTPS(std::string_view url);

// An HTTP client that answers Basic challenges from one origin: it attaches
// the stored credential of that origin, asks the prompter on a 401 with a
// Basic challenge, repeats the request and keeps the credential once the
// server answers 2xx. Requests to any other origin pass through untouched.
// Every redirect of a request to the server must be https (or loopback
// http) too. A request that carries a secret (a credential, an
// "X-Gorvik-Token", a body marked secret_body) must be https (or loopback
// http), and never follows a redirect to another origin.
class Client : public sys::HTTPClient {
 public:
  sys::HTTPClient* inner = nullptr;
  std::string auth_origin;  // OriginOf the server's address
  Store* store = nullptr;
  Prompter* prompter = nullptr;  // may be nullptr: a 401 is then returned as it is
  int max_attempts = 1;          // zero or less counts as 1

  Result<sys::HTTPResponse> Do(const sys::HTTPRequest& req) override;
};

}  // namespace gorvik::httpauth
