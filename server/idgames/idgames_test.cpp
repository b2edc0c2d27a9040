/*
 * Exercises the index from compressed bytes to search answers. Two tests need no database and give
 * ReadIndex and SearchTerms malformed or oversized input. The parameterised ones run on SQLite and
 * on PostgreSQL, either calling Index directly or running Sync against a fake archive. What a sync
 * did is judged twice: by the counts in its progress text, and by what Search then answers.
 */
#include "server/idgames/idgames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>

#include "server/testdb/testdb.h"
#include "tests/support/fake_idgames.h"

namespace gorvik::server::idgames {
namespace {

using testdb::Backend;

// text gzip-compressed, as mirrors serve fullsort.gz.
std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  // deflateBound gives the largest size the output can reach, so one Z_FINISH call must end the
  // stream; the buffer is then cut to total_out.
  EXPECT_EQ(deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, text.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(IdgamesIndexFile, StreamsWithinItsCapsAndReportsRefusedPaths) {
  long long refused = 0;
  std::string example;
  // Two of these lines are listed: av.zip, and Y.ZIP with its upper-case suffix and no final
  // newline. The .txt line and the garbage are dropped uncounted, as is the very long name, which
  // has no date or size. The path with dots and the one with the byte e9 are well-formed zip lines
  // with bad paths, so refused becomes 2.
  auto lines = ReadIndex(
      Gzip("2019/10/30 1234 levels/doom2/a-c/av.zip\n"
           "2019/10/30 99 levels/doom2/a-c/av.txt\n"
           "garbage line\n"
           "2001/02/03 5 ../../../../etc/passwd.zip\n"
           "2001/02/03 5 levels/caf\xe9.zip\n" +
           std::string(4 << 20, '\n') + "x" + std::string(10000, 'y') + ".zip\n" + "2001/02/03 77 levels/doom/Y.ZIP"),
      &refused, &example);
  ASSERT_TRUE(lines.ok()) << lines.error().message();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].path, "levels/doom2/a-c/av.zip");
  EXPECT_EQ((*lines)[0].date, "2019-10-30");
  EXPECT_EQ((*lines)[1].path, "levels/doom/Y.ZIP");
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(example, "2001/02/03 5 ../../../../etc/passwd.zip");

  // Empty lines by the hundred million: refused at the cap, in constant memory.
  const std::string flood = Gzip(std::string(kMaxIndexText + (1 << 20), '\n'));
  // 65 MiB of newlines pack into less than 200 KiB, so the compressed size gives no warning; the
  // cap has to count unpacked bytes.
  EXPECT_LT(flood.size(), 200u << 10);
  auto capped = ReadIndex(flood, &refused, &example);
  ASSERT_FALSE(capped.ok());
  EXPECT_NE(capped.error().message().find("unpacks to more than"), std::string::npos);
  // Half of the stream unpacks to about 32 MiB, which is below the cap, so this failure comes from
  // the missing end.
  EXPECT_FALSE(ReadIndex(flood.substr(0, flood.size() / 2), &refused, &example).ok());  // cut off
  EXPECT_FALSE(ReadIndex("not gzip", &refused, &example).ok());
}

TEST(IdgamesSearchTerms, LettersAndDigitsOnly) {
  EXPECT_EQ(SearchTerms("Project: DAMAGE!"), (std::vector<std::string>{"project", "damage"}));
  // Punctuation only ends a word and is never passed on, OR becomes the ordinary word "or", and
  // the repeated 1 is kept.
  EXPECT_EQ(SearchTerms("\"') OR 1=1 --* & | :*"), (std::vector<std::string>{"or", "1", "1"}));
  EXPECT_TRUE(SearchTerms("  --  ").empty());
  EXPECT_EQ(SearchTerms("a b c d e f g h i j").size(), 8u);
}

class IdgamesIndexTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Migrate has to run before the first use of the index, which expects its tables to exist.
  // ASSERT stops the setup early, so db_ is not dereferenced after a failed open.
  void SetUp() override {
    auto opened = store::Db::Open(tdb_.Target());
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    db_ = std::move(*opened);
    ASSERT_TRUE(store::Migrate(*db_).ok());
    index_ = std::make_unique<Index>(*db_);
  }
  std::vector<std::string> Paths(std::string_view q) {
    auto found = index_->Search(q, 10);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(found.ok()) << found.error().message();
    std::vector<std::string> out;
    for (const auto& f : found.value_or({})) out.push_back(f.path);
    return out;
  }

