/*
 * Drives the idgames source over HTTP on the loopback address against a fake archive with an API,
 * four mirrors and a file index. Each test builds its own World, which wires the source to a real
 * file system in a temporary directory, a fake clock and a recording confirmer, so requests,
 * prompts, cache contents and warnings start empty. Unless a test changes it, the first three
 * mirrors fail and mirror 3 serves the files. Tests then switch off the API, the index or a mirror
 * and check which fallback answered, often by the display name alone, since the API, the catalog
 * server, the text files and the index each give different details.
 */
#include "client/internal/wads/source/idgames/idgames.h"

#include <gtest/gtest.h>

#include "client/internal/sys/filepath.h"

#include <filesystem>
#include <mutex>
#include <sstream>

#include "client/internal/httpclient/client.h"
#include "client/internal/sys/clock.h"
#include "client/internal/upstream/url.h"
#include "client/internal/wadfile/wadfile.h"
#include "client/internal/wads/inspect/gather.h"
#include "client/internal/wads/inspect/inspect.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_idgames.h"
#include "tests/support/fakeclock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace gorvik::wads::source::idgames {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeIdgames;
using testsupport::IdgamesFile;

// Notes every prompt and gives the same preset answer each time. A default Error means consent, so
// a test that leaves answer alone lets every mirror be contacted.
class Recording : public download::Confirmer {
 public:
  Error Confirm(const sys::Context&, std::string_view url, std::string_view label, std::int64_t) override {
    // Address and label are joined by one space, so a call for av.zip reads
    // "<mirror>levels/doom2/a-c/av.zip av.zip".
    calls.push_back(std::string(url) + " " + std::string(label));
    return answer;
  }
  std::vector<std::string> calls;
  Error answer;
};

// Builds a zip with one 3000-byte entry, "av/av.wad" for "av". Tests call it again to get the
// expected bytes of a download, so the same name must give the same archive each time.
std::string Zip(const std::string& name) {
  return testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::kZip)
      .File(name + "/" + name + ".wad", std::string(3000, 'w'))
      .Build();
}

// The source keeps references to the file system, client, confirmer and clock, and a pointer to
// warn, so a World must stay where it was built. Members are initialised in declaration order:
// cache is derived from dir and has to come after it.
struct World {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> client = httpclient::New();
  Recording confirm;
  // Tests move this clock by hand with Set, which makes the age of the cached index exact without
  // waiting.
  sys::FakeClock clock{sys::TimePoint(std::chrono::hours(24 * 20000))};
  FakeIdgames fake;
  std::string cache = dir.Join("downloads");
  std::unique_ptr<Idgames> src;
  std::ostringstream warn;  // the failed mirrors' lines

