/*
 * Keeps the file list in idgames_files and answers searches from it. Apply compares the mirrors'
 * list with the stored rows and marks new or changed files as waiting; Pending hands those out,
 * and SetTxt or SetTxtUnreadable takes them off the list again. The column txt_state carries this:
 * 0 waiting, 1 read, 2 no text file, 3 unreadable. On SQLite a separate full-text table mirrors
 * the rows, so code that changes a path, title or author must update it in the same transaction.
 */
#include <cctype>
#include <map>

#include "server/idgames/idgames.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::idgames {
namespace {

bool IsPostgres(const store::Db& db) { return db.GetDialect() == store::Dialect::kPostgres; }

// The words of a path for the SQLite full-text index ("levels/doom2/a-c/av.zip"
// -> "levels doom2 a c av zip").
std::string PathWords(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    // Only these four separators are replaced, so "map01.zip" becomes "map01 zip" and the number
    // stays joined to its word.
    if (c == '/' || c == '.' || c == '_' || c == '-') c = ' ';
  }
  return out;
}

// Rewrites the SQLite full-text row of a file from its stored fields.
Error RefreshSqliteSearch(store::Conn& c, const std::string& path) {
  // Deleting first keeps one row per path, as the full-text table offers no conflict on path to
  // update through. The insert copies title and author from idgames_files, so callers must write
  // that row first; if it does not exist, nothing is inserted.
  auto del = c.Query("DELETE FROM idgames_search WHERE path = ?", {path});
  if (!del.ok()) return del.error();
  return c
      .Query(
          "INSERT INTO idgames_search (path, words, title, author) "
          "SELECT path, ?, title, author FROM idgames_files WHERE path = ?",
          {PathWords(path), path})
      .error();
}

}  // namespace

std::vector<std::string> SearchTerms(std::string_view query) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    // Words after the eighth are dropped without an error, and a long word is cut to its first 64
    // bytes rather than split in two.
    if (!cur.empty() && out.size() < 8) out.push_back(cur.substr(0, 64));
    cur.clear();
  };
  for (char c : query) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to UTF-8 characters and count as letters, so "rené" stays one
    // word. The unsigned cast matters: isalnum and tolower are undefined for negative values.
    if (std::isalnum(u) || u >= 0x80) {
      cur += static_cast<char>(std::tolower(u));
    } else {
      flush();
    }
  }
  flush();
  // Cutting at 64 bytes may split a character; such a term keeps its valid part.
  for (auto& t : out) t = strs::ToValidUTF8(t, "");
  // A word made only of invalid bytes is empty by now; left in, it would put a prefix mark with no
  // word into the match expression.
  std::erase_if(out, [](const std::string& t) { return t.empty(); });
  return out;
}

Result<Changes> Index::Apply(const std::vector<IndexLine>& lines) {
  Changes ch;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    // Counting starts again here, so the totals stay right if the transaction body is run more
    // than once.
    ch = Changes{};
    auto rows = c.Query("SELECT path, size, date FROM idgames_files", {});
    if (!rows.ok()) return rows.error();
    std::map<std::string, std::pair<long long, std::string>> known;
    for (const auto& r : rows->rows) known[store::Text(r[0])] = {store::Int(r[1]), store::Text(r[2])};
    std::map<std::string, bool> seen;
    for (const IndexLine& l : lines) {
      // A path listed twice is handled once, and its first line decides size and date.
      if (seen[l.path]) continue;
      seen[l.path] = true;
      auto it = known.find(l.path);
      if (it != known.end() && it->second.first == l.size && it->second.second == l.date) {
        ++ch.unchanged;
        continue;
      }
      ++ch.changed;
      // Setting txt_state back to 0 makes Pending return the file again. The title and author
      // already stored stay searchable until SetTxt replaces them.
      auto up = c.Query(
          "INSERT INTO idgames_files (path, size, date, txt_state) VALUES (?, ?, ?, 0) "
          "ON CONFLICT (path) DO UPDATE SET size = excluded.size, date = excluded.date, txt_state = 0",
          {l.path, l.size, l.date});
      if (!up.ok()) return up.error();
      if (!IsPostgres(db_)) {
        if (Error e = RefreshSqliteSearch(c, l.path); !e.ok()) return e;
      }
    }
    // Whatever is stored but was not listed is removed, so an empty list of lines empties the
    // whole index.
    for (const auto& [path, _] : known) {
      if (seen.count(path)) continue;
      ++ch.removed;
      auto del = c.Query("DELETE FROM idgames_files WHERE path = ?", {path});
      if (!del.ok()) return del.error();
      if (!IsPostgres(db_)) {
        auto fts = c.Query("DELETE FROM idgames_search WHERE path = ?", {path});
        if (!fts.ok()) return fts.error();
      }
    }
    return Error();
  });
  if (!err.ok()) return Errorf("idgames: update index: %w", err);
  return ch;
}

