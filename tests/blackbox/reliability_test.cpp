// Concurrent commands, interrupted commands, tampered records and the faults
// found in use, through the real binary.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

// A WAD of size bytes: a header with no lumps, then filler.
std::string Wad(std::size_t size, char fill = 'x') {
  // The length is given because the literal holds NUL bytes, at which a plain char pointer
  // constructor would stop after "IWAD". The last four bytes are 12 in little-endian order, the
  // offset just past this header.
  std::string w("IWAD\0\0\0\0\x0c\0\0\0", 12);
  // A size of 12 or less gives the bare header, so Wad(12) is the smallest file and has no filler.
  if (size > w.size()) w.append(size - w.size(), fill);
  return w;
}

// The names in dir that are gorvik's temporary files.
std::vector<std::string> Temps(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error_code overload a directory that can't be opened gives an empty list, just like
  // one with no temporary files. Subdirectories are not entered, which is why callers check the
  // data directory and its iwads separately.
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) out.push_back(name);
  }
  return out;
}

// Waits up to ten seconds for a temporary file of size bytes in dir.
bool WaitForTemp(const std::string& dir, std::uintmax_t size) {
  for (int i = 0; i < 1000; ++i) {
    const auto names = Temps(dir);
    std::error_code ec;
    // Only the first name found is measured, so this suits a directory with a single temporary
    // file. If the file vanishes between the listing and this call, file_size returns its error
    // value, which doesn't match, and the loop tries again.
    if (!names.empty() && fs::file_size(dir + "/" + names[0], ec) == size) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Each round runs two imports and two config sets at once, then reads everything back. An update
// lost between one process's read and its write shows up as a missing list line or an old config
// value.
TEST(Concurrency, ImportsAndConfigSetsLoseNoUpdate) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  constexpr int kRounds = 12;
  std::vector<std::string> want_list;
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = "a" + std::to_string(round), b = "b" + std::to_string(round);
    // Each a game of its own: a second copy of one would be refused.
    WriteFileOrDie(sb.Root() + "/src/" + a + ".wad", Wad(4096 + 2 * round));
    // The filler is the same everywhere, so size alone makes the files differ: a gets even sizes
    // and b odd ones, 4096 and 4097 in round 0, 4098 and 4099 in round 1.
    WriteFileOrDie(sb.Root() + "/src/" + b + ".wad", Wad(4097 + 2 * round));
    const std::vector<std::vector<std::string>> cmds = {
        {"iwad", "import", sb.Root() + "/src/" + a + ".wad"},
        {"iwad", "import", sb.Root() + "/src/" + b + ".wad"},
        {"config", "set", "default_iwad", "IWAD" + std::to_string(round)},
        {"config", "set", "update_username", "user" + std::to_string(round)},
    };
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<testsupport::ProgramResult> results(cmds.size());
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while earlier threads
    // run.
    for (std::size_t i = 0; i < cmds.size(); ++i) threads.emplace_back([&, i] { results[i] = sb.Run(cmds[i]); });
    for (auto& t : threads) t.join();
    // Checked only after every join: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the process.
    for (const auto& r : results) ASSERT_EQ(r.status, 0) << r.err;

    // The list grows over the rounds, so an entry lost later is noticed even if its own round
    // passed.
    want_list.push_back("A" + std::to_string(round) + "\t" + a + ".wad");
    want_list.push_back("B" + std::to_string(round) + "\t" + b + ".wad");
    const std::string list = sb.Run({"iwad", "list"}).out;
    for (const auto& line : want_list) EXPECT_NE(list.find(line + "\n"), std::string::npos) << "round " << round;
    EXPECT_EQ(sb.Run({"config", "get", "default_iwad"}).out, "IWAD" + std::to_string(round) + "\n");
    EXPECT_EQ(sb.Run({"config", "get", "update_username"}).out, "user" + std::to_string(round) + "\n");
  }
  EXPECT_TRUE(Temps(sb.Data()).empty());
  EXPECT_TRUE(Temps(sb.Config()).empty());
}

