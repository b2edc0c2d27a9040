// Engine and Freedoom installs through the real binary, against a loopback
// stand-in for GitHub's release feeds serving real archives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "shared/digest/digest.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeGitHub;
using testsupport::FakeRelease;

constexpr char kDSDA[] = "kraflab/dsda-doom";
constexpr char kNoEngines[] = "(no engines installed; try `gorvik engine install dsda-doom`)\n";

// The program is packed with mode 0644 on purpose: when the installed file turns out to be
// executable, the installer must have set that bit. It also sits in a folder named after the
// version, while the tests look for it directly in the version directory, so installing has to
// drop that outer folder.
std::string DSDAZip(const std::string& version) {
  return ArchiveBuilder(ArchiveBuilder::Format::kZip)
      .Dir("dsda-doom-" + version + "/")
      .File("dsda-doom-" + version + "/dsda-doom", "#!/bin/sh\necho dsda-doom " + version + "\n", 0644)
      .Build();
}

// Same layout as the zip, without a directory entry of its own and with a data file beside the
// program, so a test can see that the whole folder is unpacked and not just the executable.
std::string DSDATarXz(const std::string& version) {
  return ArchiveBuilder(ArchiveBuilder::Format::kTarXz)
      .File("dsda-doom-" + version + "/dsda-doom", "#!/bin/sh\necho dsda-doom " + version + "\n", 0644)
      .File("dsda-doom-" + version + "/dsda-doom.wad", "PWAD", 0644)
      .Build();
}

// COPYING.txt is there to be passed over: an import must report the two WADs and nothing else.
// Their contents differ so that a test can tell which file ended up under which name.
std::string FreedoomZip() {
  return ArchiveBuilder(ArchiveBuilder::Format::kZip)
      .File("freedoom-0.13.0/freedoom1.wad", "IWAD-one")
      .File("freedoom-0.13.0/freedoom2.wad", "IWAD-two")
      .File("freedoom-0.13.0/COPYING.txt", "BSD")
      .Build();
}

