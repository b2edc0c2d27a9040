/*
 * Keeps WAD entries in the wads table and hands them out as wadmeta::WAD values. Reads run in
 * db_.Read, select through the shared kSelect and pass their rows to FromRow; writes run in db_.Tx
 * and finish with Bump, so a change and the raised counter are committed together. The callbacks
 * leave their outcome in captured locals, and only after the transaction do the methods turn that
 * into tagged errors such as kErrNotFound or kErrExists. Time comes from clock_ alone.
 */
#include "server/catalog/catalog.h"

#include <ctime>

#include "shared/base/format.h"

namespace gorvik::server::catalog {
namespace {

constexpr long long kDay = 86400;

// A stored row back to a WAD: the entry's JSON, with the digest column (which
// verification may have filled) taking precedence.
Result<wadmeta::WAD> FromRow(const store::Row& r) {
  // The indexes follow the column order of kSelect; change the two together.
  auto entry = wadmeta::DecodeEntry(store::Text(r.at(1)));
  if (!entry.ok()) return Errorf("catalog: stored entry %q: %w", store::Text(r.at(0)), entry.error());
  wadmeta::WAD w;
  w.entry = std::move(*entry);
  // MarkVerified writes the column and leaves the JSON as it was, so without this line a verified
  // entry would show its old digest.
  w.entry.sha256 = store::Text(r.at(2));
  w.installable = store::Int(r.at(3)) != 0;
  w.updated_at = FormatTime(store::Int(r.at(4)));
  w.submitted_by = store::Text(r.at(5));
  return w;
}

// Raises the change counter (inside the changing transaction).
Error Bump(store::Conn& c) {
  // Callers return this as their last step: if the counter can't be raised, the change itself is
  // given up too.
  return c.Query("UPDATE catalog_state SET version = version + 1 WHERE id = 1", {}).error();
}

// The LEFT JOIN keeps entries without a submitter, which an inner join would drop. The trailing
// space matters, as callers append their WHERE or ORDER BY directly.
constexpr const char* kSelect =
    "SELECT wads.name, wads.entry, wads.sha256, wads.installable, wads.updated_at, users.name "
    "FROM wads LEFT JOIN users ON users.id = wads.submitted_by ";

}  // namespace

std::string FormatTime(long long unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // gmtime_r fills the caller's tm, where gmtime would share one static buffer between threads.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

Catalog::Catalog(store::Db& db, Limits limits, Clock clock) : db_(db), limits_(limits), clock_(std::move(clock)) {}

Result<std::vector<wadmeta::WAD>> Catalog::List() {
  long long version = 0;
  return List(&version);
}

Result<long long> Catalog::Version() {
  long long version = 0;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    auto rows = c.Query("SELECT version FROM catalog_state WHERE id = 1", {});
    if (!rows.ok()) return rows.error();
    // Relies on the row with id 1 being there; Bump only updates it and doesn't create it.
    version = store::Int(rows->rows.at(0).at(0));
    return Error();
  });
  if (!err.ok()) return Errorf("catalog: version: %w", err);
  return version;
}

Result<std::vector<wadmeta::WAD>> Catalog::List(long long* version) {
  std::vector<wadmeta::WAD> out;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    auto v = c.Query("SELECT version FROM catalog_state WHERE id = 1", {});
    if (!v.ok()) return v.error();
    *version = store::Int(v->rows.at(0).at(0));
    auto rows = c.Query(std::string(kSelect) + "ORDER BY wads.name", {});
    if (!rows.ok()) return rows.error();
    // Starts from empty, so that running the callback again could not list entries twice.
    out.clear();
    for (const auto& r : rows->rows) {
      auto w = FromRow(r);
      // One entry that can't be decoded fails the whole list instead of being left out.
      if (!w.ok()) return w.error();
      out.push_back(std::move(*w));
    }
    return Error();
  });
  if (!err.ok()) return Errorf("catalog: list: %w", err);
  return out;
}

Result<wadmeta::WAD> Catalog::Get(std::string_view name) {
  std::optional<wadmeta::WAD> found;
  Error err = db_.Read([&](store::Conn& c) -> Error {
    auto rows = c.Query(std::string(kSelect) + "WHERE wads.name = ?", {std::string(name)});
    if (!rows.ok()) return rows.error();
    // A missing name is no database error: found stays empty and becomes kErrNotFound below.
    if (rows->rows.empty()) return Error();
    auto w = FromRow(rows->rows[0]);
    if (!w.ok()) return w.error();
    found = std::move(*w);
    return Error();
  });
  if (!err.ok()) return err;
  if (!found) return Error::Tagged(Sprintf("no catalog entry %q", name), kErrNotFound);
  return *found;
}

