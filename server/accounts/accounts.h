// Accounts: registration, login with tokens, logout, token checks, the
// limits on failed logins and on registrations from one address. Everything lives in the database, so several
// server processes share one view of it (limits included).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "server/accounts/password.h"
#include "server/store/store.h"
#include "shared/base/result.h"

namespace gorvik::server::accounts {

// Identities of the failures the API maps to statuses.
inline constexpr Sentinel kErrInvalid{"invalid account data"};                 // 400
inline constexpr Sentinel kErrTaken{"username is taken"};                      // 409
inline constexpr Sentinel kErrBadCredentials{"invalid username or password"};  // 401
inline constexpr Sentinel kErrDisabled{"account disabled"};                    // 403
inline constexpr Sentinel kErrLimited{"too many attempts"};                    // 429
inline constexpr Sentinel kErrNoToken{"missing, unknown or expired token"};    // 401

struct Limits {
  // Failed logins of one account (from any address) in one window that lock
  // it: addresses with pair_failures or more of them are refused, others are
  // slowed to one attempt per slowed_interval, so the owner still gets in.
  int account_failures = 10;
  int pair_failures = 3;
  long long slowed_interval = 30;      // seconds
  int address_failures = 100;          // failed logins per client address in one window
  long long failure_window = 15 * 60;  // seconds
  int address_registrations = 20;      // registration attempts per client address in one window
  long long registration_window = 60 * 60;
  long long token_lifetime = 90 * 86400;
  int concurrent_hashes = 4;  // Argon2id hashes running at once (64 MiB each)
};

struct Session {
  std::string username;
  std::string token;  // 64 hexadecimal digits; only its SHA-256 is stored
};

struct User {
  long long id = 0;
  std::string name;
};

// Unix time in seconds.
using Clock = std::function<long long()>;

// The rules for names and passwords: names are 3-32 of a-z, 0-9, "_", "-";
// passwords 10-1024 bytes.
Error CheckUsername(std::string_view name);
Error CheckPassword(std::string_view password);

class Accounts {
 public:
  Accounts(store::Db& db, Limits limits, Clock clock);

  // Creates an account and logs it in. Valid attempts are limited per
  // client address (address; "" is not counted): past the limit the error is
  // kErrLimited and *retry_after the seconds until the oldest counted
  // attempt leaves the window.
  Result<Session> Register(std::string_view name, std::string_view password, std::string_view address,
                           long long* retry_after);
  // Exchanges a name and password for a new token. address is the client's;
  // when a limit holds, the error is kErrLimited and *retry_after the seconds
  // until another attempt may succeed. The attempt is counted as a failure
  // before the password is checked (and forgotten when it was right), so
  // parallel guesses never check more passwords than the limits allow.
  Result<Session> Login(std::string_view name, std::string_view password, std::string_view address,
                        long long* retry_after);
  // Revokes the token (unknown tokens are ignored).
  Error Logout(std::string_view token);
  // The enabled user a live token belongs to, or kErrNoToken. Only a token
  // of exactly the form Register and Login hand out is looked up.
  Result<User> Authenticate(std::string_view token);
  // Disables the account and revokes all its tokens.
  Error Disable(std::string_view name);

 private:
  Result<std::string> IssueToken(store::Conn& c, long long user_id, long long now);
  Error CountRegistration(std::string_view address, long long now, long long* retry_after);
  // Counts a login attempt before its password is checked, or refuses it
  // with kErrLimited.
  Error ReserveAttempt(const std::string& name, const std::string& address, long long now, long long* retry_after);

  store::Db& db_;
  Limits limits_;
  Clock clock_;
  PasswordHasher hasher_;
};

}  // namespace gorvik::server::accounts
