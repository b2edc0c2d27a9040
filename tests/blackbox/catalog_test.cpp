// The WAD catalog under real use, through the binary: plays running
// together, records edited by hand, names that give no catalog name,
// addresses with credentials and queries, and dry runs that must tell
// whether the WAD can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <thread>

#include "tests/blackbox/launch_env.h"
#include "tests/support/fake_github.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

// A sandbox with DSDA-Doom (a stand-in script) and DOOM2, and a loopback
// web server for addresses.
struct World {
  testsupport::FakeGitHub web;
  Sandbox sb;
  // Initialised from sb, so it has to stay declared after it.
  std::string engineDir = sb.Data() + "/engines/dsda-doom/0.29.0";

  // The order matters: the web server starts before its address is read, and the temporary folder
  // is made here because TMPDIR points to it and tests list it. The engine and the IWAD are put in
  // place after init has run.
  World() {
    web.Start();
    sb.env["GORVIK_GITHUB_API"] = web.API();
    sb.env["TMPDIR"] = TempDir();
    fs::create_directories(TempDir());
    // EXPECT, since gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(sb.Run({"init"}).status, 0);
    EXPECT_EQ(sb.Run({"config", "set", "trusted_download_hosts", "127.0.0.1"}).status, 0);
    WriteExecutable(engineDir + "/dsda-doom", kArgsEngine);
    WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", kNoLumpsIWAD);
    WriteDsdaState(
        sb, engineDir, "0.29.0",
        "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    return RunExpecting(sb, args, want);
  }
  std::string TempDir() const { return sb.Root() + "/tmp"; }
  std::string Record(const std::string& name) const { return ReadFileOrEmpty(sb.Config() + "/wads/" + name + ".toml"); }
  // A local WAD file with its own lumps, so that no two are the same WAD.
  std::string LocalWAD(const std::string& path, const std::vector<std::string>& lumps) {
    // path is taken below the sandbox root; the absolute path comes back, ready for the command
    // line.
    WriteFileOrDie(sb.Root() + "/" + path, TinyPWAD(lumps));
    return sb.Root() + "/" + path;
  }
};

// The value of a one-line text key of a record ("" when absent).
std::string Key(const std::string& record, const std::string& name) {
  std::smatch m;
  // The key must begin a line, so name does not match inside filename, and the value ends at the
  // first quote. The key goes into the pattern as it is and so must hold no regex characters.
  if (!std::regex_search(record, m, std::regex("(^|\n)" + name + " = \"([^\"]*)\""))) return "";
  return m[2];
}

// Twelve plays at a time, five times over, each of a different file named twin.wad, so the
// processes compete for the same catalog names. Every play has to end with its own record and its
// own copy.
TEST(CatalogConcurrency, SameNamedWADsPlayedTogetherAreAllKeptEachWithItsOwnFiles) {
  World w;
  constexpr int kRounds = 5, kPlays = 12;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<int> pids;
    for (int i = 0; i < kPlays; ++i) {
      const std::string dir = "r" + std::to_string(round) + "i" + std::to_string(i);
      // The second lump carries the folder name, up to Rr4i11, which fits the eight bytes of a WAD
      // lump name.
      const std::string wad = w.LocalWAD(dir + "/twin.wad", {"MAP01", "R" + dir});
      pids.push_back(w.sb.Start({"play", wad, "-y", "--dry-run"}, w.sb.Root() + "/" + dir + ".out",
                                w.sb.Root() + "/" + dir + ".err"));
    }
    // All have to end before the catalog is read, or records still being written would be missed.
    for (std::size_t i = 0; i < pids.size(); ++i) {
      EXPECT_EQ(testsupport::WaitProgram(pids[i]), 0)
          << ReadFileOrEmpty(w.sb.Root() + "/r" + std::to_string(round) + "i" + std::to_string(i) + ".err");
    }
    // Every WAD played so far has its record, and each record's file is the
    // very file its source address names.
    std::set<std::string> sources;
    // Goes through the whole catalog, so records of earlier rounds are checked again for damage by
    // later ones.
    for (const auto& e : fs::directory_iterator(w.sb.Config() + "/wads")) {
      if (e.path().extension() != ".toml") continue;
      const std::string rec = ReadFileOrEmpty(e.path().string());
      const std::string name = Key(rec, "name");
      const std::string url = Key(rec, "url");
      EXPECT_EQ(name, e.path().stem().string());
      EXPECT_TRUE(Contains(rec, "files = [\"twin.wad\"]")) << rec;
      // The url of a local WAD is its path, so it can be read as a file and compared with the
      // cataloged copy.
      EXPECT_EQ(ReadFileOrEmpty(w.sb.Data() + "/wads/" + name + "/twin.wad"), ReadFileOrEmpty(url)) << name;
      EXPECT_TRUE(sources.insert(url).second) << url << " cataloged twice";
    }
    // 12 after round 0, 24 after round 1, up to 60 after round 4.
    EXPECT_EQ(sources.size(), static_cast<std::size_t>((round + 1) * kPlays)) << "round " << round;
  }
  const std::string list = w.Run({"wad", "list"}).out;
  // With the first record named plain twin, the sixtieth is twin-60; the space after it ends the
  // name.
  EXPECT_TRUE(Contains(list, "twin-60 ")) << list;
  auto doctor = w.Run({"doctor"});
  EXPECT_FALSE(Contains(doctor.out, "FAIL")) << doctor.out;
  EXPECT_TRUE(fs::is_empty(w.TempDir()));
}

