// The GitHub REST API's release feed of a repository, read into Releases.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/engines/engine.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::engines::github {

// The largest feed read; a longer answer is refused.
inline constexpr std::int64_t kMaxFeedBytes = std::int64_t{16} << 20;

// The releases of owner/repo in feed order, from the first page the API at
// api_base ("https://api.github.com") returns. A transport error is returned
// unchanged; a non-2xx status gives "github releases <owner>/<repo>: HTTP
// <status>: <body>", an unreadable body "github releases <owner>/<repo>
// decode: <reason>". Redirects are followed only to addresses downloads may
// use (https, or http to this machine). A feed over kMaxFeedBytes fails
// with "github releases <owner>/<repo>: the feed is larger than 16 MiB;
// refusing to read it".
Result<std::vector<Release>> List(const sys::Context& ctx, sys::HTTPClient& http, std::string_view api_base,
                                  std::string_view owner, std::string_view repo);

// The feed's address: api_base + "/repos/<owner>/<repo>/releases".
std::string FeedURL(std::string_view api_base, std::string_view owner, std::string_view repo);

// Decodes a feed body: a JSON array of release records. Missing or null
// text fields read as "".
Result<std::vector<Release>> Decode(std::string_view body);

// A release's version: the text from its first ASCII digit on ("v0.28.3"
// and "dsda-doom-0.28.3" give "0.28.3"); a text without digits whole.
std::string VersionOf(std::string_view tag);

}  // namespace gorvik::engines::github
