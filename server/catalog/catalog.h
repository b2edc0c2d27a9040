// The server's catalog: curated entries (imported by the operator, installable
// at once) and user submissions (discovery-only until the operator verifies
// their download). Entries keep the shared wadmeta rules.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/store/store.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::server::catalog {

inline constexpr Sentinel kErrInvalid{"invalid catalog entry"};      // 400
inline constexpr Sentinel kErrExists{"entry name taken"};            // 409
inline constexpr Sentinel kErrDailyLimit{"daily submission limit"};  // 429
inline constexpr Sentinel kErrNotFound{"no such entry"};             // 404

struct Limits {
  int daily_submissions = 10;  // per account, in any 24 hours
};

// Unix time in seconds.
using Clock = std::function<long long()>;

class Catalog {
 public:
  Catalog(store::Db& db, Limits limits, Clock clock);

  // Every entry, by name; submitted_by holds the submitter's user name.
  Result<std::vector<wadmeta::WAD>> List();
  // The same, with the catalog's change counter read in the same transaction.
  Result<std::vector<wadmeta::WAD>> List(long long* version);
  // The change counter: it rises with every change to the catalog.
  Result<long long> Version();
  Result<wadmeta::WAD> Get(std::string_view name);
  // Validates and stores a user's entry as discovery-only. When the daily
  // limit holds, the error is kErrDailyLimit and *retry_after the seconds
  // until the oldest counted submission leaves the window.
  Error Submit(const wadmeta::Entry& entry, long long user_id, long long* retry_after);
  // Stores curated entries as installable, replacing entries of the same
  // names; all or nothing.
  Error Import(const std::vector<wadmeta::Entry>& entries);
  // Records the verified archive digest and makes the entry installable.
  Error MarkVerified(std::string_view name, std::string_view sha256);
  Error Remove(std::string_view name);

 private:
  store::Db& db_;
  Limits limits_;
  Clock clock_;
};

// Unix seconds as RFC 3339 in UTC ("2026-12-15T14:30:00Z").
std::string FormatTime(long long unix_seconds);

}  // namespace gorvik::server::catalog