  explicit World(std::string server_search = "") {
    fake.Add({1, "levels/doom2/a-c/", "av.zip", "Alien Vendetta", "a b", "2019-10-30", Zip("av"),
              "Title                   : Alien Vendetta\nAuthor                  : a b\n"});
    // The text file names only Ribbiks while the API entry names two authors, so a result shows
    // which of the two it was built from. The CRLF line ends must not leak into the title.
    fake.Add({2, "levels/doom2/Ports/megawads/", "sunlust.zip", "Sunlust", "Ribbiks, dannebubinga", "2015-08-01",
              Zip("sunlust"), "Title: Sunlust\r\nAuthor: Ribbiks\r\n"});
    // No date, author or text: through the API this shows as the bare title, and without the API
    // there is no text file to take a title from.
    fake.Add({3, "levels/doom/s-u/", "sunder.zip", "The Sunder", "", "", Zip("sunder"), ""});
    // The text is in code page 437, where 0x82 is é and 0x94 is ö; neither byte is valid UTF-8
    // here. A hex escape swallows any hex digits after it, so the character following each one
    // must not be 0-9 or a-f. Only the directory, themes/sun/, contains "sun".
    fake.Add({4, "themes/sun/", "eclipse.zip", "Eclipse", "x", "2001-01-01", Zip("eclipse"),
              std::string("Title   : Caf\x82 Sunrise\nAuthor  : J\x94rg\n")});
    // Both of these have the stem "sun", an exact match that would lead a search for "sun" if the
    // index reader did not skip their two directories.
    fake.AddIndexLine("2026/01/01 100 incoming/sun.zip");
    fake.AddIndexLine("2026/01/01 100 newstuff/sun.zip");
    fake.Start();
    src = std::make_unique<Idgames>(*fs, *client, confirm, clock,
                                    Options{.api = fake.APIURL(),
                                            .mirrors = fake.Mirrors(),
                                            .cache_dir = cache,
                                            .user_agent = "gorvik/v1.2.3",
                                            .server_search = std::move(server_search),
                                            .warn = &warn});
  }
  // A failed lookup is recorded and yields an empty list, so a test expecting no matches still
  // fails on an error. Tests that want the error call src->Resolve themselves.
  std::vector<Match> Resolve(const std::string& in) {
    auto got = src->Resolve(sys::Context(), in);
    EXPECT_TRUE(got.ok()) << in << ": " << got.error().message();
    return got.ok() ? *got : std::vector<Match>{};
  }
  // Lists only the top level, where each download has its own directory. A cache that was never
  // created counts as empty, and the names are sorted because directory iteration has no fixed
  // order.
  std::vector<std::string> Cache() {
    std::vector<std::string> out;
    if (!stdfs::exists(cache)) return out;
    for (const auto& e : stdfs::directory_iterator(cache)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Keeps the order of the matches, so comparing the names checks the ranking as well as the
// contents.
std::vector<std::string> Displays(const std::vector<Match>& ms) {
  std::vector<std::string> out;
  for (const auto& m : ms) out.push_back(m.display_name);
  return out;
}

TEST(Idgames, GetByPathAsksTheAPI) {
  World w;
  auto av = w.Resolve(" idgames://levels/doom2/a-c/av.zip ");
  ASSERT_EQ(av.size(), 1u);
  // The title and the description's first line go into the catalog.
  EXPECT_EQ(av[0], (Match{"Alien Vendetta (2019) a b", "/levels/doom2/a-c/av.zip", "levels/doom2/a-c/|av.zip", "a b",
                          "2019", 0, "Alien Vendetta", "A level."}));
  // Taken before the lookup of the missing file below, so it must hold exactly one request: a
  // lookup by path needs a single API call.
  const auto reqs = w.fake.APIRequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query, "action=get&file=" + upstream::QueryEscape("levels/doom2/a-c/av.zip") + "&out=json");
  EXPECT_EQ(reqs[0].Header("User-Agent"), "gorvik/v1.2.3");
  // A file the API does not know is an empty result, not an error.
  EXPECT_TRUE(w.Resolve("idgames://levels/doom2/a-c/nothere.zip").empty());
}

TEST(Idgames, SearchMergesTitleAndFilenameResults) {
  World w;
  // "sun" matches Sunlust and The Sunder by title and by file name, listed once each.
  EXPECT_EQ(Displays(w.Resolve("sun")),
            (std::vector<std::string>{"Sunlust (2015) Ribbiks, dannebubinga", "The Sunder"}));
  EXPECT_EQ(Displays(w.Resolve("vendetta")), std::vector<std::string>{"Alien Vendetta (2019) a b"});
  EXPECT_TRUE(w.Resolve("zzz").empty());
  // Changes the form in which the API gives a lone match; the result has to be the same either
  // way.
  w.fake.SetSingleAsList(true);
  EXPECT_EQ(Displays(w.Resolve("vendetta")), std::vector<std::string>{"Alien Vendetta (2019) a b"});
  // Addresses and paths on disk are not searched.
  EXPECT_TRUE(w.Resolve("HTTPS://example.org/x.zip").empty());
  EXPECT_TRUE(w.Resolve(w.dir.Path()).empty());
  const auto reqs = w.fake.APIRequests();
  // The searches after "sun" add requests of their own, so only a minimum is required; the first
  // two belong to "sun", title before file name.
  ASSERT_GE(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].query, "action=search&out=json&query=sun&type=title");
  EXPECT_EQ(reqs[1].query, "action=search&out=json&query=sun&type=filename");
}

TEST(Idgames, FetchTriesMirrorsInOrder) {
  World w;
  auto m = w.Resolve("idgames://levels/doom2/a-c/av.zip");
  ASSERT_EQ(m.size(), 1u);
  auto got = w.src->Fetch(sys::Context(), m[0]);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const std::string good = w.fake.Mirrors()[3] + "levels/doom2/a-c/av.zip";
  EXPECT_EQ(got->original_url, good);
  EXPECT_EQ(got->source_kind, "idgames");
  EXPECT_EQ(got->archive_path, sys::filepath::Join(w.cache, CacheName(good, "av.zip")));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(got->archive_path), Zip("av"));
  // Only the complete download is left: no 404 page, no half of the cut-off body.
  EXPECT_EQ(w.Cache(), std::vector<std::string>{CacheName(good, "av.zip").substr(0, 16)});
  // Consent is asked per mirror address, so the three mirrors that fail are prompted for as well
  // as the one that succeeds.
  ASSERT_EQ(w.confirm.calls.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(w.confirm.calls[i], w.fake.Mirrors()[i] + "levels/doom2/a-c/av.zip av.zip");
  }
  // One request only: a mirror that fails is left for the next one, not tried again.
  EXPECT_EQ(w.fake.MirrorRequests(2).size(), 1u);
  EXPECT_EQ(w.fake.MirrorRequests(3).at(0).Header("User-Agent"), "gorvik/v1.2.3");
  // Each failed mirror said why before the next was tried.
  const auto lines = strs::Split(w.warn.str(), "\n");
  // Three lines, each ended by a newline, split into four pieces with an empty last one. The
  // mirror that succeeds adds no line.
  ASSERT_EQ(lines.size(), 4u) << w.warn.str();
  EXPECT_EQ(lines[0], "gorvik: mirror 127.0.0.1 failed: " + w.fake.Mirrors()[0] +
                          "levels/doom2/a-c/av.zip: HTTP 404; trying the next mirror");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_TRUE(lines[i].starts_with("gorvik: mirror 127.0.0.1 failed: " + w.fake.Mirrors()[i])) << lines[i];
  }
  EXPECT_EQ(lines[3], "");
}

