// resume through the real binary: a session recorded by play, replayed as
// it was, with the settings that changed since offered for adoption. The
// answers typed on a terminal need a pty, which the Windows test support has
// not: those steps run on Linux only.
#include <gtest/gtest.h>

#include <regex>

#include "client/internal/sys/shell.h"
#include "tests/blackbox/gorvik_env.h"
#include "tests/blackbox/launch_env.h"
#ifndef _WIN32
#include "tests/support/terminal_program.h"
#endif

namespace gorvik::blackbox {
namespace {

using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

const std::string kEmptyIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// DSDA-Doom (an argument-recording stand-in) and DOOM2 installed, and one
// session of the local WAD "sky-forge" recorded by play.
struct Resumed {
  Sandbox sb;
  std::string engineDir = Join(sb.Root(), "engines", "dsda-doom", "0.29.0");

  Resumed() {
    EXPECT_EQ(sb.Run({"init"}).status, 0);
    WriteEngineStandIn(engineDir, "dsda-doom");
    WriteFileOrDie(Join(sb.Data(), "iwads", "doom2.wad"), kEmptyIWAD);
    WriteDsdaState(
        sb, engineDir, "0.29.0",
        "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
    WriteFileOrDie(Join(sb.Root(), "sky-forge.wad"), TinyPWAD({"MAP01"}));
    Run({"play", Join(sb.Root(), "sky-forge.wad"), "-y"});
    RemoveAll(Args());
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) const {
    return RunExpecting(sb, args, want);
  }
#ifndef _WIN32
  testsupport::ProgramResult OnTerminal(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv = {GorvikBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgramOnTerminal(argv, sb.env, input);
  }
#endif
  std::string Args() const { return Join(engineDir, "args.txt"); }
  std::string SessionFile(const std::string& id = "sky-forge") const {
    return Join(sb.Config(), "sessions", id + ".toml");
  }
  std::string Session(const std::string& id = "sky-forge") const { return ReadFileOrEmpty(SessionFile(id)); }
  void SetSensitivity(const std::string& value) const {
    const std::string p = Join(sb.Config(), "profiles", "default.toml");
    std::string text = std::regex_replace(ReadFileOrEmpty(p), std::regex("\n\\[mouse\\]\nsensitivity = .*\n"), "\n");
    WriteFileOrDie(p, text + "\n[mouse]\nsensitivity = " + value + "\n");
  }
};

int Plays(const std::string& session) {
  std::smatch m;
  return std::regex_search(session, m, std::regex("play_count = (\\d+)")) ? std::stoi(m[1]) : -1;
}

TEST(Resume, DryRunThenReplayCountsAPlay) {
  Resumed w;
  const std::string before = w.Session();
  auto r = w.Run({"resume", "--dry-run"});
  EXPECT_EQ(r.out, "resume sky-forge: would run dsda-doom with profile default, IWAD DOOM2\n");
  EXPECT_EQ(w.Session(), before);
  EXPECT_FALSE(Exists(w.Args()));

  r = w.Run({"resume", "SKY"});
  EXPECT_TRUE(
      Has(ReadFileOrEmpty(w.Args()), "-file\n" + Join(w.sb.Data(), "wads", "sky-forge", "sky-forge.wad") + "\n"));
  EXPECT_EQ(Plays(w.Session()), Plays(before) + 1);

  // Engine arguments after "--" go last, for this run only.
  r = w.Run({"resume", "sky", "--", "-skill", "4"});
  const std::string args = ReadFileOrEmpty(w.Args());
  EXPECT_EQ(args.substr(args.size() - 9), "-skill\n4\n") << args;
  r = w.Run({"resume", "a", "b"}, 1);
  EXPECT_TRUE(Has(r.err, "accepts at most 1 arg(s), received 2")) << r.err;

  // A damaged session file is named and skipped.
  WriteFileOrDie(w.SessionFile("broken"), "play_count = \"many\"\n");
  r = w.Run({"resume", "nothing-like-it"}, 1);
  EXPECT_EQ(r.err,
            "gorvik: warning: skipped a damaged session file (fix it or run `gorvik session rm -y broken`): sessions: "
            "parse " +
                w.SessionFile("broken") +
                ": key \"play_count\": expected an integer\ngorvik: no session matches "
                "\"nothing-like-it\"\n");
}

TEST(Resume, NoSessionsYet) {
  Sandbox sb;
  auto r = sb.Run({"resume"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: no sessions recorded yet (run `gorvik play <wad>` first)\n");
}

TEST(Resume, DriftIsOfferedRejectedAskedAgainAfterAnotherEditAndAccepted) {
  Resumed w;
  w.SetSensitivity("2.5");

  // Without a console the drift is shown, not asked, and nothing is stored.
  const std::string before = w.Session();
  auto r = w.Run({"resume"});
  EXPECT_TRUE(Has(r.out, "Settings have changed since this session was recorded:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "mouse.sensitivity")) << r.out;
  EXPECT_FALSE(Has(w.Session(), "rejected_settings_hash"));
  // With -y the same.
  r = w.Run({"resume", "-y"});
  EXPECT_TRUE(Has(r.out, "Settings have changed")) << r.out;
  EXPECT_FALSE(Has(w.Session(), "rejected_settings_hash"));

#ifndef _WIN32
  // An unclear answer or the end of input stores nothing either.
  r = w.OnTerminal({"resume"}, "maybe\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Update this session to current settings? [y/N]")) << r.out;
  EXPECT_FALSE(Has(w.Session(), "rejected_settings_hash"));
  r = w.OnTerminal({"resume"}, "\x04");  // Ctrl-D: the end of input
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Has(w.Session(), "rejected_settings_hash"));

  // "n" keeps the snapshot and stops asking about these settings.
  r = w.OnTerminal({"resume"}, "n\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(w.Session(), "rejected_settings_hash"));
  r = w.OnTerminal({"resume"}, "");
  EXPECT_FALSE(Has(r.out, "Settings have changed")) << r.out;

  // Another edit asks again; "y" adopts the current settings.
  w.SetSensitivity("3.75");
  r = w.OnTerminal({"resume"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "3.75")) << r.out;
  const std::string adopted = w.Session();
  EXPECT_FALSE(Has(adopted, "rejected_settings_hash"));
  EXPECT_TRUE(Has(adopted, "sensitivity = 3.75")) << adopted;
  r = w.Run({"resume"});
  EXPECT_FALSE(Has(r.out, "Settings have changed")) << r.out;
#endif
}

TEST(Resume, MissingPiecesNameTheirRepair) {
  Resumed w;
  // A pinned engine version that is gone.
  const std::string text = w.Session();
  WriteFileOrDie(w.SessionFile(), std::regex_replace(text, std::regex("\\[snapshot.wad.launch\\]\n"),
                                                     "[snapshot.wad.launch]\nengine_version = \"0.26.2\"\n"));
  auto r = w.Run({"resume"}, 1);
  EXPECT_EQ(r.err,
            "gorvik: resume sky-forge: dsda-doom@0.26.2 not installed (have current: 0.29.0). Install it, or run "
            "`gorvik play sky-forge` and choose \"Update one of these\" to update the session.\n");
  WriteFileOrDie(w.SessionFile(), text);

  // A WAD removed from the catalog; the play count is left alone.
  w.Run({"wad", "remove", "sky-forge"});
  r = w.Run({"resume", "--dry-run"}, 1);
  const std::string source = Join(w.sb.Root(), "sky-forge.wad");
  EXPECT_EQ(r.err, "gorvik: resume sky-forge: WAD sky-forge no longer in catalog (get it again from " + source +
                       " with `" + sys::shell::Command({"gorvik", "play", source}) +
                       "`, or delete this session with `gorvik session rm -y sky-forge`)\n");
  EXPECT_EQ(w.Session(), text);
}

TEST(Resume, SeveralMatchesOpenTheChooserUnlessYes) {
  Resumed w;
  std::string second = std::regex_replace(w.Session(), std::regex("id = \"sky-forge\""), "id = \"sky-forge-2\"");
  second = std::regex_replace(second, std::regex("last_played_at = [^\n]*"), "last_played_at = 2020-01-01T00:00:00Z");
  WriteFileOrDie(w.SessionFile("sky-forge-2"), second);

  auto r = w.Run({"resume", "sky", "-y", "--dry-run"});
  EXPECT_EQ(r.out, "resume sky-forge: would run dsda-doom with profile default, IWAD DOOM2\n");
#ifndef _WIN32
  r = w.OnTerminal({"resume", "sky", "--dry-run"}, "2\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "Pick a session to resume:\n  1. sky-forge   last played ")) << r.out;
  EXPECT_TRUE(Has(r.out, "  2. sky-forge-2   last played 20")) << r.out;
  EXPECT_TRUE(Has(r.out, "resume sky-forge-2: would run")) << r.out;
  r = w.OnTerminal({"resume", "sky"}, "q\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out + r.err, "cancelled"));
#endif
}

}  // namespace
}  // namespace gorvik::blackbox
