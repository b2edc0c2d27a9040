#include "client/internal/download/fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "client/internal/download/partial.h"
#include "client/internal/httpclient/client.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"
#include "tests/support/forwardfs.h"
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

// Some megabytes of text that differs along its length.
std::string NumberedText(std::size_t size) {
  std::string body;
  for (int i = 0; body.size() < size; ++i) body += std::to_string(i * 2654435761u) + "\n";
  return body;
}

// A range server for "/big.wad" (served by the test before Start) and a
// resumable download of it into a temporary directory.
struct ResumeFixture {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  testsupport::RangeServer srv;
  std::string dest = dir.Join("big.wad");
  std::string url;
  FileOptions opts;

  void Start() {
    srv.Start();
    url = srv.URL("/big.wad");
    opts.resume = true;
  }
  Result<FetchedFile> Fetch() { return FetchToFile(sys::Context(), *fs, *http, url, dest, opts); }
  Result<FetchedFile> FetchThrough(sys::FS& through) {
    return FetchToFile(sys::Context(), through, *http, url, dest, opts);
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
  const std::string body = NumberedText(std::size_t{3} << 20);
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
    ResumeFixture f;
    f.srv.Serve("/big.wad", body, "\"v1\"");
    f.Start();

    f.srv.CutNextAfter(cut);
    ASSERT_FALSE(f.Fetch().ok());
    EXPECT_FALSE(stdfs::exists(f.dest));
    EXPECT_EQ(testsupport::ReadFileOrEmpty(PartPath(f.dest)), body.substr(0, cut));
    auto kept = LoadPartial(*f.fs, f.dest, f.url);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->received, cut);
    EXPECT_EQ(kept->etag, "\"v1\"");

    f.srv.SetRanges(c.ranges);
    if (c.changed) f.srv.SetETag("/big.wad", "\"v2\"");
    f.srv.Loopback().ClearRequests();
    auto second = f.Fetch();
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dest), body);
    EXPECT_EQ(second->sha256, digest::Sha256Hex(body));
    EXPECT_EQ(second->size, static_cast<std::int64_t>(body.size()));
    const auto reqs = f.srv.Loopback().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Range"), "bytes=1048576-");
    EXPECT_EQ(reqs[0].Header("If-Range"), "\"v1\"");
    EXPECT_EQ(reqs[0].status, c.second_status);
    EXPECT_EQ(std::distance(stdfs::directory_iterator(f.dir.Path()), stdfs::directory_iterator()), 1)
        << "only the file is left";

    // Another address to the same file name never continues these bytes.
    f.srv.CutNextAfter(cut);
    ASSERT_FALSE(f.Fetch().ok());
    EXPECT_FALSE(LoadPartial(*f.fs, f.dest, f.url + "?other").has_value());
  }
}

// The digest of a resumed download is taken from the file: a kept part
// changed on disk gives the digest of what the file holds, which the
// caller's check refuses, and nothing is kept; the next fetch starts over.
TEST(FetchToFile, ResumedDigestIsOfTheBytesStored) {
  const std::string body = NumberedText(std::size_t{5} << 20);
  const std::int64_t cut = (std::int64_t{5} << 20) / 2 + 3;
  ResumeFixture f;
  f.srv.Serve("/big.wad", body, "\"v1\"");
  f.Start();
  std::string seen;  // the digest the check was given
  f.opts.verify = [&](const FetchedFile& got) {
    seen = got.sha256;
    return got.sha256 == digest::Sha256Hex(body) ? Error() : Error::New("checksum mismatch");
  };

  f.srv.CutNextAfter(cut);
  ASSERT_FALSE(f.Fetch().ok());
  std::string kept = testsupport::ReadFileOrEmpty(PartPath(f.dest));
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(cut));
  kept[1234567] ^= 0x20;
  testsupport::WriteFileOrDie(PartPath(f.dest), kept);
  auto changed = f.Fetch();
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), "checksum mismatch");
  EXPECT_EQ(seen, digest::Sha256Hex(kept + body.substr(static_cast<std::size_t>(cut))));
  EXPECT_TRUE(stdfs::is_empty(f.dir.Path())) << "nothing is kept";

  auto again = f.Fetch();
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again->sha256, digest::Sha256Hex(body));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dest), body);
  const auto reqs = f.srv.Loopback().Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[1].Header("Range"), Sprintf("bytes=%d-", static_cast<long long>(cut)));
  EXPECT_EQ(reqs[2].Header("Range"), "");
}