// A sandbox talking to its own release-feed stand-in.
struct World {
  // The server's address is already known before Start, which lets the constructor put it into the
  // sandbox environment first. Pass start = false when the feed has to be set up before it begins
  // to serve.
  FakeGitHub gh;
  Sandbox sb;
  explicit World(bool start = true) {
    sb.env["GORVIK_GITHUB_API"] = gh.API();
    if (start) gh.Start();
  }
  // ASSERT_EQ inside a helper leaves the helper and not the calling test. If this setting fails,
  // the test is marked failed but runs on, and later errors about an untrusted host are a
  // consequence of that.
  void Trust(const std::string& host = "127.0.0.1") {
    auto r = sb.Run({"config", "set", "trusted_download_hosts", host});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Runs the same binary with the same environment as sb.Run, but on a terminal with input as the
  // typed answer. This is the way to reach the trust question and the progress line, since sb.Run
  // gives the program no terminal.
  testsupport::ProgramResult OnTerminal(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv = {GorvikBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgramOnTerminal(argv, sb.env, input);
  }
  std::string VersionDir(const std::string& v) const { return sb.Data() + "/engines/dsda-doom/" + v; }
  // An empty size leaves out the bracketed part, as the Freedoom install does. For an engine the
  // size is the archive's byte count, so a 300-byte zip would end in "  (300 B)".
  std::string Announce(const std::string& label, const std::string& url, const std::string& size) const {
    return "⤓ Downloading " + label + " from\n  " + url + (size.empty() ? "" : "  (" + size + ")") + "\n";
  }
  std::string Config() const { return testsupport::ReadFileOrEmpty(sb.Config() + "/config.toml"); }
};

// One sandbox goes through the whole life of an engine, and each step builds on the state left by
// the one before: install 0.28.3, repeat it, add 0.29.0 by update, switch to it, then uninstall
// it. Steps cannot be reordered or dropped without changing the listings expected further down.
TEST(EngineCommands, InstallListUpdateUseUninstall) {
  World w;
  const std::string zip = DSDAZip("0.28.3");
  // The Windows build is listed first, so taking the first asset of the release would install the
  // wrong file. The choice has to come from the asset's name.
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-win64.zip", "windows build"),
                                                 FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", zip)}));
  w.Trust();

  auto r = w.sb.Run({"engine", "list"});
  EXPECT_EQ(r.out, kNoEngines);

  // The name is typed in mixed case here and is still found, while the version printed loses the
  // "v" of its tag and the page link keeps it.
  r = w.sb.Run({"engine", "available", "DSDA-Doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0.28.3\thttps://github.com/kraflab/dsda-doom/releases/tag/v0.28.3\n");

  r = w.sb.Run({"engine", "install", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "") << "no progress line when standard error is not a terminal";
  const std::string url = w.gh.AssetURL(kDSDA, "v0.28.3", "dsda-doom-0.28.3-linux-x86_64.zip");
  EXPECT_EQ(r.out, w.Announce("dsda-doom 0.28.3", url, std::to_string(zip.size()) + " B") +
                       "Installed dsda-doom@0.28.3 -> " + w.VersionDir("0.28.3") + "\n");
  const std::string bin = w.VersionDir("0.28.3") + "/dsda-doom";
  ASSERT_TRUE(fs::exists(bin));
  // The archive stored the program as 0644, so the owner's execute bit can come only from the
  // installer.
  EXPECT_NE(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(w.gh.Downloads(), 1);

  // Already installed: nothing is announced or downloaded.
  r = w.sb.Run({"engine", "install", "dsda-doom@0.28.3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Installed dsda-doom@0.28.3 -> " + w.VersionDir("0.28.3") + "\n");
  EXPECT_EQ(w.gh.Downloads(), 1);

  // A newer release arrives as a tar.xz; update adds it and keeps the current pointer.
  w.gh.AddRelease(kDSDA,
                  FakeRelease("v0.29.0", {FakeAsset("dsda-doom-0.29.0-linux-x86_64.tar.xz", DSDATarXz("0.29.0"))}));
  // The version after the @ does not steer an update: 0.1 is asked for and the newest release,
  // 0.29.0, is installed. The message repeats the name as typed, but the files go to the
  // lower-case dsda-doom directory checked below.
  r = w.sb.Run({"engine", "update", "DSDA-Doom@0.1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Installed DSDA-Doom@0.29.0\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(w.VersionDir("0.29.0") + "/dsda-doom.wad"));
  // The star marks the current version. It stays at 0.28.3 after the update, because moving to the
  // new version is left to the use command.
  r = w.sb.Run({"engine", "list"});
  EXPECT_EQ(r.out,
            "dsda-doom:\n  * 0.28.3\t" + w.VersionDir("0.28.3") + "\n    0.29.0\t" + w.VersionDir("0.29.0") + "\n");

  r = w.sb.Run({"engine", "use", "dsda-doom@0.29.0"});
  EXPECT_EQ(r.out, "dsda-doom current -> 0.29.0\n");
  // Unlike update, use does not accept another spelling of the name: 0.28.3 is installed for
  // dsda-doom, yet DSDA-DOOM is reported as not installed. The listing that follows shows that the
  // failed switch left 0.29.0 current.
  r = w.sb.Run({"engine", "use", "DSDA-DOOM@0.28.3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: installer.SetCurrent: DSDA-DOOM@0.28.3 is not installed\n");
  r = w.sb.Run({"engine", "list"});
  EXPECT_EQ(r.out,
            "dsda-doom:\n    0.28.3\t" + w.VersionDir("0.28.3") + "\n  * 0.29.0\t" + w.VersionDir("0.29.0") + "\n");

  // This removes the version that is current. The remaining 0.28.3 is not promoted in its place,
  // so the last listing has no star at all.
  r = w.sb.Run({"engine", "uninstall", "dsda-doom@0.29.0"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Uninstalled dsda-doom@0.29.0\n");
  EXPECT_FALSE(fs::exists(w.VersionDir("0.29.0")));
  r = w.sb.Run({"engine", "list"});
  EXPECT_EQ(r.out, "dsda-doom:\n    0.28.3\t" + w.VersionDir("0.28.3") + "\n");
}

// These commands must fail on their arguments alone, before any request goes out, which the empty
// request list at the end confirms. The last row matters most: a version is used as a directory
// name, and engines/dsda-doom/../.. would be the data directory itself, so an uninstall that
// accepted it would aim at everything stored there.
TEST(EngineCommands, ArgumentErrors) {
  World w;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"engine", "install", "doomsday"}, "gorvik: unknown engine \"doomsday\" (known: [dsda-doom gzdoom])\n"},
      {{"engine", "uninstall", "dsda-doom"}, "gorvik: uninstall: version required, e.g. dsda-doom@0.28.3\n"},
      {{"engine", "use", "dsda-doom"}, "gorvik: use: version required\n"},
      {{"engine", "install"}, "gorvik: accepts 1 arg(s), received 0\n"},
      {{"engine", "available", "a", "b"}, "gorvik: accepts 1 arg(s), received 2\n"},
      {{"engine", "uninstall", "dsda-doom@../.."}, "gorvik: uninstall: \"../..\" is not a version\n"},
  };
  for (const auto& tc : cases) {
    auto r = w.sb.Run(tc.args);
    EXPECT_EQ(r.status, 1) << tc.args.back();
    EXPECT_EQ(r.err, tc.err) << tc.args.back();
  }
  EXPECT_EQ(w.gh.Server().Requests().size(), 0u);
}

// Three spellings of one version meet here: the tag is g4.14.2, the asset and its folder say
// 4-14-2, and the installed directory must be 4.14.2. The .pk3 has to arrive next to the program,
// again without the outer folder.
TEST(EngineCommands, GZDoomLinuxBuildFromTarXz) {
  World w;
  const std::string txz = ArchiveBuilder(ArchiveBuilder::Format::kTarXz)
                              .File("gzdoom-4-14-2/gzdoom", "#!/bin/sh\n", 0644)
                              .File("gzdoom-4-14-2/gzdoom.pk3", "PK", 0644)
                              .Build();
  w.gh.AddRelease("ZDoom/gzdoom", FakeRelease("g4.14.2", {FakeAsset("gzdoom-4-14-2-windows.zip", "win"),
                                                          FakeAsset("gzdoom-4-14-2-linux-x86_64.tar.xz", txz)}));
  w.Trust();
  auto r = w.sb.Run({"engine", "install", "gzdoom"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string dir = w.sb.Data() + "/engines/gzdoom/4.14.2";
  EXPECT_NE(r.out.find("Installed gzdoom@4.14.2 -> " + dir + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir + "/gzdoom"));
  EXPECT_TRUE(fs::exists(dir + "/gzdoom.pk3"));
}

TEST(DownloadTrust, AskedOnceOnATerminalAndRememberedByHostWithoutPort) {
  // The server is started by hand further down, after the asset address has been changed and the
  // release added.
  World w(false);
  // The feed names its downloads with an upper-case host: trust is kept in lower case.
  w.gh.SetAssetBase("http://LocalHost:" + std::to_string(w.gh.Server().Port()));
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", DSDAZip("0.28.3"))}));
  w.gh.Start();

  auto r = w.OnTerminal({"engine", "install", "dsda-doom"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string url = w.gh.AssetURL(kDSDA, "v0.28.3", "dsda-doom-0.28.3-linux-x86_64.zip");
  // On a terminal the question itself names the product and the address, so the usual announcement
  // must not follow it. Comparing find with rfind below checks this: they are equal when the text
  // occurs once.
  EXPECT_NE(r.out.find("First download from \"localhost\".\n\nDownloading dsda-doom 0.28.3 from:\n" + url),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Trust this host for future downloads? [y/N] "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Downloading dsda-doom 0.28.3 from"), r.out.rfind("Downloading dsda-doom 0.28.3 from"))
      << "announced once: " << r.out;
  EXPECT_NE(r.out.find("Installed dsda-doom@0.28.3 -> "), std::string::npos) << r.out;
  // The progress line went to the terminal and was wiped when done.
  ASSERT_NE(r.err.find('\r'), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" B / "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\r');
  // The search starts at size - 2 to skip the final carriage return and find the one before it.
  // What lies between the two must be blanks, as in "\r50 B / 90 B\r            \r", where the
  // spaces overwrite the old progress text. If anything else stood there, remains of the line
  // would stay on the screen.
  EXPECT_EQ(r.err.substr(r.err.rfind('\r', r.err.size() - 2) + 1).find_first_not_of(" \r"), std::string::npos);
  EXPECT_NE(w.Config().find("trusted_download_hosts = [\"localhost\"]"), std::string::npos) << w.Config();

  // Freedoom from another port of the same host: not asked again.
  FakeGitHub other;
  // A second server has a different port but the same host name. The stored entry is "localhost"
  // without a port, so it has to cover this server as well.
  other.SetAssetBase("http://localhost:" + std::to_string(other.Server().Port()));
  other.AddRelease("freedoom/freedoom", FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", FreedoomZip())}));
  other.Start();
  w.sb.env["GORVIK_GITHUB_API"] = other.API();
  // The typed input is empty, so a second question would get no "y" and the install could not
  // succeed. The check for "First download" then names the cause directly.
  r = w.OnTerminal({"iwad", "install", "freedoom"}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("First download"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Imported FREEDOOM2 (freedoom2.wad)\n"), std::string::npos) << r.out;
}

// Three refusals run in one sandbox, one by answer and two for want of a terminal. The checks at
// the end cover them together: no asset was fetched, no host was written to the config, and no
// engine directory was created.
TEST(DownloadTrust, DeclinedOrUnanswerableHostDownloadsNothing) {
  World w;
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", DSDAZip("0.28.3"))}));
  w.gh.AddRelease("freedoom/freedoom", FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", FreedoomZip())}));

  auto r = w.OnTerminal({"engine", "install", "dsda-doom"}, "n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("gorvik: download declined: host \"127.0.0.1\" not trusted\n"), std::string::npos) << r.err;

  // Without a console nobody can answer: the question is refused, naming
  // the flag that skips it.
  r = w.sb.Run({"engine", "install", "dsda-doom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: prompt: stdin is not a TTY (pass -y to skip prompts)\n");
  EXPECT_EQ(r.out, "");

  // The same refusal reaches the user through another path here, so the message gains the
  // "freedoom: download:" prefix. The feed was read without asking; the question concerns the host
  // of the download.
  r = w.sb.Run({"iwad", "install", "freedoom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: freedoom: download: prompt: stdin is not a TTY (pass -y to skip prompts)\n");

  EXPECT_EQ(w.gh.Downloads(), 0);
  EXPECT_EQ(w.Config().find("trusted_download_hosts"), std::string::npos) << w.Config();
  EXPECT_EQ(w.sb.Run({"engine", "list"}).out, kNoEngines);
  EXPECT_FALSE(fs::exists(w.sb.Data() + "/engines/dsda-doom"));
}

// Four kinds of feed failure must reach the user with the cause intact: an HTTP error with a
// JSON-style message, a repository the feed does not know, an address that is refused before use,
// and a reply that is not JSON. No host is trusted in this test, since none of the commands gets
// as far as a download.
TEST(ReleaseFeed, ErrorsReachTheUser) {
  World w;
  w.gh.FailFeed(kDSDA, 403, "API rate limit exceeded for 127.0.0.1.");
  // Status 200 with an HTML body passes the status check and fails in decoding, which is a
  // separate path from the 403 above.
  w.gh.FailFeed("freedoom/freedoom", 200, "<html>maintenance</html>");
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  } cases[] = {
      {{"engine", "available", "dsda-doom"},
       {},
       "gorvik: github releases kraflab/dsda-doom: HTTP 403: API rate limit exceeded for 127.0.0.1.\n"},
      {{"engine", "install", "dsda-doom"},
       {},
       "gorvik: installer: list releases: github releases kraflab/dsda-doom: HTTP 403: API rate limit exceeded for "
       "127.0.0.1.\n"},
      {{"engine", "install", "gzdoom"},
       {},
       "gorvik: installer: list releases: github releases ZDoom/gzdoom: HTTP 404: "
       "{\"message\":\"Not Found\",\"status\":\"404\"}\n"},
      {{"engine", "available", "dsda-doom"},
       {{"GORVIK_GITHUB_API", "http://api.example.org"}},
       "gorvik: GORVIK_GITHUB_API: \"http://api.example.org\": plain http is allowed only for localhost, 127.0.0.1 "
       "or ::1; use https\n"},
  };
  for (const auto& tc : cases) {
    // The row's environment applies to this run alone. The Freedoom command after the loop reaches
    // the local feed again, although the last row pointed the program elsewhere.
    auto r = w.sb.Run(tc.args, "", tc.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tc.err);
  }
  auto r = w.sb.Run({"iwad", "install", "freedoom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Fetching Freedoom from GitHub releases…\n");
  // Just the start is compared, because the rest is the JSON decoder's own wording.
  EXPECT_EQ(r.err.rfind("gorvik: freedoom: list releases: github releases freedoom/freedoom decode: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(w.sb.Data() + "/state.json"));
}

// Each row is a way for a download to go wrong after the release was found, apart from tar.gz,
// where no asset is suitable and the download count stays 0. A 404 on the asset still counts as
// one download, since the request was made.
TEST(EngineInstall, BadDownloadsRecordNothing) {
  const std::string good = DSDAZip("0.28.3");
  const struct {
    const char* name;
    FakeAsset asset;
    int status;       // asset download status, 0 for the bytes
    std::string err;  // "" for any error (the unpacker's own text)
    int downloads;
  } cases[] = {
      {"checksum",
       FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", good).WithDigest("sha256:" + digest::Sha256Hex("other")), 0,
       "gorvik: dsda.Install: dsda-doom-0.28.3-linux-x86_64.zip: checksum mismatch: the release lists sha256:" +
           digest::Sha256Hex("other") + ", the download has sha256:" + digest::Sha256Hex(good) + "\n",
       1},
      {"corrupt zip", FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", good.substr(0, good.size() / 2)), 0, "", 1},
      {"zip escape",
       FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", ArchiveBuilder(ArchiveBuilder::Format::kZip)
                                                          .File("dsda-doom", "x")
                                                          .File("../../../../evil.sh", "x")
                                                          .Build()),
       0, "gorvik: zip: refusing path outside destination: ../../../../evil.sh\n", 1},
      {"tar.xz escape",
       FakeAsset("dsda-doom-0.28.3-linux-x86_64.tar.xz",
                 ArchiveBuilder(ArchiveBuilder::Format::kTarXz).File("../../../../evil.sh", "x").Build()),
       0, "gorvik: tar: refusing path outside destination: ../../../../evil.sh\n", 1},
      {"tar.gz",
       FakeAsset("dsda-doom-0.28.3-linux-x86_64.tar.gz",
                 ArchiveBuilder(ArchiveBuilder::Format::kTarGz).File("dsda-doom", "x").Build()),
       0, "gorvik: dsda: no asset for linux/amd64 in release 0.28.3\n", 0},
      {"missing", FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", good), 404, "gorvik: dsda.Install: HTTP 404\n", 1},
  };
  for (const auto& tc : cases) {
    // A fresh world for each row keeps the download count and the engine list from carrying over
    // from the row before.
    World w;
    w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {tc.asset}));
    if (tc.status) w.gh.FailAsset(kDSDA, "v0.28.3", tc.asset.name, tc.status);
    w.Trust();
    auto r = w.sb.Run({"engine", "install", "dsda-doom"});
    EXPECT_EQ(r.status, 1) << tc.name;
    if (!tc.err.empty()) {
      EXPECT_EQ(r.err, tc.err) << tc.name;
    } else {
      // Rows without an expected text still have to fail with a message in the program's own form.
      EXPECT_EQ(r.err.rfind("gorvik: ", 0), 0u) << tc.name << ": " << r.err;
    }
    EXPECT_EQ(w.gh.Downloads(), tc.downloads) << tc.name;
    EXPECT_EQ(w.sb.Run({"engine", "list"}).out, kNoEngines) << tc.name;
    EXPECT_FALSE(fs::exists(w.VersionDir("0.28.3") + "/../../../../evil.sh")) << tc.name;
  }
}

// The import must find the WADs inside the archive's folder, store them flat under iwads and
// register them under upper-case names without the extension. The downloaded zip stays in the
// cache unchanged. No size is announced here, unlike for engines.
TEST(IWADInstall, FreedoomRegistersBothIWADs) {
  World w;
  const std::string zip = FreedoomZip();
  w.gh.AddRelease("freedoom/freedoom", FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", zip)}));
  w.Trust();
  auto r = w.sb.Run({"iwad", "install", "freedoom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Fetching Freedoom from GitHub releases…\n" +
                w.Announce("Freedoom IWAD", w.gh.AssetURL("freedoom/freedoom", "v0.13.0", "freedoom-0.13.0.zip"), "") +
                "Imported FREEDOOM1 (freedoom1.wad)\nImported FREEDOOM2 (freedoom2.wad)\n");
  EXPECT_EQ(w.sb.Run({"iwad", "list"}).out, "FREEDOOM1\tfreedoom1.wad\nFREEDOOM2\tfreedoom2.wad\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.sb.Data() + "/iwads/freedoom2.wad"), "IWAD-two");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.sb.Cache() + "/downloads/freedoom-0.13.0.zip"), zip);

  // The set name is matched exactly, so a capital F is refused. Empty output shows this happens
  // before the "Fetching Freedoom" line, and so before the feed is asked.
  r = w.sb.Run({"iwad", "install", "Freedoom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "gorvik: unknown iwad set \"Freedoom\"; only 'freedoom' is supported\n");
}

// In the escape row a good freedoom2.wad comes before the bad entry. The list must still be empty
// afterwards, so one bad path rejects the whole archive and nothing is imported piece by piece.
TEST(IWADInstall, HostileOrTamperedFreedoomRegistersNothing) {
  const struct {
    const char* name;
    FakeAsset asset;
    std::string err_prefix;
  } cases[] = {
      {"escape",
       FakeAsset("freedoom-0.13.0.zip", ArchiveBuilder(ArchiveBuilder::Format::kZip)
                                            .File("freedoom2.wad", "IWAD")
                                            .File("../../freedoom1.wad", "evil")
                                            .Build()),
       "gorvik: freedoom: unzip: zip: refusing path outside destination: ../../freedoom1.wad\n"},
      {"checksum", FakeAsset("freedoom-0.13.0.zip", FreedoomZip()).WithDigest("sha256:" + digest::Sha256Hex("x")),
       "gorvik: freedoom: download: freedoom-0.13.0.zip: checksum mismatch: "},
  };
  for (const auto& tc : cases) {
    World w;
    w.gh.AddRelease("freedoom/freedoom", FakeRelease("v0.13.0", {tc.asset}));
    w.Trust();
    auto r = w.sb.Run({"iwad", "install", "freedoom"});
    EXPECT_EQ(r.status, 1) << tc.name;
    EXPECT_EQ(r.err.rfind(tc.err_prefix, 0), 0u) << tc.name << ": " << r.err;
    EXPECT_EQ(w.sb.Run({"iwad", "list"}).out, "(no IWADs registered)\n") << tc.name;
  }
}

// Trust is not called here, and these runs have no terminal, so the flag alone lets the downloads
// through. It is tried as -y and --yes, and both before and after the engine name. The config is
// checked after two installs: had the host been stored, the flag would have trusted it for good.
TEST(DownloadTrust, YesTrustsTheHostForThisRunOnly) {
  World w;
  const std::string url = w.gh.AssetURL(kDSDA, "v0.28.3", "dsda-doom-0.28.3-linux-x86_64.zip");
  const std::string zip = DSDAZip("0.28.3");
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", zip)}));
  w.gh.AddRelease("freedoom/freedoom", FakeRelease("v0.13.0", {FakeAsset("freedoom-0.13.0.zip", FreedoomZip())}));
  auto r = w.sb.Run({"engine", "install", "-y", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, w.Announce("dsda-doom 0.28.3", url, std::to_string(zip.size()) + " B") +
                       "Installed dsda-doom@0.28.3 -> " + w.VersionDir("0.28.3") + "\n");
  r = w.sb.Run({"iwad", "install", "--yes", "freedoom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Imported FREEDOOM2 (freedoom2.wad)\n"), std::string::npos) << r.out;
  EXPECT_EQ(w.Config().find("trusted_download_hosts"), std::string::npos) << w.Config();
  w.gh.AddRelease(kDSDA, FakeRelease("v0.29.0", {FakeAsset("dsda-doom-0.29.0-linux-x86_64.zip", DSDAZip("0.29.0"))}));
  r = w.sb.Run({"engine", "update", "dsda-doom", "--yes"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Installed dsda-doom@0.29.0\n"), std::string::npos) << r.out;
}

// Names in a directory (empty when it does not exist).
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  // With an error code the iterator does not throw for a missing directory but becomes the end
  // iterator, so the loop body is skipped and the result is empty.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the result comparable with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// A failed install left no record, no version or staging directory and no
// download behind.
void ExpectNothingLeft(const World& w, const std::string& engine) {
  EXPECT_EQ(w.sb.Run({"engine", "list"}).out, kNoEngines);
  // An absent directory and an empty one give the same result here. The names are checked as well
  // as the engine list because a leftover staging directory would not have to show up in that
  // list.
  EXPECT_EQ(Names(w.sb.Data() + "/engines/" + engine), std::vector<std::string>{});
  EXPECT_EQ(Names(w.sb.Cache() + "/downloads"), std::vector<std::string>{});
}

// The checksum has to be compared in each engine's own installer, so there is a row for both. An
// engine added later needs a row of its own.
TEST(EngineInstall, EveryEngineRefusesATamperedDownload) {
  const struct {
    const char* repo;
    const char* engine;
    const char* tag;
    FakeAsset asset;
    const char* err_prefix;
  } cases[] = {
      {kDSDA, "dsda-doom", "v0.28.3", FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", DSDAZip("0.28.3")),
       "gorvik: dsda.Install: dsda-doom-0.28.3-linux-x86_64.zip: checksum mismatch: the release lists sha256:"},
      {"ZDoom/gzdoom", "gzdoom", "g4.14.2",
       FakeAsset("gzdoom-4-14-2-linux-x86_64.tar.xz",
                 ArchiveBuilder(ArchiveBuilder::Format::kTarXz).File("gzdoom", "#!/bin/sh\n").Build()),
       "gorvik: gzdoom.Install: gzdoom-4-14-2-linux-x86_64.tar.xz: checksum mismatch: the release lists sha256:"},
  };
  for (const auto& tc : cases) {
    World w;
    // The table is const and WithDigest changes the asset it is called on, so the digest is set on
    // a copy. The archive itself stays valid, which leaves the checksum as the reason for refusal.
    FakeAsset tampered = tc.asset;
    tampered.WithDigest("sha256:" + digest::Sha256Hex("the published build"));
    w.gh.AddRelease(tc.repo, FakeRelease(tc.tag, {tampered}));
    w.Trust();
    auto r = w.sb.Run({"engine", "install", tc.engine});
    EXPECT_EQ(r.status, 1) << tc.engine;
    EXPECT_EQ(r.err.rfind(tc.err_prefix, 0), 0u) << r.err;
    ExpectNothingLeft(w, tc.engine);
  }
}

TEST(EngineInstall, ZipBombIsRefusedBeforeAnythingIsWritten) {
  World w;
  // Two kilobytes per megabyte: a 2 MB download that would unpack past 2 GiB.
  const std::string bomb = testsupport::ZipBomb("dsda-doom", (std::int64_t{2} << 30) + (1 << 20));
  // Keeps the served file below 8 MiB, so that the refusal is about the unpacked size and not
  // about a large download.
  ASSERT_LT(bomb.size(), 8u << 20);
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", bomb)}));
  w.Trust();
  auto r = w.sb.Run({"engine", "install", "dsda-doom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("gorvik: zip: archive too large: its files hold 2.0 GiB", 0), 0u) << r.err;
  ExpectNothingLeft(w, "dsda-doom");
}

TEST(EngineInstall, EscapingArchiveThenAGoodOneOfTheSameVersion) {
  World w;
  // Two harmless entries come before the escaping one, so an unpacker that writes as it goes would
  // already have left files behind. The second half of the test looks for exactly those.
  w.gh.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip",
                                                           ArchiveBuilder(ArchiveBuilder::Format::kZip)
                                                               .File("dsda-doom", "half")
                                                               .File("stale.txt", "from the bad archive")
                                                               .File("../../../escape.sh", "x")
                                                               .Build())}));
  w.Trust();
  auto r = w.sb.Run({"engine", "install", "dsda-doom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: zip: refusing path outside destination: ../../../escape.sh\n");
  EXPECT_EQ(Names(w.sb.Data() + "/engines/dsda-doom"), std::vector<std::string>{}) << "no half-filled directory";

  // The corrected release of the same version installs cleanly.
  FakeGitHub fixed;
  // The corrected archive has the same tag and file name but comes from a second server. It needs
  // no new trust, as the host is the same and the port does not count.
  fixed.AddRelease(kDSDA, FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", DSDAZip("0.28.3"))}));
  fixed.Start();
  w.sb.env["GORVIK_GITHUB_API"] = fixed.API();
  r = w.sb.Run({"engine", "install", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(w.sb.Data() + "/engines/dsda-doom"), std::vector<std::string>{"0.28.3"});
  // stale.txt came with the rejected archive; finding it here would mean that the new version was
  // unpacked over old remains. The content check below does the same for the program, which must
  // not still read "half".
  EXPECT_EQ(Names(w.VersionDir("0.28.3")), std::vector<std::string>{"dsda-doom"});
  EXPECT_EQ(testsupport::ReadFileOrEmpty(w.VersionDir("0.28.3") + "/dsda-doom"), "#!/bin/sh\necho dsda-doom 0.28.3\n");
}

TEST(EngineInstall, OversizedFeedAndTruncatedDownloadFailCleanly) {
  World w;
  // The body is valid JSON, an empty list padded with 16777217 spaces. With the two brackets it is
  // 16777219 bytes, three more than 16 MiB, so size is the one reason left to refuse it.
  w.gh.FailFeed("ZDoom/gzdoom", 200, "[" + std::string((16 << 20) + 1, ' ') + "]");
  const std::string zip = DSDAZip("0.28.3");
  w.gh.AddRelease(kDSDA,
                  FakeRelease("v0.28.3", {FakeAsset("dsda-doom-0.28.3-linux-x86_64.zip", zip).TruncatedAt(100)}));
  w.Trust();
  auto r = w.sb.Run({"engine", "install", "gzdoom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gorvik: installer: list releases: github releases ZDoom/gzdoom: the feed is larger than 16 MiB; refusing "
            "to read it\n");
  r = w.sb.Run({"engine", "install", "dsda-doom"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("gorvik: dsda.Install: ", 0), 0u) << r.err;
  ExpectNothingLeft(w, "dsda-doom");
}

// The feed offers 0.30.0-rc1, marked as a prerelease, and "nightly", whose tag is no version,
// ahead of 0.29.4. Both have a usable Linux zip, so picking 0.29.4 must come from the release
// rules and not from a lack of files.
TEST(EngineInstall, LatestIsTheNewestStableReleaseAndAnAppImageOnLinux) {
  World w;
  const std::string image = "#!/bin/sh\necho dsda-doom v0.29.4\n";
  FakeRelease rc("v0.30.0-rc1", {FakeAsset("dsda-doom-0.30.0-rc1-linux-x86_64.zip", DSDAZip("0.30.0"))});
  rc.prerelease = true;
  w.gh.AddRelease(kDSDA, rc);
  w.gh.AddRelease(kDSDA, FakeRelease("nightly", {FakeAsset("dsda-doom-nightly-linux-x86_64.zip", DSDAZip("9"))}));
  // The release publishes no checksum for its AppImage.
  w.gh.AddRelease(kDSDA,
                  FakeRelease("v0.29.4", {FakeAsset("dsda-doom-0.29.4-win64.zip", "windows build"),
                                          FakeAsset("dsda-doom-0.29.4-linux-x86_64.appimage", image).WithDigest("")}));
  w.Trust();
  auto r = w.sb.Run({"engine", "install", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Installed dsda-doom@0.29.4 -> " + w.VersionDir("0.29.4") + "\n"), std::string::npos) << r.out;
  // A missing checksum is reported on standard error and does not stop the install, while a wrong
  // one does, as the tests above show.
  EXPECT_EQ(r.err,
            "note: dsda-doom 0.29.4 publishes no checksum for dsda-doom-0.29.4-linux-x86_64.appimage: the download "
            "could not be verified against a published checksum\n");
  const std::string bin = w.VersionDir("0.29.4") + "/dsda-doom";
  // An AppImage is a single program and not an archive. It is stored byte for byte, renamed to
  // dsda-doom and made executable.
  EXPECT_EQ(testsupport::ReadFileOrEmpty(bin), image);
  EXPECT_EQ(fs::status(bin).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  // update takes no prerelease either; named, the prerelease installs under its own version.
  r = w.sb.Run({"engine", "update", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The newest stable release is installed already, so the output has no download announcement,
  // just the result line.
  EXPECT_EQ(r.out, "Installed dsda-doom@0.29.4\n");
  r = w.sb.Run({"engine", "install", "dsda-doom@0.30.0-rc1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Installed dsda-doom@0.30.0-rc1 -> " + w.VersionDir("0.30.0-rc1") + "\n"), std::string::npos)
      << r.out;
  r = w.sb.Run({"engine", "uninstall", "dsda-doom@0.30.0-rc1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Names(w.sb.Data() + "/engines/dsda-doom"), std::vector<std::string>{"0.29.4"});
  // The star is still at 0.29.4 after the prerelease came and went.
  EXPECT_EQ(w.sb.Run({"engine", "list"}).out, "dsda-doom:\n  * 0.29.4\t" + w.VersionDir("0.29.4") + "\n");
}

// What the feed offers says which releases are never taken as the latest,
// and a newest release that is linked already is up to date.
TEST(EngineCommands, AvailableMarksWhatIsNotStableAndUpdateKnowsALinkedVersion) {
  World w;
  // These releases carry no assets: the listing is built from tags, names and flags alone. The
  // order is the one in which they were added, so 0.30.0-rc1 is expected ahead of 0.31.0.
  FakeRelease rc("v0.30.0-rc1");
  rc.prerelease = true;
  FakeRelease draft("v0.31.0");
  draft.draft = true;
  FakeRelease dev("v0.30.0");
  // The tag looks like a normal version and neither flag is set, so the word "Nightly" in the
  // release name is what marks this one.
  dev.name = "Nightly build 2026-03-01";
  w.gh.AddRelease(kDSDA, rc);
  w.gh.AddRelease(kDSDA, draft);
  w.gh.AddRelease(kDSDA, dev);
  w.gh.AddRelease(kDSDA, FakeRelease("latest"));
  w.gh.AddRelease(kDSDA, FakeRelease("v0.29.7", {FakeAsset("dsda-doom-0.29.7-linux-x86_64.zip", DSDAZip("0.29.7"))}));
  w.Trust();
  auto r = w.sb.Run({"engine", "available", "dsda-doom"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = "https://github.com/kraflab/dsda-doom/releases/tag/";
  EXPECT_EQ(r.out, "0.30.0-rc1\t" + page + "v0.30.0-rc1\t(prerelease)\n" +  //
                       "0.31.0\t" + page + "v0.31.0\t(draft)\n" +           //
                       "0.30.0\t" + page + "v0.30.0\t(nightly)\n" +         //
                       "latest\t" + page + "latest\t(not a version)\n" +    //
                       "0.29.7\t" + page + "v0.29.7\n");

  const std::string bin = w.sb.Root() + "/usr/games/dsda-doom";
  // The stub answers -v with the version line from which the link learns 0.29.7. The closing exit
  // 0 matters for other arguments, where the failed test would otherwise become the script's exit
  // status.
  WriteExecutable(bin, "#!/bin/sh\n[ \"$1\" = -v ] && echo 'dsda-doom v0.29.7 (https://example.org/)'\nexit 0\n");
  ASSERT_EQ(w.sb.Run({"engine", "link", "dsda-doom", bin}).status, 0);
  // The newest stable release equals the linked version, so update succeeds without fetching
  // anything, although 0.29.7 has a downloadable asset. The name is printed in lower case here,
  // whatever was typed.
  r = w.sb.Run({"engine", "update", "DSDA-Doom"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "dsda-doom is up to date (0.29.7, linked)\n");
  EXPECT_EQ(w.gh.Downloads(), 0);
  // Installing that version by name still says why it does not.
  r = w.sb.Run({"engine", "install", "dsda-doom@0.29.7"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is linked to " + bin), std::string::npos) << r.err;
}

}  // namespace
}  // namespace gorvik::blackbox
