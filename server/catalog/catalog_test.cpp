/*
 * Runs the catalog against real databases, each test once per backend, with time under the test's
 * control. The fixture opens and migrates a database, adds the user alice and builds a Catalog
 * whose clock returns now_, so tests move through the daily window by adding to now_ instead of
 * waiting. The tests follow an entry from submission through verification to removal, and check
 * the refusals, the daily limit and the import.
 */
#include "server/catalog/catalog.h"

#include <gtest/gtest.h>

#include "server/testdb/testdb.h"

namespace gorvik::server::catalog {
namespace {

using testdb::Backend;

// Valid as it stands: an idgames install may come without a digest, while an https one may not, as
// the refusal test below shows.
wadmeta::Entry Sample(std::string name) {
  return wadmeta::Entry{.name = std::move(name),
                        .title = "Sample",
                        .author = "Someone",
                        .year = "2020",
                        .iwad = "DOOM2",
                        .engine = "dsda-doom",
                        .install = "idgames://levels/doom2/s/sample.zip",
                        .blurb = "A map."};
}

class CatalogTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    auto opened = store::Db::Open(tdb_.Target());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(store::Migrate(*db_).ok());
    // The clock captures this and reads now_ at each call, so a later change of now_ takes effect
    // at once. Limits{} gives the default of ten submissions.
    catalog_ = std::make_unique<Catalog>(*db_, Limits{}, [this] { return now_; });
    alice_ = AddUser("alice");
  }
  long long AddUser(const std::string& name) {
    long long id = 0;
    EXPECT_TRUE(db_->Tx([&](store::Conn& c) -> Error {
                     auto r = c.Query(
                         "INSERT INTO users (name, password_hash, created_at) VALUES (?, 'x', 0) RETURNING id", {name});
                     // The id is picked up inside the transaction; if the insert fails it stays 0
                     // and the EXPECT around it reports the failure.
                     if (r.ok()) id = store::Int(r->rows[0][0]);
                     return r.error();
                   })
                    .ok());
    return id;
  }

  // Declaration order matters: members are destroyed in reverse, so the catalog goes before the Db
  // it refers to, and the Db before its test database.
  testdb::TestDatabase tdb_{GetParam()};
  std::unique_ptr<store::Db> db_;
  std::unique_ptr<Catalog> catalog_;
  long long now_ = 1'800'000'000;
  long long alice_ = 0;
  long long retry_after_ = 0;
};

TEST_P(CatalogTest, SubmissionsAreDiscoveryOnlyUntilVerified) {
  auto entry = Sample("sunlust");
  entry.title = "Robert'); DROP TABLE wads; --";  // kept as plain text
  ASSERT_TRUE(catalog_->Submit(entry, alice_, &retry_after_).ok());
  // Comes from another account, so it shows that names are unique across the catalog and not per
  // user.
  EXPECT_TRUE(catalog_->Submit(Sample("sunlust"), AddUser("bob"), &retry_after_).Is(kErrExists));

  auto got = catalog_->Get("sunlust");
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Compares the whole entry, which proves that every field survives the way through the stored
  // JSON, quotes included.
  EXPECT_EQ(got->entry, entry);
  EXPECT_FALSE(got->installable);
  EXPECT_EQ(got->submitted_by, "alice");
  EXPECT_EQ(got->updated_at, "2027-01-15T08:00:00Z");

  // Moves the clock one minute, so that updated_at shows verification setting a new time: 08:00:00
  // becomes 08:01:00.
  now_ += 60;
  const std::string digest(64, 'a');
  ASSERT_TRUE(catalog_->MarkVerified("sunlust", digest).ok());
  auto list = catalog_->List();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 1u);
  EXPECT_TRUE((*list)[0].installable);
  EXPECT_EQ((*list)[0].entry.sha256, digest);
  EXPECT_EQ((*list)[0].updated_at, "2027-01-15T08:01:00Z");

  EXPECT_TRUE(catalog_->MarkVerified("nothing", digest).Is(kErrNotFound));
  ASSERT_TRUE(catalog_->Remove("sunlust").ok());
  EXPECT_TRUE(catalog_->Remove("sunlust").Is(kErrNotFound));
  EXPECT_TRUE(catalog_->Get("sunlust").error().Is(kErrNotFound));
}

