#include "client/internal/download/fetch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/download/partial.h"
#include "client/internal/httpclient/client.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"
#include "tests/support/loopback_server.h"
#include "tests/support/range_server.h"
#include "tests/support/tempdir.h"

namespace gorvik::download {
namespace {

namespace stdfs = std::filesystem;

struct Fixture {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  testsupport::LoopbackServer srv;
  std::string dest = dir.Join("file.zip");

  Fixture() {
    srv.Http().Get("/good", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'z'), "application/zip");
    });
    srv.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    srv.Http().Get("/challenge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html><head><title>Just a moment...</title></head></html>", "text/html");
    });
    srv.Start();
  }
  // Names in the directory, so a test sees leftovers.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    auto entries = fs->ReadDir(dir.Path());
    if (!entries.ok()) return {entries.error().message()};
    for (const auto& e : entries.value()) names.push_back(e.name);
    return names;
  }
};

TEST(FetchToFile, CompleteDownloadLandsUnderItsNameWithItsDigest) {
  Fixture f;
  auto got = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL("/good"), f.dest);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->path, f.dest);
  EXPECT_EQ(got->size, 100000);
  EXPECT_EQ(got->sha256, digest::Sha256Hex(std::string(100000, 'z')));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dest), std::string(100000, 'z'));
  EXPECT_EQ(f.Names(), std::vector<std::string>{"file.zip"});
}

TEST(FetchToFile, FailuresLeaveNothingAndKeepAnEarlierFile) {
  struct Case {
    const char* name;
    const char* path;
    FileOptions opts;
    const char* want;
  };
  FileOptions capped;
  capped.max_bytes = 1000;
  FileOptions html;
  html.refuse_html = true;
  FileOptions rejecting;
  rejecting.verify = [](const FetchedFile& f) { return Errorf("checksum mismatch for %d bytes", f.size); };
  FileOptions plain;
  const Case cases[] = {
      {"http error", "/missing", plain, "HTTP 404"},
      {"over the cap", "/good", capped, "is larger than the limit of 1000 bytes"},
      {"web page", "/challenge", html, "answered with a web page"},
      {"rejected by check", "/good", rejecting, "checksum mismatch for 100000 bytes"},
  };
  for (const Case& c : cases) {
    for (bool resume : {false, true}) {  // a refused answer keeps nothing to resume either
      SCOPED_TRACE(Sprintf("%s, resume %t", c.name, resume));
      Fixture f;
      testsupport::WriteFileOrDie(f.dest, "earlier");
      FileOptions opts = c.opts;
      opts.resume = resume;
      auto got = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL(c.path), f.dest, opts);
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
      EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dest), "earlier");
      EXPECT_EQ(f.Names(), std::vector<std::string>{"file.zip"});
    }
  }
}

TEST(FetchToFile, HTMLPageIsCarriedAsIdentityAndPlainAddressRefused) {
  Fixture f;
  FileOptions html;
  html.refuse_html = true;
  auto got = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL("/challenge"), f.dest, html);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(kErrHTMLAnswer));
  auto remote = FetchToFile(sys::Context(), *f.fs, *f.http, "http://example.org/x.zip", f.dest);
  ASSERT_FALSE(remote.ok());
  EXPECT_TRUE(f.Names().empty());
}

TEST(FetchToFile, CapLetsTheExactSizeThroughAndNamesItselfBeyond) {
  Fixture f;
  FileOptions opts;
  opts.max_bytes = 100000;
  auto whole = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL("/good"), f.dest, opts);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  EXPECT_EQ(whole->size, 100000);
  opts.max_bytes = 99999;
  auto over = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL("/good"), f.dest, opts);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.error().Is(sys::kErrBodyTooLarge)) << over.error().message();
  EXPECT_EQ(over.error().message(), Sprintf("Get %q: the answer from 127.0.0.1:%d is larger than the limit "
                                            "of 99999 bytes",
                                            f.srv.URL("/good"), f.srv.Port()));
  EXPECT_EQ(f.Names(), std::vector<std::string>{"file.zip"});  // the earlier complete one
}

TEST(FetchToFile, PasswordInTheAddressIsSentButNeverInAnError) {
  Fixture f;
  f.srv.Stop();
  testsupport::LoopbackServer srv;
  srv.Http().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Basic Z2FtZXI6czNjcmV0") {
      res.status = 401;
      return;
    }
    res.set_content(std::string(5000, 'p'), "application/zip");
  });
  srv.Start();
  const std::string base = "http://gamer:s3cret@127.0.0.1:" + std::to_string(srv.Port());

  auto ok = FetchToFile(sys::Context(), *f.fs, *f.http, base + "/private", f.dest);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->size, 5000);

  FileOptions capped;
  capped.max_bytes = 10;
  FileOptions rejecting;
  rejecting.verify = [](const FetchedFile&) { return Error::New("checksum mismatch"); };
  const struct {
    std::string url;
    const FileOptions& opts;
  } cases[] = {{base + "/private", capped},
               {base + "/private", rejecting},
               {"http://gamer:s3cret@example.org/f.zip", FileOptions{}},
               {"https://gamer:s3cret@bad host/f.zip", FileOptions{}},
               {"http://gamer:s3cret@127.0.0.1:1/f.zip", FileOptions{}}};
  for (const auto& c : cases) {
    auto got = FetchToFile(sys::Context(), *f.fs, *f.http, c.url, f.dest, c.opts);
    ASSERT_FALSE(got.ok()) << c.url;
    EXPECT_EQ(got.error().message().find("s3cret"), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().message().find("gamer"), std::string::npos) << got.error().message();
  }
}