TEST(CatalogCommit, PlayersEditsSurviveASecondCommitOfTheSameWAD) {
  World w;
  const std::string map = w.LocalWAD("keep/keep.wad", {"MAP01"});
  w.Run({"play", map, "-y", "--dry-run"});
  std::string rec = w.Record("keep");
  // The IWAD edit differs from what play wrote only in case, so a second commit that put its own
  // DOOM2 back would show.
  rec = std::regex_replace(rec, std::regex("iwad = \"DOOM2\""), "iwad = \"doom2\"\ncomplevel = 9");
  rec = std::regex_replace(rec, std::regex("engine = \"dsda-doom\""),
                           "engine = \"dsda-doom\"\nengine_version = \"0.29.0\"");
  rec = std::regex_replace(rec, std::regex("name = \"keep\"\n"), "name = \"keep\"\ntitle = \"Keep Out\"\n");
  WriteFileOrDie(w.sb.Config() + "/wads/keep.toml", rec);

  // Played again with an extra input: the files change, the edits stay.
  const std::string deh = w.sb.Root() + "/keep/fix.deh";
  WriteFileOrDie(deh, "Patch File for DeHackEd v3.0\n");
  w.Run({"play", map, deh, "-y", "--dry-run"});
  rec = w.Record("keep");
  EXPECT_EQ(Key(rec, "title"), "Keep Out") << rec;
  EXPECT_EQ(Key(rec, "iwad"), "doom2") << rec;
  EXPECT_EQ(Key(rec, "engine_version"), "0.29.0") << rec;
  EXPECT_TRUE(Contains(rec, "complevel = 9")) << rec;
  // The list is replaced as a whole; fix.deh stands first although it was given last.
  EXPECT_TRUE(Contains(rec, "files = [\"fix.deh\", \"keep.wad\"]")) << rec;
  // A WAD taken for a new one would have got this name.
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/wads/keep-2.toml"));
}

TEST(CatalogNames, NamesWithoutLatinLettersComeFromTheDigestOnce) {
  World w;
  const std::string map = w.LocalWAD("日本/地図.wad", {"MAP01"});
  auto r = w.Run({"play", map, "-y", "--dry-run"});
  std::smatch m;
  // The digest is not known beforehand, so the name is read from the output: wad- and eight hex
  // digits.
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("(wad-[0-9a-f]{8}) \u2014 dry-run"))) << r.out;
  const std::string name = m[1];
  EXPECT_TRUE(Contains(w.Record(name), "files = [\"地図.wad\"]")) << w.Record(name);
  // The same file again is the same WAD: no second copy.
  r = w.Run({"play", map, "-y", "--dry-run"});
  EXPECT_TRUE(Contains(r.out, name + " \u2014 dry-run")) << r.out;
  const std::string list = w.Run({"wad", "list"}).out;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;  // the header and one WAD
  EXPECT_FALSE(Contains(w.Run({"wad", "list"}).out, "gorvik-staged"));
}

