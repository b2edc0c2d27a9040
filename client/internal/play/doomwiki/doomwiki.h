// The Doom Wiki client: when nothing matched a play request, asks the wiki
// (a MediaWiki site) for a page about the name and, when that page carries a
// WAD infobox, suggests the page and the WAD's link from the infobox.
//
// A lookup never holds up the no-match error for long: both requests share
// one short budget, answers are read up to a size cap, and anything but a
// JSON answer with a 2xx status (an error page, a bot challenge) is an error
// the play flow ignores.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/internal/play/play.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"

namespace gorvik::doomwiki {

// The largest answer read from the wiki.
inline constexpr std::int64_t kMaxAnswerBytes = std::int64_t{2} << 20;
// The limit of each request, the limit of a whole lookup (search and page
// together), and the wait for a connection.
inline constexpr std::chrono::milliseconds kRequestTimeout{8000};
inline constexpr std::chrono::milliseconds kLookupBudget{4000};
inline constexpr std::chrono::milliseconds kConnectTimeout{2000};

struct Options {
  std::string site{};        // the wiki's address without a trailing "/" ("https://doomwiki.org")
  std::string forums{};      // the Doomworld forums' address without a trailing "/"
  std::string user_agent{};  // "gorvik/<version> (+<site>)", see UserAgent
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  std::chrono::milliseconds budget = kLookupBudget;
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
};

// "gorvik/1.2.0 (+https://doomwiki.org)": the program's own User-Agent
// followed by the wiki it is meant for. Addresses built from the site and
// the forums (here, page and forum links) never carry a login written into
// them.
std::string UserAgent(std::string_view program_agent, std::string_view site);

// A link taken from an infobox and what to call it.
struct Link {
  std::string url;
  std::string label;
  bool operator==(const Link&) const = default;
};

class Client : public play::WikiSuggester {
 public:
  Client(sys::HTTPClient& http, Options opts);

  // The suggestion for name: nullopt when the wiki has no page about it or
  // the page is not about a WAD. Every text in it is free of control
  // characters. Errors: transport failures, "doomwiki: <status>" for a
  // status outside 200-299, "doomwiki: <code>: <info>" for an API error,
  // "doomwiki: decode answer: ..." for anything that is not the expected
  // JSON.
  Result<std::optional<play::Suggestion>> Lookup(const sys::Context& ctx, const std::string& name) override;

  // The title of the page to suggest for name: the first search result
  // whose title equals name ignoring case, else the first result; nullopt
  // when there are none.
  Result<std::optional<std::string>> Search(const sys::Context& ctx, const std::string& name);
  // The wikitext of the page's lead section ("" when the answer has none).
  Result<std::string> Wikitext(const sys::Context& ctx, const std::string& title);
  // The page's web address: <site>/wiki/ and the title with spaces as "_",
  // escaped as one path segment.
  std::string PageURL(std::string_view title) const;
  // The link an infobox "link" value names: a {{dwforums|N}} template gives
  // the forum thread; an http(s) address (its first word) gives itself,
  // labelled with its host. Anything else, and an address that does not
  // parse or names no host, gives none.
  std::optional<Link> ResolveLink(std::string_view raw) const;

  // The GET behind search and wikitext: the API address, "?" and the
  // parameters escaped in ascending key order; the decoded JSON answer.
  Result<nlohmann::ordered_json> Query(const sys::Context& ctx,
                                       std::vector<std::pair<std::string, std::string>> params);

 private:
  Result<std::optional<play::Suggestion>> LookupWithin(const sys::Context& ctx, const std::string& name);
  sys::HTTPClient& http_;
  Options opts_;
};

// The first WAD infobox of the wikitext ("{{wad ...}}", any letter case,
// nested templates included): the text between its "{{" and its "}}";
// nullopt when there is none or it is never closed.
std::optional<std::string> WadInfobox(std::string_view text);
// The template's parameters in order, untrimmed: the body split at every
// "|" outside nested "{{...}}" and "[[...]]", the template name dropped.
std::vector<std::string> InfoboxParams(std::string_view body);
// The trimmed value of the first "name = value" parameter whose trimmed
// name equals name ignoring case.
std::optional<std::string> InfoboxParam(const std::vector<std::string>& params, std::string_view name);
// The thread number of the first {{dwforums|N}} in the text, any letter
// case, spaces allowed around each part.
std::optional<std::string> DwforumsThread(std::string_view text);

}  // namespace gorvik::doomwiki
