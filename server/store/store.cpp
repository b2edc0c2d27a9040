/*
 * Chooses the backend for a target and holds what both backends share: the connection pool, the
 * transaction loop and the text helpers. Tx and Read differ in the statement that begins the
 * transaction; Run then takes a connection, runs the work, commits or rolls back, and releases the
 * connection before it decides on another attempt. Acquire and Release share idle_, open_ and
 * max_open_ under mu_, with returned_ waking a waiter. The backends supply Connect, BeginSQL and
 * the error tags that steer the retry.
 */
#include "server/store/store.h"

#include <chrono>
#include <thread>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::store {

std::string RedactUserinfo(std::string_view target);
Result<std::unique_ptr<Db>> OpenSqlite(std::string path);
Result<std::unique_ptr<Db>> OpenPostgres(std::string url);

Result<std::unique_ptr<Db>> Db::Open(std::string_view target) {
  if (strs::HasPrefix(target, "postgres://") || strs::HasPrefix(target, "postgresql://")) {
    return OpenPostgres(std::string(target));
  }
  // "sqlite:data.db" becomes "data.db"; a bare "sqlite:" leaves nothing and is refused below.
  if (strs::HasPrefix(target, "sqlite:")) target.remove_prefix(7);
  if (target.empty()) return Error::New("store: empty database path");
  return OpenSqlite(std::string(target));
}

Db::Db() : max_open_(kDefaultPoolSize) {}

void Db::SetPoolSize(int max_connections) {
  std::lock_guard<std::mutex> lock(mu_);
  // At least 1, or Acquire could never open a connection. Lowering the limit closes nothing at
  // once; Release sheds the surplus.
  max_open_ = max_connections < 1 ? 1 : max_connections;
}

Result<std::unique_ptr<Conn>> Db::Acquire() {
  {
    std::unique_lock<std::mutex> lock(mu_);
    const bool free = returned_.wait_for(lock, kPoolWait, [&] { return !idle_.empty() || open_ < max_open_; });
    if (!free) return Errorf("store: all %d database connections stayed busy for %ds", max_open_, kPoolWait.count());
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++open_;  // reserved while connecting, outside the lock
  }
  // Connecting can be slow, so other threads keep using the pool meanwhile. On failure the
  // reserved slot is given back and a waiter woken, or the pool would shrink for good.
  auto c = Connect();
  if (!c.ok()) {
    std::lock_guard<std::mutex> lock(mu_);
    --open_;
    returned_.notify_one();
  }
  return c;
}

void Db::Release(std::unique_ptr<Conn> c) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // With five open and the limit lowered to 3, the first two released are dropped (5 to 4 to 3)
    // and the third is kept.
    if (c->Healthy() && open_ <= max_open_) {
      idle_.push_back(std::move(c));
    } else {
      --open_;
    }
  }
  returned_.notify_one();
  // An unhealthy (or surplus) connection closes here, outside the lock.
}

Error Db::Tx(const std::function<Error(Conn&)>& fn) { return Run(BeginSQL(), fn); }

Error Db::Read(const std::function<Error(Conn&)>& fn) { return Run("BEGIN", fn); }

// fn may run up to eight times, so its effects outside the database must bear repeating. It holds
// a connection throughout: with a pool of one, a nested Tx would wait out kPoolWait and fail.
Error Db::Run(std::string_view begin, const std::function<Error(Conn&)>& fn) {
  constexpr int kAttempts = 8;
  Error last;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // Waits 5, 20, 45 and so on up to 245 ms, 700 ms in all, with no connection held.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt * attempt));
    auto conn = Acquire();
    if (!conn.ok()) return conn.error();
    Conn& c = **conn;
    Error err = c.ExecScript(begin);
    if (err.ok()) {
      err = fn(c);
      if (err.ok()) {
        err = c.ExecScript("COMMIT");
      }
      // Also covers a failed COMMIT, which can leave the transaction open. The rollback's own
      // result is dropped so that the first error decides about the retry.
      if (!err.ok()) {
        (void)c.ExecScript("ROLLBACK");
      }
    }
    Release(std::move(*conn));
    if (err.ok()) return Error();
    if (!err.Is(kErrRetry)) return err;
    last = err;
  }
  return last;
}

long long Int(const std::optional<std::string>& col) {
  long long v = 0;
  if (!col || !strs::ParseInt(*col, &v)) return 0;
  return v;
}

std::string Text(const std::optional<std::string>& col) { return col ? *col : std::string(); }

namespace {
// The URL with the value of a "password=" query parameter hidden.
std::string RedactQueryPassword(std::string url) {
  auto q = url.find('?');
  if (q == std::string::npos) return url;
  for (auto p = url.find("password=", q); p != std::string::npos; p = url.find("password=", p + 1)) {
    // Accepts only a whole parameter name; p is past the '?', so p - 1 is in range.
    if (url[p - 1] != '?' && url[p - 1] != '&') continue;
    auto start = p + 9;
    auto end = url.find('&', start);
    url.replace(start, (end == std::string::npos ? url.size() : end) - start, "***");
  }
  return url;
}
}  // namespace

std::string RedactTarget(std::string_view target) { return RedactQueryPassword(RedactUserinfo(target)); }

std::string RedactUserinfo(std::string_view target) {
  auto scheme = target.find("://");
  if (scheme == std::string_view::npos) return std::string(target);
  auto rest = target.substr(scheme + 3);
  auto at = rest.find('@');
  auto slash = rest.find('/');
  if (at == std::string_view::npos || (slash != std::string_view::npos && slash < at)) return std::string(target);
  auto userinfo = rest.substr(0, at);
  auto colon = userinfo.find(':');
  if (colon == std::string_view::npos) return std::string(target);
  return std::string(target.substr(0, scheme + 3)) + std::string(userinfo.substr(0, colon)) + ":***" +
         std::string(rest.substr(at));
}

std::string NumberPlaceholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 8);
  int n = 0;
  bool quoted = false;
  for (char ch : sql) {
    // A doubled quote inside a literal flips the flag twice and so stays inside. "a = ? AND b =
    // '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
    if (ch == '\'') quoted = !quoted;
    if (ch == '?' && !quoted) {
      out += '$';
      out += std::to_string(++n);
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace gorvik::server::store
