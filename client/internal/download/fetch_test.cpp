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
    if (!entries) return {entries.error().message()};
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
  capped.errctx = "fetch x";
  capped.max_bytes = 1000;
  FileOptions html;
  html.errctx = "fetch x";
  html.refuse_html = true;
  FileOptions rejecting;
  rejecting.errctx = "fetch x";
  rejecting.verify = [](const FetchedFile& f) { return Errorf("checksum mismatch for %d bytes", f.size); };
  FileOptions plain;
  plain.errctx = "fetch x";
  const Case cases[] = {
      {"http error", "/missing", plain, "fetch x: HTTP 404"},
      {"over the cap", "/good", capped, "larger than 1000 bytes"},
      {"web page", "/challenge", html, "answered with a web page"},
      {"rejected by check", "/good", rejecting, "fetch x: checksum mismatch for 100000 bytes"},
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

TEST(LooksLikeHTML, RecognisesPagesNotArchives) {
  EXPECT_TRUE(LooksLikeHTML("\n  <!DOCTYPE html>"));
  EXPECT_TRUE(LooksLikeHTML("<HTML><body>"));
  EXPECT_FALSE(LooksLikeHTML("PK\x03\x04"));
  EXPECT_FALSE(LooksLikeHTML("1999/01/01 1234 levels/doom2/a.zip"));
}

}  // namespace
}  // namespace gorvik::download
