// Lookups and searches through the idgames JSON API.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "client/internal/upstream/url.h"
#include "client/internal/wads/source/idgames/idgames.h"
#include "client/internal/wads/source/idgames/internal.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/idgames/idgames.h"

namespace gorvik::wads::source::idgames {
namespace {

using json = nlohmann::ordered_json;

// One file as the API or the search server describes it. Fields that are missing or null keep
// these defaults, so an empty string means "not given".
struct Entry {
  long long id = 0;
  std::string title, dir, filename, author, date, description;
};

// A missing or null field is no error and leaves *out as it was; a value of another type is an
// error that names the field.
Error Text(const json& obj, const char* key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Error();
  if (!it->is_string()) return Errorf("field %q: expected a string", key);
  *out = it->get<std::string>();
  return Error();
}

// Used for the API's answers and the search server's alike. What to do about a malformed entry is
// left to the caller.
Result<Entry> DecodeEntry(const json& obj) {
  if (!obj.is_object()) return Error::New("entry: expected an object");
  Entry e;
  if (auto it = obj.find("id"); it != obj.end() && !it->is_null()) {
    // The id may be a number or a string holding one: 123 and "123" give the same id. A fraction
    // such as 1.5 is neither and is an error.
    if (it->is_number_integer()) {
      e.id = it->get<long long>();
    } else if (!it->is_string() || !strs::ParseInt(it->get<std::string>(), &e.id)) {
      return Error::New("field \"id\": expected an integer");
    }
  }
  // The first error sticks: each later field is read only while err is still ok.
  Error err = Text(obj, "title", &e.title);
  if (err.ok()) err = Text(obj, "dir", &e.dir);
  if (err.ok()) err = Text(obj, "filename", &e.filename);
  if (err.ok()) err = Text(obj, "author", &e.author);
  if (err.ok()) err = Text(obj, "date", &e.date);
  if (err.ok()) err = Text(obj, "description", &e.description);
  if (!err.ok()) return err;
  return e;
}

Match MatchFromEntry(const Entry& e) {
  std::string year;
  // The length is tested first, so that begin() + 4 stays within the string. "1998-05-02" gives
  // "1998"; a date that does not start with four digits gives no year.
  if (e.date.size() >= 4 &&
      std::all_of(e.date.begin(), e.date.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    year = e.date.substr(0, 4);
  const std::string title = PrintableText(e.title);
  // Without a title the file name is displayed, but m.title stays empty, so the two cases remain
  // distinguishable.
  Match m = internal::MakeMatch(title.empty() ? e.filename : title, e.dir, e.filename, PrintableText(e.author), year);
  m.title = title;
  m.description = internal::FirstLine(e.description);
  return m;
}

// The shape of content.file varies: an array for several results, a bare object for a single one,
// and null, an empty string or no field at all for none. Any other shape is an error, as is a
// single malformed entry.
Result<std::vector<Entry>> ParseSearchEntries(const json& doc) {
  std::vector<Entry> out;
  auto content = doc.find("content");
  if (content == doc.end() || content->is_null()) return out;  // also the "warning" answer of no results
  if (!content->is_object()) return Error::New("idgames search decode: content: expected an object");
  auto file = content->find("file");
  if (file == content->end() || file->is_null() || (file->is_string() && file->get<std::string>().empty())) {
    return out;
  }
  if (file->is_array()) {
    for (const json& item : *file) {
      auto e = DecodeEntry(item);
      if (!e.ok()) return Errorf("idgames search decode: %w", e.error());
      out.push_back(std::move(*e));
    }
    return out;
  }
  if (file->is_object()) {
    auto e = DecodeEntry(*file);
    if (!e.ok()) return Errorf("idgames search decode: %w", e.error());
    out.push_back(std::move(*e));
    return out;
  }
  return Error::New("idgames search: content.file in unrecognised shape");
}

}  // namespace

namespace internal {

// Builds "Title (1998) Author", leaving out the year or author when empty.
std::string Display(const std::string& title, const std::string& year, const std::string& author) {
  std::string d = title;
  if (!year.empty()) d += " (" + year + ")";
  if (!author.empty()) d += " " + author;
  return d;
}

// The first line that is not blank, trimmed: "\n  Big map\nmore" gives "Big map".
std::string FirstLine(std::string_view text) {
  for (const std::string& line : strs::Split(text, "\n")) {
    if (std::string_view l = strs::TrimSpace(line); !l.empty()) return PrintableText(l);
  }
  return "";
}

// dir must be empty or end with a slash, since it is joined to the file name as it stands. The id
// keeps the two apart with "|", where Fetch splits it again; Fetch refuses an id with a second
// "|".
Match MakeMatch(const std::string& title, const std::string& dir, const std::string& filename,
                const std::string& author, const std::string& year) {
  return Match{.display_name = Display(title, year, author),
               .hint = "/" + dir + filename,
               .id = dir + "|" + filename,
               .author = author,
               .year = year};
}

Match Described(const gorvik::idgames::TextInfo& info, const std::string& dir, const std::string& filename,
                const std::string& year) {
  Match m = MakeMatch(info.title.empty() ? filename : info.title, dir, filename, info.author, year);
  m.title = info.title;
  m.description = info.description;
  return m;
}

}  // namespace internal

// What came of an API request that was not cancelled. doc is a JSON object when unavailable is
// false and must not be used otherwise.
struct Idgames::Answer {
  bool unavailable = false;
  std::string why;  // when unavailable
  json doc;
};

// The settings common to this source's own requests. Callers may add headers or change the time
// limits on the returned request before sending it.
sys::HTTPRequest Idgames::Request(const sys::Context& ctx, std::string url, std::int64_t max_bytes) const {
  sys::HTTPRequest req;
  req.url = std::move(url);
  req.ctx = ctx;
  req.headers = {{"User-Agent", opts_.user_agent}};
  req.connect_timeout = std::chrono::seconds(15);
  req.idle_timeout = std::chrono::seconds(30);
  req.max_body_bytes = max_bytes;
  return req;
}

// Only cancellation is returned as an error. Any other failure, be it no connection, a status
// outside 200 to 299 or a body that is no JSON object, becomes an unavailable Answer, so that
// callers can fall back to another way.
Result<Idgames::Answer> Idgames::FetchJSON(const sys::Context& ctx,
                                           const std::vector<std::pair<std::string, std::string>>& query) {
  sys::HTTPRequest req = Request(ctx, opts_.api + "?" + upstream::EncodeQuery(query), kMaxAnswerBytes);
  req.headers.emplace_back("Accept", "application/json");
  auto resp = client_.Do(req);
  if (!resp.ok()) {
    if (internal::Stopped(ctx, resp.error())) return resp.error();
    return Answer{true, resp.error().message(), {}};
  }
  if (resp->status < 200 || resp->status > 299) return Answer{true, Sprintf("HTTP %d", resp->status), {}};
  // The false turns exceptions off: a malformed body gives a discarded value, which the next line
  // tests. Callers look up keys in doc, hence the demand for an object.
  json doc = json::parse(resp->body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Answer{true, "the answer is not JSON", {}};
  return Answer{false, "", std::move(doc)};
}

Result<std::vector<Match>> Idgames::GetByPath(const sys::Context& ctx, const std::string& path) {
  auto answer = FetchJSON(ctx, {{"action", "get"}, {"file", path}, {"out", "json"}});
  if (!answer.ok()) return Errorf("idgames get %s: %w", path, answer.error());
  if (answer->unavailable) {
    // Without the API the path is taken as it is and fetched from the mirrors.
    if (!gorvik::idgames::IsArchivePath(path)) return Errorf("idgames get %s: unsafe path", path);
    // The slash stays with dir: "levels/doom2/x.zip" splits into "levels/doom2/" and "x.zip". A
    // path without a slash has an empty dir.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string filename = path.substr(dir.size());
    // A path that ends in a slash names no file.
    if (filename.empty()) return std::vector<Match>{};
    // The text file only adds a title, author and description; without it the match shows the file
    // name.
    gorvik::idgames::TextInfo info = Describe(ctx, dir, filename).value_or(gorvik::idgames::TextInfo{});
    return std::vector<Match>{internal::Described(info, dir, filename, "")};
  }
  auto content = answer->doc.find("content");
  if (content == answer->doc.end() || content->is_null()) return std::vector<Match>{};
  auto e = DecodeEntry(*content);
  if (!e.ok()) return Errorf("idgames get decode: %w", e.error());
  if (e->filename.empty()) return std::vector<Match>{};
  return std::vector<Match>{MatchFromEntry(*e)};
}

// Asks the API twice, by title and then by file name, and merges the answers in that order, so
// title matches come first and fill the limit first.
Result<std::vector<Match>> Idgames::Search(const sys::Context& ctx, const std::string& query) {
  std::vector<Entry> kept;
  std::set<long long> seen;
  for (const char* type : {"title", "filename"}) {
    auto answer = FetchJSON(ctx, {{"action", "search"}, {"out", "json"}, {"query", query}, {"type", type}});
    if (!answer.ok()) return Errorf("idgames search %q (%s): %w", query, type, answer.error());
    // If the API fails in either round, matches kept so far are dropped and the whole search moves
    // on: first to the search server, then, if that has nothing to offer, to the index.
    if (answer->unavailable) {
      auto served = SearchServer(ctx, query);
      if (!served.ok()) return served.error();
      if (*served) return std::move(**served);
      return SearchIndex(ctx, query);
    }
    auto entries = ParseSearchEntries(answer->doc);
    if (!entries.ok()) return Errorf("idgames search %q (%s): %w", query, type, entries.error());
    for (Entry& e : *entries) {
      if (kept.size() >= internal::kMaxMatches) break;
      // insert reports whether the id is new, so a file found both ways is kept once: ids 5, 7 by
      // title and 7, 9 by file name give 5, 7, 9.
      if (seen.insert(e.id).second) kept.push_back(std::move(e));
    }
  }
  std::vector<Match> out;
  for (const Entry& e : kept) out.push_back(MatchFromEntry(e));
  return out;
}

// An empty optional means "no usable answer, try the next way" and covers an unset address, a
// failed request and a malformed reply. Only cancellation is an error, since it must end the
// search as a whole.
Result<std::optional<std::vector<Match>>> Idgames::SearchServer(const sys::Context& ctx, const std::string& query) {
  using Found = std::optional<std::vector<Match>>;
  if (opts_.server_search.empty()) return Found();
  sys::HTTPRequest req =
      Request(ctx,
              opts_.server_search + "?" +
                  upstream::EncodeQuery({{"q", query}, {"limit", std::to_string(internal::kMaxMatches)}}),
              kMaxServerSearchBytes);
  req.headers.emplace_back("Accept", "application/json");
  // Replaces the general limits set by Request, so this must follow that call.
  req.connect_timeout = kServerSearchConnectTimeout;
  req.idle_timeout = kServerSearchIdleTimeout;
  auto resp = client_.Do(req);
  if (!resp.ok()) {
    if (internal::Stopped(ctx, resp.error())) return resp.error();
    return Found();
  }
  if (resp->status != 200) return Found();
  json doc = json::parse(resp->body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Found();
  auto files = doc.find("files");
  if (files == doc.end() || !files->is_array()) return Found();
  std::vector<Match> out;
  for (const json& item : *files) {
    auto e = DecodeEntry(item);
    // One malformed entry discards the server's whole answer, whereas an entry that merely names
    // an unusable path is skipped below.
    if (!e.ok()) return Found();
    // Makes sure that dir and filename join into a path and split back the same way. A dir
    // "levels" without its slash would turn "x.zip" into "levelsx.zip".
    const bool one_file =
        !e->filename.empty() && e->filename.find('/') == std::string::npos && (e->dir.empty() || e->dir.back() == '/');
    if (!one_file || !gorvik::idgames::IsArchivePath(e->dir + e->filename)) continue;
    // Tested after the skip above, so only usable entries count towards the limit, which holds
    // even if the server sends more than it was asked for.
    if (out.size() >= internal::kMaxMatches) break;
    out.push_back(MatchFromEntry(*e));
  }
  // An empty answer may only mean the server has no index yet: the file
  // names get their chance.
  if (out.empty()) return Found();
  return Found(std::move(out));
}

}  // namespace gorvik::wads::source::idgames
