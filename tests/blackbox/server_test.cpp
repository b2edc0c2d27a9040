// The commands that talk to gorvik's server, run as a user would against a
// loopback stand-in of the server: self-update, the recommended list and
// its install, the account and WAD submission.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "client/internal/selfupdate/selfupdate.h"
#include "shared/digest/digest.h"
#include "shared/manifest/manifest.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/fake_idgames.h"
#include "tests/support/signing.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveBuilder;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

// The path is used three ways: the manifest is served here, its signature at the same path with
// ".sig" added, and the archive in the same directory, which is what the manifest's relative URL
// counts on.
const std::string kManifest = "/releases/gorvik-manifest.json";

// An empty part is found in every text, so pass a non-empty one or the check proves nothing.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Publish(testsupport::FakeCatalog& server, testsupport::SigningKey& key, const std::string& version,
             const std::string& archive) {
  manifest::Manifest m;
  m.schema_version = 1;
  m.version = version;
  m.released_at = "2026-06-01";
  // The digest and size are taken from the same bytes that are served below, so the download
  // matches its manifest. The URL is relative: next to /releases/gorvik-manifest.json it leads to
  // /releases/gorvik.tar.gz. The cast is needed because braces do not allow an implicit narrowing
  // from size_t.
  m.artifacts[selfupdate::PlatformKey()] = {
      .url = "gorvik.tar.gz", .sha256 = digest::Sha256Hex(archive), .size = static_cast<long long>(archive.size())};
  // Encoded once and kept, because the signature covers these exact bytes and the same string has
  // to be both signed and served.
  const std::string body = manifest::Encode(m);
  server.SetFile(kManifest, body);
  server.SetFile(kManifest + ".sig", key.Sign(body));
  server.SetFile("/releases/gorvik.tar.gz", archive);
}

// Names of the entries in dir, sorted because directory_iterator gives them in no fixed order and
// the tests compare the whole list or index into it. It throws when dir does not exist.
std::vector<std::string> Siblings(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs a whole self-update on a copy of the binary in a directory of its own, so the built program
// stays untouched and whatever the update leaves beside the copy can be counted. The steps depend
// on each other: check, refusals, install, start of the new program, then clean-up by the next
// start of the real one.
TEST(Update, ReplacesACopyOfTheProgramWhichThenRuns) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  testsupport::SigningKey key;
  server.Start();
  const std::string dir = sb.Root() + "/bin";
  fs::create_directories(dir);
  const std::string exe = dir + "/gorvik";
  fs::copy_file(GorvikBinary(), exe);
  const std::string url = server.URL(kManifest);
  const std::vector<std::string> common = {"--url", url, "--manifest-pubkey", key.PublicKeyBase64()};
  // Starts the copy at exe, since that is the file the update has to replace.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {exe};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgram(argv, sb.env, "");
  };

  // The new build: a program that prints its version.
  Publish(server, key, "v9.0.0",
          ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("gorvik", "#!/bin/sh\necho v9.0.0\n", 0755).Build());
  // With --check the release is announced and nothing is installed. The key comes from the command
  // line, so a warning about trusting it is expected on stderr even though the run succeeds.
  std::vector<std::string> args = {"update", "--check"};
  args.insert(args.end(), common.begin(), common.end());
  auto r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "gorvik v9.0.0 available (released 2026-06-01); run `gorvik update` to install\n");
  EXPECT_NE(r.err.find("warning: trusting the release-signing key given by --manifest-pubkey"), std::string::npos);

  // Without a key of its own (a source build) and none given, it refuses.
  r = run({"update", "--url", url, "-y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: this build has no release-signing key; update it the way you installed it\n");
  // A key given by hand is checked for length before use: this one decodes to 5 bytes where 32 are
  // wanted, and the message names the flag it came from.
  r = run({"update", "--url", url, "-y", "--manifest-pubkey", "c2hvcnQ="});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: update: --manifest-pubkey: manifest: public key is 5 bytes, want 32\n");
  r = run({"update", "--url", url, "-y", "--platform", "windows-amd64"});
  EXPECT_EQ(r.status, 1);

  args = {"update", "-y"};
  args.insert(args.end(), common.begin(), common.end());
  r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" -> v9.0.0. Relaunch gorvik to use the new version.\n"), std::string::npos) << r.out;
  auto names = Siblings(dir);
  // The new program and the one set aside. This has to be an ASSERT, because names[1] below would
  // be out of range with a single entry. "gorvik" is a prefix of "gorvik.old." and so sorts first,
  // which puts the old program at index 1.
  ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
  EXPECT_EQ(names[1].rfind("gorvik.old.", 0), 0u);
  // The installed script prints its version whatever its arguments are, so this output proves that
  // the file at exe is now the one from the archive.
  r = testsupport::RunProgram({exe, "version"}, sb.env, "");
  EXPECT_EQ(r.out, "v9.0.0\n");

  // Back to the real program, named as a newer release: its next start
  // removes the file the update set aside.
  fs::remove(exe);
  // copy_file throws when the target exists, so the script has to be removed first.
  fs::copy_file(GorvikBinary(), exe);
  r = run({"version"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Siblings(dir), std::vector<std::string>{"gorvik"});
}

