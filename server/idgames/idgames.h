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

namespace gorvik::server::idgames {

struct IndexLine {
  std::string path;  // "levels/doom2/a-c/av.zip"
  long long size = 0;
  std::string date;  // "2019-10-30"
};

// The zip lines of a fullsort text ("YYYY/MM/DD <size> <path>"); other
// files and malformed lines are skipped.
std::vector<IndexLine> ParseIndex(std::string_view text);

struct TxtInfo {
  std::string title;
  std::string author;
  std::string advanced_engine;  // the "Advanced engine needed" line
};

// The fields of an idgames text file; texts are made valid UTF-8 and lose
// control characters.
TxtInfo ParseTxt(std::string_view text);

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
  // Files matching every word of the query, best first.
  Result<std::vector<File>> Search(std::string_view query, int limit);

 private:
  store::Db& db_;
};

struct SyncOptions {
  std::vector<std::string> mirrors;
  std::chrono::milliseconds pause{1000};  // between two requests to a mirror
  fetch::Limits limits;
  std::ostream* progress = nullptr;
};

Error Sync(Index& index, const SyncOptions& opts);

}  // namespace gorvik::server::idgames