TEST_P(CatalogTest, InvalidSubmissionsAreRefusedAndNotStored) {
  struct Case {
    const char* what;
    void (*spoil)(wadmeta::Entry&);
  };
  const Case cases[] = {
      {.what = "control character", .spoil = [](wadmeta::Entry& e) { e.title = "evil\x1b[2Jtitle"; }},
      {.what = "line break in blurb", .spoil = [](wadmeta::Entry& e) { e.blurb = "one\ntwo"; }},
      {.what = "bad slug", .spoil = [](wadmeta::Entry& e) { e.name = "Bad Name"; }},
      {.what = "https without digest", .spoil = [](wadmeta::Entry& e) { e.install = "https://example.org/x.zip"; }},
      {.what = "unknown engine", .spoil = [](wadmeta::Entry& e) { e.engine = "zdoom'; --"; }},
  };
  for (const Case& c : cases) {
    // Each case spoils one field of a fresh valid entry, so a refusal can only be due to that
    // field.
    auto e = Sample("broken");
    c.spoil(e);
    EXPECT_TRUE(catalog_->Submit(e, alice_, &retry_after_).Is(kErrInvalid)) << c.what;
  }
  // Checked once after the loop: one stored entry from any case would show here.
  auto list = catalog_->List();
  ASSERT_TRUE(list.ok());
  EXPECT_TRUE(list->empty());
}

TEST_P(CatalogTest, TenSubmissionsPerAccountPerDay) {
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(catalog_->Submit(Sample("wad-" + std::to_string(i)), alice_, &retry_after_).ok()) << i;
    // The ten submissions fall at T, T+60 and so on to T+540, and the clock then stands at T+600.
    now_ += 60;
  }
  EXPECT_TRUE(catalog_->Submit(Sample("wad-10"), alice_, &retry_after_).Is(kErrDailyLimit));
  // The oldest leaves the window at T+86400, which is 85800 seconds from T+600.
  EXPECT_EQ(retry_after_, 86400 - 600);
  // Copied because the next Submit resets retry_after_ to 0.
  const long long wait = retry_after_;
  // Another account is not affected; a day after the first, one more fits.
  EXPECT_TRUE(catalog_->Submit(Sample("other"), AddUser("bob"), &retry_after_).ok());
  // Now exactly T+86400: the first submission no longer counts, nine do, so one more fits and the
  // one after it is refused.
  now_ += wait;
  EXPECT_TRUE(catalog_->Submit(Sample("wad-10"), alice_, &retry_after_).ok());
  EXPECT_TRUE(catalog_->Submit(Sample("wad-11"), alice_, &retry_after_).Is(kErrDailyLimit));
}

TEST_P(CatalogTest, ImportReplacesEntriesAllOrNothing) {
  ASSERT_TRUE(catalog_->Submit(Sample("alien-vendetta"), alice_, &retry_after_).ok());
  auto curated = Sample("alien-vendetta");
  curated.title = "Alien Vendetta";
  ASSERT_TRUE(catalog_->Import({curated, Sample("scythe")}).ok());
  auto av = catalog_->Get("alien-vendetta");
  ASSERT_TRUE(av.ok());
  EXPECT_EQ(av->entry.title, "Alien Vendetta");
  EXPECT_TRUE(av->installable);

  auto bad = Sample("zzz");
  bad.iwad = "";
  // The good entry stands before the bad one, so its absence afterwards shows that no part of a
  // refused import is kept.
  EXPECT_FALSE(catalog_->Import({Sample("eviternity"), bad}).ok());
  EXPECT_TRUE(catalog_->Get("eviternity").error().Is(kErrNotFound));
}

INSTANTIATE_TEST_SUITE_P(Backends, CatalogTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::server::catalog
