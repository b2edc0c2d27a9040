// gorvik-server serve: the HTTP(S) server until SIGINT or SIGTERM.
#include <httplib.h>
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
#include "server/store/store.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::cmd {
namespace {

long long Now() { return static_cast<long long>(std::time(nullptr)); }

struct HostPort {
  std::string host;
  int port = 0;
};

Result<HostPort> ParseListen(const std::string& s) {
  auto colon = s.rfind(':');
  if (colon == std::string::npos) return Errorf("serve: --listen %q must be <address>:<port>", s);
  std::string host = s.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  long long port = -1;
  if (host.empty() || !strs::ParseInt(s.substr(colon + 1), &port) || port < 0 || port > 65535) {
    return Errorf("serve: --listen %q must be <address>:<port>", s);
  }
  return HostPort{.host = host, .port = static_cast<int>(port)};
}

}  // namespace

Error RunServe(const Context& ctx) {
  const Settings& s = ctx.settings;
  auto where = ParseListen(s.listen);
  if (!where.ok()) return where.error();
  std::error_code ec;
  std::filesystem::create_directories(s.ReleasesDir(), ec);
  if (ec) return Errorf("serve: create %s: %s", s.ReleasesDir(), ec.message());

  auto db = store::Db::Open(s.database);
  if (!db.ok()) return Errorf("serve: %w", db.error());
  (*db)->SetPoolSize(api::kWorkerThreads);
  if (Error e = store::Migrate(**db); !e.ok()) return Errorf("serve: %w", e);
  accounts::Accounts accounts(**db, accounts::Limits{}, Now);
  catalog::Catalog catalog(**db, catalog::Limits{}, Now);
  idgames::Index idgames(**db);

  std::unique_ptr<httplib::Server> server;
  if (!s.tls_cert.empty()) {
    auto tls = std::make_unique<httplib::SSLServer>(s.tls_cert.c_str(), s.tls_key.c_str());
    if (!tls->is_valid()) return Errorf("serve: cannot load the TLS certificate %s and key %s", s.tls_cert, s.tls_key);
    server = std::move(tls);
  } else {
    server = std::make_unique<httplib::Server>();
  }
  auto log_mu = std::make_shared<std::mutex>();
  std::ostream& err = ctx.err;
  api::Install(*server, api::Services{.accounts = accounts, .catalog = catalog, .idgames = idgames},
               api::Options{.releases_dir = s.ReleasesDir(),
                            .body_limit = 64 * 1024,
                            .trust_forwarded_for = s.trust_forwarded_for,
                            .log = [log_mu, &err](const std::string& line) {
                              std::lock_guard<std::mutex> lock(*log_mu);
                              err << line << std::endl;
                            }});

  int port = where->port;
  if (port == 0) {
    port = server->bind_to_any_port(where->host);
    if (port < 0) return Errorf("serve: cannot listen on %s", s.listen);
  } else if (!server->bind_to_port(where->host, port)) {
    return Errorf("serve: cannot listen on %s", s.listen);
  }

  // SIGINT and SIGTERM stop the server from a thread of their own.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::thread watcher([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    server->stop();
  });

  std::string host = strs::Contains(where->host, ":") ? "[" + where->host + "]" : where->host;
  {
    std::lock_guard<std::mutex> lock(*log_mu);
    err << "gorvik-server: listening on " << (s.tls_cert.empty() ? "http" : "https") << "://" << host << ":" << port
        << " (database: " << (*db)->Describe() << ")" << std::endl;
  }
  bool ok = server->listen_after_bind();
  // Wake the watcher if the server stopped for another reason.
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  if (!ok) return Errorf("serve: the server on %s stopped with an error", s.listen);
  err << "gorvik-server: stopped" << std::endl;
  return Error();
}

}  // namespace gorvik::server::cmd
