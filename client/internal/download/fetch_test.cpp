#include "client/internal/download/fetch.h"

#include <gtest/gtest.h>

#include "client/internal/httpclient/client.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace gorvik::download {
namespace {

struct Fixture {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  testsupport::LoopbackServer srv;
  std::string dest = dir.Join("file.zip");

  Fixture() {
    srv.http().Get("/good", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'z'), "application/zip");
    });
    srv.http().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    srv.http().Get("/challenge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html><head><title>Just a moment...</title></head></html>", "text/html");
    });
    srv.Start();
  }
  // Names in the directory, so a test sees leftovers.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    auto entries = fs->ReadDir(dir.path());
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
    SCOPED_TRACE(c.name);
    Fixture f;
    testsupport::WriteFileOrDie(f.dest, "earlier");
    auto got = FetchToFile(sys::Context(), *f.fs, *f.http, f.srv.URL(c.path), f.dest, c.opts);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dest), "earlier");
    EXPECT_EQ(f.Names(), std::vector<std::string>{"file.zip"});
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
                                            f.srv.URL("/good"), f.srv.port()));
  EXPECT_EQ(f.Names(), std::vector<std::string>{"file.zip"});  // the earlier complete one
}

TEST(FetchToFile, PasswordInTheAddressIsSentButNeverInAnError) {
  Fixture f;
  f.srv.Stop();
  testsupport::LoopbackServer srv;
  srv.http().Get("/private", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") != "Basic Z2FtZXI6czNjcmV0") {
      res.status = 401;
      return;
    }
    res.set_content(std::string(5000, 'p'), "application/zip");
  });
  srv.Start();
  const std::string base = "http://gamer:s3cret@127.0.0.1:" + std::to_string(srv.port());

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

TEST(LooksLikeHTML, RecognisesPagesNotArchives) {
  EXPECT_TRUE(LooksLikeHTML("\n  <!DOCTYPE html>"));
  EXPECT_TRUE(LooksLikeHTML("<HTML><body>"));
  EXPECT_FALSE(LooksLikeHTML("PK\x03\x04"));
  EXPECT_FALSE(LooksLikeHTML("1999/01/01 1234 levels/doom2/a.zip"));
}

}  // namespace
}  // namespace gorvik::download
