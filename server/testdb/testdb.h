// Fresh databases for the server's tests: the same suite runs against a real
// SQLite file and a real PostgreSQL server (started by the CTest fixture
// "server_postgres", scripts/postgres-test-server.sh).
#pragma once

#include <string>

#include "tests/support/tempdir.h"

namespace gorvik::server::testdb {

enum class Backend { kSqlite, kPostgres };

// "sqlite" or "postgres", for test names.
std::string BackendName(Backend b);

// One empty database that lives as long as the object: a file in a
// temporary directory, or a new database on the test PostgreSQL server.
class TestDatabase {
 public:
  explicit TestDatabase(Backend b);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What --database takes: a file path or a postgresql:// URL.
  const std::string& Target() const { return target_; }
  Backend GetBackend() const { return backend_; }

 private:
  Backend backend_;
  testsupport::TempDir dir_;
  std::string target_;
};

}  // namespace gorvik::server::testdb