TEST(Idgames, FetchFailures) {
  const std::string path = "levels/doom2/a-c/av.zip";
  {
    World w;  // the good mirror shows a web page: every mirror failed
    w.fake.SetMirror(3, FakeIdgames::Mirror::kHTML);
    // The match is built by hand with no name or hint: the ID "dir|filename" is enough for Fetch
    // to form the path.
    auto got = w.src->Fetch(sys::Context(), Match{"", "", "levels/doom2/a-c/|av.zip", "", "", 2});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "idgames.Fetch: all mirrors failed: " + w.fake.Mirrors()[3] + path +
                                         ": the server answered with a web page instead of the file");
    EXPECT_TRUE(w.Cache().empty());
  }
  {
    World w;  // the last mirror's own error ends the message
    w.fake.SetMirror(3, FakeIdgames::Mirror::kNotFound);
    auto got = w.src->Fetch(sys::Context(), Match{"", "", "levels/doom2/a-c/|av.zip", "", "", 2});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), "idgames.Fetch: all mirrors failed: " + w.fake.Mirrors()[3] + path + ": HTTP 404");
  }
  // One error carries the declined sentinel and the other is a plain error. Both must stop the
  // fetch and come back with their message unchanged, so stopping does not hinge on a decline.
  const struct {
    const char* name;
    Error answer;
  } stops[] = {
      {"declined", Errorf("%w: host %q not trusted", Error::Of(download::kErrDeclined), "127.0.0.1")},
      {"prompt error", Error::New("prompt: standard input is not a terminal")},
  };
  for (const auto& tc : stops) {
    World w;
    w.confirm.answer = tc.answer;
    auto got = w.src->Fetch(sys::Context(), Match{"", "", "levels/doom2/a-c/|av.zip", "", "", 2});
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), tc.answer.message()) << tc.name;
    EXPECT_EQ(w.confirm.calls.size(), 1u) << tc.name << ": no further mirror is asked about";
    // The prompt comes before the request, so a refusal means not even the first mirror is
    // contacted.
    EXPECT_TRUE(w.fake.MirrorRequests(0).empty());
  }
  {
    World w;  // cancelled: the first failure ends the fetch
    auto [ctx, cancel] = sys::Context::WithCancel(sys::Context());
    // Cancelled before Fetch starts. The confirmer ignores the context and is still asked once;
    // the cancellation then ends the fetch instead of counting as a mirror failure that leads to
    // the next prompt.
    cancel();
    auto got = w.src->Fetch(ctx, Match{"", "", "levels/doom2/a-c/|av.zip", "", "", 2});
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().Is(errs::kCanceled)) << got.error().message();
    EXPECT_EQ(w.confirm.calls.size(), 1u);
  }
  // An ID needs exactly one "|", so none or two is malformed. The two parts are then joined and
  // the whole path is checked: "levels/" and "../../../etc/passwd" are refused together, as are
  // backslashes, a leading slash and an empty file name. %q doubles the backslashes in the
  // message.
  const std::pair<const char*, const char*> bad_ids[] = {
      {"levels-av.zip", "idgames.Fetch: malformed match ID \"levels-av.zip\""},
      {"a|b|c", "idgames.Fetch: malformed match ID \"a|b|c\""},
      {"levels/|../../../etc/passwd", "idgames.Fetch: unsafe path \"levels/../../../etc/passwd\""},
      {"../|x.zip", "idgames.Fetch: unsafe path \"../x.zip\""},
      {"levels/|a\\..\\b.zip", "idgames.Fetch: unsafe path \"levels/a\\\\..\\\\b.zip\""},
      {"/etc/|x.zip", "idgames.Fetch: unsafe path \"/etc/x.zip\""},
      {"levels/|", "idgames.Fetch: unsafe path \"levels/\""},
  };
  for (const auto& [id, err] : bad_ids) {
    World w;
    auto got = w.src->Fetch(sys::Context(), Match{"", "", id, "", "", 2});
    ASSERT_FALSE(got.ok()) << id;
    EXPECT_EQ(got.error().message(), err);
    // The ID is checked before the user is asked anything.
    EXPECT_TRUE(w.confirm.calls.empty()) << id;
  }
}

