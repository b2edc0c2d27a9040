// A player's first hour through the binary, the same on Linux and on Windows
// (where it runs under Wine): data and WADs in folders whose names hold
// spaces and non-ASCII letters; an engine installed from the release feed's
// stand-in (a zip holding the engine program of this host), linked where it
// is, and launched; play of a local WAD, a zip, a web address and an idgames
// path; resume, status bars, doctor and clean.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/fake_idgames.h"
#ifdef _WIN32
#include "tests/blackbox/host_tls_windows.h"
#endif

namespace gorvik::blackbox {
namespace {

using sys::filepath::Join;
using testsupport::ArchiveBuilder;
using testsupport::FakeAsset;
using testsupport::FakeRelease;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

constexpr char kDSDA[] = "kraflab/dsda-doom";

std::string ZipOf(const std::string& name, const std::string& bytes) {
  return ArchiveBuilder(ArchiveBuilder::Format::kZip).File(name, bytes).File("readme.txt", "hello").Build();
}

// The release file the installer picks on this host, holding the engine
// stand-in in a versioned folder as the real releases do.
FakeAsset EngineRelease(const std::string& version) {
  const std::string dir = "dsda-doom-" + version + "/";
  const std::string zip = ArchiveBuilder(ArchiveBuilder::Format::kZip)
                              .Dir(dir)
                              .File(dir + ProgramFile("dsda-doom"), EngineStandIn(), 0644)
                              .Build();
  const bool windows = sys::filepath::Separator() == '\\';
  return FakeAsset("dsda-doom-" + version + (windows ? "-x64-windows.zip" : "-linux-x86_64.zip"), zip);
}

// A sandbox whose every base directory lies below a folder named with a
// space and non-ASCII letters, with stand-ins for the release feed and the
// idgames archive.
class Journey : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = Join(sb_.Root(), "Spiel Daten \xc3\xbc\xc3\xb1");
    sb_.env["XDG_DATA_HOME"] = Join(base_, "data");
    sb_.env["XDG_CONFIG_HOME"] = Join(base_, "config");
    sb_.env["XDG_CACHE_HOME"] = Join(base_, "cache");
    idg_.Add({1, "levels/doom2/a-c/", "av.zip", "Alien Vendetta", "Anders Johnsen", "2001-06-15",
              ZipOf("av.wad", TinyPWAD({"MAP01", "THINGS"})), ""});
    idg_.SetMirror(0, testsupport::FakeIdgames::Mirror::kGood);
    idg_.Start();
    gh_.Start();
    sb_.env["GORVIK_GITHUB_API"] = gh_.API();
    sb_.env["GORVIK_IDGAMES_API"] = idg_.APIURL();
    sb_.env["GORVIK_IDGAMES_MIRRORS"] = idg_.Mirrors()[0];
    Run({"init"});
    Run({"config", "set", "trusted_download_hosts", "127.0.0.1"});
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    auto r = sb_.Run(args);
    std::string line = "gorvik";
    for (const auto& a : args) line += " " + a;
    EXPECT_EQ(r.status, want) << line << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    return r;
  }

  std::string Data(const std::string& rel = "") const { return Join(base_, "data", "gorvik", rel); }
  std::string Config(const std::string& rel = "") const { return Join(base_, "config", "gorvik", rel); }
  std::string Cache(const std::string& rel = "") const { return Join(base_, "cache", "gorvik", rel); }
  std::string EngineDir() const { return Data(Join("engines", "dsda-doom", "0.29.0")); }
  // The arguments the engine stand-in received last, one per line; read
  // once (the file is removed).
  std::string EngineArgs() const {
    const std::string path = Join(EngineDir(), "args.txt");
    std::string args = ReadFileOrEmpty(path);
    sys::NewOSFS()->Remove(path).IgnoreError();
    return args;
  }

  // DSDA-Doom 0.29.0 (the stand-in) recorded as installed and current.
  void PlaceEngine() {
    WriteEngineStandIn(EngineDir(), "dsda-doom");
    auto state = nlohmann::ordered_json::parse(ReadFileOrEmpty(Data("state.json")));
    state["engines"]["dsda-doom"] = {
        {"versions", {{{"version", "0.29.0"}, {"installed_at", "2026-01-01T00:00:00Z"}, {"path", EngineDir()}}}},
        {"current", "0.29.0"}};
    WriteFileOrDie(Data("state.json"), state.dump(2));
  }
  void ImportIWAD() {
    const std::string wad = Join(base_, "My WADs \xc3\xa9", "doom2.wad");
    WriteFileOrDie(wad, kNoLumpsIWAD);
    EXPECT_EQ(Run({"iwad", "import", wad}).out, "Imported DOOM2 (doom2.wad)\n");
  }

  testsupport::FakeGitHub gh_;
  testsupport::FakeIdgames idg_;
  Sandbox sb_;
  std::string base_;
};

