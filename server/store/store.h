// The server's database: SQLite (a file in WAL mode) or PostgreSQL (libpq),
// behind one small interface. Statements are constant texts with "?"
// placeholders and bound parameters; nothing is ever spliced into SQL.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/base/result.h"

namespace gorvik::server::store {

enum class Dialect { kSqlite, kPostgres };

// A bound parameter: NULL, an integer or a text.
using Value = std::variant<std::nullptr_t, long long, std::string>;
// One result row; a NULL column is nullopt. Columns come back as text.
using Row = std::vector<std::optional<std::string>>;

struct Rows {
  std::vector<Row> rows;
  long long affected = 0;  // rows changed by INSERT, UPDATE or DELETE
};

// A unique or primary-key constraint refused the change.
inline constexpr Sentinel kErrConflict{"store: constraint violated"};
// The database was busy or the transaction lost a serialization race; the
// whole transaction may be run again.
inline constexpr Sentinel kErrRetry{"store: transaction must be retried"};

// One connection, used by one thread at a time.
class Conn {
 public:
  virtual ~Conn() = default;
  // Runs one statement with its parameters bound to the "?" placeholders in
  // order.
  virtual Result<Rows> Query(std::string_view sql, const std::vector<Value>& params) = 0;
  // Runs a constant script of several statements (migrations only).
  virtual Error ExecScript(std::string_view sql) = 0;
  // False once the connection is unusable and must not go back to the pool.
  virtual bool Healthy() const = 0;
};

// Long-lived connection factory with a pool; safe for many threads.
class Db {
 public:
  // target: "postgres://..." or "postgresql://..." for PostgreSQL, else the
  // path of an SQLite file (an optional "sqlite:" prefix is removed).
  static Result<std::unique_ptr<Db>> Open(std::string_view target);
  Db();
  virtual ~Db() = default;

  virtual Dialect GetDialect() const = 0;
  // A description of the database safe to print (no password).
  virtual std::string Describe() const = 0;

  // The most connections open at once (kDefaultPoolSize unless set): a
  // server sizes it to its worker threads. Work that finds them all busy
  // waits for one to come back, at most kPoolWait.
  void SetPoolSize(int max_connections);

  // Runs fn inside one transaction: committed when fn returns no error,
  // rolled back otherwise. A transaction that fails with kErrRetry is run
  // again a few times.
  Error Tx(const std::function<Error(Conn&)>& fn);
  // Like Tx for work that only reads: on SQLite it takes no write lock, so
  // readers never queue behind each other or behind a writer.
  Error Read(const std::function<Error(Conn&)>& fn);

 protected:
  virtual Result<std::unique_ptr<Conn>> Connect() = 0;
  // Statements that start a writing transaction.
  virtual std::string_view BeginSQL() const = 0;

 private:
  Error Run(std::string_view begin, const std::function<Error(Conn&)>& fn);
  Result<std::unique_ptr<Conn>> Acquire();
  void Release(std::unique_ptr<Conn> c);

  std::mutex mu_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Conn>> idle_;
  int open_ = 0;  // connections in use or idle
  int max_open_;
};

inline constexpr int kDefaultPoolSize = 32;
inline constexpr std::chrono::seconds kPoolWait{30};

// Brings the schema up to the newest migration; safe when several servers
// start at once against one database.
Error Migrate(Db& db);
// " FOR UPDATE" on PostgreSQL (row lock until the transaction ends); "" on
// SQLite, whose writing transactions already hold the database's one lock.
std::string_view ForUpdate(Dialect d);
// Inside a writing transaction (Tx): holds a lock named by key until the
// transaction ends, so that transactions taking the same key run one after
// another (a count and the insert it allows stay together). PostgreSQL: a
// transaction-scoped advisory lock on the key's hash; SQLite: nothing to do,
// its writing transactions already hold the database's one lock. Take
// several keys in sorted order.
Error LockKey(Dialect d, Conn& c, std::string_view key);

// The newest schema version this program knows.
int LatestSchemaVersion();
// The schema version the database is at (0 for an empty one).
Result<int> SchemaVersion(Db& db);

// A column as an integer (0 when NULL or not a number).
long long Int(const std::optional<std::string>& col);
// A column as text ("" when NULL).
std::string Text(const std::optional<std::string>& col);

// target with any password in a URL's user part replaced by "***".
std::string RedactTarget(std::string_view target);

// Turns "?" placeholders into PostgreSQL's "$1", "$2", ... (outside quotes).
std::string NumberPlaceholders(std::string_view sql);

}  // namespace gorvik::server::store
