/*
 * Runs the store's tests against a fresh SQLite file and a fresh PostgreSQL database, so both
 * backends must behave alike. The fixture gives each parameterized test its own empty database and
 * an open Db but no schema, so a test that touches tables calls Migrate first. Queries then run in
 * callbacks passed to Tx or Read, and the Error that comes back is what the test checks. The last
 * test only handles strings and needs no database.
 */
#include "server/store/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server/testdb/testdb.h"

namespace gorvik::server::store {
namespace {

using testdb::Backend;

class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    auto opened = Db::Open(tdb_.Target());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
  }
  // Declared before db_ so that it is destroyed after it: the Db goes away before its database
  // does.
  testdb::TestDatabase tdb_{GetParam()};
  std::unique_ptr<Db> db_;
};

TEST_P(StoreTest, MigratesOnceEvenWhenTwoStartersRace) {
  std::vector<std::thread> starters;
  std::vector<Error> errs(4);
  for (int i = 0; i < 4; ++i) {
    // i is captured by value because the loop goes on changing it. Each thread writes its own slot
    // of errs, so no lock is needed, and the slots are read only after the joins.
    starters.emplace_back([&, i] {
      auto db = Db::Open(tdb_.Target());
      errs[i] = db.ok() ? Migrate(**db) : db.error();
    });
  }
  for (auto& t : starters) t.join();
  for (auto& e : errs) EXPECT_TRUE(e.ok()) << e.message();
  ASSERT_TRUE(Migrate(*db_).ok());
  auto v = SchemaVersion(*db_);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, LatestSchemaVersion());
}

TEST_P(StoreTest, ParametersCarrySqlTextAsPlainData) {
  ASSERT_TRUE(Migrate(*db_).ok());
  // Holds a closing quote, a comment marker and both placeholder styles, so splicing the value
  // into the SQL would break the statement or change the name.
  const std::string hostile = "x'); DROP TABLE users; -- ? $1 \"";
  Error err = db_->Tx([&](Conn& c) -> Error {
    auto ins = c.Query("INSERT INTO users (name, password_hash, created_at) VALUES (?, ?, ?)",
                       {hostile, std::string("h"), 5LL});
    if (!ins.ok()) return ins.error();
    EXPECT_EQ(ins->affected, 1);
    auto rows = c.Query("SELECT name, created_at, NULL FROM users WHERE name = ?", {hostile});
    if (!rows.ok()) return rows.error();
    EXPECT_EQ(rows->rows.size(), 1u);
    EXPECT_EQ(Text(rows->rows[0][0]), hostile);
    EXPECT_EQ(Int(rows->rows[0][1]), 5);
    EXPECT_FALSE(rows->rows[0][2].has_value());
    return Error();
  });
  ASSERT_TRUE(err.ok()) << err.message();
}

TEST_P(StoreTest, UniqueViolationIsAConflictAndRollsBackTheTransaction) {
  ASSERT_TRUE(Migrate(*db_).ok());
  auto insert = [&](Conn& c, const std::string& name) {
    return c.Query("INSERT INTO users (name, password_hash, created_at) VALUES (?, 'h', 1)", {name});
  };
  ASSERT_TRUE(db_->Tx([&](Conn& c) { return insert(c, "alice").error(); }).ok());
  // bob goes in before the duplicate alice fails, so a count of 1 afterwards shows that the
  // earlier insert was undone too.
  Error err = db_->Tx([&](Conn& c) -> Error {
    auto first = insert(c, "bob");
    if (!first.ok()) return first.error();
    return insert(c, "alice").error();
  });
  EXPECT_TRUE(err.Is(kErrConflict)) << err.message();
  // bob went with the failed transaction.
  ASSERT_TRUE(db_->Tx([&](Conn& c) -> Error {
                   auto rows = c.Query("SELECT COUNT(*) FROM users", {});
                   EXPECT_EQ(Int(rows->rows[0][0]), 1);
                   return rows.error();
                 })
                  .ok());
}

// Under load the pool keeps to its size: work beyond it waits for a
// connection instead of opening one more.
TEST_P(StoreTest, ThePoolNeverOpensMoreConnectionsThanItsSize) {
  db_->SetPoolSize(4);
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::atomic<long long> most_open{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 16; ++t) {
    workers.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        Error err = db_->Read([&](Conn& c) -> Error {
          const int now = ++inside;
          // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends
          // once now is stored or a value at least as high is there.
          for (int seen = most_inside.load(); now > seen && !most_inside.compare_exchange_weak(seen, now);) {
          }
          // On SQLite most_open stays 0, so the last check passes there.
          if (db_->GetDialect() == Dialect::kPostgres) {
            auto rows = c.Query("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database()", {});
            if (!rows.ok()) return rows.error();
            const long long open = Int(rows->rows.at(0).at(0));
            for (long long seen = most_open.load(); open > seen && !most_open.compare_exchange_weak(seen, open);) {
            }
          }
          // Holds the connection so that the 16 threads overlap; the test expects exactly 4
          // inside, so the pool must also fill up.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          --inside;
          return Error();
        });
        EXPECT_TRUE(err.ok()) << err.message();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(most_inside.load(), 4);
  EXPECT_LE(most_open.load(), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

TEST(StoreText, PlaceholdersAndRedaction) {
  // The quoted ? is text and uses up no number, so the next placeholder is $2.
  EXPECT_EQ(NumberPlaceholders("a = ? AND b = '?' AND c = ?"), "a = $1 AND b = '?' AND c = $2");
  EXPECT_EQ(RedactTarget("postgres://u:secret@db/x"), "postgres://u:***@db/x");
  EXPECT_EQ(RedactTarget("postgres://db/x?user=u&password=a&host=h"), "postgres://db/x?user=u&password=***&host=h");
  EXPECT_EQ(RedactTarget("/var/lib/x.db"), "/var/lib/x.db");
}

}  // namespace
}  // namespace gorvik::server::store
