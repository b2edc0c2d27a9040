/*
 * Serves release feeds and asset downloads from releases kept in memory by repo, over plain HTTP
 * or TLS depending on the constructor. Both routes check for a failure set by the test before they
 * look at the releases. AssetURLLocked writes the download paths that the second route takes apart
 * again, so the two must change together. mu_ guards the releases, failures and asset base and is
 * not recursive, so code that holds it calls AssetURLLocked, not AssetURL.
 */
#include "tests/support/fake_github.h"

#include <nlohmann/json.hpp>

#include "shared/digest/digest.h"

namespace gorvik::testsupport {

FakeGitHub::FakeGitHub(std::string host) : server_(std::make_unique<LoopbackServer>(std::move(host))) { Route(); }

FakeGitHub::FakeGitHub(std::string host, const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<LoopbackServer>(std::move(host), cert_file, key_file)) {
  Route();
}

void FakeGitHub::AddRelease(const std::string& repo, FakeRelease release) {
  std::lock_guard<std::mutex> l(mu_);
  // The first release creates the feed. Releases are served in the order added, with no sorting by
  // date or tag.
  feeds_[repo].push_back(std::move(release));
}

void FakeGitHub::FailFeed(const std::string& repo, int status, std::string body) {
  std::lock_guard<std::mutex> l(mu_);
  if (status == 0) {
    feed_failures_.erase(repo);
  } else {
    feed_failures_[repo] = Failure{status, std::move(body)};
  }
}

void FakeGitHub::FailAsset(const std::string& repo, const std::string& tag, const std::string& name, int status) {
  std::lock_guard<std::mutex> l(mu_);
  // The download route builds the same key, such as "owner/name/v1/a.zip". The asset need not
  // exist for its failure to be answered.
  asset_failures_[repo + "/" + tag + "/" + name] = status;
}

void FakeGitHub::SetAssetBase(std::string base) {
  std::lock_guard<std::mutex> l(mu_);
  asset_base_ = std::move(base);
}

void FakeGitHub::Start() { server_->Start(); }
void FakeGitHub::Stop() { server_->Stop(); }

std::string FakeGitHub::API() const { return server_->URL(); }

std::string FakeGitHub::AssetURL(const std::string& repo, const std::string& tag, const std::string& name) const {
  std::lock_guard<std::mutex> l(mu_);
  return AssetURLLocked(repo, tag, name);
}

std::string FakeGitHub::AssetURLLocked(const std::string& repo, const std::string& tag, const std::string& name) const {
  // Repo "a/b", tag "v1" and name "x.zip" give "/download/a/b/v1/x.zip". The path brings its own
  // leading "/", so asset_base_ should not end in one.
  const std::string path = "/download/" + repo + "/" + tag + "/" + name;
  return asset_base_.empty() ? server_->URL(path) : asset_base_ + path;
}

int FakeGitHub::Downloads() const {
  int n = 0;
  // rfind with position 0 can match only at the start, so this is a prefix test, and its bool adds
  // 0 or 1 to the count.
  for (const auto& r : server_->Requests()) n += r.path.rfind("/download/", 0) == 0;
  return n;
}

int FakeGitHub::FeedRequests() const {
  int n = 0;
  for (const auto& r : server_->Requests()) n += r.path.rfind("/repos/", 0) == 0;
  return n;
}

std::string FakeGitHub::FeedJSON(const std::string& repo) const {
  std::lock_guard<std::mutex> l(mu_);
  nlohmann::ordered_json feed = nlohmann::ordered_json::array();
  auto it = feeds_.find(repo);
  // An unknown repo gives "[]" here, while the feed route answers 404 for it before calling this
  // method.
  if (it == feeds_.end()) return feed.dump(2);
  for (const auto& rel : it->second) {
    nlohmann::ordered_json assets = nlohmann::ordered_json::array();
    for (const auto& a : rel.assets) {
      // An unset digest is computed from the data; one set to "" stays empty and becomes null
      // below. The size below is that of the full data, even for an asset that will be cut short.
      const std::string digest = a.digest ? *a.digest : "sha256:" + digest::Sha256Hex(a.data);
      assets.push_back({
          {"name", a.name},
          {"browser_download_url", AssetURLLocked(repo, rel.tag, a.name)},
          {"size", a.data.size()},
          {"content_type", a.content_type},
          {"digest", digest.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(digest)},
      });
    }
    // Drafts and prereleases are listed with their flags, not filtered out, so choosing among them
    // is left to the client.
    feed.push_back({
        {"tag_name", rel.tag},
        {"name", rel.name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(rel.name)},
        {"html_url", "https://github.com/" + repo + "/releases/tag/" + rel.tag},
        {"published_at", rel.published_at},
        {"draft", rel.draft},
        {"prerelease", rel.prerelease},
        {"assets", assets},
    });
  }
  return feed.dump(2);
}

void FakeGitHub::Route() {
  server_->Http().Get(R"(/repos/([^/]+)/([^/]+)/releases)",
                      [this](const httplib::Request& req, httplib::Response& res) {
                        const std::string repo = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
                        {
                          // The lock ends with this block because FeedJSON locks mu_ itself;
                          // calling it with the mutex held would lock it twice on one thread.
                          std::lock_guard<std::mutex> l(mu_);
                          if (auto f = feed_failures_.find(repo); f != feed_failures_.end()) {
                            res.status = f->second.status;
                            res.set_content(f->second.body, "application/json");
                            return;
                          }
                          if (!feeds_.count(repo)) {
                            res.status = 404;
                            res.set_content(R"({"message":"Not Found","status":"404"})", "application/json");
                            return;
                          }
                        }
                        res.set_content(FeedJSON(repo), "application/json; charset=utf-8");
                      });
  // The pattern takes exactly four segments after "/download/", so a tag or asset name containing
  // "/" does not match it.
  server_->Http().Get(
      R"(/download/([^/]+)/([^/]+)/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string repo = std::string(req.matches[1]) + "/" + std::string(req.matches[2]);
        const std::string tag = req.matches[3], name = req.matches[4];
        std::lock_guard<std::mutex> l(mu_);
        if (auto f = asset_failures_.find(repo + "/" + tag + "/" + name); f != asset_failures_.end()) {
          res.status = f->second;
          res.set_content("asset unavailable", "text/plain");
          return;
        }
        for (const auto& rel : feeds_[repo]) {
          if (rel.tag != tag) continue;
          for (const auto& a : rel.assets) {
            // Has to come before the plain name match below, which would otherwise send the whole
            // asset.
            if (a.name == name && a.truncate_at) {
              const std::string part = a.data.substr(0, *a.truncate_at);
              // Announces the full size but ends early. For 10 bytes cut at 4, the first call
              // writes 4 bytes and returns true; the next has offset 4 and returns false, which
              // makes httplib abort the answer. The provider runs after this handler has returned
              // and released mu_, so it captures its own copy of the bytes. A cut at or past the
              // end sends the complete asset.
              res.set_content_provider(a.data.size(), a.content_type,
                                       [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset < part.size())
                                           sink.write(part.data() + offset, part.size() - offset);
                                         return offset >= part.size() ? false : true;
                                       });
              return;
            }
            if (a.name == name) {
              res.set_content(a.data, a.content_type);
              return;
            }
          }
        }
        // Reached when no release with this tag has an asset of this name.
        res.status = 404;
        res.set_content("Not Found", "text/plain");
      });
}

}  // namespace gorvik::testsupport
