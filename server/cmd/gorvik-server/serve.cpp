// gorvik-server serve: the HTTP(S) server until SIGINT or SIGTERM.
#include <signal.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "server/accounts/accounts.h"
#include "server/api/api.h"
#include "server/catalog/catalog.h"
#include "server/cmd/gorvik-server/commands.h"
#include "server/http/server.h"
#include "server/store/store.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::cmd {
namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

// A parsed --listen value. The host is kept without brackets, so RunServe adds them back when it
// prints an IPv6 address.
struct HostPort {
  std::string host;
  int port = 0;
};

Result<HostPort> ParseListen(const std::string& s) {
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:8080" gives host "::1" and port
  // 8080.
  auto colon = s.rfind(':');
  if (colon == std::string::npos) return Errorf("serve: --listen %q must be <address>:<port>", s);
  std::string host = s.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // Port 0 is accepted, which is why RunServe prints the port the server reports rather than the
  // one parsed here.
  long long port = -1;
  if (host.empty() || !strs::ParseInt(s.substr(colon + 1), &port) || port < 0 || port > 65535) {
    return Errorf("serve: --listen %q must be <address>:<port>", s);
  }
  return HostPort{.host = host, .port = static_cast<int>(port)};
}

}  // namespace

// The address is parsed first, so a malformed --listen fails before any directory or database is
// touched. Locals are destroyed in reverse order, so the server, declared last of the shared
// objects, goes before the services and the database its handlers use.
Error RunServe(const Context& ctx) {
  const Settings& s = ctx.settings;
  auto where = ParseListen(s.listen);
  if (!where.ok()) return where.error();
  std::error_code ec;
  // This also creates the data directory above it, where the default SQLite file goes, so it must
  // come before Db::Open. A directory that already exists is not an error.
  std::filesystem::create_directories(s.ReleasesDir(), ec);
  if (ec) return Errorf("serve: create %s: %s", s.ReleasesDir(), ec.message());

  auto db = store::Db::Open(s.database);
  if (!db.ok()) return Errorf("serve: %w", db.error());
  // Each handler thread holds at most one connection at a time.
  (*db)->SetPoolSize(s.http.workers + s.http.hashing_workers);
  if (Error e = store::Migrate(**db); !e.ok()) return Errorf("serve: %w", e);
  accounts::Limits account_limits;
  account_limits.concurrent_hashes = s.http.hashing_workers;
  accounts::Accounts accounts(**db, account_limits, Now);
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  idgames::Index idgames(**db);

  // The log callback holds its own reference to the mutex, so the mutex lives as long as the
  // callback does. The stream is only borrowed and must outlive the server.
  auto log_mu = std::make_shared<std::mutex>();
  std::ostream& err = ctx.err;
  http::Options http_opts;
  http_opts.limits = s.http;
  http_opts.tls_cert = s.tls_cert;
  http_opts.tls_key = s.tls_key;
  api::Install(http_opts, api::Services{.accounts = accounts, .catalog = catalog, .idgames = idgames},
               api::Options{.releases_dir = s.ReleasesDir(),
                            .trust_forwarded_for = s.trust_forwarded_for,
                            .log = [log_mu, &err](const std::string& line) {
                              std::lock_guard<std::mutex> lock(*log_mu);
                              err << line << std::endl;
                            }});
  // SIGINT and SIGTERM stop the server from a thread of their own; they are
  // blocked first, so that every thread started later inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  auto server = http::Server::Bind(std::move(http_opts), where->host, where->port);
  // Returning here is fine because the watcher does not exist yet; destroying a std::thread that
  // is still joinable would terminate the process.
  if (!server.ok()) return Errorf("serve: %w", server.error());
  int port = (*server)->Port();

  std::thread watcher([&] {
    int sig = 0;
    // A signal that arrives after the mask was set but before this call stays pending and is
    // picked up here.
    sigwait(&stop_signals, &sig);
    (*server)->Stop();
  });

  std::string host = strs::Contains(where->host, ":") ? "[" + where->host + "]" : where->host;
  {
    // Uses the same lock as the request log, so that the two cannot interleave within a line.
    std::lock_guard<std::mutex> lock(*log_mu);
    err << "gorvik-server: listening on " << (s.tls_cert.empty() ? "http" : "https") << "://" << host << ":" << port
        << " (database: " << (*db)->Describe() << ")" << std::endl;
  }
  (*server)->Run();
  // Wake the watcher if the server stopped for another reason.
  pthread_kill(watcher.native_handle(), SIGTERM);
  // The watcher refers to server and stop_signals on this stack, so it has to end before they go
  // away.
  watcher.join();
  err << "gorvik-server: stopped" << std::endl;
  return Error();
}

}  // namespace gorvik::server::cmd
