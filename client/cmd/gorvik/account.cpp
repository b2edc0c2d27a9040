// The "account" commands (register, login, logout) and "wad submit".
#include <nlohmann/json.hpp>

#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/prompt/prompt.h"
#include "shared/base/format.h"
#include "shared/jsonx/jsonx.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::cmd {
namespace {

using json = nlohmann::json;

// The server's "error" text, made printable ("" when the body has none).
std::string ServerError(const sys::HTTPResponse& resp) {
  auto doc = jsonx::Parse(resp.body);
  std::string text;
  if (doc.ok() && doc->is_object()) (void)jsonx::GetString(*doc, "error", &text);
  return Printable(text);
}

Error AccountError(const sys::HTTPResponse& resp) {
  switch (resp.status) {
    case 401:
      return Error::New("invalid credentials");
    case 409:
      return Error::New("username is taken");
    case 429:
      return Error::New("too many attempts");
  }
  if (std::string text = ServerError(resp); !text.empty()) return Error::New(text);
  return Errorf("account: server returned %s", sys::StatusLine(resp.status));
}

Error WadSubmitError(const sys::HTTPResponse& resp) {
  switch (resp.status) {
    case 401:
      return Error::New("wad submit: not logged in — run `gorvik account login` first");
    case 409:
      return Error::New("wad submit: an entry with that name already exists");
    case 429:
      return Error::New("wad submit: daily submission limit reached; try again tomorrow");
  }
  if (std::string text = ServerError(resp); !text.empty()) return Error::New(text);
  return Errorf("wad submit: server returned %s", sys::StatusLine(resp.status));
}

// A question the account commands could not ask: without a terminal they
// say which flags answer it (they have no -y to skip it).
Error NoPromptError(const Error& err, std::string_view what) {
  if (!err.Is(prompt::kErrNotInteractive)) return err;
  return Errorf(
      "account: cannot ask for the %s: standard input is not a terminal; run the command in a terminal, or pass "
      "--username and --password",
      what);
}

// The server's base address and the store key of its account token.
struct Server {
  std::string base;
  std::string token_key;
};

Result<Server> ServerOf(Deps& d) {
  auto cfg = LoadOwnConfig(d);
  if (!cfg.ok()) return cfg.error();
  auto base = ServerBase(*cfg);
  if (!base.ok()) return base.error();
  return Server{.base = *base, .token_key = httpauth::TokenKey(httpauth::HostOf(cfg->WADsURL()))};
}

Error RunAccountAuth(Deps& d, cli::Invocation& inv, const std::string& path) {
  auto srv = ServerOf(d);
  if (!srv.ok()) return srv.error();
  std::string user = inv.Text("username"), pass = inv.Text("password");
  if (user.empty()) {
    auto got = d.prompter->AskString("Username:", "");
    if (!got.ok()) return NoPromptError(got.error(), "username");
    user = *got;
  }
  if (pass.empty()) {
    auto got = d.prompter->AskPassword("Password: ");
    if (!got.ok()) return NoPromptError(got.error(), "password");
    pass = *got;
  }
  if (user.empty()) return Error::New("account: username is required");
  if (pass.empty()) return Error::New("account: password is required");

  ServerClient sc(d, srv->base, *inv.out);
  sys::HTTPRequest req;
  req.method = "POST";
  req.url = srv->base + path;
  req.headers = {{"Content-Type", "application/json"}};
  req.body = jsonx::Dump(json{{"username", user}, {"password", pass}});
  req.secret_body = true;  // never sent on to another origin
  req.timeout = std::chrono::seconds(30);
  req.max_body_bytes = 1 << 20;
  auto resp = sc.client.Do(req);
  if (!resp.ok()) return resp.error();
  if (resp->status != 200 && resp->status != 201) return AccountError(*resp);
  auto doc = jsonx::Parse(resp->body);
  std::string name, token;
  Error err = !doc.ok() ? doc.error() : !doc->is_object() ? Error::New("want a JSON object") : Error();
  if (err.ok()) err = jsonx::GetString(*doc, "username", &name);
  if (err.ok()) err = jsonx::GetString(*doc, "token", &token);
  if (err.ok() && token.empty()) err = Error::New("no token in the answer");
  if (!err.ok()) return Errorf("account: decode response: %w", err);
  if (Error e = CredStore(d).SetPassword(srv->token_key, name, token); !e.ok()) {
    return Errorf("account: keep the login token: %w", e);
  }
  *inv.out << "logged in as " << Printable(name) << "\n";
  return Error();
}

Error Logout(Deps& d, cli::Invocation& inv) {
  auto srv = ServerOf(d);
  if (!srv.ok()) return srv.error();
  auto& store = CredStore(d);
  auto cred = store.Get(srv->token_key);
  if (!cred) {
    *inv.out << "not logged in\n";
    return Error();
  }
  ServerClient sc(d, srv->base, *inv.out);
  sys::HTTPRequest req;
  req.method = "POST";
  req.url = srv->base + "/api/v1/logout";
  req.headers = {{"X-Gorvik-Token", cred->secret}};
  req.timeout = std::chrono::seconds(10);
  req.max_body_bytes = 1 << 20;
  (void)sc.client.Do(req);  // the token is forgotten here whatever the server says
  if (Error e = store.Delete(srv->token_key); !e.ok()) return Errorf("account: forget the login token: %w", e);
  *inv.out << "logged out " << Printable(cred->user) << "\n";
  return Error();
}

Error RunWadSubmit(Deps& d, cli::Invocation& inv) {
  auto srv = ServerOf(d);
  if (!srv.ok()) return srv.error();
  auto cred = CredStore(d).Get(srv->token_key);
  if (!cred) return Error::New("wad submit: not logged in — run `gorvik account login` first");
  wadmeta::Entry e;
  e.name = inv.Text("name");
  e.title = inv.Text("title");
  e.author = inv.Text("author");
  e.year = inv.Text("year");
  e.iwad = inv.Text("iwad");
  e.engine = inv.Text("engine");
  e.install = inv.Text("install");
  e.sha256 = inv.Text("sha256");
  e.blurb = inv.Text("blurb");
  if (Error err = wadmeta::Validate(e); !err.ok()) return err;
  ServerClient sc(d, srv->base, *inv.out);
  sys::HTTPRequest req;
  req.method = "POST";
  req.url = srv->base + "/api/v1/wads";
  req.headers = {{"Content-Type", "application/json"}, {"X-Gorvik-Token", cred->secret}};
  req.body = wadmeta::EncodeEntry(e);
  req.timeout = std::chrono::seconds(30);
  req.max_body_bytes = 1 << 20;
  auto resp = sc.client.Do(req);
  if (!resp.ok()) return resp.error();
  if (resp->status != 201) return WadSubmitError(*resp);
  *inv.out << "submitted " << e.name
           << " — it will appear as discovery-only until the operator verifies its download\n";
  return Error();
}

}  // namespace

void AddAccountActions(Actions& a, Deps& d) {
  a["account register"] = [&d](cli::Invocation& inv) { return RunAccountAuth(d, inv, "/api/v1/register"); };
  a["account login"] = [&d](cli::Invocation& inv) { return RunAccountAuth(d, inv, "/api/v1/login"); };
  a["account logout"] = [&d](cli::Invocation& inv) { return Logout(d, inv); };
  a["wad submit"] = [&d](cli::Invocation& inv) { return RunWadSubmit(d, inv); };
}

}  // namespace gorvik::cmd