Error Catalog::Submit(const wadmeta::Entry& entry, long long user_id, long long* retry_after) {
  *retry_after = 0;
  if (Error e = wadmeta::Validate(entry); !e.ok()) return Error::Tagged(e.message(), kErrInvalid);
  long long now = clock_();
  long long wait = 0;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    // The user's row is the lock that keeps two submissions of one account
    // from both passing the count.
    auto lock =
        c.Query("SELECT id FROM users WHERE id = ?" + std::string(store::ForUpdate(db_.GetDialect())), {user_id});
    if (!lock.ok()) return lock.error();
    // Counts from the submissions table, not from wads, so removing an entry does not give its
    // submitter a slot back.
    auto counted =
        c.Query("SELECT COUNT(*), MIN(at) FROM submissions WHERE user_id = ? AND at > ?", {user_id, now - kDay});
    if (!counted.ok()) return counted.error();
    if (store::Int(counted->rows.at(0).at(0)) >= limits_.daily_submissions) {
      // MIN(at) is the oldest counted submission. If it was made 600 seconds ago, the wait is
      // 86400 - 600 = 85800. The query's strict "at > now - kDay" makes the result at least 1,
      // which is why wait > 0 can stand for "limit reached" below.
      wait = store::Int(counted->rows[0][1]) + kDay - now;
      return Error();
    }
    // The literal 0 keeps the entry discovery-only until MarkVerified or Import sets it to 1. A
    // name already taken surfaces as store::kErrConflict, and then no submission is counted
    // either.
    auto ins = c.Query(
        "INSERT INTO wads (name, install, sha256, installable, entry, updated_at, submitted_by, created_at) "
        "VALUES (?, ?, ?, 0, ?, ?, ?, ?)",
        {entry.name, entry.install, entry.sha256, wadmeta::EncodeEntry(entry), now, user_id, now});
    if (!ins.ok()) return ins.error();
    auto counted_in = c.Query("INSERT INTO submissions (user_id, at) VALUES (?, ?)", {user_id, now});
    if (!counted_in.ok()) return counted_in.error();
    return Bump(c);
  });
  if (err.Is(store::kErrConflict)) return Error::Tagged("an entry with that name already exists", kErrExists);
  if (!err.ok()) return Errorf("catalog: submit: %w", err);
  if (wait > 0) {
    *retry_after = wait;
    return Error::Tagged("daily submission limit reached", kErrDailyLimit);
  }
  return Error();
}

Error Catalog::Import(const std::vector<wadmeta::Entry>& entries) {
  // Checked before the transaction starts, so a bad entry costs no database work.
  if (Error e = wadmeta::ValidateAll(entries); !e.ok()) return Errorf("wad import: %w", e);
  long long now = clock_();
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    for (const auto& e : entries) {
      // On a name already present, submitted_by and created_at are absent from the update and keep
      // their values: an imported entry still shows who first submitted it. The digest is replaced
      // by the imported one, even where MarkVerified had recorded another.
      auto up = c.Query(
          "INSERT INTO wads (name, install, sha256, installable, entry, updated_at, created_at) "
          "VALUES (?, ?, ?, 1, ?, ?, ?) "
          "ON CONFLICT (name) DO UPDATE SET install = excluded.install, sha256 = excluded.sha256, "
          "installable = 1, entry = excluded.entry, updated_at = excluded.updated_at",
          {e.name, e.install, e.sha256, wadmeta::EncodeEntry(e), now, now});
      if (!up.ok()) return up.error();
    }
    return Bump(c);
  });
  if (!err.ok()) return Errorf("wad import: %w", err);
  return Error();
}

Error Catalog::MarkVerified(std::string_view name, std::string_view sha256) {
  long long changed = 0;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    auto up = c.Query("UPDATE wads SET sha256 = ?, installable = 1, updated_at = ? WHERE name = ?",
                      {std::string(sha256), clock_(), std::string(name)});
    if (!up.ok()) return up.error();
    // An UPDATE that matches no row succeeds, so the affected count is what tells an unknown name.
    changed = up->affected;
    return Bump(c);
  });
  if (!err.ok()) return Errorf("wad verify: %w", err);
  if (changed == 0) return Error::Tagged(Sprintf("wad verify: no catalog entry %q", name), kErrNotFound);
  return Error();
}

Error Catalog::Remove(std::string_view name) {
  long long changed = 0;
  Error err = db_.Tx([&](store::Conn& c) -> Error {
    auto del = c.Query("DELETE FROM wads WHERE name = ?", {std::string(name)});
    if (!del.ok()) return del.error();
    changed = del->affected;
    return Bump(c);
  });
  if (!err.ok()) return Errorf("wad remove: %w", err);
  if (changed == 0) return Error::Tagged(Sprintf("wad remove: no catalog entry %q", name), kErrNotFound);
  return Error();
}

}  // namespace gorvik::server::catalog
