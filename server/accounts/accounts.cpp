#include "server/accounts/accounts.h"

#include <sodium.h>

#include <algorithm>

#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::server::accounts {
namespace {

constexpr std::string_view kRegistrationScope = "registration";

std::string TokenHash(std::string_view token) { return digest::Sha256Hex(token); }

// The form of the tokens IssueToken makes: 64 lower-case hexadecimal digits,
// nothing before or after (a NUL byte included).
bool IsTokenForm(std::string_view token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The seconds until a time, at least 1.
long long Until(long long when, long long now) { return std::max(1LL, when - now); }

// The events of scope and subject counted since a time: how many, and when
// the oldest of them happened.
struct Recent {
  long long count = 0;
  long long oldest = 0;
};

Result<Recent> CountSince(store::Conn& c, std::string_view scope, std::string_view subject, long long since) {
  auto rows = c.Query("SELECT COUNT(*), MIN(at) FROM login_failures WHERE scope = ? AND subject = ? AND at > ?",
                      {std::string(scope), std::string(subject), since});
  if (!rows.ok()) return rows.error();
  Recent r{.count = store::Int(rows->rows.at(0).at(0)), .oldest = 0};
  if (r.count > 0) r.oldest = store::Int(rows->rows[0][1]);
  return r;
}

// Counts one event, dropping the subject's events older than the window.
Error CountEvent(store::Conn& c, std::string_view scope, std::string_view subject, long long now, long long since) {
  auto old = c.Query("DELETE FROM login_failures WHERE scope = ? AND subject = ? AND at <= ?",
                     {std::string(scope), std::string(subject), since});
  if (!old.ok()) return old.error();
  auto ins = c.Query("INSERT INTO login_failures (scope, subject, at) VALUES (?, ?, ?)",
                     {std::string(scope), std::string(subject), now});
  return ins.error();
}

}  // namespace

Error CheckUsername(std::string_view name) {
  bool ok = name.size() >= 3 && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            });
  if (ok) return Error();
  return Error::Tagged("username must be 3 to 32 characters of a-z, 0-9, _ and -", kErrInvalid);
}

Error CheckPassword(std::string_view password) {
  if (password.size() < 10) return Error::Tagged("password must be at least 10 bytes", kErrInvalid);
  if (password.size() > 1024) return Error::Tagged("password must be at most 1024 bytes", kErrInvalid);
  return Error();
}

Accounts::Accounts(store::Db& db, Limits limits, Clock clock)
    : db_(db), limits_(limits), clock_(std::move(clock)), hasher_(limits.concurrent_hashes) {}

Result<std::string> Accounts::IssueToken(store::Conn& c, long long user_id, long long now) {
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  std::string token = digest::HexEncode(std::string_view(reinterpret_cast<const char*>(raw), sizeof raw));
  auto ins = c.Query("INSERT INTO tokens (token_sha256, user_id, created_at, expires_at) VALUES (?, ?, ?, ?)",
                     {TokenHash(token), user_id, now, now + limits_.token_lifetime});
  if (!ins.ok()) return ins.error();
  // Expired tokens of this user go at the same time.
  auto old = c.Query("DELETE FROM tokens WHERE user_id = ? AND expires_at <= ?", {user_id, now});
  if (!old.ok()) return old.error();
  return token;
}

Error Accounts::CountRegistration(std::string_view address, long long now, long long* retry_after) {
  if (address.empty()) return Error();
  const long long since = now - limits_.registration_window;
  long long wait = 0;
  // Counted in the database with the login failures (their table holds
  // events by scope), so the limit holds across server processes.
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    // The count and the insert it allows run under the address's lock:
    // parallel registrations cannot all pass one count.
    if (Error e = store::LockKey(db_.GetDialect(), c, "registration:" + std::string(address)); !e.ok()) return e;
    auto recent = CountSince(c, kRegistrationScope, address, since);
    if (!recent.ok()) return recent.error();
    if (recent->count >= limits_.address_registrations) {
      wait = recent->oldest + limits_.registration_window - now;
      return Error();
    }
    return CountEvent(c, kRegistrationScope, address, now, since);
  });
  if (!err.ok()) return Errorf("accounts: register: %w", err);
  if (wait > 0) {
    *retry_after = wait;
    return Error::Tagged("too many registrations from this address; try again later", kErrLimited);
  }
  return Error();
}