// An import reading from a pipe that never ends: it stays in the middle of
// its copy until it is stopped.
class StalledImport {
 public:
  // The checks here are EXPECT, since ASSERT returns a value-less result that a constructor can't
  // use. A failure is recorded and the test goes on.
  explicit StalledImport(const Sandbox& sb) : sb_(sb) {
    fifo_ = sb.Root() + "/stalled.wad";
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0644), 0);
    // Holding a write end here also means the import never sees end of file, and the write below
    // needs no reader to be present first. Opening write-only would wait for a reader that isn't
    // started yet.
    fd_ = open(fifo_.c_str(), O_RDWR);  // never blocks; keeps the pipe open
    const std::string head = Wad(65536);
    EXPECT_EQ(write(fd_, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    pid_ = sb.Start({"iwad", "import", fifo_}, sb.Root() + "/out.txt", sb.Root() + "/err.txt");
    // Waiting for the full 65536 bytes ensures that a signal sent after construction finds the
    // import with a partly written copy, not still starting up.
    EXPECT_TRUE(WaitForTemp(sb.Data() + "/iwads", head.size()));
  }
  // Closes the pipe only. The process is neither stopped nor waited for here, so a test must do
  // both through PID().
  ~StalledImport() { close(fd_); }
  int PID() const { return pid_; }
  std::string Err() const { return ReadFileOrEmpty(sb_.Root() + "/err.txt"); }

 private:
  // Held by reference, so the Sandbox must be declared before this object and outlive it.
  const Sandbox& sb_;
  std::string fifo_;
  int fd_ = -1;
  int pid_ = -1;
};

TEST(Interrupt, StopSignalsRemoveTheImportTemporaryAndSayInterrupted) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    Sandbox sb;
    ASSERT_EQ(sb.Run({"init"}).status, 0);
    StalledImport imp(sb);
    ASSERT_EQ(kill(imp.PID(), sig), 0);
    // WaitProgram gives 128 plus the signal even for SIGKILL, which can't be caught, so the status
    // alone doesn't prove an orderly stop. The message and the missing temporary file below do.
    // For SIGINT, 2, the status is 130.
    EXPECT_EQ(testsupport::WaitProgram(imp.PID()), 128 + sig) << strsignal(sig);
    EXPECT_EQ(imp.Err(), "gorvik: interrupted\n") << strsignal(sig);
    EXPECT_TRUE(Temps(sb.Data() + "/iwads").empty()) << strsignal(sig);
    EXPECT_EQ(sb.Run({"iwad", "list"}).out, "(no IWADs registered)\n");
  }
}

