// The SQLite side: one connection per thread (from the pool), WAL mode, a
// busy timeout, and a cache of prepared statements per connection.
#include <sqlite3.h>

#include <map>

#include "server/store/store.h"
#include "shared/base/format.h"

namespace gorvik::server::store {
namespace {

// How long a statement waits for another connection's lock before SQLITE_BUSY, which Run may
// retry: eight attempts that all time out take over 80 seconds.
constexpr int kBusyTimeoutMs = 10000;

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
// 0xff is 5, SQLITE_BUSY. Conflicts are matched on the full code, since plain SQLITE_CONSTRAINT
// also covers NOT NULL and foreign keys.
Error SqliteError(sqlite3* db, int rc, std::string_view what) {
  int base = rc & 0xff;
  std::string msg = Sprintf("store: %s: %s", what, sqlite3_errmsg(db));
  if (base == SQLITE_BUSY || base == SQLITE_LOCKED) return Error::Tagged(msg, kErrRetry);
  if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) return Error::Tagged(msg, kErrConflict);
  return Error::New(msg);
}

// Owns the handle and the statements prepared on it. The cache is keyed by exact text and evicts
// nothing, so it stays small only while statements are constant texts.
class SqliteConn : public Conn {
 public:
  explicit SqliteConn(sqlite3* db) : db_(db) {}
  ~SqliteConn() override {
    // Finalized first, because sqlite3_close_v2 keeps a handle alive while statements on it
    // remain.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  Result<Rows> Query(std::string_view sql, const std::vector<Value>& params) override {
    sqlite3_stmt* stmt = nullptr;
    auto it = cache_.find(std::string(sql));
    if (it != cache_.end()) {
      stmt = it->second;
    } else {
      int rc =
          sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) return SqliteError(db_, rc, "prepare");
      cache_.emplace(std::string(sql), stmt);
    }
    // Bindings survive a reset; without the clear, a call with fewer parameters would run with
    // values left from an earlier one. The reset comes first because SQLite refuses to bind to a
    // statement in mid-run.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
      // SQLite numbers parameters from 1.
      int idx = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      if (auto* s = std::get_if<std::string>(&params[i])) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the cached statement keeps no pointer
        // into params after the call.
        rc = sqlite3_bind_text64(stmt, idx, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      } else if (auto* n = std::get_if<long long>(&params[i])) {
        rc = sqlite3_bind_int64(stmt, idx, *n);
      } else {
        rc = sqlite3_bind_null(stmt, idx);
      }
      if (rc != SQLITE_OK) return SqliteError(db_, rc, "bind");
    }
    Rows out;
    for (;;) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        // The extended code is fetched because SqliteError needs it to recognise a conflict.
        int ext = sqlite3_extended_errcode(db_);
        sqlite3_reset(stmt);
        return SqliteError(db_, ext, "step");
      }
      Row row;
      int n = sqlite3_column_count(stmt);
      row.reserve(n);
      for (int c = 0; c < n; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          // The text call comes first: it converts an integer column to UTF-8, and the byte count
          // then refers to that converted text.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text, sqlite3_column_bytes(stmt, c)));
        }
      }
      out.rows.push_back(std::move(row));
    }
    out.affected = sqlite3_changes64(db_);
    sqlite3_reset(stmt);
    return out;
  }

  // Stops at the first failing statement; earlier ones stay in effect unless a surrounding
  // transaction is rolled back, as Tx does for Migrate.
  Error ExecScript(std::string_view sql) override {
    std::string text(sql);
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
    if (msg) sqlite3_free(msg);
    if (rc != SQLITE_OK) return SqliteError(db_, sqlite3_extended_errcode(db_), "exec");
    return Error();
  }

  // There is no server link to lose, and Run rolls back a failed transaction before releasing the
  // connection.
  bool Healthy() const override { return true; }

 private:
  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

class SqliteDb : public Db {
 public:
  explicit SqliteDb(std::string path) : path_(std::move(path)) {}
  Dialect GetDialect() const override { return Dialect::kSqlite; }
  std::string Describe() const override { return "sqlite " + path_; }

 protected:
  Result<std::unique_ptr<Conn>> Connect() override {
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Error err = Errorf("store: open %s: %s", path_, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      // A failed open usually still hands back a handle that must be closed; the message is copied
      // before that, and closing null does nothing.
      sqlite3_close_v2(db);
      return err;
    }
    auto conn = std::make_unique<SqliteConn>(db);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL mode stays with the file, but synchronous and foreign_keys belong to the connection, so
    // each new one sets them. SQLite normally leaves REFERENCES unenforced without the last.
    Error err = conn->ExecScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
    if (!err.ok()) return Errorf("store: open %s: %w", path_, err);
    return std::unique_ptr<Conn>(std::move(conn));
  }
  // IMMEDIATE takes the write lock at once, so two writers queue on the busy
  // timeout instead of failing when a reader upgrades.
  std::string_view BeginSQL() const override { return "BEGIN IMMEDIATE"; }

 private:
  std::string path_;
};

}  // namespace

// Opens nothing yet; the first Acquire calls Connect, which creates the file if it is absent.
Result<std::unique_ptr<Db>> OpenSqlite(std::string path) {
  auto db = std::make_unique<SqliteDb>(std::move(path));
  return std::unique_ptr<Db>(std::move(db));
}

}  // namespace gorvik::server::store