TEST(Idgames, FileNameWithSeparatorsStaysInTheCache) {
  World w;
  w.fake.Add({9, "levels/", "sub/inner.zip", "Inner", "", "", Zip("inner"), ""});
  auto got = w.src->Fetch(sys::Context(), Match{"", "", "levels/|sub/inner.zip", "", "", 2});
  ASSERT_TRUE(got.ok()) << got.error().message();
  // Two levels up from the file is the cache itself, so "sub/" made no extra directory: only the
  // last part of the name is used.
  EXPECT_EQ(stdfs::path(got->archive_path).parent_path().parent_path(), stdfs::path(w.cache));
  EXPECT_EQ(stdfs::path(got->archive_path).filename(), "inner.zip");
}

TEST(Idgames, WithoutTheAPIPathsGoStraightToTheMirrors) {
  World w;
  w.fake.SetAPI(FakeIdgames::API::kChallenge);
  auto m = w.Resolve("idgames://levels/doom2/a-c/av.zip");
  ASSERT_EQ(m.size(), 1u);
  // No "(2019)" here, unlike the API's answer: the text file gives a title and an author but no
  // date.
  EXPECT_EQ(m[0].display_name, "Alien Vendetta a b");  // from the text file beside the zip
  EXPECT_EQ(m[0].id, "levels/doom2/a-c/|av.zip");
  auto got = w.src->Fetch(sys::Context(), m[0]);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(testsupport::ReadFileOrEmpty(got->archive_path), Zip("av"));

  auto bare = w.Resolve("idgames://levels/doom/s-u/sunder.zip");  // no text file: the name stands in
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].display_name, "sunder.zip");
  auto unsafe = w.src->Resolve(sys::Context(), "idgames://levels/../../x.zip");
  ASSERT_FALSE(unsafe.ok());
  EXPECT_EQ(unsafe.error().message(), "idgames get levels/../../x.zip: unsafe path");
}

