/*
 * Gives each test database object its own storage: a file path for SQLite, or a newly created
 * database on a running PostgreSQL server. The constructor derives the target URL from the admin
 * URL, and the destructor reads the database name back out of that URL to drop it.
 */
#include "server/testdb/testdb.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <random>

#include "shared/base/strings.h"

namespace gorvik::server::testdb {
namespace {

// The admin URL of the test PostgreSQL server; the fixture writes it.
std::string AdminUrl() {
  const char* file = GORVIK_TEST_POSTGRES_URL_FILE;
  std::string url(strs::TrimSpace(testsupport::ReadFileOrEmpty(file)));
  if (url.empty()) {
    ADD_FAILURE() << "no PostgreSQL test server: " << file
                  << " is missing; run the tests through ctest, whose fixture server_postgres starts one";
  }
  return url;
}

// Runs one administrative statement (test setup only; the names are ours).
void Admin(const std::string& url, const std::string& sql) {
  PGconn* pg = PQconnectdb(url.c_str());
  // A failed connection still returns an object that PQfinish must free, after its error text has
  // been read.
  if (PQstatus(pg) != CONNECTION_OK) {
    ADD_FAILURE() << "connect to the test PostgreSQL server: " << PQerrorMessage(pg);
    PQfinish(pg);
    return;
  }
  PGresult* res = PQexec(pg, sql.c_str());
  if (PQresultStatus(res) != PGRES_COMMAND_OK) ADD_FAILURE() << sql << ": " << PQresultErrorMessage(res);
  PQclear(res);
  PQfinish(pg);
}

// The process id and counter separate concurrent processes and calls; the random part guards
// against leftovers under a reused id. Such names need no quoting in SQL.
std::string FreshName() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  return "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(rd() % 100000);
}

}  // namespace

std::string BackendName(Backend b) { return b == Backend::kSqlite ? "sqlite" : "postgres"; }

TestDatabase::TestDatabase(Backend b) : backend_(b) {
  if (b == Backend::kSqlite) {
    target_ = dir_.Join("server.db");
    return;
  }
  std::string admin = AdminUrl();
  if (admin.empty()) return;
  std::string name = FreshName();
  Admin(admin, "CREATE DATABASE " + name);
  // Relies on the admin URL containing "///postgres?"; the destructor looks for the same "///" and
  // "?".
  target_ = strs::ReplaceAll(admin, "///postgres?", "///" + name + "?");
}

TestDatabase::~TestDatabase() {
  if (backend_ != Backend::kPostgres || target_.empty()) return;
  std::string admin = AdminUrl();
  auto q = target_.find("///");
  auto end = target_.find('?');
  std::string name = target_.substr(q + 3, end - q - 3);
  // FORCE ends sessions still connected, which would otherwise make the drop fail.
  Admin(admin, "DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
}

}  // namespace gorvik::server::testdb
