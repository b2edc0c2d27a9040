#include "server/idgames/idgames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "server/testdb/testdb.h"
#include "tests/support/fake_idgames.h"

namespace gorvik::server::idgames {
namespace {

using testdb::Backend;

TEST(IdgamesParse, IndexTextFilesAndQueries) {
  auto lines = ParseIndex(
      "2019/10/30 1234 levels/doom2/a-c/av.zip\n"
      "2019/10/30 99 levels/doom2/a-c/av.txt\n"
      "garbage line\n"
      "2001/02/03 -5 levels/doom/x.zip\n"
      "2001/02/03 77 levels/doom/Y.ZIP\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].path, "levels/doom2/a-c/av.zip");
  EXPECT_EQ(lines[0].size, 1234);
  EXPECT_EQ(lines[0].date, "2019-10-30");
  EXPECT_EQ(lines[1].path, "levels/doom/Y.ZIP");

  TxtInfo t = ParseTxt(
      "===========================================================\r\n"
      "Title                   : Alien Vendetta\r\n"
      "Filename                : av.wad\r\n"
      "Author                  : Anders \xe5kesson\x1b[31m & co\r\n"
      "Advanced engine needed  : Boom compatible\r\n"
      "Title                   : a second title line is ignored\r\n");
  EXPECT_EQ(t.title, "Alien Vendetta");
  EXPECT_EQ(t.author, "Anders ?kesson[31m & co");
  EXPECT_EQ(t.advanced_engine, "Boom compatible");

  EXPECT_EQ(SearchTerms("Project: DAMAGE!"), (std::vector<std::string>{"project", "damage"}));
  EXPECT_EQ(SearchTerms("\"') OR 1=1 --* & | :*"), (std::vector<std::string>{"or", "1", "1"}));
  EXPECT_TRUE(SearchTerms("  --  ").empty());
  EXPECT_EQ(SearchTerms("a b c d e f g h i j").size(), 8u);
}

class IdgamesIndexTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    auto opened = store::Db::Open(tdb_.Target());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(store::Migrate(*db_).ok());
    index_ = std::make_unique<Index>(*db_);
  }
  std::vector<std::string> Paths(std::string_view q) {
    auto found = index_->Search(q, 10);
    EXPECT_TRUE(found.ok()) << found.error().message();
    std::vector<std::string> out;
    for (const auto& f : found.value_or({})) out.push_back(f.path);
    return out;
  }

  testdb::TestDatabase tdb_{GetParam()};
  std::unique_ptr<store::Db> db_;
  std::unique_ptr<Index> index_;
};

TEST_P(IdgamesIndexTest, SyncsFromTheMirrorsAndFindsByTitleAuthorAndPath) {
  testsupport::FakeIdgames archive;
  auto add = [&](int i, const std::string& title, const std::string& author) {
    testsupport::IdgamesFile f;
    f.id = i;
    f.dir = "levels/doom2/" + std::string(1, static_cast<char>('a' + i % 26)) + "/";
    f.filename = "map" + std::to_string(i) + ".zip";
    f.date = "2020-01-" + std::to_string(10 + i % 18);
    f.zip = "zip " + std::to_string(i);
    if (i % 7 != 0) {
      f.txt = "Title                   : " + title + "\nAuthor                  : " + author +
              "\nAdvanced engine needed  : " + (i % 2 ? "Boom" : "None") + "\n";
    }
    archive.Add(f);
  };
  for (int i = 1; i <= 301; ++i) add(i, "Generated Episode " + std::to_string(i), "Mapper " + std::to_string(i % 40));
  add(302, "Project Damage", "Lainos");
  add(303, "Auger;Zenith", "Dragonfly");
  archive.Start();

  std::ostringstream progress;
  SyncOptions opts{
      .mirrors = archive.Mirrors(), .pause = std::chrono::milliseconds(0), .limits = {}, .progress = &progress};
  ASSERT_TRUE(Sync(*index_, opts).ok());
  EXPECT_NE(progress.str().find("303 files in the index"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("303 new or changed"), std::string::npos);
  EXPECT_NE(progress.str().find("without one"), std::string::npos);

  auto damage = index_->Search("project damage", 5);
  ASSERT_TRUE(damage.ok());
  ASSERT_EQ(damage->size(), 1u);
  EXPECT_EQ((*damage)[0].path, "levels/doom2/q/map302.zip");
  EXPECT_EQ((*damage)[0].author, "Lainos");
  EXPECT_EQ((*damage)[0].advanced_engine, "None");
  EXPECT_EQ(Paths("auger zenith"), std::vector<std::string>{"levels/doom2/r/map303.zip"});
  EXPECT_EQ(Paths("dragon"), std::vector<std::string>{"levels/doom2/r/map303.zip"});  // word prefixes
  // A file without a text file is found by its name (a word prefix: map70... match too).
  EXPECT_THAT(Paths("map7"), ::testing::Contains("levels/doom2/h/map7.zip"));
  EXPECT_EQ(Paths("Mapper 3").size(), 10u);
  EXPECT_TRUE(Paths("nothing like this").empty());
  EXPECT_TRUE(Paths("\"') OR 1=1 --").empty());
  EXPECT_TRUE(Paths("").empty());

  // A second sync reads only what changed.
  add(304, "Late Arrival", "Someone");
  progress.str("");
  ASSERT_TRUE(Sync(*index_, opts).ok());
  EXPECT_NE(progress.str().find("1 new or changed, 0 removed, 303 unchanged"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("read 1 text files"), std::string::npos) << progress.str();
  EXPECT_EQ(Paths("late arrival").size(), 1u);
}

TEST_P(IdgamesIndexTest, FilesLeavingTheIndexLeaveTheSearch) {
  ASSERT_TRUE(index_
                  ->Apply({{.path = "a/one.zip", .size = 1, .date = "2020-01-01"},
                           {.path = "a/two.zip", .size = 2, .date = "2020-01-01"}})
                  .ok());
  ASSERT_TRUE(index_->SetTxt("a/one.zip", TxtInfo{.title = "First", .author = "", .advanced_engine = ""}).ok());
  EXPECT_EQ(index_->Pending(10).value_or({}), std::vector<std::string>{"a/two.zip"});
  auto ch = index_->Apply({{.path = "a/two.zip", .size = 3, .date = "2020-01-01"}});
  ASSERT_TRUE(ch.ok());
  EXPECT_EQ(ch->changed, 1);
  EXPECT_EQ(ch->removed, 1);
  EXPECT_TRUE(Paths("first").empty());
  EXPECT_EQ(Paths("two"), std::vector<std::string>{"a/two.zip"});
}

INSTANTIATE_TEST_SUITE_P(Backends, IdgamesIndexTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::server::idgames
