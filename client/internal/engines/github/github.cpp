/*
 * Fetches a repository's release feed over HTTP and turns its JSON into Release records. List
 * builds the address, gathers the body under a size cap, checks the status and hands the text to
 * Decode, which converts each element through ReleaseOf and AssetOf. The member readers throw on a
 * wrong type, and Decode turns those exceptions into an Error, so one bad record fails the whole
 * feed.
 */
#include "client/internal/engines/github/github.h"

#include <nlohmann/json.hpp>

#include "client/internal/configdiff/text.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"

namespace gorvik::engines::github {
namespace {

using json = nlohmann::json;

// A text member; absent and null read as "", any other type is an error.
std::string Text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (!it->is_string()) throw std::runtime_error(Sprintf("%q is not a text", key));
  return it->get<std::string>();
}

bool Boolean(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw std::runtime_error(Sprintf("%q is not true or false", key));
  return it->get<bool>();
}

std::int64_t Integer(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return 0;
  // A number written with a fraction is refused even when it is whole: 8 passes, 8.0 does not.
  if (!it->is_number_integer()) throw std::runtime_error(Sprintf("%q is not an integer", key));
  return it->get<std::int64_t>();
}

Asset AssetOf(const json& a) {
  if (!a.is_object()) throw std::runtime_error("an asset is not an object");
  return Asset{
      .name = Text(a, "name"),
      .url = Text(a, "browser_download_url"),
      .size = Integer(a, "size"),
      .content_type = Text(a, "content_type"),
      .digest = Text(a, "digest"),
  };
}

Release ReleaseOf(const json& r) {
  if (!r.is_object()) throw std::runtime_error("a release is not an object");
  Release rel;
  rel.tag = Text(r, "tag_name");
  rel.name = Text(r, "name");
  // An empty tag falls back to the name, so the name "release 0.27.5" gives version "0.27.5" while
  // the tag itself stays empty.
  rel.version = VersionOf(rel.tag.empty() ? rel.name : rel.tag);
  rel.url = Text(r, "html_url");
  rel.published = Text(r, "published_at");
  rel.prerelease = Boolean(r, "prerelease");
  rel.draft = Boolean(r, "draft");
  if (auto it = r.find("assets"); it != r.end() && !it->is_null()) {
    if (!it->is_array()) throw std::runtime_error("\"assets\" is not a list");
    for (const auto& a : *it) rel.assets.push_back(AssetOf(a));
  }
  return rel;
}

}  // namespace

std::string VersionOf(std::string_view tag) {
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] >= '0' && tag[i] <= '9') return std::string(tag.substr(i));
  }
  return std::string(tag);
}

std::string FeedURL(std::string_view api_base, std::string_view owner, std::string_view repo) {
  // Owner and repo are escaped separately, as one path segment each. api_base goes in as it is, so
  // it must not end in a slash.
  return Sprintf("%s/repos/%s/%s/releases", api_base, upstream::PathEscape(owner), upstream::PathEscape(repo));
}

Result<std::vector<Release>> Decode(std::string_view body) {
  try {
    const json doc = json::parse(body);
    if (!doc.is_array()) return Error::New("the feed is not a list of releases");
    std::vector<Release> out;
    // A throw here drops the records already converted, so the caller gets the full list or an
    // error. An empty array gives an empty list.
    for (const auto& r : doc) out.push_back(ReleaseOf(r));
    return out;
  } catch (const std::exception& e) {  // nlohmann's parse and type errors, and ours
    return Error::New(e.what());
  }
}

Result<std::vector<Release>> List(const sys::Context& ctx, sys::HTTPClient& http, std::string_view api_base,
                                  std::string_view owner, std::string_view repo) {
  sys::HTTPRequest req;
  req.url = FeedURL(api_base, owner, repo);
  req.headers = {{"Accept", "application/vnd.github+json"}};
  req.ctx = ctx;
  req.check_redirect = [](const std::string& next) { return upstream::CheckDownloadURL(next); };
  req.max_body_bytes = kMaxFeedBytes;
  // The body is gathered here so that the cap holds whatever the client
  // does with max_body_bytes.
  std::string body;
  bool too_large = false;
  // The sink refers to the locals body and too_large, which must outlive Do. A chunk that would
  // pass the cap is refused whole, while a body of exactly 16777216 bytes still fits. The flag
  // keeps the reason, however the client reports the sink's error.
  req.body_sink = [&](std::string_view chunk) -> Error {
    if (body.size() + chunk.size() > static_cast<std::size_t>(kMaxFeedBytes)) {
      too_large = true;
      return Error::New("the feed is too large");
    }
    body.append(chunk);
    return Error();
  };
  auto resp = http.Do(req);
  // The cap can be hit in the sink, in the client's own limit, or in a body left on the response.
  // All three are tested before the transport error and the status, so the size message wins over
  // both.
  if (too_large || (!resp.ok() && resp.error().Is(sys::kErrBodyTooLarge)) ||
      (resp.ok() && resp->body.size() > static_cast<std::size_t>(kMaxFeedBytes))) {
    return Errorf("github releases %s/%s: the feed is larger than %d MiB; refusing to read it", owner, repo,
                  kMaxFeedBytes >> 20);
  }
  if (!resp.ok()) return resp.error();
  // This has to precede the status check, because the error text below is taken from body.
  if (body.empty()) body = std::move(resp->body);  // a client that kept it
  if (resp->status < 200 || resp->status > 299) {
    // The answer is the server's text: shown shortened, on one line, with
    // its control characters escaped so that it cannot drive the terminal.
    constexpr std::size_t kShownBytes = 512;
    // The cut is made on raw bytes before escaping, so the shown text can be longer than 512
    // characters: one escape byte becomes the four characters \x1b.
    std::string shown = configdiff::Printable(std::string_view(body).substr(0, kShownBytes));
    if (body.size() > kShownBytes) shown += "\u2026";
    return Errorf("github releases %s/%s: HTTP %d: %s", owner, repo, resp->status, shown);
  }
  // An empty body with a 2xx status fails here too, since it is not valid JSON.
  auto releases = Decode(body);
  if (!releases.ok()) return Errorf("github releases %s/%s decode: %w", owner, repo, releases.error());
  return releases;
}

}  // namespace gorvik::engines::github