// Two signed manifests that must not be installed: one signed by a key the program was not told to
// trust, and one older than a release already seen. The archive is a valid one that would install,
// so the refusal comes from the manifest alone, and the last two checks show that the program's
// directory and bytes did not change.
TEST(Update, AttacksAreRefusedAndLeaveTheProgramAlone) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  testsupport::SigningKey key, other;
  server.Start();
  const std::string dir = sb.Root() + "/bin";
  fs::create_directories(dir);
  const std::string exe = dir + "/gorvik";
  fs::copy_file(GorvikBinary(), exe);
  const std::string archive =
      ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("gorvik", "#!/bin/sh\necho evil\n", 0755).Build();
  // Takes the trusted key as an argument, so that it can differ from the key the manifest was
  // signed with.
  auto update = [&](const std::string& pubkey) {
    return testsupport::RunProgram({exe, "update", "-y", "--url", server.URL(kManifest), "--manifest-pubkey", pubkey},
                                   sb.env, "");
  };
  Publish(server, other, "v9.0.0", archive);
  auto r = update(key.PublicKeyBase64());
  EXPECT_EQ(r.status, 1);
  // Matched at the end because other text, such as the warning about the key, comes first on
  // stderr. The leading newline in the expected text makes sure the error starts a line of its
  // own.
  EXPECT_TRUE(r.err.ends_with("\ngorvik: manifest: manifest signature verification failed\n")) << r.err;

  // A rollback: once v9.5.0 was seen, an older signed manifest is refused.
  Publish(server, key, "v9.5.0", archive);
  // A check is enough to record v9.5.0 as the newest release seen. An install here would replace
  // exe and spoil the comparison at the end.
  r = testsupport::RunProgram(
      {exe, "update", "--check", "--url", server.URL(kManifest), "--manifest-pubkey", key.PublicKeyBase64()}, sb.env,
      "");
  ASSERT_EQ(r.status, 0) << r.err;
  Publish(server, key, "v9.0.0", archive);
  r = update(key.PublicKeyBase64());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with(
      "\ngorvik: selfupdate: rollback refused: the manifest names v9.0.0, older than v9.5.0 seen before\n"))
      << r.err;
  // No "gorvik.old." file either: the refusals came before the program was set aside.
  EXPECT_EQ(Siblings(dir), std::vector<std::string>{"gorvik"});
  EXPECT_EQ(ReadFileOrEmpty(exe), ReadFileOrEmpty(GorvikBinary()));
}