Result<Session> Accounts::Register(std::string_view name, std::string_view password, std::string_view address,
                                   long long* retry_after) {
  *retry_after = 0;
  if (Error e = CheckUsername(name); !e.ok()) return e;
  if (Error e = CheckPassword(password); !e.ok()) return e;
  long long now = clock_();
  // Every valid attempt counts, a taken name too: the hash is the cost.
  if (Error e = CountRegistration(address, now, retry_after); !e.ok()) return e;
  auto hash = hasher_.Hash(password);
  if (!hash.ok()) return hash.error();
  Session s{.username = std::string(name), .token = ""};
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    auto ins = c.Query("INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?) RETURNING id",
                       {std::string(name), *hash, now});
    if (!ins.ok()) return ins.error();
    auto token = IssueToken(c, store::Int(ins->rows.at(0).at(0)), now);
    if (!token.ok()) return token.error();
    s.token = *token;
    return Error();
  });
  if (err.Is(store::kErrConflict)) return Error::Tagged("username is taken", kErrTaken);
  if (!err.ok()) return Errorf("accounts: register: %w", err);
  return s;
}

Error Accounts::ReserveAttempt(const std::string& name, const std::string& address, long long now,
                               long long* retry_after) {
  const long long since = now - limits_.failure_window;
  long long wait = 0;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    wait = 0;
    // Counting and inserting under the account's and the address's locks
    // (in this order everywhere) keeps parallel attempts from all passing
    // one count.
    const store::Dialect d = db_.GetDialect();
    if (!name.empty()) {
      if (Error e = store::LockKey(d, c, "login-account:" + name); !e.ok()) return e;
      auto old = c.Query("DELETE FROM login_attempts WHERE account = ? AND at <= ?", {name, since});
      if (!old.ok()) return old.error();
    }
    if (!address.empty()) {
      if (Error e = store::LockKey(d, c, "login-address:" + address); !e.ok()) return e;
      auto old = c.Query("DELETE FROM login_attempts WHERE address = ? AND at <= ?", {address, since});
      if (!old.ok()) return old.error();
      auto rows = c.Query("SELECT COUNT(*), COALESCE(MIN(at), 0) FROM login_attempts WHERE address = ? AND at > ?",
                          {address, since});
      if (!rows.ok()) return rows.error();
      if (store::Int(rows->rows.at(0).at(0)) >= limits_.address_failures) {
        wait = Until(store::Int(rows->rows[0][1]) + limits_.failure_window, now);
        return Error();
      }
    }
    long long slowed = 0;
    if (!name.empty()) {
      auto rows = c.Query(
          "SELECT COUNT(*), COALESCE(MIN(at), 0), "
          "COALESCE(SUM(CASE WHEN address = ? THEN 1 ELSE 0 END), 0), "
          "COALESCE(MIN(CASE WHEN address = ? THEN at END), 0), "
          "COALESCE(MAX(CASE WHEN slowed = 1 THEN at END), 0) "
          "FROM login_attempts WHERE account = ? AND at > ?",
          {address, address, name, since});
      if (!rows.ok()) return rows.error();
      const store::Row& r = rows->rows.at(0);
      const long long failures = store::Int(r.at(0));
      const long long pair = store::Int(r.at(2));
      if (failures >= limits_.account_failures) {
        // Locked: until enough failures leave the window, or (for this
        // address) until its own fall under pair_failures.
        const long long unlocked = store::Int(r[1]) + limits_.failure_window;
        if (pair >= limits_.pair_failures) {
          wait = Until(std::min(unlocked, store::Int(r[3]) + limits_.failure_window), now);
          return Error();
        }
        const long long last_slowed = store::Int(r[4]);
        if (last_slowed != 0 && now - last_slowed < limits_.slowed_interval) {
          wait = Until(std::min(unlocked, last_slowed + limits_.slowed_interval), now);
          return Error();
        }
        slowed = 1;
      }
    }
    return c
        .Query("INSERT INTO login_attempts (account, address, at, slowed) VALUES (?, ?, ?, ?)",
               {name, address, now, slowed})
        .error();
  });
  if (!err.ok()) return Errorf("accounts: login: %w", err);
  if (wait > 0) {
    *retry_after = wait;
    return Error::Tagged("too many failed logins; try again later", kErrLimited);
  }
  return Error();
}