// SIGKILL leaves the process no chance to tidy up, so its temporary file stays behind. The test
// then follows that file through doctor, the next import and clean, beside one that carries the
// pid of a live process.
TEST(Interrupt, WhatAKilledImportLeftIsReportedAndRemovedByTheNextWriter) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  const std::string iwads = sb.Data() + "/iwads";
  int dead_pid;
  {
    StalledImport imp(sb);
    dead_pid = imp.PID();
    ASSERT_EQ(kill(imp.PID(), SIGKILL), 0);
    // Waiting also reaps the child. Until then its pid would still exist, and the temporary file
    // is named after that pid.
    EXPECT_EQ(testsupport::WaitProgram(imp.PID()), 128 + SIGKILL);
  }
  const auto left = Temps(iwads);
  ASSERT_EQ(left.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. For
  // pid 4242 the name must begin with "stalled.wad.tmp-4242-"; what follows is left open.
  EXPECT_EQ(left[0].rfind("stalled.wad.tmp-" + std::to_string(dead_pid) + "-", 0), 0u) << left[0];
  // A temporary file of a process that is still running (this one) is never touched.
  const std::string live = iwads + "/x.wad.tmp-" + std::to_string(getpid()) + "-1";
  WriteFileOrDie(live, "busy");

  auto doctor = sb.Run({"doctor"});
  EXPECT_EQ(doctor.status, 0) << doctor.err;
  // A leftover is a warning, so doctor still exits with 0. The 64.0 KB are the 65536 bytes
  // StalledImport put in the pipe.
  EXPECT_NE(doctor.out.find("WARN temporary file left by an interrupted command: " + iwads + "/" + left[0] +
                            " (64.0 KB; `gorvik clean` removes it)\n"),
            std::string::npos)
      << doctor.out;
  EXPECT_EQ(doctor.out.find("x.wad.tmp-"), std::string::npos) << doctor.out;

  WriteFileOrDie(sb.Root() + "/doom2.wad", Wad(12));
  ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/doom2.wad"}).status, 0);
  // The import swept the dead process's file from iwads and kept the one named after this test's
  // own pid.
  EXPECT_EQ(Temps(iwads), std::vector<std::string>{"x.wad.tmp-" + std::to_string(getpid()) + "-1"});

  // clean removes what was left in the other directories.
  const std::string stale_state = sb.Data() + "/state.json.tmp-" + std::to_string(dead_pid) + "-7";
  // Written after the import, so that only clean can be what removes it. Its 2048 bytes are the
  // 2.0 KB expected below, and the count of 1 shows the live file was not included.
  WriteFileOrDie(stale_state, std::string(2048, 's'));
  auto clean = sb.Run({"clean"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_NE(clean.out.find("Removed 1 temporary file(s) left by interrupted commands (2.0 KB)\n"), std::string::npos)
      << clean.out;
  EXPECT_FALSE(fs::exists(stale_state));
  EXPECT_TRUE(fs::exists(live));
}

// Killed at random moments, an import or a config write leaves the old or
// the new file, and the next command leaves no temporary files.
TEST(Interrupt, KilledAtRandomMomentsLeavesOldOrNewFiles) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  // Both files have the same length and differ in filler, so a copy mixed from the two would equal
  // neither.
  const std::string old_wad = Wad(8 << 20, 'o'), new_wad = Wad(8 << 20, 'n');
  WriteFileOrDie(sb.Root() + "/old/doom2.wad", old_wad);
  WriteFileOrDie(sb.Root() + "/new/doom2.wad", new_wad);
  ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/old/doom2.wad"}).status, 0);
  // The fixed seed repeats the same delays on each run, though the point a process has reached by
  // then still varies.
  std::mt19937 rng(20261215);
  for (int round = 0; round < 10; ++round) {
    const int sig = round % 2 ? SIGTERM : SIGKILL;
    // Rounds 0, 3, 6 and 9 import the old file and the others the new one. As the signal
    // alternates, each file meets both signals.
    const int pid = sb.Start({"iwad", "import", sb.Root() + (round % 3 ? "/new" : "/old") + "/doom2.wad"},
                             sb.Root() + "/out.txt", sb.Root() + "/err.txt");
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    // The import may have finished already. Its pid stays reserved until WaitProgram reaps it, so
    // the signal can't hit another process, and the status is ignored because either outcome is
    // allowed.
    kill(pid, sig);
    (void)testsupport::WaitProgram(pid);
    const int cpid = sb.Start({"config", "set", "default_iwad", "R" + std::to_string(round)}, sb.Root() + "/out.txt",
                              sb.Root() + "/err.txt");
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    kill(cpid, sig);
    (void)testsupport::WaitProgram(cpid);

    // The next writers sweep their directories.
    WriteFileOrDie(sb.Root() + "/other.wad", Wad(12));
    // That this import succeeds also shows that a killed command doesn't block the next one.
    ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/other.wad"}).status, 0);
    ASSERT_EQ(sb.Run({"config", "set", "update_username", "u"}).status, 0);
    EXPECT_TRUE(Temps(sb.Data() + "/iwads").empty()) << round;
    EXPECT_TRUE(Temps(sb.Data()).empty()) << round;
    EXPECT_TRUE(Temps(sb.Config()).empty()) << round;
    const std::string copy = ReadFileOrEmpty(sb.Data() + "/iwads/doom2.wad");
    // Compared as a bool so that a failure prints a size and not megabytes of filler. A missing
    // copy reads as empty and matches neither file.
    EXPECT_TRUE(copy == old_wad || copy == new_wad) << "round " << round << ": " << copy.size() << " bytes";
    EXPECT_EQ(sb.Run({"iwad", "list"}).status, 0);
    EXPECT_EQ(sb.Run({"config", "get", "update_username"}).out, "u\n");
  }
}

TEST(Records, TamperedStateNeverReachesOutsideGorviksDirectories) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  const std::string victim = sb.Root() + "/victim.wad";
  WriteFileOrDie(victim, Wad(12));
  // Three entries point outside: the engine by an absolute directory, DOOM2 by climbing up with
  // "..", and ABS by the full path of the victim.
  WriteFileOrDie(sb.Data() + "/state.json", R"({"schema_version": 2, "engines": {"dsda-doom": {"versions": [
      {"version": "0.25.6", "installed_at": "2026-01-01T00:00:00Z", "path": "/usr/games"}], "current": "0.25.6"}},
    "iwads": [{"name": "DOOM2", "filename": "../../victim.wad", "sha256": ""},
              {"name": "ABS", "filename": ")" + victim +
                                                R"(", "sha256": ""}], "wads": []})");
  // Doctor names each damaged entry and the command that clears it.
  auto doctor = sb.Run({"doctor"});
  EXPECT_EQ(doctor.status, 1);
  EXPECT_NE(doctor.out.find("FAIL engine dsda-doom@0.25.6: damaged state entry: install directory \"/usr/games\" is "
                            "not inside " +
                            sb.Data() +
                            "/engines/dsda-doom; to repair it, remove the entry with `gorvik engine uninstall "
                            "dsda-doom@0.25.6`\n"),
            std::string::npos)
      << doctor.out;
  EXPECT_NE(doctor.out.find("FAIL iwad DOOM2: damaged state entry: file name \"../../victim.wad\" is not a plain "
                            "name in " +
                            sb.Data() + "/iwads; to repair it, remove the entry with `gorvik iwad remove DOOM2`\n"),
            std::string::npos)
      << doctor.out;

  // iwad remove clears a damaged entry and deletes no file anywhere.
  for (const std::string name : {"DOOM2", "ABS"}) {
    auto r = sb.Run({"iwad", "remove", name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Removed the damaged entry of " + name + " (no file was deleted)\n");
  }
  // ABS named exactly this file, so a remove that followed the recorded name would have deleted
  // it.
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "(no IWADs registered)\n");
  doctor = sb.Run({"doctor"});
  // Only the IWAD lines are checked, because the damaged engine entry is still in the state.
  EXPECT_EQ(doctor.out.find("FAIL iwad"), std::string::npos) << doctor.out;

  // Gives the engine a file and an entry inside its proper directory, so that the IWAD entry is
  // the one left damaged when launch runs.
  WriteFileOrDie(sb.Data() + "/engines/dsda-doom/0.25.6/dsda-doom", "");
  WriteFileOrDie(sb.Data() + "/state.json", R"({"schema_version": 2, "engines": {"dsda-doom": {"versions": [
      {"version": "0.25.6", "installed_at": "2026-01-01T00:00:00Z", "path": ")" +
                                                sb.Data() + R"(/engines/dsda-doom/0.25.6"}], "current": "0.25.6"}},
    "iwads": [{"name": "DOOM2", "filename": "../../victim.wad", "sha256": ""}], "wads": []})");
  auto launch = sb.Run({"launch", "dsda-doom", "--iwad", "DOOM2", "--dry-run"});
  EXPECT_EQ(launch.status, 1);
  EXPECT_NE(launch.err.find("damaged state entry"), std::string::npos) << launch.err;
}