TEST(Idgames, WithoutTheAPISearchesUseTheArchiveIndex) {
  World w;
  w.fake.SetAPI(FakeIdgames::API::kChallenge);
  // The query is lowercased to "sun". The stems sunlust and sunder start with it (rank 1), while
  // eclipse matches only through themes/sun/ (rank 3). Years come from the index lines, so even
  // sunder, added without a date, shows one.
  auto found = w.Resolve("Sun");
  // Exact stem first, then prefixes (newest first), then directories; never
  // the incoming/ and newstuff/ copies. Titles from the text files, read as
  // code page 437 when they are not UTF-8.
  ASSERT_EQ(Displays(found),
            (std::vector<std::string>{"Sunlust (2015) Ribbiks", "sunder.zip (1994)", "Café Sunrise (2001) Jörg"}));
  EXPECT_EQ(found[0].hint, "/levels/doom2/Ports/megawads/sunlust.zip");
  EXPECT_TRUE(stdfs::exists(w.cache + "/" + kIndexFile));
  // Text files are asked for at the mirror that served the index first.
  int txt = 0;
  for (const auto& r : w.fake.MirrorRequests(3)) txt += r.path.ends_with(".txt");
  // One request for each of the three matches, sunder's missing text included; all are among the
  // first ten, which are the ones described.
  EXPECT_EQ(txt, 3);
  // Only sunlust.txt is checked, because a text that mirror 3 lacks, such as sunder.txt, may be
  // asked for at the other mirrors.
  for (const auto& r : w.fake.MirrorRequests(0)) EXPECT_FALSE(r.path.ends_with("sunlust.txt")) << r.path;

  // Used again within a day; fetched again after it.
  const auto index_requests = [&] {
    int n = 0;
    for (const auto& r : w.fake.MirrorRequests(3)) n += r.path.ends_with("fullsort.gz");
    return n;
  };
  EXPECT_EQ(index_requests(), 1);
  EXPECT_EQ(Displays(w.Resolve("eclipse")), std::vector<std::string>{"Café Sunrise (2001) Jörg"});
  EXPECT_EQ(index_requests(), 1);
  // 25 hours is past the 24-hour limit, so the next search fetches the index and stamps it with
  // the new time.
  w.clock.Set(w.clock.Now() + std::chrono::hours(25));
  w.Resolve("eclipse");
  EXPECT_EQ(index_requests(), 2);

  // A failed refresh keeps using the index at hand.
  w.clock.Set(w.clock.Now() + std::chrono::hours(25));
  w.fake.ServeIndex(false);
  EXPECT_EQ(w.Resolve("eclipse").size(), 1u);
  // The refused request is counted too: the refresh was attempted, and the older file was used
  // once every mirror had failed.
  EXPECT_EQ(index_requests(), 3);

  // A cut-off index from a mirror never replaces the good one.
  w.fake.ServeIndex(true);
  // The clock needs no move here. The failed refresh left the old stamp, still 25 hours behind, so
  // the next search goes to the mirrors again.
  w.fake.TruncateIndex(true);
  const std::string good = testsupport::ReadFileOrEmpty(w.cache + "/" + kIndexFile);
  EXPECT_EQ(w.Resolve("eclipse").size(), 1u);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.cache + "/" + kIndexFile), good);

  // A cached index that cannot be read is dropped and fetched again.
  w.fake.TruncateIndex(false);
  testsupport::WriteFileOrDie(w.cache + "/" + kIndexFile, good.substr(0, good.size() / 2));
  // The fresh stamp makes the damaged file pass as current, so it is returned without a download
  // and the damage shows only when it is unpacked. The search then removes index and stamp and
  // runs once more.
  testsupport::WriteFileOrDie(w.cache + "/" + kIndexFile + ".fetched", sys::FormatRFC3339(w.clock.Now()) + "\n");
  EXPECT_EQ(w.Resolve("eclipse").size(), 1u);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.cache + "/" + kIndexFile), good);
}

