// gorvik against gorvik-server, both as built: an account, a submission the
// operator verifies, its install from the idgames mirror stand-in, and a
// signed release the client updates itself to. The same run on an SQLite
// file and on PostgreSQL.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/selfupdate/selfupdate.h"
#include "server/blackbox/server_process.h"
#include "server/testdb/testdb.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_idgames.h"

namespace gorvik::endtoend {
namespace {

namespace fs = std::filesystem;
using blackbox::Sandbox;
using server::blackbox::RunServer;
using server::blackbox::ServerProcess;
using server::testdb::Backend;
using testsupport::ArchiveBuilder;
using testsupport::ProgramResult;
using testsupport::TempDir;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Puts a comma before an entry only when something has been written already, so {"a", "b"} gives
// "a,b" and an empty list gives "".
std::string Joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// GoogleTest builds a new fixture for each test and backend, so accounts, entries and releases
// never carry over from one test to another. Within a test the client and the operator share state
// through the running server, and later steps rely on what earlier ones left there.
class ClientServerTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const std::string zip =
        ArchiveBuilder(ArchiveBuilder::Format::kZip).File("tiny.wad", blackbox::TinyPWAD({"MAP01"})).Build();
    // Directory and file name together form levels/doom2/a-c/tiny.zip, the path the submission
    // names and the title search has to find. The title differs from the file name, which the
    // search test depends on.
    idgames_.Add({1, "levels/doom2/a-c/", "tiny.zip", "Tiny Trouble", "Someone", "2026-01-01", zip,
                  "Title                   : Tiny Trouble\nAuthor                  : Someone\n"});
    idgames_.SetMirror(0, testsupport::FakeIdgames::Mirror::kGood);
    idgames_.Start();
    server_ = std::make_unique<ServerProcess>(data_.Path(), db_.Target());
    sb_.env["GORVIK_IDGAMES_API"] = idgames_.APIURL();
    sb_.env["GORVIK_IDGAMES_MIRRORS"] = Joined(idgames_.Mirrors());
    // Stored in the client's configuration, so later commands need no server argument. A failed
    // assertion in SetUp keeps the test body from running.
    ASSERT_EQ(sb_.Run({"config", "set", "server_url", server_->URL()}).status, 0);
  }

  ProgramResult Gorvik(const std::vector<std::string>& args) { return sb_.Run(args); }
  // Runs the server program as a separate command on the data directory and database that server_
  // is using. What it changes must therefore show up in the running server without a restart.
  ProgramResult Operator(const std::vector<std::string>& args) { return RunServer(data_.Path(), db_.Target(), args); }

  testsupport::FakeIdgames idgames_;
  // Members are destroyed in reverse order, so server_ goes before the data directory and the
  // database it works on. Keep both declared above it.
  server::testdb::TestDatabase db_{GetParam()};
  TempDir data_;
  std::unique_ptr<ServerProcess> server_;
  Sandbox sb_;
};