  // Members are destroyed in reverse order: the index, which holds a reference to the database,
  // goes first, then the connection, then the test database under it. Reordering them would break
  // that.
  testdb::TestDatabase tdb_{GetParam()};
  std::unique_ptr<store::Db> db_;
  std::unique_ptr<Index> index_;
};

TEST_P(IdgamesIndexTest, SyncsFromTheMirrorsAndFindsByTitleAuthorAndPath) {
  testsupport::FakeIdgames archive;
  auto add = [&](int i, const std::string& title, const std::string& author) {
    testsupport::IdgamesFile f;
    f.id = i;
    // The directory letter follows from the number: 302 % 26 is 16, which gives "q", and 303 gives
    // "r". The paths expected below rely on this.
    f.dir = "levels/doom2/" + std::string(1, static_cast<char>('a' + i % 26)) + "/";
    f.filename = "map" + std::to_string(i) + ".zip";
    // The day runs from 10 to 27, so it has two digits and exists in January.
    f.date = "2020-01-" + std::to_string(10 + i % 18);
    f.zip = "zip " + std::to_string(i);
    // Multiples of 7 get no text file, which is 43 of the first 301 files. 302, 303 and 304 are
    // not multiples, so the named entries below do have one.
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
  // Far more than ten files match, since "3" also matches 30 to 39 as a prefix; the ten are the
  // limit that Paths passes.
  EXPECT_EQ(Paths("Mapper 3").size(), 10u);
  EXPECT_TRUE(Paths("nothing like this").empty());
  // The terms are "or", "1" and "1", and each must match. No file has a word starting with "or",
  // so nothing is found; read as an operator, OR would have matched plenty.
  EXPECT_TRUE(Paths("\"') OR 1=1 --").empty());
  EXPECT_TRUE(Paths("").empty());

  // A second sync reads only what changed.
  add(304, "Late Arrival", "Someone");
  progress.str("");
  ASSERT_TRUE(Sync(*index_, opts).ok());
  // The 303 unchanged include the files without a text file: their absence was recorded, so they
  // are not asked for again and only map304 is read.
  EXPECT_NE(progress.str().find("1 new or changed, 0 removed, 303 unchanged"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("read 1 text files"), std::string::npos) << progress.str();
  EXPECT_EQ(Paths("late arrival").size(), 1u);
}

TEST_P(IdgamesIndexTest, FilesLeavingTheIndexLeaveTheSearch) {
  ASSERT_TRUE(index_
                  ->Apply({{.path = "a/one.zip", .size = 1, .date = "2020-01-01"},
                           {.path = "a/two.zip", .size = 2, .date = "2020-01-01"}})
                  .ok());
  ASSERT_TRUE(
      index_->SetTxt("a/one.zip", TxtInfo{.title = "First", .author = "", .advanced_engine = "", .description = ""})
          .ok());
  // SetTxt took one.zip off the waiting list, even though most of its fields are empty.
  EXPECT_EQ(index_->Pending(10).value_or({}), std::vector<std::string>{"a/two.zip"});
  auto ch = index_->Apply({{.path = "a/two.zip", .size = 3, .date = "2020-01-01"}});
  ASSERT_TRUE(ch.ok());
  // two.zip counts as changed because its size went from 2 to 3 under the same date; one.zip is no
  // longer listed and counts as removed.
  EXPECT_EQ(ch->changed, 1);
  EXPECT_EQ(ch->removed, 1);
  EXPECT_TRUE(Paths("first").empty());
  // The path alone makes a file searchable, before its text file has been read.
  EXPECT_EQ(Paths("two"), std::vector<std::string>{"a/two.zip"});
}

TEST_P(IdgamesIndexTest, BadEntriesAreSkippedAndReportedAndTheSyncGoesOn) {
  testsupport::FakeIdgames archive;
  auto add = [&](const std::string& name, const std::string& txt) {
    testsupport::IdgamesFile f;
    f.dir = "levels/doom2/a-c/";
    f.filename = name;
    f.zip = "zip";
    f.txt = txt;
    archive.Add(f);
  };
  // The title alone fills kMaxTxt bytes, so the words around it push the file over the limit.
  add("aaa.zip", "Title : " + std::string(kMaxTxt, 'x') + "\n");   // over the cap
  add("bbb.zip", "Title : Caf\xe9 L\xe9vel\nAuthor : Ren\xe9\n");  // Windows-1252
  // The bytes are U+009B, a control character that starts terminal sequences, and U+202E, which
  // reverses the direction of text. The literal is split because "2" and "e" are hex digits and
  // would otherwise be read as part of the escapes before them.
  add("ccc.zip",
      "Title : Evil\xc2\x9b"
      "2J \xe2\x80\xae"
      "exe.txt\nAuthor : Someone\n");
  archive.AddIndexLine("2001/02/03 5 ../../../../etc/passwd.zip");
  archive.AddIndexLine("2001/02/03 5 levels/doom2/a-c/caf\xe9.zip");
  archive.Start();
  std::ostringstream progress;
  SyncOptions opts{
      .mirrors = archive.Mirrors(), .pause = std::chrono::milliseconds(0), .limits = {}, .progress = &progress};
  // Both runs write to the same stream, which is not cleared between them. "read 0 text files" can
  // therefore only come from the second run, as the first one reads bbb.txt and ccc.txt.
  for (int run = 0; run < 2; ++run) {
    Error err = Sync(*index_, opts);
    ASSERT_TRUE(err.ok()) << err.message() << "\n" << progress.str();
  }
  EXPECT_NE(progress.str().find("3 files in the index"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("skipped 2 index lines"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("skipped 1 text files that cannot be read"), std::string::npos) << progress.str();
  EXPECT_NE(progress.str().find("aaa.txt"), std::string::npos) << progress.str();
  // The second run asks for nothing again: everything was recorded.
  EXPECT_NE(progress.str().find("read 0 text files, 0 without one"), std::string::npos) << progress.str();

  auto found = index_->Search("someone", 5);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].title, "Evil2J exe.txt");
  auto renee = index_->Search("rené", 5);
  ASSERT_TRUE(renee.ok());
  ASSERT_EQ(renee->size(), 1u);
  EXPECT_EQ((*renee)[0].title, "Café Lével");

  // Rows stored before these rules held are held to them when answered.
  ASSERT_TRUE(index_
                  ->Apply({{.path = "levels/doom2/a-c/bbb.zip", .size = 3, .date = "2001-02-03"},
                           {.path = "../../../../etc/passwd.zip", .size = 1, .date = "2001-02-03"}})
                  .ok());
  // Apply and SetTxt store what they are given, so calling them directly puts a row in the table
  // that a sync would have refused.
  ASSERT_TRUE(index_
                  ->SetTxt("../../../../etc/passwd.zip",
                           TxtInfo{.title = "passwd", .author = "", .advanced_engine = "", .description = ""})
                  .ok());
  ASSERT_TRUE(
      index_
          ->SetTxt(
              "levels/doom2/a-c/bbb.zip",
              TxtInfo{.title = "old \xc2\x9b row \xe2\x80\xae", .author = "", .advanced_engine = "", .description = ""})
          .ok());
  // The row matches by title and by path, so only the path check in Search can keep it out.
  EXPECT_TRUE(Paths("passwd").empty());
  auto old = index_->Search("old row", 5);
  ASSERT_TRUE(old.ok());
  ASSERT_EQ(old->size(), 1u);
  // Each removed character leaves its neighbouring spaces: two remain in the middle, while the one
  // at the end is trimmed.
  EXPECT_EQ((*old)[0].title, "old  row");
}

// The backends keep their search data differently, so every test of the fixture runs once on each.
INSTANTIATE_TEST_SUITE_P(Backends, IdgamesIndexTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::server::idgames
