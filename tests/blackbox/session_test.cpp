// session ls, show and rm through the real binary, over session files the
// test writes itself.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/blackbox/gorvik_env.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;

// A session file as gorvik writes it.
std::string SessionText(const std::string& id, const std::string& wad, const std::string& profile,
                        const std::string& last_played, int plays) {
  // The arguments go into the TOML text without escaping, so they must hold no quotes or
  // backslashes, and last_played must be a complete TOML timestamp because it stands unquoted. An
  // empty profile stays in the file as profile_name = "", which ls shows as "-". Key order and
  // blank lines count too: PrintsTheRecordAsStored compares this text with the output of show byte
  // for byte.
  return "schema_version = 1\n"
         "id = \"" +
         id + "\"\ndisplay_name = \"" + wad + "\"\ncreated_at = 2026-07-01T10:00:00Z\nlast_played_at = " + last_played +
         "\nplay_count = " + std::to_string(plays) + "\nwad_name = \"" + wad + "\"\nprofile_name = \"" + profile +
         "\"\niwad_name = \"DOOM2\"\nengine_id = \"dsda-doom\"\nengine_version = \"0.28.1\"\n"
         "\n[snapshot]\n"
         "\n[snapshot.profile]\nschema_version = 1\nname = \"default\"\n"
         "\n[snapshot.profile.video]\nfullscreen = false\n"
         "\n[snapshot.profile.mouse]\n"
         "\n[snapshot.profile.audio]\n"
         "\n[snapshot.profile.gameplay]\n"
         "\n[snapshot.wad]\nfiles = [\"" +
         wad + ".wad\"]\n\n[snapshot.wad.launch]\nengine = \"dsda-doom\"\niwad = \"DOOM2\"\n";
}

