// The schema, as numbered migrations applied in order at start. Each has one
// text per dialect; both describe the same tables. Times are Unix seconds,
// flags are 0/1 integers, and a catalog entry's full JSON form is kept beside
// the columns the server searches or changes.
#include <ctime>

#include "server/store/store.h"
#include "shared/base/format.h"

namespace gorvik::server::store {
namespace {

struct Migration {
  int version;
  const char* sqlite;
  const char* postgres;
};

const Migration kMigrations[] = {
    {.version = 1,
     .sqlite = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE tokens (
  token_sha256 TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE login_failures (
  scope TEXT NOT NULL,
  subject TEXT NOT NULL,
  at INTEGER NOT NULL
);
CREATE INDEX login_failures_subject ON login_failures(scope, subject, at);
CREATE TABLE wads (
  name TEXT PRIMARY KEY,
  install TEXT NOT NULL,
  sha256 TEXT NOT NULL DEFAULT '',
  installable INTEGER NOT NULL DEFAULT 0,
  entry TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  submitted_by INTEGER REFERENCES users(id),
  created_at INTEGER NOT NULL
);
CREATE TABLE submissions (
  user_id INTEGER NOT NULL REFERENCES users(id),
  at INTEGER NOT NULL
);
CREATE INDEX submissions_user ON submissions(user_id, at);
)sql",
     .postgres = R"sql(
CREATE TABLE users (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  disabled INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE tokens (
  token_sha256 TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id),
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX tokens_user ON tokens(user_id);
CREATE TABLE login_failures (
  scope TEXT NOT NULL,
  subject TEXT NOT NULL,
  at BIGINT NOT NULL
);
CREATE INDEX login_failures_subject ON login_failures(scope, subject, at);
CREATE TABLE wads (
  name TEXT PRIMARY KEY,
  install TEXT NOT NULL,
  sha256 TEXT NOT NULL DEFAULT '',
  installable INTEGER NOT NULL DEFAULT 0,
  entry TEXT NOT NULL,
  updated_at BIGINT NOT NULL,
  submitted_by BIGINT REFERENCES users(id),
  created_at BIGINT NOT NULL
);
CREATE TABLE submissions (
  user_id BIGINT NOT NULL REFERENCES users(id),
  at BIGINT NOT NULL
);
CREATE INDEX submissions_user ON submissions(user_id, at);
)sql"},
    // The idgames search index: one row per archive file of the mirrors'
    // index, with what its text file says; searched through FTS5 on SQLite
    // and a generated tsvector on PostgreSQL. txt_state: 0 the text file is
    // still to be read, 1 read, 2 missing (3, from version 4 on: unreadable,
    // too large or refused).
    {.version = 2,
     .sqlite = R"sql(
CREATE TABLE idgames_files (
  path TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  date TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '',
  advanced_engine TEXT NOT NULL DEFAULT '',
  txt_state INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idgames_files_pending ON idgames_files(txt_state);
CREATE VIRTUAL TABLE idgames_search USING fts5(path UNINDEXED, words, title, author);
)sql",
     .postgres = R"sql(
CREATE TABLE idgames_files (
  path TEXT PRIMARY KEY,
  size BIGINT NOT NULL,
  date TEXT NOT NULL,
  title TEXT NOT NULL DEFAULT '',
  author TEXT NOT NULL DEFAULT '',
  advanced_engine TEXT NOT NULL DEFAULT '',
  txt_state INTEGER NOT NULL DEFAULT 0,
  search tsvector GENERATED ALWAYS AS (
    setweight(to_tsvector('simple', title), 'A') ||
    setweight(to_tsvector('simple', author), 'B') ||
    setweight(to_tsvector('simple', translate(path, '/._-', '    ')), 'C')) STORED
);
CREATE INDEX idgames_files_pending ON idgames_files(txt_state);
CREATE INDEX idgames_files_search ON idgames_files USING GIN (search);
)sql"},
    // A counter every catalog change raises, so servers can tell cheaply
    // whether the list they answered last is still current.
    {.version = 3,
     .sqlite = R"sql(
CREATE TABLE catalog_state (id INTEGER PRIMARY KEY, version INTEGER NOT NULL);
INSERT INTO catalog_state (id, version) VALUES (1, 0);
)sql",
     .postgres = R"sql(
CREATE TABLE catalog_state (id INTEGER PRIMARY KEY, version BIGINT NOT NULL);
INSERT INTO catalog_state (id, version) VALUES (1, 0);
)sql"},
    // Login attempts by account and address: a row is a failed attempt or
    // one whose password is still being checked. slowed marks an attempt let
    // through to a locked account from an address without failures there.
    // The failures login_failures counted for logins are dropped (its
    // registrations stay).
    {.version = 4,
     .sqlite = R"sql(
CREATE TABLE login_attempts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account TEXT NOT NULL,
  address TEXT NOT NULL,
  at INTEGER NOT NULL,
  slowed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX login_attempts_account ON login_attempts(account, address, at);
CREATE INDEX login_attempts_address ON login_attempts(address, at);
DELETE FROM login_failures WHERE scope IN ('account', 'address');
)sql",
     .postgres = R"sql(
CREATE TABLE login_attempts (
  id BIGSERIAL PRIMARY KEY,
  account TEXT NOT NULL,
  address TEXT NOT NULL,
  at BIGINT NOT NULL,
  slowed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX login_attempts_account ON login_attempts(account, address, at);
CREATE INDEX login_attempts_address ON login_attempts(address, at);
DELETE FROM login_failures WHERE scope IN ('account', 'address');
)sql"},
};

// Any constant: the advisory lock that keeps two starting servers from
// migrating at once.
constexpr long long kMigrationLock = 0x676f72766b;

}  // namespace

std::string_view ForUpdate(Dialect d) { return d == Dialect::kPostgres ? " FOR UPDATE" : ""; }

Error LockKey(Dialect d, Conn& c, std::string_view key) {
  if (d != Dialect::kPostgres) return Error();
  return c.Query("SELECT pg_advisory_xact_lock(hashtextextended(?, 0))", {std::string(key)}).error();
}

int LatestSchemaVersion() { return kMigrations[std::size(kMigrations) - 1].version; }

Result<int> SchemaVersion(Db& db) {
  int version = 0;
  Error err = db.Tx([&](Conn& c) -> Error {
    Error e = c.ExecScript(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    if (!e.ok()) return e;
    auto rows = c.Query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {});
    if (!rows.ok()) return rows.error();
    version = static_cast<int>(Int(rows->rows.at(0).at(0)));
    return Error();
  });
  if (!err.ok()) return Errorf("store: read schema version: %w", err);
  return version;
}

Error Migrate(Db& db) {
  Error err = db.Tx([&](Conn& c) -> Error {
    if (db.GetDialect() == Dialect::kPostgres) {
      auto locked = c.Query("SELECT pg_advisory_xact_lock(?)", {kMigrationLock});
      if (!locked.ok()) return locked.error();
    }
    Error e = c.ExecScript(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    if (!e.ok()) return e;
    auto rows = c.Query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {});
    if (!rows.ok()) return rows.error();
    long long current = Int(rows->rows.at(0).at(0));
    if (current > LatestSchemaVersion()) {
      return Errorf("database schema version %d is newer than this server supports (%d); run a newer gorvik-server",
                    current, LatestSchemaVersion());
    }
    for (const Migration& m : kMigrations) {
      if (m.version <= current) continue;
      e = c.ExecScript(db.GetDialect() == Dialect::kPostgres ? m.postgres : m.sqlite);
      if (!e.ok()) return Errorf("migration %d: %w", m.version, e);
      auto done = c.Query("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                          {static_cast<long long>(m.version), static_cast<long long>(std::time(nullptr))});
      if (!done.ok()) return done.error();
    }
    return Error();
  });
  if (!err.ok()) return Errorf("store: migrate %s: %w", db.Describe(), err);
  return Error();
}

}  // namespace gorvik::server::store