TEST(IWAD, FaultsFoundInUse) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  const std::string iwads = sb.Data() + "/iwads";

  // Not a WAD: refused, naming the file; nothing is kept.
  WriteFileOrDie(sb.Root() + "/notes.txt", "just some text");
  auto r = sb.Run({"iwad", "import", sb.Root() + "/notes.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gorvik: " + sb.Root() + "/notes.txt: not a WAD file (it does not start with \"IWAD\" or \"PWAD\")\n");
  // Covers temporary files too: a refused import leaves nothing at all in iwads.
  EXPECT_TRUE(fs::is_empty(iwads));

  // The same IWAD under another letter case leaves one file.
  WriteFileOrDie(sb.Root() + "/lower/doom2.wad", Wad(12));
  // The size differs from the first file, so this is a replacement of DOOM2 by other content and
  // not a repeat of the same copy.
  WriteFileOrDie(sb.Root() + "/upper/DOOM2.WAD", Wad(20));
  ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/lower/doom2.wad"}).status, 0);
  ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/upper/DOOM2.WAD"}).status, 0);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(iwads)) files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"DOOM2.WAD"});
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "DOOM2\tDOOM2.WAD\n");

  // A copy already gone: remove still drops the entry.
  fs::remove(iwads + "/DOOM2.WAD");
  // The lower-case argument must find the entry listed as DOOM2.
  r = sb.Run({"iwad", "remove", "doom2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "(no IWADs registered)\n");

  // A name that is not UTF-8 gets one, and list and remove agree on it.
  WriteFileOrDie(sb.Root() + "/d\xffom.wad", Wad(12));
  r = sb.Run({"iwad", "import", sb.Root() + "/d\xffom.wad"});
  EXPECT_EQ(r.out, "Imported D_OM (d_om.wad)\n") << r.err;
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "D_OM\td_om.wad\n");
  EXPECT_EQ(sb.Run({"iwad", "remove", "D_OM"}).status, 0);
  EXPECT_TRUE(fs::is_empty(iwads));
}