Result<Session> Accounts::Login(std::string_view name, std::string_view password, std::string_view address,
                                long long* retry_after) {
  long long now = clock_();
  *retry_after = 0;
  // A name that cannot exist counts only against the address (it has no
  // account to lock, and junk names must not fill the table).
  const std::string subject = CheckUsername(name).ok() ? std::string(name) : std::string();
  const std::string addr(address);
  if (subject.empty() && addr.empty()) {
    // Nothing to count against: the attempt costs its hash and fails.
    hasher_.VerifyNothing(password.substr(0, 1024));
    return Error::Tagged("invalid username or password", kErrBadCredentials);
  }
  // The attempt counts as a failure from here until the password proves right.
  if (Error e = ReserveAttempt(subject, addr, now, retry_after); !e.ok()) return e;

  long long user_id = 0;
  std::string hash;
  bool disabled = false;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    if (subject.empty()) return Error();
    auto rows = c.Query("SELECT id, password_hash, disabled FROM users WHERE name = ?", {subject});
    if (!rows.ok()) return rows.error();
    if (!rows->rows.empty()) {
      user_id = store::Int(rows->rows[0][0]);
      hash = store::Text(rows->rows[0][1]);
      disabled = store::Int(rows->rows[0][2]) != 0;
    }
    return Error();
  });
  if (!err.ok()) return Errorf("accounts: login: %w", err);

  bool good = false;
  if (user_id != 0 && password.size() <= 1024) {
    good = hasher_.Verify(hash, password);
  } else {
    hasher_.VerifyNothing(password.substr(0, 1024));
  }
  if (!good) return Error::Tagged("invalid username or password", kErrBadCredentials);

  // The right password: this address's failures on the account are
  // forgotten (those from elsewhere stay), the attempt included.
  Session s{.username = subject, .token = ""};
  err = db_.Tx([&](store::Conn& c) -> Error {
    auto clear = c.Query("DELETE FROM login_attempts WHERE account = ? AND address = ?", {subject, addr});
    if (!clear.ok()) return clear.error();
    if (disabled) return Error();
    auto token = IssueToken(c, user_id, now);
    if (!token.ok()) return token.error();
    s.token = *token;
    return Error();
  });
  if (!err.ok()) return Errorf("accounts: login: %w", err);
  if (disabled) return Error::Tagged("account disabled", kErrDisabled);
  return s;
}

Error Accounts::Logout(std::string_view token) {
  if (token.empty()) return Error();
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    return c.Query("DELETE FROM tokens WHERE token_sha256 = ?", {TokenHash(token)}).error();
  });
  if (!err.ok()) return Errorf("accounts: logout: %w", err);
  return Error();
}

Result<User> Accounts::Authenticate(std::string_view token) {
  if (token.empty()) return Error::Tagged("missing token", kErrNoToken);
  // Every byte counts: a token with anything before or after it (a NUL
  // byte included) is not the token.
  if (!IsTokenForm(token)) return Error::Tagged("unknown or expired token", kErrNoToken);
  const std::string want = TokenHash(token);
  User u;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    auto rows = c.Query(
        "SELECT users.id, users.name, tokens.token_sha256 FROM tokens JOIN users ON users.id = tokens.user_id "
        "WHERE tokens.token_sha256 = ? AND tokens.expires_at > ? AND users.disabled = 0",
        {want, clock_()});
    if (!rows.ok()) return rows.error();
    // The stored digest is compared again, whole and in constant time, so
    // that no collation or padding of the database decides a match.
    for (const auto& r : rows->rows) {
      const std::string got = store::Text(r.at(2));
      if (got.size() != want.size() || sodium_memcmp(got.data(), want.data(), want.size()) != 0) continue;
      u.id = store::Int(r[0]);
      u.name = store::Text(r[1]);
    }
    return Error();
  });
  if (!err.ok()) return Errorf("accounts: check token: %w", err);
  if (u.id == 0) return Error::Tagged("unknown or expired token", kErrNoToken);
  return u;
}

Error Accounts::Disable(std::string_view name) {
  bool found = false;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    auto rows = c.Query("UPDATE users SET disabled = 1 WHERE name = ? RETURNING id", {std::string(name)});
    if (!rows.ok()) return rows.error();
    if (rows->rows.empty()) return Error();
    found = true;
    return c.Query("DELETE FROM tokens WHERE user_id = ?", {store::Int(rows->rows[0][0])}).error();
  });
  if (!err.ok()) return Errorf("user disable: %w", err);
  if (!found) return Errorf("user disable: no user %q", name);
  return Error();
}

}  // namespace gorvik::server::accounts
