// The wiki's MediaWiki API: search, the lead section's wikitext, and the
// suggestion built from them.
#include <algorithm>

#include "client/internal/play/doomwiki/doomwiki.h"
#include "client/internal/upstream/url.h"
#include "client/internal/wads/source/source.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::doomwiki {
namespace {

using json = nlohmann::ordered_json;

// The text at obj[key], or "" when it is missing or not a text.
std::string TextAt(const json& obj, const char* key) {
  // On a value that is not an object, find returns end(), so this gives "" there as well.
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string UserAgent(std::string_view program_agent, std::string_view site) {
  return Sprintf("%s (+%s)", program_agent, upstream::Redact(site));
}

Client::Client(sys::HTTPClient& http, Options opts) : http_(http), opts_(std::move(opts)) {}

// Sends one API request and returns the decoded object. A transport error is passed on as it is; a
// status outside 200 to 299, a body that is no JSON object and an error reported by the API each
// become a "doomwiki:" error.
Result<json> Client::Query(const sys::Context& ctx, std::vector<std::pair<std::string, std::string>> params) {
  sys::HTTPRequest req;
  req.url = opts_.site + "/w/api.php?" + upstream::EncodeQuery(std::move(params));
  req.ctx = ctx;
  req.headers = {{"User-Agent", opts_.user_agent}, {"Accept", "application/json"}};
  req.timeout = opts_.request_timeout;
  req.connect_timeout = opts_.connect_timeout;
  req.idle_timeout = opts_.request_timeout;
  req.max_body_bytes = kMaxAnswerBytes;
  auto resp = http_.Do(req);
  if (!resp.ok()) return resp.error();
  if (resp->status < 200 || resp->status > 299) return Errorf("doomwiki: %s", sys::StatusLine(resp->status));
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line tests for.
  json doc = json::parse(resp->body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Error::New("doomwiki: decode answer: not a JSON object");
  // MediaWiki reports its own errors, such as a missing page, in the body of an answer with status
  // 200, so the status check above doesn't catch them.
  if (auto e = doc.find("error"); e != doc.end() && e->is_object()) {
    return Errorf("doomwiki: %s: %s", TextAt(*e, "code"), TextAt(*e, "info"));
  }
  return doc;
}

// Has three outcomes: an error, an empty optional when nothing was found, or the title of the page
// to read.
Result<std::optional<std::string>> Client::Search(const sys::Context& ctx, const std::string& name) {
  auto doc =
      Query(ctx, {{"action", "query"}, {"list", "search"}, {"srsearch", name}, {"srlimit", "10"}, {"format", "json"}});
  if (!doc.ok()) return doc.error();
  std::vector<std::string> titles;
  if (auto q = doc->find("query"); q != doc->end() && q->is_object()) {
    auto results = q->find("search");
    // A missing "search" counts as no results, but one of another type means the answer is not
    // what this code understands.
    if (results != q->end() && !results->is_array())
      return Error::New("doomwiki: decode answer: query.search is not a list");
    if (results != q->end()) {
      for (const json& r : *results) {
        if (r.is_object() && !TextAt(r, "title").empty()) titles.push_back(TextAt(r, "title"));
      }
    }
  }
  if (titles.empty()) return std::optional<std::string>();
  // A title that equals name apart from case beats the wiki's ranking: for "sunder" and the
  // results "Sunder II", "Sunder" the second is taken. Without such a title the first result
  // stands.
  auto same =
      std::find_if(titles.begin(), titles.end(), [&](const std::string& t) { return strs::EqualFold(t, name); });
  return std::optional<std::string>(same != titles.end() ? *same : titles.front());
}

// Section 0 is the text before the first heading. A page without the expected fields gives an
// empty text and not an error.
Result<std::string> Client::Wikitext(const sys::Context& ctx, const std::string& title) {
  auto doc =
      Query(ctx, {{"action", "parse"}, {"page", title}, {"prop", "wikitext"}, {"section", "0"}, {"format", "json"}});
  if (!doc.ok()) return doc.error();
  auto parse = doc->find("parse");
  if (parse == doc->end() || !parse->is_object()) return std::string();
  auto text = parse->find("wikitext");
  if (text == parse->end() || !text->is_object()) return std::string();
  // In the API's default JSON format the text sits under the key "*".
  return TextAt(*text, "*");
}

// Spaces become underscores before the escaping, as in the wiki's own addresses; afterwards they
// would already be percent-encoded.
std::string Client::PageURL(std::string_view title) const {
  return upstream::Redact(opts_.site) + "/wiki/" + upstream::PathEscape(strs::ReplaceAll(title, " ", "_"));
}

std::optional<Link> Client::ResolveLink(std::string_view raw) const {
  raw = strs::TrimSpace(raw);
  if (raw.empty()) return std::nullopt;
  // Tried before the scheme test, because a value that names a forum thread need not be a web
  // address.
  if (auto thread = DwforumsThread(raw))
    return Link{upstream::Redact(opts_.forums) + "/vb/thread/" + *thread, "Doomworld forums thread"};
  if (!strs::HasPrefix(raw, "http://") && !strs::HasPrefix(raw, "https://")) return std::nullopt;
  // Only the first word counts, so a label after the address is dropped. raw starts with a scheme
  // here, so there is at least one word for front().
  const std::string first = strs::Fields(raw).front();
  // Only an address that parses and names a host is printed as a link.
  auto url = upstream::ParseURL(first);
  if (!url.ok() || !url->IsAbs() || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
  return Link{first, url->HostPort()};
}

Result<std::optional<play::Suggestion>> Client::Lookup(const sys::Context& parent, const std::string& name) {
  // One budget for both requests, so that a slow wiki never holds up the
  // no-match error for long.
  auto [ctx, cancel] = sys::Context::WithTimeout(parent, opts_.budget);
  // The result is kept in a variable so that cancel runs after success and failure alike.
  auto found = LookupWithin(ctx, name);
  cancel();
  return found;
}

// Runs the two requests in order, since the second needs the title found by the first. An error
// from either is passed on, while a missing title or infobox gives an empty optional, meaning that
// there is nothing to suggest.
Result<std::optional<play::Suggestion>> Client::LookupWithin(const sys::Context& ctx, const std::string& name) {
  auto title = Search(ctx, name);
  if (!title.ok()) return title.error();
  // title holds an optional inside a Result: ok() tells whether the search worked, *title whether
  // it found a page.
  if (!*title) return std::optional<play::Suggestion>();
  auto text = Wikitext(ctx, **title);
  if (!text.ok()) return text.error();
  auto box = WadInfobox(*text);
  if (!box) return std::optional<play::Suggestion>();

  using wads::source::PrintableText;
  play::Suggestion s;
  s.query = name;
  // Texts that come from the wiki go through PrintableText before they are stored; query keeps the
  // caller's name unchanged.
  s.page_title = PrintableText(**title);
  s.page_url = PrintableText(PageURL(**title));
  // The link is an extra: without a usable one the suggestion still goes out with the page's title
  // and address.
  if (auto raw = InfoboxParam(InfoboxParams(*box), "link")) {
    if (auto link = ResolveLink(*raw)) {
      s.link_url = PrintableText(link->url);
      s.link_label = PrintableText(link->label);
    }
  }
  return std::optional<play::Suggestion>(std::move(s));
}

}  // namespace gorvik::doomwiki
