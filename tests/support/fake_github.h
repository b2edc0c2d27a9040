// A loopback stand-in for the GitHub REST API's release feeds: serves
// "/repos/<owner>/<repo>/releases" as GitHub does (tag_name, name, html_url,
// published_at, assets with name, browser_download_url, size, content_type
// and a "sha256:<hex>" digest) and the asset bytes the feed points at.
// Releases can be added and feeds made to fail while it runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace gorvik::testsupport {

struct FakeAsset {
  FakeAsset(std::string name, std::string data) : name(std::move(name)), data(std::move(data)) {}
  FakeAsset& WithDigest(std::string d) {
    digest = std::move(d);
    return *this;
  }
  FakeAsset& WithContentType(std::string t) {
    content_type = std::move(t);
    return *this;
  }
  // Announces the whole size but closes the connection after n bytes.
  FakeAsset& TruncatedAt(std::size_t n) {
    truncate_at = n;
    return *this;
  }

  std::string name;
  std::string data;
  std::string content_type = "application/octet-stream";
  // The feed's "digest": by default "sha256:" and the data's digest; set it
  // to anything else to publish that instead, or to "" to publish null.
  std::optional<std::string> digest;
  std::optional<std::size_t> truncate_at;
};

struct FakeRelease {
  explicit FakeRelease(std::string tag, std::vector<FakeAsset> assets = {})
      : tag(std::move(tag)), assets(std::move(assets)) {}

  std::string tag;
  std::string name;  // "" publishes null
  std::string published_at = "2025-01-01T00:00:00Z";
  std::vector<FakeAsset> assets;
  bool prerelease = false;
  bool draft = false;
};

class FakeGitHub {
 public:
  // Plain HTTP on a loopback host.
  explicit FakeGitHub(std::string host = "127.0.0.1");
  // HTTPS with a PEM certificate and key (see tls_cert.h).
  FakeGitHub(std::string host, const std::string& cert_file, const std::string& key_file);

  // Appends a release to the feed of repo ("owner/name"), creating the feed.
  void AddRelease(const std::string& repo, FakeRelease release);
  // Answers the feed of repo with status and body from now on; status 0
  // serves the feed again.
  void FailFeed(const std::string& repo, int status, std::string body);
  // Answers downloads of that asset with a status instead of its bytes.
  void FailAsset(const std::string& repo, const std::string& tag, const std::string& name, int status);

  // Publishes asset addresses on base ("http://LocalHost:<port>") instead
  // of API(); base must reach this server.
  void SetAssetBase(std::string base);

  void Start();
  void Stop();

  // The API base to put in GORVIK_GITHUB_API ("http://127.0.0.1:<port>").
  std::string API() const;
  // Where the feed says an asset is.
  std::string AssetURL(const std::string& repo, const std::string& tag, const std::string& name) const;
  // Asset downloads answered so far.
  int Downloads() const;
  // Feed requests answered so far.
  int FeedRequests() const;
  LoopbackServer& Server() { return *server_; }

  // The JSON feed of repo as served now.
  std::string FeedJSON(const std::string& repo) const;

 private:
  struct Failure {
    int status = 0;
    std::string body;
  };
  void Route();
  // AssetURL with mu_ held.
  std::string AssetURLLocked(const std::string& repo, const std::string& tag, const std::string& name) const;

  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<FakeRelease>> feeds_;
  std::map<std::string, Failure> feed_failures_;
  std::map<std::string, int> asset_failures_;  // repo/tag/name -> status
  std::string asset_base_;                     // "" means API()
};

}  // namespace gorvik::testsupport