// The catalog server's archive search: a fixed answer and the queries asked.
struct SearchServer {
  testsupport::LoopbackServer server;
  // The handler runs on a server thread while the test changes status and body through Answer;
  // both take this lock.
  std::mutex mu;
  int status = 200;
  std::string body;
  std::vector<std::string> queries;

  SearchServer() {
    // The handler captures this, so the object must not be moved once it is built.
    server.Http().Get("/api/v1/idgames/search", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mu);
      queries.push_back(req.get_param_value("q") + " limit=" + req.get_param_value("limit"));
      res.status = status;
      res.set_content(body, "application/json");
    });
    server.Start();
  }
  void Answer(int s, std::string b) {
    std::lock_guard<std::mutex> lock(mu);
    status = s;
    body = std::move(b);
  }
  std::string URL() { return server.URL("/api/v1/idgames/search"); }
};

// Counts over all four mirrors, failing ones included, so zero means no index download was even
// attempted.
int IndexFetches(FakeIdgames& fake) {
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    for (const auto& r : fake.MirrorRequests(i)) n += r.path.ends_with("fullsort.gz");
  }
  return n;
}

TEST(Idgames, WithoutTheAPISearchesAskTheCatalogServerFirst) {
  SearchServer catalog;
  World w(catalog.URL());
  w.fake.SetAPI(FakeIdgames::API::kChallenge);
  catalog.Answer(200, R"({"files": [
    {"path": "levels/doom2/Ports/megawads/sunlust.zip", "dir": "levels/doom2/Ports/megawads/",
     "filename": "sunlust.zip", "title": "Sunlust", "author": "Ribbiks\u001b[2J", "date": "2015-08-01",
     "size": 100, "advanced_engine": "Boom"},
    {"dir": "../", "filename": "evil.zip", "title": "Evil"},
    {"dir": "levels/", "filename": "a/../../b.zip", "title": "Evil too"},
    {"dir": "levels/doom/s-u/", "filename": "sunder.zip", "title": "The Sunder", "author": null}
  ]})");
  auto found = w.Resolve("sunlust ribbiks");
  // Titles and authors as the server has them, without control characters;
  // entries that would leave the mirror's base are dropped.
  ASSERT_EQ(Displays(found), (std::vector<std::string>{"Sunlust (2015) Ribbiks[2J", "The Sunder"}));
  EXPECT_EQ(found[0].hint, "/levels/doom2/Ports/megawads/sunlust.zip");
  EXPECT_EQ(found[0].id, "levels/doom2/Ports/megawads/|sunlust.zip");
  // The words go to the server as typed in a single request, which can match title and author
  // together; the index knows neither.
  EXPECT_EQ(catalog.queries, std::vector<std::string>{"sunlust ribbiks limit=100"});
  EXPECT_EQ(IndexFetches(w.fake), 0);

  // No answer the client can use: file names from the archive's index, quietly.
  struct Case {
    const char* what;
    int status;
    std::string body;
  };
  // An empty list also falls through to the index, so a server that has no index yet does not hide
  // files the archive has.
  const Case cases[] = {
      {.what = "no index yet (no matches)", .status = 200, .body = R"({"files": []})"},
      {.what = "an error status", .status = 503, .body = R"({"error": "down"})"},
      {.what = "not JSON", .status = 200, .body = "<html>challenge</html>"},
      {.what = "another shape", .status = 200, .body = R"({"files": {"title": 1}})"},
      {.what = "a field of another type", .status = 200, .body = R"({"files": [{"title": 5, "filename": "x.zip"}]})"},
  };
  for (const Case& c : cases) {
    catalog.Answer(c.status, c.body);
    // "sunder.zip (1994)" can only come from the index, since the API and the server would give
    // the title "The Sunder".
    EXPECT_EQ(Displays(w.Resolve("sunder")), std::vector<std::string>{"sunder.zip (1994)"}) << c.what;
  }
  // One query for the first search and one for each of the five cases, six in all: a bad answer
  // does not stop later searches from asking the server.
  EXPECT_EQ(catalog.queries.size(), 1u + std::size(cases));
}