TEST(CatalogNames, AddressesLoseCredentialsAndQueriesAndFilesKeepTheirNames) {
  World w;
  w.web.AddRelease("someone/maps",
                   testsupport::FakeRelease("v1", {testsupport::FakeAsset("room2.wad", TinyPWAD({"MAP01", "ROOM2"}))}));
  std::string url = w.web.AssetURL("someone/maps", "v1", "room2.wad");
  ASSERT_TRUE(url.starts_with("http://"));
  const std::string secretURL = "http://player:hunter2@" + url.substr(7) + "?x=1&y=2";
  auto r = w.Run({"play", secretURL, "-y", "--dry-run"});
  EXPECT_TRUE(Contains(r.out, "room2 \u2014 dry-run")) << r.out;
  const std::string rec = w.Record("room2");
  // Only the credentials go from the stored address: the query stays, while the file name is taken
  // without it.
  EXPECT_EQ(Key(rec, "url"), url + "?x=1&y=2") << rec;
  EXPECT_TRUE(Contains(rec, "files = [\"room2.wad\"]")) << rec;
  EXPECT_FALSE(Contains(w.Run({"wad", "show", "room2"}).out, "hunter2"));
  EXPECT_TRUE(fs::exists(w.sb.Data() + "/wads/room2/room2.wad"));
}

TEST(CatalogRecords, FilesOutsideTheWADsFolderAreRefused) {
  World w;
  w.Run({"play", w.LocalWAD("out.wad", {"MAP01"}), "-y", "--dry-run"});
  const std::string good = w.Record("out");
  // Three ways out of the folder: climbing, an absolute path, and a path that first goes down,
  // where a/../../x.wad ends one level up.
  for (const std::string& bad :
       {std::string("../../../secret.wad"), w.sb.Root() + "/out.wad", std::string("a/../../x.wad")}) {
    WriteFileOrDie(w.sb.Config() + "/wads/out.toml",
                   std::regex_replace(good, std::regex("files = \\[[^\\]]*\\]"), "files = [\"" + bad + "\"]"));
    // Run without --dry-run, so a record let through would start the engine and leave args.txt.
    auto r = w.Run({"play", "out", "-y"}, 1);
    EXPECT_TRUE(Contains(r.err, "WAD out: file")) << bad << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, "gorvik wad edit out")) << r.err;
    EXPECT_FALSE(fs::exists(w.engineDir + "/args.txt")) << "the engine never starts";
  }
}

TEST(PlayDryRun, FailsAsTheRealRunWould) {
  World w;
  w.Run({"play", w.LocalWAD("dry.wad", {"MAP01"}), "-y", "--dry-run"});
  auto r = w.Run({"play", "dry", "-y", "--dry-run", "--profile", "nosuch"}, 1);
  EXPECT_TRUE(Contains(r.err, "nosuch")) << r.err;
  // Removes the cataloged copy and leaves the source in place: a play by name depends on the copy
  // and does not fetch it again.
  fs::remove(w.sb.Data() + "/wads/dry/dry.wad");
  r = w.Run({"play", "dry", "-y", "--dry-run"}, 1);
  EXPECT_TRUE(Contains(r.err, "file missing: " + w.sb.Data() + "/wads/dry/dry.wad")) << r.err;
  EXPECT_FALSE(fs::exists(w.engineDir + "/args.txt"));
}

TEST(Leftovers, DoctorReportsAndCleanRemovesWhatKilledCommandsLeft) {
  World w;
  // A process id no process has: what a killed play and install left.
  const std::string staged = w.TempDir() + "/gorvik-staged.tmp-2147480-abc";
  WriteFileOrDie(staged + "/map.wad", std::string(2048, 'w'));
  const std::string engineStage = w.sb.Data() + "/engines/dsda-doom/.0.30.0.staging.tmp-2147480-x";
  WriteFileOrDie(engineStage + "/dsda-doom", "x");
  const std::string localTemp = w.sb.Cache() + "/downloads/local-0123456789abcdef/big.wad.tmp-2147480-1";
  WriteFileOrDie(localTemp, "part");
  // A running command's own folder is not touched.
  const std::string mine = w.TempDir() + "/gorvik-unzip.tmp-" + std::to_string(getpid()) + "-q";
  fs::create_directories(mine);

  auto doctor = w.Run({"doctor"});
  EXPECT_TRUE(Contains(doctor.out, "WARN temporary folder left by an interrupted command: " + staged + " (2.0 KB;"))
      << doctor.out;
  EXPECT_TRUE(Contains(doctor.out, "WARN temporary folder left by an interrupted command: " + engineStage))
      << doctor.out;
  EXPECT_TRUE(Contains(doctor.out, "WARN temporary file left by an interrupted command: " + localTemp)) << doctor.out;
  EXPECT_FALSE(Contains(doctor.out, mine)) << doctor.out;

  auto clean = w.Run({"clean"});
  // The two folders are staged and engineStage; the download part is removed as well but does not
  // appear in these counts.
  EXPECT_TRUE(Contains(clean.out, "Removed 0 temporary file(s) and 2 folder(s)")) << clean.out;
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(engineStage));
  EXPECT_FALSE(fs::exists(localTemp));
  EXPECT_TRUE(fs::exists(mine));
}

