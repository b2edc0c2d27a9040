// The HTTP API on cpp-httplib: accounts, the catalog list and submissions,
// and the releases directory. Statuses are those the client maps (401
// without a Basic challenge for wrong credentials, 409, 429 with
// Retry-After); other failures answer {"error": "..."}. Every request is
// logged as one line (method, path, status, duration) without secrets.
#pragma once

#include <httplib.h>

#include <functional>
#include <ostream>
#include <string>

#include "server/accounts/accounts.h"
#include "server/catalog/catalog.h"
#include "server/idgames/idgames.h"

namespace gorvik::server::api {

// The threads that answer requests; the database pool is as large.
inline constexpr int kWorkerThreads = 32;

struct Options {
  std::string releases_dir;
  std::size_t body_limit = 64 * 1024;
  // Behind a proxy: take the client address from the last X-Forwarded-For
  // entry (the one the proxy added). Off: the connection's address.
  bool trust_forwarded_for = false;
  // Where the request log goes (standard error in the program).
  std::function<void(const std::string&)> log;
};

struct Services {
  accounts::Accounts& accounts;
  catalog::Catalog& catalog;
  idgames::Index& idgames;
};

// Registers the routes, limits and log on server. The services must outlive
// it.
void Install(httplib::Server& server, Services services, Options opts);

// A strong ETag for a body: its SHA-256, quoted.
std::string ETagOf(std::string_view body);
// True when an If-None-Match header value names etag (or is "*").
bool ETagMatches(std::string_view if_none_match, std::string_view etag);

}  // namespace gorvik::server::api