TEST_F(Journey, EngineInstalledFromTheReleaseFeedLinkedAndLaunched) {
  ImportIWAD();
  EXPECT_EQ(ReadFileOrEmpty(Data(Join("iwads", "doom2.wad"))), kNoLumpsIWAD);

  gh_.AddRelease(kDSDA, FakeRelease("v0.29.0", {EngineRelease("0.29.0")}));
  auto r = Run({"engine", "install", "dsda-doom"});
  EXPECT_TRUE(Contains(r.out, "Installed dsda-doom@0.29.0 -> " + EngineDir() + "\n")) << r.out;
  EXPECT_EQ(Run({"engine", "list"}).out, "dsda-doom:\n  * 0.29.0\t" + EngineDir() + "\n");
  EXPECT_FALSE(ReadFileOrEmpty(Join(EngineDir(), ProgramFile("dsda-doom"))).empty());

  // The installed program runs with the stored IWAD and the rendered config.
  r = Run({"launch", "dsda-doom", "--iwad", "doom2", "--no-diff", "--", "-warp", "1"});
  EXPECT_TRUE(Contains(r.out, "stand-in engine ran")) << r.out;
  const std::string args = EngineArgs();
  EXPECT_EQ(args.rfind("-iwad\n" + Data(Join("iwads", "doom2.wad")) + "\n", 0), 0u) << args;
  EXPECT_TRUE(Contains(args, "-config\n" + Join(EngineDir(), "dsda-doom.cfg") + "\n")) << args;
  EXPECT_TRUE(Contains(args, "-warp\n1\n")) << args;

  // An engine the player keeps elsewhere is linked where it is.
  const std::string own = Join(base_, "Programme \xc3\xbc", "GZDoom", ProgramFile("gzdoom"));
  WriteEngineStandIn(Join(base_, "Programme \xc3\xbc", "GZDoom"), "gzdoom");
  r = Run({"engine", "link", "gzdoom", own, "--version", "4.14.2"});
  EXPECT_EQ(r.out, "Linked gzdoom@4.14.2 -> " + own + "\n");

  r = Run({"doctor"});
  EXPECT_TRUE(Contains(r.out, "ok   engine dsda-doom@0.29.0\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ok   engine gzdoom@4.14.2 (linked: " + own + ")\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "ok   iwad DOOM2\n")) << r.out;

  // clean empties the download cache and keeps the installed engine.
  r = Run({"clean"});
  EXPECT_EQ(r.out, "Cleared " + Cache("downloads") + "\nCleared " + Cache("derived") + "\n");
  EXPECT_FALSE(sys::NewOSFS()->Stat(Cache("downloads")).ok());
  EXPECT_TRUE(Contains(Run({"engine", "list"}).out, "0.29.0"));
  r = Run({"engine", "uninstall", "dsda-doom@0.29.0"});
  EXPECT_EQ(r.out, "Uninstalled dsda-doom@0.29.0\n");
  EXPECT_FALSE(sys::NewOSFS()->Stat(EngineDir()).ok());
}

TEST_F(Journey, PlayOfALocalWADAZipAnAddressAndAnIdgamesPathThenResume) {
  ImportIWAD();
  PlaceEngine();

  const std::string wad = Join(base_, "Spiele \xc3\xa4", "mein level \xc3\xbc.wad");
  WriteFileOrDie(wad, TinyPWAD({"MAP01"}));
  auto r = Run({"play", wad, "-y", "--", "-skill", "4"});
  std::string args = EngineArgs();
  EXPECT_TRUE(Contains(args, "-file\n" + Data(Join("wads", "mein-level-u", "mein level \xc3\xbc.wad")) + "\n")) << args;
  EXPECT_TRUE(Contains(args, "-skill\n4\n")) << args;

  const std::string zip = Join(base_, "Downloads \xc3\xb6", "sky forge.zip");
  WriteFileOrDie(zip, ZipOf("sky.wad", TinyPWAD({"MAP01"})));
  r = Run({"play", zip, "-y"});
  args = EngineArgs();
  EXPECT_TRUE(Contains(args, "-file\n" + Data(Join("wads", "sky-forge", "sky.wad")) + "\n")) << args;

  gh_.AddRelease("someone/maps",
                 FakeRelease("v1", {FakeAsset("webmap.zip", ZipOf("webmap.wad", TinyPWAD({"MAP01", "MAP02"})))}));
  const std::string url = gh_.AssetURL("someone/maps", "v1", "webmap.zip");
  r = Run({"play", url, "-y"});
  args = EngineArgs();
  EXPECT_TRUE(Contains(args, "-file\n" + Data(Join("wads", "webmap", "webmap.wad")) + "\n")) << args;
  EXPECT_TRUE(Contains(ReadFileOrEmpty(Config(Join("wads", "webmap.toml"))), "url = \"" + url + "\"")) << r.out;

  r = Run({"play", "idgames://levels/doom2/a-c/av.zip", "-y"});
  args = EngineArgs();
  EXPECT_TRUE(Contains(args, "-file\n" + Data(Join("wads", "av", "av.wad")) + "\n")) << args;
  EXPECT_TRUE(Contains(ReadFileOrEmpty(Config(Join("wads", "av.toml"))), "author = \"Anders Johnsen\"")) << r.out;

  EXPECT_EQ(Run({"wad", "list"}).out,
            "Name          Engine     IWAD   Title\nmein-level-u  dsda-doom  DOOM2\nsky-forge     dsda-doom  DOOM2\n"
            "webmap        dsda-doom  DOOM2\nav            dsda-doom  DOOM2  Alien Vendetta\n");

  // resume replays a recorded session as it was.
  r = Run({"resume", "av", "--dry-run"});
  EXPECT_EQ(r.out, "resume av: would run dsda-doom with profile default, IWAD DOOM2\n");
  EXPECT_EQ(EngineArgs(), "");
  Run({"resume", "mein"});
  args = EngineArgs();
  EXPECT_TRUE(Contains(args, "-file\n" + Data(Join("wads", "mein-level-u", "mein level \xc3\xbc.wad")) + "\n")) << args;
  EXPECT_EQ(args.find("-skill"), std::string::npos) << "engine arguments after -- were for that run only: " << args;
}

TEST_F(Journey, StatusBarsReachTheEngineFromTheStore) {
  ImportIWAD();
  PlaceEngine();
  const std::string wad = Join(base_, "Spiele \xc3\xa4", "Sky Forge.wad");
  WriteFileOrDie(wad, TinyPWAD({"MAP01"}));
  const std::string bars = Join(base_, "Status bars \xc3\xa9");
  WriteFileOrDie(Join(bars, "global.WAD"), TinyPWAD({"STBAR"}));
  WriteFileOrDie(Join(bars, "own \xc3\xbc.wad"), TinyPWAD({"STBAR"}));
  Run({"play", wad, "-y"});
  const std::string played = Data(Join("wads", "sky-forge", "Sky Forge.wad"));
  EXPECT_TRUE(Contains(EngineArgs(), "-file\n" + played + "\n"));

  const std::string store = Data("statusbars");
  EXPECT_EQ(Run({"wad", "statusbar", "set-default", Join(bars, "global.WAD")}).out,
            "Default status bar set to global.WAD\n");
  Run({"play", "sky-forge", "-y"});
  EXPECT_TRUE(Contains(EngineArgs(), "-file\n" + played + "\n" + Join(store, "global.WAD") + "\n"));

  EXPECT_EQ(Run({"wad", "statusbar", "set", "sky-forge", Join(bars, "own \xc3\xbc.wad")}).out,
            "Status bar for sky-forge set to own \xc3\xbc.wad\n");
  Run({"play", "sky-forge", "-y"});
  EXPECT_TRUE(Contains(EngineArgs(), "-file\n" + played + "\n" + Join(store, "own \xc3\xbc.wad") + "\n"));
  EXPECT_EQ(Run({"wad", "statusbar", "show", "sky-forge"}).out, "own \xc3\xbc.wad (per-WAD)\n");

  // The WAD's own choice missing from the store stops the launch, naming it.
  ASSERT_TRUE(sys::NewOSFS()->Remove(Join(store, "own \xc3\xbc.wad")).ok());
  auto r = Run({"play", "sky-forge", "-y"}, 1);
  EXPECT_TRUE(
      Contains(r.err, "status bar \"own \xc3\xbc.wad\" not found in store (" + Join(store, "own \xc3\xbc.wad") + ")"))
      << r.err;
  EXPECT_EQ(EngineArgs(), "");
}

#ifdef _WIN32
// HTTPS through the system's certificate checks: refused while no trusted
// authority signed the server's certificate, accepted once the current user
// trusts it. (The Linux build checks certificates with libcurl against the
// system's bundle; its HTTPS tests are unit tests with a CA file.)
TEST_F(Journey, AnHTTPSAddressIsCheckedAgainstTheUsersRootStore) {
  if (!HostTLSServer::Available()) GTEST_SKIP() << "needs the build host's openssl, reached through Wine";
  ImportIWAD();
  PlaceEngine();
  const std::string web = Join(base_, "Web \xc3\xbc");
  const std::string zip = ZipOf("secure.wad", TinyPWAD({"MAP01"}));
  WriteFileOrDie(Join(web, "secure.zip"), "HTTP/1.0 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                                              std::to_string(zip.size()) + "\r\nConnection: close\r\n\r\n" + zip);
  HostTLSServer server(web);
  Run({"config", "set", "trusted_download_hosts", "localhost"});
  const std::string url = server.URL("/secure.zip");

  // (Wine reports the unknown authority as a failed TLS set-up, Windows as a
  // certificate it cannot verify.)
  auto r = Run({"play", url, "-y", "--dry-run"}, 1);
  EXPECT_TRUE(Contains(r.err, "https://localhost:")) << r.err;
  EXPECT_EQ(Run({"wad", "list"}).out, "(no WADs cataloged; try `gorvik play <name>`)\n");

  server.TrustForCurrentUser();
  r = Run({"play", url, "-y", "--dry-run"});
  EXPECT_TRUE(Contains(r.out, "secure \u2014 dry-run\n")) << r.out;
  EXPECT_TRUE(Contains(ReadFileOrEmpty(Config(Join("wads", "secure.toml"))), "url = \"" + url + "\"")) << r.out;
}
#endif

}  // namespace
}  // namespace gorvik::blackbox