TEST(Reset, KeepsTheRecordsOfWhatItKeeps) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  WriteFileOrDie(sb.Root() + "/doom2.wad", Wad(12));
  ASSERT_EQ(sb.Run({"iwad", "import", sb.Root() + "/doom2.wad"}).status, 0);
  // A plain reset keeps the imported copy, so its entry must stay as well. Only --all removes
  // state.json, after which list must still work and show nothing.
  ASSERT_EQ(sb.Run({"reset", "--yes"}).status, 0);
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "DOOM2\tdoom2.wad\n");
  ASSERT_EQ(sb.Run({"reset", "--yes", "--all"}).status, 0);
  EXPECT_FALSE(fs::exists(sb.Data() + "/state.json"));
  EXPECT_EQ(sb.Run({"iwad", "list"}).out, "(no IWADs registered)\n");
}

TEST(Maintenance, RepairCommandsRunWhenTheDefaultProfileCannotBeMade) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  fs::remove_all(sb.Config() + "/profiles");
  // A plain file at this path makes creating the directory fail, whatever rights the user running
  // the test has.
  WriteFileOrDie(sb.Config() + "/profiles", "a file where the directory belongs");

  // Shows that the setup really breaks an ordinary command; without it the successes below would
  // prove little.
  auto other = sb.Run({"profile", "list"});
  EXPECT_EQ(other.status, 1);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"version"}, {"help"}, {"clean"}, {"reset", "--yes"}}) {
    auto r = sb.Run(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
  }
  // reset took the file away with the other profiles; put it back.
  WriteFileOrDie(sb.Config() + "/profiles", "a file where the directory belongs");
  WriteFileOrDie(sb.Config() + "/config.toml", "schema_version = 1\n");
  auto doctor = sb.Run({"doctor"});
  EXPECT_EQ(doctor.status, 1);
  // The match stops at the path, leaving the system's error text out of the test.
  EXPECT_NE(doctor.out.find("FAIL default profile: initflow: mkdir " + sb.Config() + "/profiles"), std::string::npos)
      << doctor.out;
}

TEST(Maintenance, DoctorOnANewMachineSaysToRunInit) {
  Sandbox sb;
  auto r = sb.Run({"doctor"});
  EXPECT_EQ(r.status, 1);
  // The whole line is compared, count included, so a change in how many doctor checks fail before
  // init changes this number.
  EXPECT_EQ(r.err, "gorvik: doctor: 5 problem(s) found: Gorvik is not set up here yet (run `gorvik init`)\n");
}

TEST(Profile, MessagesNameTheProfileAndTheUsersOwnLine) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  WriteFileOrDie(sb.Config() + "/profiles/work.toml", "schema_version = 1\nname = \"work\"\nextends = [\"base\"]\n");
  auto r = sb.Run({"profile", "show", "work"});
  EXPECT_EQ(r.status, 1);
  // Only the start is fixed; the detail after the last colon may vary.
  EXPECT_EQ(r.err.rfind("gorvik: profiles.Resolve: profile \"work\" extends \"base\", which does not exist: ", 0), 0u)
      << r.err;

  WriteFileOrDie(sb.Config() + "/profiles/raw.toml",
                 "schema_version = 1\nname = \"raw\"\n[engine_overrides.dsda-doom]\nraw = \"\"\"\nmouse_sensitivity "
                 "5\nbare_key\n\"\"\"\n");
  r = sb.Run({"profile", "show", "raw"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(": line 2: bare key \"bare_key\" has no value"), std::string::npos) << r.err;
}

TEST(Profile, EditorWithArgumentsIsSplitIntoWords) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  // With sh -c, the word after the script becomes $0 and the next one $1. The quoted 'my editor'
  // must therefore arrive as one word, with the profile's path added after it, for the script to
  // append "# edited by my editor" to the right file.
  auto r = sb.Run({"profile", "edit", "default"}, "",
                  {{"EDITOR", "/bin/sh -c 'printf \"# edited by %s\\n\" \"$0\" >> \"$1\"' 'my editor'"}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string text = ReadFileOrEmpty(sb.Config() + "/profiles/default.toml");
  EXPECT_NE(text.find("# edited by my editor\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace gorvik::blackbox
