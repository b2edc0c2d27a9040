// The PostgreSQL side, on libpq: parameters travel apart from the statement
// text (PQexecParams). Transactions run at READ COMMITTED; code that must
// serialise on a row locks it (see ForUpdate), and a deadlock is reported as
// kErrRetry so the caller's transaction runs again.
#include <libpq-fe.h>

#include <cstring>

#include "server/store/store.h"
#include "shared/base/format.h"

namespace gorvik::server::store {
namespace {

// Copies the message out of res, or out of the connection when libpq returned no result at all, so
// it must run before PQclear. The SQLSTATE picks the tag: 23505 (unique_violation) becomes
// kErrConflict, while a foreign key failure such as 23503 stays a plain error.
Error PgResultError(PGresult* res, PGconn* pg, std::string_view what) {
  const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
  std::string text = res ? PQresultErrorMessage(res) : PQerrorMessage(pg);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string msg = Sprintf("store: %s: %s", what, text);
  if (state) {
    if (std::strcmp(state, "23505") == 0) return Error::Tagged(msg, kErrConflict);
    // serialization_failure, deadlock_detected
    if (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0) return Error::Tagged(msg, kErrRetry);
  }
  return Error::New(msg);
}

// Owns the PGconn from construction on, so a failure later in Connect still closes it through the
// destructor.
class PgConn : public Conn {
 public:
  explicit PgConn(PGconn* pg) : pg_(pg) {}
  ~PgConn() override { PQfinish(pg_); }

  Result<Rows> Query(std::string_view sql, const std::vector<Value>& params) override {
    std::string text = NumberPlaceholders(sql);
    // Sized once and never grown: values holds pointers into these strings, and a reallocation
    // could move them. A NULL parameter matches neither branch below and keeps its nullptr, which
    // libpq sends as SQL NULL.
    std::vector<std::string> storage(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (auto* s = std::get_if<std::string>(&params[i])) {
        storage[i] = *s;
        values[i] = storage[i].c_str();
      } else if (auto* n = std::get_if<long long>(&params[i])) {
        storage[i] = std::to_string(*n);
        values[i] = storage[i].c_str();
      }
    }
    // No parameter types are given, so the server infers each from the statement; parameters and
    // results travel in text format.
    PGresult* res =
        PQexecParams(pg_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      Error err = PgResultError(res, pg_, "query");
      PQclear(res);
      return err;
    }
    Rows out;
    int nrows = PQntuples(res);
    int ncols = PQnfields(res);
    out.rows.reserve(nrows);
    for (int r = 0; r < nrows; ++r) {
      Row row;
      row.reserve(ncols);
      for (int c = 0; c < ncols; ++c) {
        // PQgetvalue gives an empty string for NULL too, so only this test keeps NULL apart from
        // ''.
        if (PQgetisnull(res, r, c)) {
          row.emplace_back(std::nullopt);
        } else {
          row.emplace_back(std::string(PQgetvalue(res, r, c), PQgetlength(res, r, c)));
        }
      }
      out.rows.push_back(std::move(row));
    }
    // For an INSERT, UPDATE or DELETE this is the count of changed rows, for a SELECT the count of
    // rows returned, and "" (read as 0) for commands without a count. The string belongs to res,
    // hence the conversion before PQclear.
    const char* affected = PQcmdTuples(res);
    out.affected = (affected && *affected) ? std::atoll(affected) : 0;
    PQclear(res);
    return out;
  }

  Error ExecScript(std::string_view sql) override {
    std::string text(sql);
    // PQexec accepts several statements in one string, which PQexecParams refuses; placeholders
    // are not numbered here.
    PGresult* res = PQexec(pg_, text.c_str());
    ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    Error err;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) err = PgResultError(res, pg_, "exec");
    PQclear(res);
    return err;
  }

  // Reads libpq's own record of the connection and sends nothing, so a lost link shows only after
  // an operation has run into it.
  bool Healthy() const override { return PQstatus(pg_) == CONNECTION_OK; }

 private:
  PGconn* pg_;
};

class PgDb : public Db {
 public:
  explicit PgDb(std::string url) : url_(std::move(url)) {}
  Dialect GetDialect() const override { return Dialect::kPostgres; }
  std::string Describe() const override { return "postgres " + RedactTarget(url_); }

 protected:
  Result<std::unique_ptr<Conn>> Connect() override {
    PGconn* pg = PQconnectdb(url_.c_str());
    if (PQstatus(pg) != CONNECTION_OK) {
      std::string text = PQerrorMessage(pg);
      while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
      // A failed attempt still yields an object that must be freed; its message is copied first.
      PQfinish(pg);
      return Errorf("store: connect to %s: %s", RedactTarget(url_), text);
    }
    auto conn = std::make_unique<PgConn>(pg);
    // Silences notices such as the one CREATE TABLE IF NOT EXISTS raises for schema_migrations
    // when the table is already there.
    Error err = conn->ExecScript("SET client_min_messages = warning");
    if (!err.ok()) return err;
    return std::unique_ptr<Conn>(std::move(conn));
  }
  std::string_view BeginSQL() const override { return "BEGIN"; }

 private:
  std::string url_;
};

}  // namespace

// Does not connect: a wrong URL or password shows up in the first transaction, when Acquire calls
// Connect.
Result<std::unique_ptr<Db>> OpenPostgres(std::string url) {
  return std::unique_ptr<Db>(std::make_unique<PgDb>(std::move(url)));
}

}  // namespace gorvik::server::store