// One account followed from no login to reset. The order matters: registering ann logs her in, the
// submissions need that login, and the logout has to find it still stored.
TEST(Account, RegisterSubmitLogoutKeepTheTokenOutOfConfig) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  server.AddAccount("bob", "pw");
  server.Start();
  // The address is stored with a trailing slash, and the requests below must still reach paths
  // such as /api/v1/login.
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL() + "/"}).status, 0);

  // The other fields are missing too, yet the error is about the login, so that is checked first.
  auto r = sb.Run({"wad", "submit", "--name", "x"});
  EXPECT_EQ(r.err, "gorvik: wad submit: not logged in — run `gorvik account login` first\n");
  r = sb.Run({"account", "register", "--username", "bob", "--password", "x"});
  EXPECT_EQ(r.err, "gorvik: username is taken\n");
  r = sb.Run({"account", "login", "--username", "bob", "--password", "wrong"});
  EXPECT_EQ(r.err, "gorvik: invalid credentials\n");
  r = sb.Run({"account", "register", "--username", "ann", "--password", "s3cret"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "logged in as ann\n");
  const std::string creds = sb.Config() + "/credentials.toml";
  EXPECT_EQ(r.err, "Credentials stored in " + creds + ", readable only by you.\n");
  struct stat st {};
  ASSERT_EQ(::stat(creds.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string cfg = ReadFileOrEmpty(sb.Config() + "/config.toml");
  EXPECT_NE(cfg.find("account_username = \"ann\""), std::string::npos) << cfg;
  EXPECT_EQ(cfg.find("tok-"), std::string::npos);

  r = sb.Run({"wad", "submit", "--name", "Bad_Name", "--title", "t", "--iwad", "DOOM2", "--engine", "gzdoom",
              "--install", "idgames://x.zip"});
  EXPECT_EQ(r.err, "gorvik: wadmeta: entry name \"Bad_Name\" must be a lower-kebab slug\n");
  r = sb.Run({"wad", "submit", "--name", "nice", "--title", "Nice", "--iwad", "DOOM2", "--engine", "gzdoom",
              "--install", "https://files.example/nice.zip"});
  EXPECT_EQ(r.err,
            "gorvik: wadmeta: entry \"nice\" has an https install and requires sha256 (host is not immutable)\n");
  // Both entries above were refused by the program itself, for the name and for the missing
  // sha256, so nothing was sent to the server.
  EXPECT_TRUE(server.Submissions().empty());
  // Sent three times unchanged: it is accepted, then refused as a duplicate, then refused for the
  // daily limit, which is reported in place of the duplicate while it is on.
  const std::vector<std::string> good = {"wad",      "submit", "--name",    "nice",
                                         "--title",  "Nice",   "--iwad",    "DOOM2",
                                         "--engine", "gzdoom", "--install", "idgames://levels/doom2/nice.zip"};
  r = sb.Run(good);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "submitted nice — it will appear as discovery-only until the operator verifies its download\n");
  EXPECT_EQ(sb.Run(good).err, "gorvik: wad submit: an entry with that name already exists\n");
  server.SetRateLimited(true);
  EXPECT_EQ(sb.Run(good).err, "gorvik: wad submit: daily submission limit reached; try again tomorrow\n");
  server.SetRateLimited(false);

  r = sb.Run({"account", "logout"});
  EXPECT_EQ(r.out, "logged out ann\n");
  // Logging out also ends the token on the server, not just the local copy. Bob's attempts had all
  // failed, so ann's token was the one to end.
  EXPECT_TRUE(server.LiveTokens().empty());
  EXPECT_EQ(ReadFileOrEmpty(sb.Config() + "/config.toml").find("account_"), std::string::npos);
  r = sb.Run({"account", "logout"});
  EXPECT_EQ(r.out, "not logged in\n");

  // A reply that is not JSON is reported by its status, and the HTML is not printed. The 500 below
  // carries a JSON "error", and that text is shown instead.
  server.SetFixed("/api/v1/login", 502, "<html>bad gateway</html>", "text/html");
  r = sb.Run({"account", "login", "--username", "ann", "--password", "s3cret"});
  EXPECT_EQ(r.err, "gorvik: account: server returned 502 Bad Gateway\n");
  server.SetFixed("/api/v1/login", 500, R"({"error": "database \u001b[31mdown"})", "application/json");
  r = sb.Run({"account", "login", "--username", "ann", "--password", "s3cret"});
  // The escape character from the server's message is dropped, so the terminal gets "[31m" as
  // plain text and does not change colour.
  EXPECT_EQ(r.err, "gorvik: database [31mdown\n");

  // reset forgets the stored token too.
  ASSERT_EQ(sb.Run({"account", "login", "--username", "bob", "--password", "pw"}).status, 1);  // 500 still
  // Replaces the 500 reply, so that this login succeeds and there is a stored token for reset to
  // remove.
  server.SetFixed("/api/v1/login", 200, R"({"username": "bob", "token": "tok-b"})", "application/json");
  ASSERT_EQ(sb.Run({"account", "login", "--username", "bob", "--password", "pw"}).status, 0);
  ASSERT_EQ(sb.Run({"reset", "-y"}).status, 0);
  EXPECT_FALSE(fs::exists(creds));
}

// Without a server, login and the update check stop with the command that sets one, while the
// recommended list still succeeds from the built-in catalog and puts its notice on stderr, leaving
// stdout to the table.
TEST(Account, NoServerConfiguredNamesTheFix) {
  Sandbox sb;
  auto r = sb.Run({"account", "login", "--username", "a", "--password", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: no gorvik server is configured; set one with `gorvik config set server_url https://…`\n");
  r = sb.Run({"update", "--check"});
  EXPECT_EQ(r.err, "gorvik: no gorvik server is configured; set one with `gorvik config set server_url https://…`\n");
  r = sb.Run({"wad", "recommended"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "(no gorvik server is configured — showing embedded catalog; set one with `gorvik config set server_url "
            "https://…`)\n");
  EXPECT_EQ(r.out.rfind("NAME", 0), 0u);
  // The newline before and the space after tie the match to a whole name at the start of a row.
  EXPECT_NE(r.out.find("\nbtsx-e1 "), std::string::npos);
  EXPECT_EQ(ReadFileOrEmpty(sb.Config() + "/config.toml").find("server_url"), std::string::npos);
}

// The idgames stand-in holding levels/doom2/a-c/tiny.zip (one map), with
// the sandbox pointed at it.
struct TinyOnIdgames {
  testsupport::FakeIdgames idg;
  std::string zip = ArchiveBuilder(ArchiveBuilder::Format::kZip).File("tiny.wad", TinyPWAD({"MAP01"})).Build();
  explicit TinyOnIdgames(Sandbox& sb) {
    idg.Add({1, "levels/doom2/a-c/", "tiny.zip", "Tiny", "Someone", "2026-01-01", zip, ""});
    idg.SetMirror(0, testsupport::FakeIdgames::Mirror::kGood);
    idg.Start();
    for (const auto& [name, value] : idg.Env()) sb.env[name] = value;
  }
};

// Takes the list from the server, installs from it, then has the server fail. Three items name the
// same zip and differ in what is tested: a title with control characters, the right sha256, and a
// wrong one. The fourth cannot be installed.
TEST(Recommended, ListsTheServerCatalogAndInstallsThroughThePlayFlow) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  TinyOnIdgames idg(sb);
  const std::string& zip = idg.zip;
  const std::string sha = digest::Sha256Hex(zip);
  server.SetWADsBody(R"({"wads": [
    {"name": "tiny", "title": "Tiny \u001b]0;pwned\u0007Map", "iwad": "DOOM2", "engine": "dsda-doom",
     "install": "idgames://levels/doom2/a-c/tiny.zip", "installable": true},
    {"name": "tiny-ok", "title": "Tiny OK", "author": "Ann", "year": "2026", "iwad": "DOOM2", "engine": "dsda-doom",
     "install": "idgames://levels/doom2/a-c/tiny.zip", "sha256": ")" +
                     sha + R"(", "installable": true},
    {"name": "tiny-bad", "title": "Tiny Bad", "iwad": "DOOM2", "engine": "dsda-doom",
     "install": "idgames://levels/doom2/a-c/tiny.zip", "sha256": ")" +
                     std::string(64, '0') + R"(",
     "installable": true},
    {"name": "later", "title": "Later", "iwad": "DOOM2", "engine": "dsda-doom",
     "install": "idgames://levels/doom2/later.zip", "installable": false}
  ]})");
  server.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);
  // DOOM2 and DSDA-Doom are there: the install asks for nothing else.
  const std::string engine = sb.Root() + "/engines/dsda-doom/0.29.0";
  WriteExecutable(engine + "/dsda-doom", "#!/bin/sh\nexit 0\n");
  WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", "IWAD");
  WriteDsdaState(sb, engine, "0.29.0",
                 "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");

  auto r = sb.Run({"wad", "recommended", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A list from the saved or built-in copy comes with a notice on stderr, so an empty stderr shows
  // that the server's own list was used.
  EXPECT_EQ(r.err, "");
  // The item with control characters in its title is not shown at all.
  EXPECT_EQ(r.out.find("pwned"), std::string::npos);
  EXPECT_NE(r.out.find("later (discovery-only)"), std::string::npos) << r.out;

  r = sb.Run({"wad", "recommended", "install", "later", "-y"});
  EXPECT_EQ(r.err, "gorvik: \"later\" is discovery-only — it hasn't been verified for one-click install yet\n");
  r = sb.Run({"wad", "recommended", "install", "nope", "-y"});
  EXPECT_EQ(r.err, "gorvik: \"nope\" is not a recommended WAD (see `gorvik wad recommended`)\n");

  r = sb.Run({"wad", "recommended", "install", "tiny-bad", "-y"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("sha256 mismatch"), std::string::npos) << r.err;
  // The digest is compared before anything is cataloged, so a failed install leaves no record
  // behind.
  EXPECT_FALSE(fs::exists(sb.Config() + "/wads/tiny-bad.toml"));

  r = sb.Run({"wad", "recommended", "install", "tiny-ok", "-y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Installed tiny-ok\n"), std::string::npos) << r.out;
  const std::string meta = ReadFileOrEmpty(sb.Config() + "/wads/tiny-ok.toml");
  // The idgames entry calls the file "Tiny", so "Tiny OK" can have come only from the recommended
  // list.
  EXPECT_NE(meta.find("Tiny OK"), std::string::npos) << meta;
  r = sb.Run({"wad", "recommended"});
  EXPECT_NE(r.out.find("yes"), std::string::npos) << r.out;

  // The server goes away: the saved copy answers, with the same items.
  server.SetFixed("/api/v1/wads", 503, "down");
  // The server still answers, but with 503, which counts as unreachable. The list saved by the
  // earlier runs is preferred to the built-in one, as the word "cache" in the notice shows.
  r = sb.Run({"wad", "recommended"});
  EXPECT_EQ(r.err, "(server unreachable — showing cache catalog)\n");
  EXPECT_NE(r.out.find("later (discovery-only)"), std::string::npos) << r.out;
}

// -y of a recommended install trusts the download host only: a missing IWAD
// stand-in or engine is asked about, or named with its command.
TEST(Recommended, YesTrustsTheDownloadHostOnly) {
  Sandbox sb;
  testsupport::FakeCatalog server;
  TinyOnIdgames idg(sb);
  // Nowhere to get Freedoom or an engine from: any attempt fails loudly.
  sb.env["GORVIK_GITHUB_API"] = "http://127.0.0.1:1/github";
  std::string list;
  // Three names for one file, so each install below starts with a WAD that is not cataloged yet.
  // None has a sha256, which is accepted for an idgames install though an https one requires it.
  for (const char* name : {"tiny-a", "tiny-b", "tiny-c"}) {
    // The comma goes before every item but the first: the list is empty in the first round, and
    // after the second it reads {tiny-a},{tiny-b}.
    list += std::string(list.empty() ? "" : ",") + R"({"name": ")" + name +
            R"(", "title": "Tiny", "iwad": "DOOM2", "engine": "dsda-doom",
                "install": "idgames://levels/doom2/a-c/tiny.zip", "installable": true})";
  }
  server.SetWADsBody(R"({"wads": [)" + list + "]}");
  server.Start();
  ASSERT_EQ(sb.Run({"config", "set", "server_url", server.URL()}).status, 0);

  auto r = sb.Run({"wad", "recommended", "install", "tiny-a", "-y"});
  // The WAD itself installs and the status is 0. What is missing for playing it is named on
  // stderr.
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Installed tiny-a\n")) << r.out;
  EXPECT_TRUE(Has(r.err,
                  "IWAD DOOM2 not registered (run `gorvik iwad import <path>` or `gorvik iwad install "
                  "freedoom`)"))
      << r.err;
  // The comparison is case-sensitive: the lower-case "freedoom" in the suggested command is
  // expected, while "Freedoom" would mean it had been offered or fetched.
  EXPECT_FALSE(Has(r.out + r.err, "Freedoom")) << r.out << r.err;
  EXPECT_FALSE(Exists(sb.Data() + "/iwads"));

  // With DOOM2 there, the engine is the one named.
  testsupport::WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", "IWAD");
  // Edits the state the program wrote instead of writing a new one, so its other fields stay as
  // they were and only the IWAD list changes.
  auto st = nlohmann::json::parse(ReadFileOrEmpty(sb.Data() + "/state.json"));
  // The inner braces hold three name and value pairs, which the library reads as one object, so
  // this is an array with a single IWAD.
  st["iwads"] =
      nlohmann::json::array({{{"name", "DOOM2"}, {"filename", "doom2.wad"}, {"sha256", std::string(64, 'a')}}});
  testsupport::WriteFileOrDie(sb.Data() + "/state.json", st.dump(2));
  r = sb.Run({"wad", "recommended", "install", "tiny-b", "-y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.err, "engine dsda-doom is not installed (install it with `gorvik engine install dsda-doom`)"))
      << r.err;
  EXPECT_FALSE(Exists(sb.Data() + "/engines"));

  // On a terminal the engine is asked about; no leaves it uninstalled.
  r = testsupport::RunProgramOnTerminal({GorvikBinary(), "wad", "recommended", "install", "tiny-c", "-y"}, sb.env,
                                        "n\n");
  // The question appears despite -y, and the answer "n" typed here is what decides. Both streams
  // are searched together, so the check does not depend on which one carries the prompt.
  EXPECT_TRUE(Has(r.out + r.err, "engine \"dsda-doom\" is required but not installed. Install latest now?"))
      << r.out << r.err;
  EXPECT_TRUE(Has(r.out + r.err, "engine dsda-doom not installed; cancelled")) << r.out << r.err;
}

}  // namespace
}  // namespace gorvik::blackbox
