// The idgames source: lookups and searches through the archive's JSON API,
// downloads from its mirrors, tried in order.
//
// When the API cannot be used (it answers with something other than JSON,
// such as a bot-challenge page, or an error status), an idgames:// path is
// fetched from the mirrors directly, and a search asks the catalog server's
// index of the archive (titles and authors included) when a server is
// configured, then falls back to the archive's own index of file names
// ("fullsort.gz" at a mirror's base), kept in the cache and refreshed at
// most once a day; titles and authors then come from the text file beside
// each zip.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "client/internal/download/download.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/http.h"
#include "client/internal/wads/source/source.h"

namespace gorvik::wads::source::idgames {

struct Options {
  std::string api;                    // the api.php endpoint
  std::vector<std::string> mirrors;   // whole base addresses, each ending in "/"
  std::string cache_dir;              // the downloads cache
  std::string user_agent = "gorvik";  // "gorvik/<version>"
  // The catalog server's archive search ("<base>/api/v1/idgames/search"),
  // asked before the archive's index when the API cannot be used; "" when no
  // server is configured.
  std::string server_search;
  std::ostream* warn = nullptr;  // a line for each failed mirror; null: silent
};

// The largest API answer read, and the largest download.
inline constexpr std::int64_t kMaxAnswerBytes = std::int64_t{16} << 20;
// The largest answer read from the catalog server's search, and how long it
// may take to connect and to stay silent.
inline constexpr std::int64_t kMaxServerSearchBytes = std::int64_t{1} << 20;
inline constexpr std::chrono::seconds kServerSearchConnectTimeout{5};
inline constexpr std::chrono::seconds kServerSearchIdleTimeout{10};
inline constexpr std::int64_t kMaxDownloadBytes = std::int64_t{8} << 30;
// How long a fetched archive index is used before it is fetched again.
inline constexpr std::chrono::hours kIndexMaxAge{24};
// The cache file of the archive index.
inline constexpr char kIndexFile[] = "idgames-fullsort.gz";

// What the text file beside a zip says.
struct TextInfo {
  std::string title;
  std::string author;
  std::string description;  // its first line
};

// The "Title:", "Author:" and "Description:" lines of an idgames text file,
// read through ToUTF8; control characters removed. A text with no overall
// Title takes its first map's entry ("MAP01 Title : ...", "E1M1 : ...").
TextInfo ParseTextFile(std::string_view text);

// The text as UTF-8: unchanged when it is valid UTF-8, else decoded from
// the character set that reads most like text of those the platform's
// detector (uchardet on Linux) guesses, Windows-1252 and code page 437.
std::string ToUTF8(std::string_view text);

class Idgames : public Source {
 public:
  Idgames(sys::FS& fs, sys::HTTPClient& client, download::Confirmer& confirm, const sys::Clock& clock, Options opts)
      : fs_(fs), client_(client), confirm_(confirm), clock_(clock), opts_(std::move(opts)) {}

  // idgames://<path>: that file; other text: a search by title and file
  // name (at most 100 matches). Addresses and existing paths: nothing.
  Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) override;

  // Downloads the match from the first mirror that serves it whole. A
  // refused connection, an error status, a cut-off body or a web page moves
  // on to the next mirror; a declined host, a failed prompt or cancellation
  // stops at once with that error. Each mirror that fails before another is
  // tried gets a line on opts.warn. Errors: "idgames.Fetch: malformed match
  // ID %q", "idgames.Fetch: unsafe path %q", "idgames.Fetch: all mirrors
  // failed: <the last mirror's error>".
  Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) override;

  // The title and author from the text file beside dir + filename, from
  // the first mirror that has it; nullopt when none does.
  std::optional<TextInfo> Describe(const sys::Context& ctx, std::string_view dir, std::string_view filename);

 private:
  struct Answer;
  Result<Answer> FetchJSON(const sys::Context& ctx, const std::vector<std::pair<std::string, std::string>>& query);
  Result<std::vector<Match>> GetByPath(const sys::Context& ctx, const std::string& path);
  Result<std::vector<Match>> Search(const sys::Context& ctx, const std::string& query);
  // The catalog server's matches; nullopt when it cannot answer (no
  // server, no answer, an error status, no index, an answer not understood).
  Result<std::optional<std::vector<Match>>> SearchServer(const sys::Context& ctx, const std::string& query);
  Result<std::vector<Match>> SearchIndex(const sys::Context& ctx, const std::string& query);
  Result<std::vector<Match>> SearchIndexOnce(const sys::Context& ctx, const std::string& query);
  Result<std::string> EnsureIndex(const sys::Context& ctx);
  Result<std::string> GetText(const sys::Context& ctx, const std::string& url, std::int64_t max_bytes);
  // Streams url into the cache (confirmed by the caller).
  Result<FetchResult> TryDownload(const sys::Context& ctx, const std::string& url, const std::string& filename);
  sys::HTTPRequest Request(const sys::Context& ctx, std::string url, std::int64_t max_bytes) const;

  sys::FS& fs_;
  sys::HTTPClient& client_;
  download::Confirmer& confirm_;
  const sys::Clock& clock_;
  Options opts_;
  // Text-file lookups try the mirror that last served a file first and skip
  // mirrors that could not be reached at all.
  std::size_t preferred_ = 0;
  std::vector<bool> unreachable_;
};

}  // namespace gorvik::wads::source::idgames