TEST(PlayInputs, MissingPathsAndFilesPlayCannotTakeSaySo) {
  World w;
  auto r = w.Run({"play", "./nonexistent.wad", "-y"}, 1);
  EXPECT_EQ(r.err, "gorvik: ./nonexistent.wad: no such file or directory\n");
  // A RAR archive cut off after its marker: taken as RAR, and libarchive's
  // reason is given.
  WriteFileOrDie(w.sb.Root() + "/maps.rar", "Rar!\x1a\x07\x00");
  r = w.Run({"play", w.sb.Root() + "/maps.rar", "-y"}, 1);
  EXPECT_TRUE(Contains(r.err, "unpack maps.rar (a RAR archive): ")) << r.err;
  WriteFileOrDie(w.sb.Root() + "/notes.txt", "hello");
  r = w.Run({"play", w.sb.Root() + "/notes.txt", "-y"}, 1);
  EXPECT_TRUE(Contains(r.err, "notes.txt is not a WAD, PK3/PK7, zip, 7z or RAR archive or DeHackEd patch")) << r.err;
}

TEST(WadFetch, CatalogingAWADThatCannotRunYetSucceedsWithAWarning) {
  World w;
  WriteFileOrDie(w.sb.Root() + "/fix.deh", "Patch File for DeHackEd v3.0\n");
  auto r = w.Run({"wad", "fetch", w.sb.Root() + "/fix.deh", "-y"});
  // Takes the last line: the search starts before the final line feed, and when there is no
  // earlier one npos + 1 wraps to 0 and the whole output is compared.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1), "Cataloged fix\n") << r.out;
  EXPECT_TRUE(Contains(r.err, "gorvik: warning: fix cannot run yet: WAD fix has no IWAD set")) << r.err;
  EXPECT_TRUE(Contains(r.err, "`gorvik wad edit fix`")) << r.err;

  // A pinned engine version that is not installed is named.
  WriteFileOrDie(w.sb.Root() + "/pin.wad", TinyPWAD({"MAP01"}));
  r = w.Run({"wad", "fetch", w.sb.Root() + "/pin.wad", "--engine", "dsda-doom@0.28.1", "-y"});
  EXPECT_TRUE(Contains(r.out, "Cataloged pin\n")) << r.out;
  EXPECT_TRUE(Contains(r.err, "engine dsda-doom 0.28.1 is not installed")) << r.err;
}

// Whether dir holds an entry whose name starts with prefix, waiting up to
// five seconds for one.
bool WaitForEntry(const std::string& dir, const std::string& prefix) {
  // 500 rounds of 10 ms. The folder is opened anew each time because another process is filling
  // it, and it must exist, as directory_iterator throws otherwise.
  for (int i = 0; i < 500; ++i) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with(prefix)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(Interrupt, StopSignalsRemoveThePlayStagingFolder) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    World w;
    const std::string map = w.LocalWAD("a.wad", {"MAP01"});
    // The extra input is a pipe that never ends: the play stays in its copy
    // with the main WAD already staged.
    const std::string fifo = w.sb.Root() + "/slow.wad";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opened for reading and writing so that open does not wait for a reader, and so that a writer
    // stays: the play never sees the end of the file.
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Begins like a WAD; after these four bytes the reader waits for more.
    ASSERT_EQ(write(fd, "PWAD", 4), 4);
    const int pid =
        w.sb.Start({"play", map, fifo, "-y", "--dry-run"}, w.sb.Root() + "/out.txt", w.sb.Root() + "/err.txt");
    // A signal sent before the folder exists would prove nothing about its removal.
    ASSERT_TRUE(WaitForEntry(w.TempDir(), "gorvik-staged.tmp-"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(pid, sig), 0);
    // 128 plus the signal number, as shells report it: 130 for SIGINT, 143 for SIGTERM, 129 for
    // SIGHUP.
    EXPECT_EQ(testsupport::WaitProgram(pid), 128 + sig) << strsignal(sig);
    close(fd);
    EXPECT_EQ(ReadFileOrEmpty(w.sb.Root() + "/err.txt"), "gorvik: interrupted\n") << strsignal(sig);
    EXPECT_TRUE(fs::is_empty(w.TempDir())) << strsignal(sig);
    // The cache must hold no unfinished files either, at any depth.
    for (const auto& e : fs::recursive_directory_iterator(w.sb.Cache())) {
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
  }
}

}  // namespace
}  // namespace gorvik::blackbox