TEST_P(ClientServerTest, AccountSubmissionVerificationAndInstall) {
  auto r = Gorvik({"account", "register", "--username", "ann", "--password", "a long password"});
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_EQ(r.out, "logged in as ann\n");
  // A different password, so that the taken name is what decides the refusal.
  r = Gorvik({"account", "register", "--username", "ann", "--password", "another password"});
  EXPECT_EQ(r.err, "gorvik: username is taken\n");
  // The password is the one accepted for ann, which leaves the name as the reason. Only the word
  // "username" is checked, not the whole message.
  r = Gorvik({"account", "register", "--username", "bo", "--password", "a long password"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "username")) << r.err;
  r = Gorvik({"account", "logout"});
  EXPECT_EQ(r.out, "logged out ann\n");
  r = Gorvik({"account", "login", "--username", "ann", "--password", "the wrong one"});
  EXPECT_EQ(r.err, "gorvik: invalid credentials\n");
  r = Gorvik({"account", "login", "--username", "ann", "--password", "a long password"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "logged in as ann\n");

  // Kept in a variable because it is sent twice: the second, identical submission must fail on its
  // name.
  const std::vector<std::string> submit = {"wad",       "submit",
                                           "--name",    "tiny-trouble",
                                           "--title",   "Tiny Trouble",
                                           "--author",  "Someone",
                                           "--iwad",    "DOOM2",
                                           "--engine",  "dsda-doom",
                                           "--install", "idgames://levels/doom2/a-c/tiny.zip"};
  r = Gorvik(submit);
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_EQ(r.out,
            "submitted tiny-trouble — it will appear as discovery-only until the operator verifies its download\n");
  r = Gorvik(submit);
  EXPECT_EQ(r.err, "gorvik: wad submit: an entry with that name already exists\n");

  // Listed as discovery-only, without its submitter, until the operator
  // has checked its download.
  r = Gorvik({"wad", "recommended"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "tiny-trouble (discovery-only)")) << r.out;
  EXPECT_FALSE(Has(r.out, "ann")) << r.out;
  r = Gorvik({"wad", "recommended", "install", "tiny-trouble", "-y"});
  EXPECT_EQ(r.err, "gorvik: \"tiny-trouble\" is discovery-only — it hasn't been verified for one-click install yet\n");
  r = Operator({"wad", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "tiny-trouble")) << r.out;
  EXPECT_TRUE(Has(r.out, "ann")) << r.out;

  // The mirror is passed as a flag because the mirror list from SetUp is set only in the client's
  // sandbox environment.
  r = Operator({"wad", "verify", "tiny-trouble", "--mirror", idgames_.Mirrors()[0]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "it is installable now")) << r.out;
  r = Gorvik({"wad", "recommended", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "tiny-trouble")) << r.out;
  // The bare name also matches "tiny-trouble (discovery-only)", so this second check is the one
  // that tells a verified entry from a merely listed one.
  EXPECT_FALSE(Has(r.out, "tiny-trouble (discovery-only)")) << r.out;

  // DOOM2 and DSDA-Doom are there: the install asks for nothing else.
  const std::string engine = sb_.Root() + "/engines/dsda-doom/0.29.0";
  blackbox::WriteExecutable(engine + "/dsda-doom", "#!/bin/sh\nexit 0\n");
  testsupport::WriteFileOrDie(sb_.Data() + "/iwads/doom2.wad", "IWAD");
  blackbox::WriteDsdaState(
      sb_, engine, "0.29.0",
      "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
  r = Gorvik({"wad", "recommended", "install", "tiny-trouble", "-y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Installed tiny-trouble\n")) << r.out;
  // An install leaves its metadata under the configuration directory and the unpacked WAD under
  // the data directory; both are checked.
  const std::string meta = testsupport::ReadFileOrEmpty(sb_.Config() + "/wads/tiny-trouble.toml");
  EXPECT_TRUE(Has(meta, "Tiny Trouble")) << meta;
  EXPECT_TRUE(fs::exists(sb_.Data() + "/wads/tiny-trouble/tiny.wad"));

  // A disabled account's token stops working.
  r = Operator({"user", "disable", "ann"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The client is still logged in as ann from before. A new name rules out the duplicate-name
  // refusal seen earlier.
  r = Gorvik({"wad", "submit", "--name", "other", "--title", "Other", "--iwad", "DOOM2", "--engine", "dsda-doom",
              "--install", "idgames://levels/doom2/a-c/other.zip"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Has(r.out, "submitted")) << r.out;
}

TEST_P(ClientServerTest, APublishedReleaseIsTakenByUpdate) {
  auto r = Operator({"release", "keygen"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The public key is the first line keygen prints; the client needs it without the newline.
  const std::string pubkey = std::string(r.out.substr(0, r.out.find('\n')));
  TempDir work;
  const std::string archive = work.Join("gorvik-v9.0.0.tar.gz");
  // The released program is a script that prints its version, so running it later proves the swap.
  // Mode 0755 keeps it executable once unpacked.
  testsupport::WriteFileOrDie(
      archive, ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("gorvik", "#!/bin/sh\necho v9.0.0\n", 0755).Build());
  r = Operator({"release", "publish", "v9.0.0", selfupdate::PlatformKey() + "=" + archive});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "published v9.0.0: " + selfupdate::PlatformKey() + "\n");

  const std::string dir = work.Join("bin");
  fs::create_directories(dir);
  const std::string exe = dir + "/gorvik";
  // An update replaces the executable it runs from. Working on a copy leaves the built binary
  // intact for other tests and for the comparison below.
  fs::copy_file(blackbox::GorvikBinary(), exe);
  // Takes args by value, so the inserted program path stays local, and uses the sandbox's
  // environment so the copy finds the configured server.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), exe);
    return testsupport::RunProgram(args, sb_.env, "");
  };
  r = run({"update", "--check", "--manifest-pubkey", pubkey});
  ASSERT_EQ(r.status, 0) << r.err << server_->Log();
  EXPECT_TRUE(Has(r.out, "gorvik v9.0.0 available")) << r.out;

  // Another key than the one the release was signed with: refused.
  TempDir other;
  // Only a foreign key is wanted, so a separate directory and an SQLite file do for either
  // backend, and the first server's signing key is left alone.
  auto other_key = RunServer(other.Path(), other.Join("db.sqlite"), {"release", "keygen"});
  ASSERT_EQ(other_key.status, 0) << other_key.err;
  r = run({"update", "-y", "--manifest-pubkey", other_key.out.substr(0, other_key.out.find('\n'))});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.err, "manifest signature verification failed")) << r.err;
  // A refused manifest must leave the executable unchanged, byte for byte.
  EXPECT_EQ(testsupport::ReadFileOrEmpty(exe), testsupport::ReadFileOrEmpty(blackbox::GorvikBinary()));

  r = run({"update", "-y", "--manifest-pubkey", pubkey});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, " -> v9.0.0. Relaunch gorvik to use the new version.\n")) << r.out;
  r = testsupport::RunProgram({exe, "version"}, sb_.env, "");
  EXPECT_EQ(r.out, "v9.0.0\n");

  // Publishing the same version again is refused; the manifest stays.
  r = Operator({"release", "publish", "v9.0.0", selfupdate::PlatformKey() + "=" + archive});
  EXPECT_EQ(r.status, 1);
}

// Versions order as numbers after the "v" on both sides: the server
// publishes v10 after v9 and a release after its candidate, and the client
// takes each as newer than the last.
TEST_P(ClientServerTest, ReleasesOrderAsNumbersOnBothSides) {
  auto r = Operator({"release", "keygen"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string pubkey = std::string(r.out.substr(0, r.out.find('\n')));
  TempDir work;
  // One archive serves each version, since this test only checks for updates and installs none.
  const std::string archive = work.Join("gorvik.tar.gz");
  testsupport::WriteFileOrDie(
      archive, ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("gorvik", "#!/bin/sh\necho new\n", 0755).Build());
  // Comparing text would fail twice here: "v10.0.0" sorts before "v9.0.0" because '1' is less than
  // '9', and "v10.1.0" sorts before the longer "v10.1.0-rc1".
  for (const char* v : {"v9.0.0", "v10.0.0", "v10.1.0-rc1", "v10.1.0"}) {
    r = Operator({"release", "publish", v, selfupdate::PlatformKey() + "=" + archive});
    ASSERT_EQ(r.status, 0) << v << ": " << r.err;
    r = Gorvik({"update", "--check", "--manifest-pubkey", pubkey});
    ASSERT_EQ(r.status, 0) << v << ": " << r.err << server_->Log();
    EXPECT_TRUE(Has(r.out, std::string("gorvik ") + v + " available")) << r.out;
  }
  // A later candidate still ranks below its finished release, and v9.9.9 is lower although it
  // sorts higher as text. The version without its "v" gets the same answer.
  for (const char* v : {"v10.1.0-rc2", "v9.9.9", "10.1.0"}) {
    r = Operator({"release", "publish", v, selfupdate::PlatformKey() + "=" + archive});
    EXPECT_EQ(r.status, 1) << v;
    EXPECT_TRUE(Has(r.err, std::string("version ") + v + " is not newer than the published v10.1.0")) << r.err;
  }
  // The refused versions must not have replaced the published one.
  r = Gorvik({"update", "--check", "--manifest-pubkey", pubkey});
  EXPECT_TRUE(Has(r.out, "gorvik v10.1.0 available")) << r.out << r.err;
}

TEST_P(ClientServerTest, TitleSearchesUseTheServersArchiveIndex) {
  // The archive's API turns clients away: only file names are left to the
  // client, and "tiny trouble" is no file name.
  idgames_.SetAPI(testsupport::FakeIdgames::API::kChallenge);
  // Fails while the server's index is still empty. The same command succeeds below, with only the
  // sync in between.
  auto r = Gorvik({"wad", "fetch", "tiny trouble", "-y"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;

  // Reads from the mirror, so it works while the archive's API is still turning clients away.
  r = Operator({"idgames", "sync", "--mirror", idgames_.Mirrors()[0], "--pause", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Gorvik({"wad", "fetch", "tiny trouble", "-y"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "levels/doom2/a-c/tiny.zip")) << r.out;
  EXPECT_TRUE(fs::exists(sb_.Data() + "/wads/tiny/tiny.wad"));
  // The request in the server's log shows that the client did ask the server's index.
  EXPECT_TRUE(Has(server_->Log(), "GET /api/v1/idgames/search")) << server_->Log();
}

// Runs each test above once per backend and puts the backend's name in the test's name, so a
// failure tells which database it was on.
INSTANTIATE_TEST_SUITE_P(Backends, ClientServerTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return server::testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::endtoend