struct Sessions {
  Sandbox sb;
  std::string Dir() const { return sb.Config() + "/sessions"; }
  // The id goes into the path unchecked, and nothing ties it to the id inside the text given to
  // Put. DamagedFileIsNamedAndSkipped uses this to store one session under another's name.
  std::string File(const std::string& id) const { return Dir() + "/" + id + ".toml"; }
  void Put(const std::string& id, const std::string& text) const { testsupport::WriteFileOrDie(File(id), text); }
  // TZ defaults to UTC so that the Last played column equals the stored Z times whatever zone the
  // machine is in.
  testsupport::ProgramResult Run(const std::vector<std::string>& args, const std::string& tz = "UTC") const {
    return sb.Run(args, "", {{"TZ", tz}});
  }
  // Runs with the sandbox environment but sets no TZ, so shown times should not be compared here.
  // The input must carry its own newline to count as an entered answer.
  testsupport::ProgramResult OnTerminal(const std::vector<std::string>& args, const std::string& input) const {
    std::vector<std::string> argv = {GorvikBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProgramOnTerminal(argv, sb.env, input);
  }
};

TEST(SessionLs, EmptyThenAlignedNewestFirst) {
  Sessions w;
  auto r = w.Run({"session", "ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "No sessions yet (run `gorvik play <wad>` to record one).\n");
  // Listing must not create the directory as a side effect.
  EXPECT_FALSE(fs::exists(w.Dir()));

  // The directory was just checked to be absent, so Put relies on WriteFileOrDie to create it.
  w.Put("scythe", SessionText("scythe", "scythe", "", "2026-07-28T01:32:00Z", 3));
  w.Put("scythe-2", SessionText("scythe-2", "scythe", "rápido", "2026-07-28T01:32:00Z", 1));  // same time: id order
  // The time is cut to the minute, not rounded: 23:59:59.5 must show as 23:59 and not as 00:00 of
  // the next day.
  w.Put("sunlust", SessionText("sunlust", "sunlust", "speedrun-profile", "2026-07-29T23:59:59.5Z", 12));
  // The name contains .toml but does not end in it, so the file must be passed over without a row
  // or a warning.
  testsupport::WriteFileOrDie(w.Dir() + "/scythe.toml.tmp-1234", "leftover");
  r = w.Run({"session", "ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Padding counts characters, not bytes. The Profile column is 16 wide plus a gap of 2, so
  // "rápido" with 6 characters gets 12 spaces; counting its 7 UTF-8 bytes would give 11 and shift
  // the rest of the row.
  EXPECT_EQ(r.out,
            "ID        WAD      Profile           Engine            Last played       Plays\n"
            "sunlust   sunlust  speedrun-profile  dsda-doom 0.28.1  2026-07-29 23:59  12\n"
            "scythe    scythe   -                 dsda-doom 0.28.1  2026-07-28 01:32  3\n"
            "scythe-2  scythe   rápido            dsda-doom 0.28.1  2026-07-28 01:32  1\n");

  // Last played is shown in local time.
  r = w.Run({"session", "ls"}, "XST-2");
  // POSIX zone strings count westward, so XST-2 is two hours ahead of UTC. The sunlust time of
  // 23:59 becomes 01:59 on the next day, which checks that the date moves with the hour.
  EXPECT_NE(r.out.find("2026-07-30 01:59  12\n"), std::string::npos) << r.out;
}

TEST(SessionLs, DamagedFileIsNamedAndSkipped) {
  Sessions w;
  w.Put("scythe", SessionText("scythe", "scythe", "", "2026-07-28T01:32:00Z", 3));
  // This is valid TOML with a value of the wrong type, so it fails when the fields are read and
  // not at the syntax.
  w.Put("broken", "id = \"broken\"\nplay_count = \"many\"\n");
  // The content is well formed; only the mismatch between file name and stored id makes it
  // damaged. Without that check scythe would be listed twice.
  w.Put("moved", SessionText("scythe", "scythe", "", "2026-07-28T01:32:00Z", 3));  // holds another id
  auto r = w.Run({"session", "ls"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID      WAD     Profile  Engine            Last played       Plays\n"
            "scythe  scythe  -        dsda-doom 0.28.1  2026-07-28 01:32  3\n");
  // The suggested rm command takes its id from the file name. For "moved" the stored id is scythe,
  // and a command built from that would delete the good session.
  EXPECT_EQ(r.err,
            "gorvik: warning: skipped a damaged session file (fix it or run `gorvik session rm -y broken`): "
            "sessions: parse " +
                w.File("broken") +
                ": key \"play_count\": expected an integer\n"
                "gorvik: warning: skipped a damaged session file (fix it or run `gorvik session rm -y moved`): "
                "sessions: parse " +
                w.File("moved") + ": holds session id \"scythe\", not \"moved\"\n");

  // What is a warning in a listing is an error when the damaged session is the one asked for.
  r = w.Run({"session", "show", "moved"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: sessions: parse " + w.File("moved") + ": holds session id \"scythe\", not \"moved\"\n");

  // A damaged file can still be removed.
  r = w.Run({"session", "rm", "-y", "broken"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The parse failure is still reported, but as a warning, and the deletion goes ahead.
  EXPECT_EQ(r.err,
            "gorvik: warning: sessions: parse " + w.File("broken") + ": key \"play_count\": expected an integer\n");
  EXPECT_FALSE(fs::exists(w.File("broken")));
  EXPECT_TRUE(fs::exists(w.File("moved")));
}

TEST(SessionShow, PrintsTheRecordAsStored) {
  Sessions w;
  // The .125 fraction must survive, so show cannot reuse the minute format of ls.
  const std::string text = SessionText("scythe", "scythe", "fast", "2026-07-28T01:32:00.125Z", 3);
  w.Put("scythe", text);
  auto r = w.Run({"session", "show", "scythe"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, text);

  r = w.Run({"session", "show", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "gorvik: sessions: read " + w.File("nope") + ": open " + w.File("nope") + ": no such file or directory\n");
}

TEST(SessionRm, AsksOrNeedsTheFlag) {
  Sessions w;
  w.Put("scythe", SessionText("scythe", "scythe", "", "2026-07-28T01:32:00Z", 3));

  // Not on a console: the question is printed and nothing is deleted.
  auto r = w.Run({"session", "rm", "scythe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Delete session scythe? Re-run with -y to confirm.\n");
  EXPECT_EQ(r.err, "gorvik: confirmation required\n");
  EXPECT_TRUE(fs::exists(w.File("scythe")));

  // On a console the answer decides; the default is no.
  r = w.OnTerminal({"session", "rm", "scythe"}, "\n");
  EXPECT_EQ(r.status, 1);
  // The exact match also shows that nothing else, such as a confirmation hint, is written to
  // stdout after the prompt.
  EXPECT_EQ(r.out, "Delete session scythe? [y/N] ");
  EXPECT_NE(r.err.find("gorvik: cancelled"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(w.File("scythe")));
  r = w.OnTerminal({"session", "rm", "scythe"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(w.File("scythe")));

  w.Put("sunlust", SessionText("sunlust", "sunlust", "", "2026-07-28T01:32:00Z", 1));
  r = w.Run({"session", "rm", "-y", "sunlust"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(w.File("sunlust")));

  // A missing id fails with the read message and nothing is asked.
  r = w.Run({"session", "rm", "sunlust"});
  // This run has neither a console nor -y, yet the error is the failed read and not "confirmation
  // required". The session is therefore looked up before the question is considered.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "gorvik: sessions: read " + w.File("sunlust") + ": open " + w.File("sunlust") +
                       ": no such file or directory\n");
}

TEST(SessionRm, IdsArePlainNames) {
  Sessions w;
  // Files an unsafe id could reach.
  testsupport::WriteFileOrDie(w.sb.Config() + "/keep.toml", "x");
  w.Put("scythe", SessionText("scythe", "scythe", "", "2026-07-28T01:32:00Z", 3));
  struct Case {
    std::string id, reason;
  };
  const std::string sep = "must not contain a path separator, \":\" or a control character";
  // Device names are matched without regard to case or extension, hence "nul" and "COM1.txt". The
  // first id is the dangerous one: joined as File does it, "../keep" gives sessions/../keep.toml,
  // which is the keep.toml written above.
  const Case cases[] = {{"../keep", sep},
                        {"..", "not a name"},
                        {"C:scythe", sep},
                        {"scythe.", "must not end in a dot or a space"},
                        {"nul", "reserved device name"},
                        {"COM1.txt", "reserved device name"}};
  for (const auto& c : cases) {
    // The first element spells out its type so that the loop can deduce the list's element type;
    // the second, a bare brace list, then converts to it. args[1] is the subcommand, which tells
    // the two runs apart in a failure message.
    for (const auto& args : {std::vector<std::string>{"session", "show", c.id}, {"session", "rm", "-y", c.id}}) {
      auto r = w.Run(args);
      EXPECT_EQ(r.status, 1) << c.id;
      EXPECT_EQ(r.err, "gorvik: sessions: invalid session id \"" + c.id + "\": " + c.reason + "\n") << args[1];
    }
  }
  // Both files must outlive the rm -y runs, since a matching error message alone would not prove
  // that nothing was deleted.
  EXPECT_TRUE(fs::exists(w.sb.Config() + "/keep.toml"));
  EXPECT_TRUE(fs::exists(w.File("scythe")));
}

}  // namespace
}  // namespace gorvik::blackbox