// A download cut half-way keeps its bytes and what is needed to ask for the
// rest; the next fetch continues it where the server honours the range for
// the same file, and starts over where it does not or the file changed. The
// result is whole and its digest is of the whole file either way.
TEST(FetchToFile, InterruptedDownloadResumesOrStartsOver) {
  std::string body;
  for (int i = 0; body.size() < (std::size_t{3} << 20); ++i) body += std::to_string(i * 2654435761u) + "\n";
  const std::int64_t cut = 1 << 20;
  const struct {
    const char* name;
    bool ranges;
    bool changed;
    int second_status;
  } cases[] = {
      {"ranges honoured", true, false, 206},
      {"no ranges", false, false, 200},
      {"file changed on the server", true, true, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    auto fs = sys::NewOSFS();
    auto http = httpclient::New();
    testsupport::RangeServer srv;
    srv.Serve("/big.wad", body, "\"v1\"");
    srv.Start();
    const std::string dest = dir.Join("big.wad");
    const std::string url = srv.URL("/big.wad");
    FileOptions opts;
    opts.resume = true;

    srv.CutNextAfter(cut);
    auto first = FetchToFile(sys::Context(), *fs, *http, url, dest, opts);
    ASSERT_FALSE(first.ok());
    EXPECT_FALSE(stdfs::exists(dest));
    EXPECT_EQ(testsupport::ReadFileOrEmpty(PartPath(dest)), body.substr(0, cut));
    auto kept = LoadPartial(*fs, dest, url);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->received, cut);
    EXPECT_EQ(kept->etag, "\"v1\"");

    srv.SetRanges(c.ranges);
    if (c.changed) srv.SetETag("/big.wad", "\"v2\"");
    srv.Loopback().ClearRequests();
    auto second = FetchToFile(sys::Context(), *fs, *http, url, dest, opts);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(testsupport::ReadFileOrEmpty(dest), body);
    EXPECT_EQ(second->sha256, digest::Sha256Hex(body));
    EXPECT_EQ(second->size, static_cast<std::int64_t>(body.size()));
    const auto reqs = srv.Loopback().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Range"), "bytes=1048576-");
    EXPECT_EQ(reqs[0].Header("If-Range"), "\"v1\"");
    EXPECT_EQ(reqs[0].status, c.second_status);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.Path()), stdfs::directory_iterator()), 1)
        << "only the file is left";

    // Another address to the same file name never continues these bytes.
    srv.CutNextAfter(cut);
    ASSERT_FALSE(FetchToFile(sys::Context(), *fs, *http, url, dest, opts).ok());
    EXPECT_FALSE(LoadPartial(*fs, dest, url + "?other").has_value());
  }
}

// What a refused answer sent is never kept to be continued.
TEST(FetchToFile, RefusedAnswersKeepNothingToResume) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  auto http = httpclient::New();
  testsupport::RangeServer srv;
  srv.Serve("/page.wad", "<!DOCTYPE html><html>" + std::string(5000, ' ') + "</html>", "\"p\"");
  srv.Serve("/big.wad", std::string(100000, 'b'), "\"b\"");
  srv.Start();
  const std::string dest = dir.Join("got.wad");
  FileOptions opts;
  opts.resume = true;
  opts.refuse_html = true;
  auto page = FetchToFile(sys::Context(), *fs, *http, srv.URL("/page.wad"), dest, opts);
  ASSERT_FALSE(page.ok());
  EXPECT_TRUE(page.error().Is(kErrHTMLAnswer));
  EXPECT_FALSE(stdfs::exists(PartPath(dest)));
  opts.max_bytes = 1000;
  ASSERT_FALSE(FetchToFile(sys::Context(), *fs, *http, srv.URL("/big.wad"), dest, opts).ok());
  EXPECT_FALSE(stdfs::exists(PartPath(dest)));
  EXPECT_FALSE(stdfs::exists(PartMetaPath(dest)));
}

TEST(LooksLikeHTML, RecognisesPagesNotArchives) {
  EXPECT_TRUE(LooksLikeHTML("\n  <!DOCTYPE html>"));
  EXPECT_TRUE(LooksLikeHTML("<HTML><body>"));
  EXPECT_FALSE(LooksLikeHTML("PK\x03\x04"));
  EXPECT_FALSE(LooksLikeHTML("1999/01/01 1234 levels/doom2/a.zip"));
}

}  // namespace
}  // namespace gorvik::download
