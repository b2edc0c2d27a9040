// A search index of the idgames archive, for when its own API turns clients
// away: the mirrors' "fullsort.gz" lists every file, the text file beside
// each zip gives its title, author and engine needs. `Sync` brings the index
// up to date politely (one request at a time, a pause between, only what
// changed, resumable); `Search` matches words of the title, author and path.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/fetch/fetch.h"
#include "server/store/store.h"
#include "shared/idgames/idgames.h"

namespace gorvik::server::idgames {

// The archive's index lines and text files are read by gorvik::idgames,
// as the client reads them.
using IndexLine = gorvik::idgames::IndexLine;
using TxtInfo = gorvik::idgames::TextInfo;

// The search words of a query: runs of letters and digits, lower-cased, at
// most 8 of at most 64 bytes.
std::vector<std::string> SearchTerms(std::string_view query);

struct File {
  std::string path;
  std::string title;
  std::string author;
  std::string date;
  long long size = 0;
  std::string advanced_engine;
};

struct Changes {
  long long changed = 0;  // new, or size or date differ
  long long removed = 0;
  long long unchanged = 0;
};

class Index {
 public:
  explicit Index(store::Db& db) : db_(db) {}
  // Brings the file list in line with the mirrors' index, in one
  // transaction; new and changed files wait for their text file.
  Result<Changes> Apply(const std::vector<IndexLine>& lines);
  // Files whose text file is still to be read (at most limit).
  Result<std::vector<std::string>> Pending(int limit);
  // Records what the text file said, or that there is none.
  Error SetTxt(const std::string& path, const std::optional<TxtInfo>& info);
  // Records that the text file cannot be read (too large, or refused): it is
  // not asked for again until the file changes.
  Error SetTxtUnreadable(const std::string& path);
  // Files matching every word of the query, best first. Only entries that
  // hold to the archive path rule are answered, their texts cleaned as the
  // sync cleans them (rows stored by older versions included).
  Result<std::vector<File>> Search(std::string_view query, int limit);

 private:
  store::Db& db_;
};

// The most the sync reads: the compressed index, the index unpacked, the
// files it lists, one text file.
inline constexpr long long kMaxIndexGz = 32LL << 20;
inline constexpr long long kMaxIndexText = 64LL << 20;
inline constexpr std::size_t kMaxIndexFiles = 1'000'000;
inline constexpr long long kMaxTxt = 256LL << 10;

struct SyncOptions {
  std::vector<std::string> mirrors;
  std::chrono::milliseconds pause{1000};  // between two requests to a mirror
  fetch::Limits limits;
  std::ostream* progress = nullptr;
};

// A text file that cannot be read (larger than kMaxTxt, an address refused,
// a client-error status) is reported and skipped, and the sync goes on; a
// mirror that stops answering ends it (the next run goes on from there).
Error Sync(Index& index, const SyncOptions& opts);

// The lines of a gzip-compressed index that list zips (see
// gorvik::idgames::ParseIndexLine), unpacked as a stream within the caps
// above; *refused counts zip lines whose path breaks the rule and
// *refused_example holds the first of them.
Result<std::vector<IndexLine>> ReadIndex(std::string_view gz, long long* refused, std::string* refused_example);

}  // namespace gorvik::server::idgames
