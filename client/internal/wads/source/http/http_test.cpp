/*
 * Tests the HTTP source end to end, with real files in a temporary directory and a real client
 * talking to a loopback server. Each World bundles these with a confirmer that records its
 * questions, so a test can check the answer, the cache, the questions asked and the requests the
 * server saw. Resolving and cache naming are checked from the address alone.
 */
#include "client/internal/wads/source/http/http.h"

#include <gtest/gtest.h>

#include "client/internal/sys/filepath.h"

#include <filesystem>

#include "client/internal/httpclient/client.h"
#include "shared/base/format.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace gorvik::wads::source::http {
namespace {

namespace stdfs = std::filesystem;

// Stands in for the user: notes each question as "address label", even one it then declines.
class Recording : public download::Confirmer {
 public:
  Error Confirm(const sys::Context&, std::string_view url, std::string_view label, std::int64_t) override {
    calls.push_back(std::string(url) + " " + std::string(label));
    // Wraps the declined error with %w, so that Is(kErrDeclined) still finds it behind the longer
    // message.
    return decline ? Errorf("%w: host %q not trusted", Error::Of(download::kErrDeclined), "127.0.0.1") : Error();
  }
  std::vector<std::string> calls;
  bool decline = false;
};

// The order of the members matters: cache is built from dir, and src from fs, client, confirm and
// cache, so src must be declared after them.
struct World {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> client = httpclient::New();
  Recording confirm;
  testsupport::LoopbackServer srv;
  std::string cache = dir.Join("downloads");
  HTTP src{*fs, *client, confirm, cache, "gorvik/v9.9.9"};

  World() {
    // Echoes the parameter v in the body, which shows whether the query string reached the server.
    srv.Http().Get("/files/map.zip", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("PK\x03\x04 zip for " + req.get_param_value("v"), "application/zip");
    });
    srv.Http().Get("/missing.zip", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // Answers successfully but with a web page, so only the HTML check can make this download
    // fail.
    srv.Http().Get("/gate.zip", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!DOCTYPE html><html><head><title>Just a moment...</title></head></html>", "text/html");
    });
    srv.Start();
  }
  // Lists only the top level, where each download has its own directory, so an empty directory
  // left by a failed fetch would show up. A cache that was never created counts as empty.
  std::vector<std::string> Cache() {
    std::vector<std::string> out;
    if (!stdfs::exists(cache)) return out;
    for (const auto& e : stdfs::directory_iterator(cache)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST(HTTP, ResolveCleansTheAddress) {
  World w;
  const struct {
    std::string in;
    std::string id;  // "" for no match
    std::string display;
  } cases[] = {
      {" https://example.org/maps/Sky%20Forge.zip ", "https://example.org/maps/Sky%20Forge.zip", "Sky Forge.zip"},
      {"https://example.org/get.php\\?id=1\\&v=2", "https://example.org/get.php?id=1&v=2", "get.php"},
      {"HTTPS://example.org", "HTTPS://example.org", "."},
      {"https://example.org/dir/", "https://example.org/dir/", "dir"},
      {"ftp://example.org/x.zip", "", ""},
      {"example.org/x.zip", "", ""},
  };
  for (const auto& tc : cases) {
    auto got = w.src.Resolve(sys::Context(), tc.in);
    ASSERT_TRUE(got.ok());
    // An empty id in the table means that no match is expected.
    if (tc.id.empty()) {
      EXPECT_TRUE(got->empty()) << tc.in;
      continue;
    }
    ASSERT_EQ(got->size(), 1u) << tc.in;
    EXPECT_EQ((*got)[0].id, tc.id);
    EXPECT_EQ((*got)[0].hint, tc.id);
    EXPECT_EQ((*got)[0].display_name, tc.display);
  }
}

TEST(HTTP, CachedNames) {
  // The name starts with 16 characters that depend on the address; substr(16) skips them and keeps
  // the slash and the file name.
  EXPECT_EQ(CachedName("https://x.org/a/b/Map%20One.zip").substr(16), "/Map One.zip");
  EXPECT_EQ(CachedName("https://x.org/. . .").substr(16), "/download.bin");
  EXPECT_EQ(CachedName("https://x.org").substr(16), "/download.bin");
  EXPECT_EQ(CachedName("https://x.org/a/..%2F..%2Fevil.zip").substr(16), "/evil.zip");  // decoded, last element
  EXPECT_EQ(CachedName("https://x.org/dl/").substr(16), "/dl");
}

TEST(HTTP, FetchStreamsCompleteFilesIntoTheCache) {
  World w;
  // The address carries a shell's backslash, so this also covers the cleaning on the way from
  // Resolve to Fetch.
  auto m = w.src.Resolve(sys::Context(), w.srv.URL("/files/map.zip\\?v=1"));
  ASSERT_TRUE(m.ok() && m->size() == 1);
  auto got = w.src.Fetch(sys::Context(), (*m)[0]);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->original_url, w.srv.URL("/files/map.zip?v=1"));
  EXPECT_EQ(got->source_kind, "http");
  EXPECT_EQ(got->archive_path, sys::filepath::Join(w.cache, CachedName(got->original_url)));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(got->archive_path), "PK\x03\x04 zip for 1");
  // The confirmer sees the bare file name: 17 skips the prefix and the slash.
  EXPECT_EQ(w.confirm.calls,
            std::vector<std::string>{got->original_url + " " + CachedName(got->original_url).substr(17)});
  const auto reqs = w.srv.Requests();
  // One request in all: the download is not preceded by a probe.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("User-Agent"), "gorvik/v9.9.9");
}

TEST(HTTP, FailedFetchesLeaveNothingInTheCache) {
  const struct {
    const char* path;
    bool decline;
    std::string err;
  } cases[] = {
      {"/missing.zip", false, "http.Fetch: HTTP 404"},
      {"/gate.zip", false, "http.Fetch: the server answered with a web page instead of the file"},
      {"/files/map.zip", true, "download declined: host \"127.0.0.1\" not trusted"},
  };
  for (const auto& tc : cases) {
    // A fresh World for each case, so that neither files nor recorded requests carry over.
    World w;
    w.confirm.decline = tc.decline;
    Match m;
    // Fetch reads only the id, so the match need not come from Resolve.
    m.id = w.srv.URL(tc.path);
    auto got = w.src.Fetch(sys::Context(), m);
    ASSERT_FALSE(got.ok()) << tc.path;
    EXPECT_EQ(got.error().message(), tc.err);
    EXPECT_TRUE(w.Cache().empty()) << tc.path;
    if (tc.decline) {
      EXPECT_TRUE(got.error().Is(download::kErrDeclined));
      // Declining must stop the fetch before anything is sent.
      EXPECT_TRUE(w.srv.Requests().empty());
    }
  }
  World w;
  Match plain;
  // A plain http address on an outside host fails the address check, whereas the loopback server's
  // addresses above pass it.
  plain.id = "http://example.org/x.zip";
  auto got = w.src.Fetch(sys::Context(), plain);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message().rfind("http.Fetch: ", 0), 0u);
  EXPECT_TRUE(w.confirm.calls.empty()) << "refused before anyone is asked";
}

}  // namespace
}  // namespace gorvik::wads::source::http