TEST(Idgames, AServerThatDoesNotAnswerIsPassedOverQuietly) {
  // Nothing is expected to listen on port 1, so the connection is refused at once instead of
  // running into the connect timeout.
  World w("http://127.0.0.1:1/api/v1/idgames/search");
  w.fake.SetAPI(FakeIdgames::API::kChallenge);
  EXPECT_EQ(Displays(w.Resolve("sunder")), std::vector<std::string>{"sunder.zip (1994)"});
}

TEST(Idgames, WithTheAPITheCatalogServerIsNotAsked) {
  SearchServer catalog;
  World w(catalog.URL());
  EXPECT_EQ(Displays(w.Resolve("vendetta")), std::vector<std::string>{"Alien Vendetta (2019) a b"});
  EXPECT_TRUE(catalog.queries.empty());
}

TEST(Idgames, WithoutTheAPIOrAnIndexTheSearchFails) {
  World w;
  w.fake.SetAPI(FakeIdgames::API::kChallenge);
  w.fake.ServeIndex(false);
  auto got = w.src->Resolve(sys::Context(), "sun");
  ASSERT_FALSE(got.ok());
  // The message is built in layers: the download's "HTTP 404", then the address and "all mirrors
  // failed" from EnsureIndex, then the query from SearchIndexOnce. Only the last mirror's error is
  // kept.
  EXPECT_EQ(got.error().message(),
            "idgames search \"sun\": the API is unavailable and idgames index: all mirrors failed: " +
                w.fake.Mirrors()[3] + "fullsort.gz: HTTP 404");
  // The cache directory itself exists by now, because EnsureIndex creates it before trying the
  // mirrors; no partial index or stamp may be left in it.
  EXPECT_TRUE(w.Cache().empty());
}

// What the play flow will do with a search result: fetch it, check its pin,
// gather and inspect it.
TEST(Idgames, FetchedZipGathersAndInspects) {
  World w;
  const std::string wad = *wadfile::Encode("PWAD", {{"MAP01", "x"}, {"DECORATE", "actor"}});
  const std::string zip = testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::kZip)
                              .File("Sky Forge/skyforge.wad", wad)
                              .File("Sky Forge/skyforge.txt", "about")
                              .File("Sky Forge/fix.deh", "Patch File for DeHackEd")
                              .Build();
  w.fake.Add({7, "levels/doom2/s-u/", "skyforge.zip", "Sky Forge", "me", "2024-02-02", zip, ""});
  auto m = w.Resolve("skyforge");
  ASSERT_EQ(m.size(), 1u);
  auto got = w.src->Fetch(sys::Context(), m[0]);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // An empty pin means nothing to compare with, so this only computes the digest.
  auto digest = inspect::HashAndCheckPin(*w.fs, got->archive_path, "");
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(NameOrDigest(m[0].hint, *digest), "skyforge");

  stdfs::create_directories(w.dir.Join("tmp"));
  inspect::Gatherer g{*w.fs, w.dir.Join("tmp")};
  auto staging = g.UnpackArchive(got->archive_path);
  ASSERT_TRUE(staging.ok()) << staging.error().message();
  auto draft = inspect::Inspect(*w.fs, *staging);
  ASSERT_TRUE(draft.ok()) << draft.error().message();
  // The "Sky Forge/" folder is gone from the names, and the text file is not listed among the
  // files to load.
  EXPECT_EQ(draft->files, (std::vector<std::string>{"fix.deh", "skyforge.wad"}));
  EXPECT_EQ(draft->iwad, "DOOM2");
  EXPECT_EQ(draft->engine, "");
  ASSERT_EQ(draft->warnings.size(), 1u);
  EXPECT_NE(draft->warnings[0].find("(DECORATE)"), std::string::npos);

  // A pin that does not match removes the download before anything is unpacked.
  auto bad = inspect::HashAndCheckPin(*w.fs, got->archive_path, std::string(64, 'f'));
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(stdfs::exists(got->archive_path));
}

}  // namespace
}  // namespace gorvik::wads::source::idgames