// Reading back what is downloaded breaks (as a failing disk does): opening
// fails, or reads once `readable` bytes were read (negative: never).
// WaitBroken tells when; written counts the bytes written.
class BrokenReadBackFS : public testsupport::ForwardFS {
 public:
  BrokenReadBackFS(sys::FS& inner, bool open_fails, std::int64_t readable)
      : ForwardFS(inner), open_fails_(open_fails), readable_(readable) {}
  std::atomic<std::int64_t> written{0};
  bool WaitBroken() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return broken_; });
  }

  Result<std::unique_ptr<sys::File>> Open(const std::string& path) override {
    if (open_fails_) {
      Break();
      return Errorf("open %s: permission denied", path);
    }
    return Watch(inner_.Open(path), readable_);
  }
  Result<std::unique_ptr<sys::File>> Create(const std::string& path, std::uint32_t perm) override {
    return Watch(inner_.Create(path, perm), -1);
  }
  Result<std::unique_ptr<sys::File>> Append(const std::string& path, std::uint32_t perm) override {
    return Watch(inner_.Append(path, perm), -1);
  }
  Result<std::unique_ptr<sys::File>> CreateTemp(const std::string& dir, const std::string& pattern) override {
    return Watch(inner_.CreateTemp(dir, pattern), -1);
  }

 private:
  class WatchedFile : public sys::File {
   public:
    WatchedFile(BrokenReadBackFS& fs, std::unique_ptr<sys::File> f, std::int64_t readable)
        : fs_(fs), f_(std::move(f)), readable_(readable) {}
    const std::string& Name() const override { return f_->Name(); }
    Result<std::size_t> Read(char* buf, std::size_t n) override {
      if (readable_ >= 0 && read_ >= readable_) {
        fs_.Break();
        return Errorf("read %s: input/output error", Name());
      }
      auto got = f_->Read(buf, n);
      if (got.ok()) read_ += static_cast<std::int64_t>(*got);
      return got;
    }
    Error Write(std::string_view data) override {
      fs_.written += static_cast<std::int64_t>(data.size());
      return f_->Write(data);
    }
    Error Seek(std::int64_t offset) override { return f_->Seek(offset); }
    Error Sync() override { return f_->Sync(); }
    void StartFlush() override { f_->StartFlush(); }
    Error Close() override { return f_->Close(); }

   private:
    BrokenReadBackFS& fs_;
    std::unique_ptr<sys::File> f_;
    std::int64_t readable_;
    std::int64_t read_ = 0;
  };
  Result<std::unique_ptr<sys::File>> Watch(Result<std::unique_ptr<sys::File>> f, std::int64_t readable) {
    if (!f.ok()) return f;
    return std::unique_ptr<sys::File>(new WatchedFile(*this, std::move(*f), readable));
  }
  void Break() {
    std::lock_guard<std::mutex> l(mu_);
    broken_ = true;
    cv_.notify_all();
  }
  bool open_fails_;
  std::int64_t readable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool broken_ = false;
};

// When the kept part cannot be read back for its digest, the download
// stops at the next piece written (the server sends the rest only once the
// reading side has failed), returns the reading side's error and keeps
// nothing; the next fetch starts over and gets the whole file.
TEST(FetchToFile, FailureToReadTheKeptPartBackStopsTheDownload) {
  constexpr std::int64_t kMiB = 1 << 20;
  const std::int64_t size = 32 * kMiB;
  auto byte_at = [](std::int64_t at) { return static_cast<char>((at * 7919) >> 5); };
  std::string body(static_cast<std::size_t>(size), '\0');
  for (std::int64_t i = 0; i < size; ++i) body[static_cast<std::size_t>(i)] = byte_at(i);
  const struct {
    const char* name;
    std::int64_t kept;
    bool open_fails;
    std::int64_t readable;
    const char* want;
  } cases[] = {
      {"it cannot be opened", kMiB, true, -1, "permission denied"},
      {"a read fails part-way", 2 * kMiB, false, kMiB, "input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResumeFixture f;
    BrokenReadBackFS broken(*f.fs, c.open_fails, c.readable);
    std::atomic<bool> gated{true};
    f.srv.Serve(
        "/big.wad", size,
        [&](std::int64_t off, char* out, std::size_t n) {
          if (off >= c.kept + kMiB && gated.exchange(false)) broken.WaitBroken();
          for (std::size_t i = 0; i < n; ++i) out[i] = byte_at(off + static_cast<std::int64_t>(i));
        },
        "\"v1\"");
    f.Start();
    f.srv.CutNextAfter(c.kept);
    ASSERT_FALSE(f.Fetch().ok());
    ASSERT_EQ(stdfs::file_size(PartPath(f.dest)), static_cast<std::uintmax_t>(c.kept));

    auto got = f.FetchThrough(broken);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
    EXPECT_LT(broken.written, 8 * kMiB) << "the download went on";
    EXPECT_TRUE(stdfs::is_empty(f.dir.Path())) << "nothing is kept";

    auto again = f.Fetch();
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(again->sha256, digest::Sha256Hex(body));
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