Result<std::vector<std::string>> Index::Pending(int limit) {
  std::vector<std::string> out;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    // A path keeps coming back until its result is recorded, so a caller that loops must record
    // every path it gets, failures included.
    auto rows = c.Query("SELECT path FROM idgames_files WHERE txt_state = 0 ORDER BY path LIMIT ?",
                        {static_cast<long long>(limit)});
    if (!rows.ok()) return rows.error();
    out.clear();
    for (const auto& r : rows->rows) out.push_back(store::Text(r[0]));
    return Error();
  });
  if (!err.ok()) return Errorf("idgames: pending files: %w", err);
  return out;
}

Error Index::SetTxt(const std::string& path, const std::optional<TxtInfo>& info) {
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    // Without info the fields are overwritten with empty strings, so a title from an earlier text
    // file does not outlive it. A path that is not in the table updates no row and is no error.
    TxtInfo t = info.value_or(TxtInfo{});
    auto up =
        c.Query("UPDATE idgames_files SET title = ?, author = ?, advanced_engine = ?, txt_state = ? WHERE path = ?",
                {t.title, t.author, t.advanced_engine, info ? 1LL : 2LL, path});
    if (!up.ok()) return up.error();
    if (!IsPostgres(db_)) return RefreshSqliteSearch(c, path);
    return Error();
  });
  if (!err.ok()) return Errorf("idgames: record %s: %w", path, err);
  return Error();
}

Error Index::SetTxtUnreadable(const std::string& path) {
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    // The title and author stay as they were, so the SQLite full-text row needs no rewrite here.
    return c.Query("UPDATE idgames_files SET txt_state = 3 WHERE path = ?", {path}).error();
  });
  if (!err.ok()) return Errorf("idgames: record %s: %w", path, err);
  return Error();
}

Result<std::vector<File>> Index::Search(std::string_view query, int limit) {
  auto terms = SearchTerms(query);
  std::vector<File> out;
  if (terms.empty()) return out;
  // The match expression is built from letters and digits only (SearchTerms)
  // and bound as a parameter: each word, as a prefix, must appear.
  std::vector<std::string> parts;
  // "project damage" becomes project:* & damage:* on PostgreSQL and "project"* "damage"* on
  // SQLite, where a space between phrases means that both must match.
  for (const auto& t : terms) parts.push_back(IsPostgres(db_) ? t + ":*" : "\"" + t + "\"*");
  std::string match = strs::Join(parts, IsPostgres(db_) ? " & " : " ");
  Error err = db_.Read([&](store::Conn& c) -> Error {
    // ts_rank grows with a better match and bm25 shrinks, hence DESC in one query and ascending
    // order in the other. The path settles ties, so equal ranks come in a fixed order.
    Result<store::Rows> rows = IsPostgres(db_)
                                   ? c.Query(
                                         "SELECT path, title, author, date, size, advanced_engine FROM idgames_files "
                                         "WHERE search @@ to_tsquery('simple', ?) "
                                         "ORDER BY ts_rank(search, to_tsquery('simple', ?)) DESC, path LIMIT ?",
                                         {match, match, static_cast<long long>(limit)})
                                   : c.Query(
                                         "SELECT f.path, f.title, f.author, f.date, f.size, f.advanced_engine "
                                         "FROM idgames_search JOIN idgames_files f ON f.path = idgames_search.path "
                                         "WHERE idgames_search MATCH ? "
                                         "ORDER BY bm25(idgames_search, 0.0, 1.0, 10.0, 5.0), f.path LIMIT ?",
                                         {match, static_cast<long long>(limit)});
    if (!rows.ok()) return rows.error();
    out.clear();
    for (const auto& r : rows->rows) {
      std::string path = store::Text(r[0]);
      // Rows are dropped after LIMIT was applied, so the answer can be shorter than limit although
      // more files match.
      if (!gorvik::idgames::IsArchivePath(path)) continue;
      out.push_back(File{.path = std::move(path),
                         .title = gorvik::idgames::CleanText(store::Text(r[1])),
                         .author = gorvik::idgames::CleanText(store::Text(r[2])),
                         .date = store::Text(r[3]),
                         .size = store::Int(r[4]),
                         .advanced_engine = gorvik::idgames::CleanText(store::Text(r[5]))});
    }
    return Error();
  });
  if (!err.ok()) return Errorf("idgames: search: %w", err);
  return out;
}

}  // namespace gorvik::server::idgames
