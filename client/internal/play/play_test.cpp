/*
 * Drives whole play requests through Player::Run with every collaborator replaced by a scripted or
 * recording fake, then checks the outcome, the questions asked and the calls the fakes saw. A test
 * fills the source, catalog and checker, queues answers for the prompter and calls Run, which
 * builds a new Player over the same fakes. The fakes keep their state between runs within one
 * test, so a WAD cataloged by an early run is found by a later one, and logs go on growing unless
 * cleared. The last test calls the free helper functions directly.
 */
#include "client/internal/play/play.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <sstream>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "tests/support/memfs.h"

namespace gorvik::play {
namespace {

using source::Match;

// Answers questions from a script: Confirm takes "y"/"n"/"" (default),
// Choose an index (-1 cancels), AskString a text. Records every question.
// kEOF is the end of input: Confirm answers no, as the console does, and
// EndedInput says so until the next question.
class ScriptPrompter : public prompt::Prompter {
 public:
  static constexpr char kEOF[] = "<EOF>";
  std::deque<std::string> answers;
  std::vector<std::string> asked;
  bool ended = false;
  bool EndedInput() const override { return ended; }
  // An empty answer stands for pressing Enter and gives back the default. A used-up script does
  // the same, so a test that forgets an answer here silently accepts the default.
  Result<std::string> AskString(std::string_view m, std::string_view def) override {
    asked.emplace_back(m);
    std::string a = Next();
    return a.empty() ? std::string(def) : a;
  }
  // Logs the question and then each option with two leading spaces, so after one call asked[0] is
  // the question and asked[1] the first option. The answer goes through std::stoi and must be a
  // zero-based index written as a number.
  Result<int> Choose(std::string_view m, const std::vector<std::string>& options) override {
    asked.emplace_back(m);
    for (const auto& o : options) asked.push_back("  " + o);
    // With no answers left a choice fails as it does without a console, whereas Confirm and
    // AskString fall back to their default. Tests rely on this to reach the non-interactive path
    // of ChooseExtra.
    if (answers.empty()) return Error::Of(prompt::kErrNotInteractive);
    return std::stoi(Next());
  }
  Result<int> ChooseOr(std::string_view m, const std::vector<std::string>& options, int) override {
    return Choose(m, options);
  }
  // Set: every yes/no question fails as it does without a console.
  bool no_console = false;
  Result<bool> Confirm(std::string_view m, bool def) override {
    asked.emplace_back(m);
    // Comes before Next so that a failed question uses up no scripted answer.
    if (no_console) return Error::Of(prompt::kErrNotInteractive);
    const std::string a = Next();
    // Must be tested before the default: Next also returns an empty text for the end of input, and
    // a default of true would turn it into a yes.
    if (ended) return false;
    return a.empty() ? def : a == "y";
  }

 private:
  // Takes the next answer off the script. The ended flag is cleared first, so it describes only
  // the latest question that took an answer, which is what ConfirmDraft reads right after its
  // Confirm.
  std::string Next() {
    ended = false;
    if (answers.empty()) return "";
    std::string a = answers.front();
    answers.pop_front();
    ended = a == kEOF;
    return ended ? "" : a;
  }
};

// Finds matches by the exact input text and logs what was resolved and fetched, so a test can
// prove that the catalog answered without the source.
class FakeSource : public source::Source {
 public:
  std::map<std::string, std::vector<Match>> matches;
  std::vector<std::string> resolved, fetched;
  Result<std::vector<Match>> Resolve(const sys::Context&, std::string_view input) override {
    resolved.emplace_back(input);
    // An input nobody set up gets an empty list from operator[], which Run takes as no match and
    // GatherExtras as a missing extra input.
    return matches[std::string(input)];
  }
  // Sets no digest, so Run has to get one from the hash collaborator. The address ends with the
  // match's hint, as SameSource expects of an idgames record.
  Result<source::FetchResult> Fetch(const sys::Context&, const Match& m) override {
    fetched.push_back(m.id);
    return source::FetchResult{"/cache/" + m.id, "https://mirror" + m.hint, "idgames"};
  }
};

// Keeps records in memory under their names. Commit overwrites a record of the same name and
// returns that name unchanged, so the renaming that the interface allows for a different WAD is
// not exercised here.
class FakeCatalog : public Catalog {
 public:
  std::map<std::string, wads::Metadata> records;
  std::set<std::string> damaged;
  std::vector<std::string> committed;
  Result<std::string> Commit(const std::string& staging, const std::string& name, const wads::Metadata& m) override {
    committed.push_back(staging + " -> " + name);
    records[name] = m;
    return name;
  }
  std::string Dir(const std::string& name) override { return "/data/wads/" + name; }
  Result<std::optional<wads::Metadata>> Exists(const std::string& name) override {
    // Tested before the lookup, so a damaged name gives an error and not an empty result; Run
    // would go on to search the source after an empty one.
    if (damaged.contains(name)) return Error::New("wads.Load /c/wads/" + name + ".toml: bad");
    auto it = records.find(name);
    if (it == records.end()) return std::optional<wads::Metadata>();
    return std::optional<wads::Metadata>(it->second);
  }
  // Throws for an unknown name, so it may be called only after a commit or for a record the test
  // put in.
  Result<wads::Metadata> Read(const std::string& name) override { return records.at(name); }
};

// Holds the installed engines, engine versions and IWADs as sets. The install calls log themselves
// and also add to these sets, so a check repeated after an install succeeds within the same run.
class FakeChecker : public EngineChecker {
 public:
  std::set<std::string> engines{"dsda-doom"};
  std::set<std::string> iwads{"DOOM2"};
  std::vector<std::string> priority{"dsda-doom"};
  std::vector<std::string> installs;
  // Ignores letter case because an override such as "GZDoom" reaches it as typed, while the set
  // holds lower-case ids.
  bool EngineInstalled(const std::string& id) override { return engines.contains(strs::ToLower(id)); }
  std::vector<std::string> EnginePriority() override { return priority; }
  bool IWADRegistered(const std::string& n) override { return iwads.contains(n); }
  Error InstallEngine(const sys::Context&, const std::string& id) override {
    installs.push_back(id);
    engines.insert(id);
    return Error();
  }
  Error InstallFreedoom(const sys::Context&) override {
    installs.push_back("freedoom");
    iwads.insert({"FREEDOOM1", "FREEDOOM2"});
    return Error();
  }
  std::pair<std::string, bool> ResolveIWAD(const std::string& n) override {
    if (iwads.contains(n)) return {n, true};
    if (iwads.contains(StandIn(n))) return {StandIn(n), true};
    return {n, false};
  }
  // Does not depend on what is installed: FillEngine may choose a known engine that still has to
  // be installed, and passes over an unknown one such as "chocolate-doom".
  bool KnownEngine(const std::string& id) override { return id == "dsda-doom" || id == "gzdoom"; }
  std::map<std::string, std::string> udmf_refusals;  // engine -> why it cannot run UDMF maps
  Error RunsUDMF(const std::string& id, const std::string&, const std::string& ns) override {
    auto it = udmf_refusals.find(id);
    return it == udmf_refusals.end() ? Error() : Errorf("%s (namespace %q)", it->second, ns);
  }
  // Kept apart from the engines set, so a test can have an engine installed while the version a
  // record pins is missing.
  std::set<std::string> versions{"dsda-doom@0.28.1"};  // installed engine versions
  bool EngineVersionInstalled(const std::string& id, const std::string& v) override {
    return versions.contains(id + "@" + v);
  }
  Error InstallEngineVersion(const sys::Context&, const std::string& id, const std::string& v) override {
    installs.push_back(id + "@" + v);
    versions.insert(id + "@" + v);
    return Error();
  }
};

// Logs the metadata of every launch and reports success with version 0.28.1, whatever the record
// pins. That fixed version is the one the recorder tests expect to see.
class FakeLauncher : public Launcher {
 public:
  std::vector<wads::Metadata> launched;
  std::pair<LaunchInfo, Error> Launch(const sys::Context&, const wads::Metadata& m, const Request&) override {
    launched.push_back(m);
    return {LaunchInfo{{{}, "", {}}, {}, "0.28.1"}, Error()};
  }
  Result<std::pair<LaunchInfo, std::unique_ptr<launcher::Engine>>> Spawn(const sys::Context&, const wads::Metadata&,
                                                                         const Request&) override {
    return Error::New("unused");
  }
  // Holds no error by default, so a dry run succeeds until a test sets one.
  Error planErr;  // what a planned launch fails with
  std::vector<std::string> planned;
  Error DryRun(const sys::Context&, const wads::Metadata& m, const Request&) override {
    planned.push_back(m.name);
    return planErr;
  }
};

class FakeRecorder : public SessionRecorder {
 public:
  std::vector<SessionRef> sessions;
  std::vector<std::string> recorded, replayed;
  Result<std::vector<SessionRef>> ListByWAD(const std::string&) override { return sessions; }
  Error Record(const std::string& id, const SessionBuild& b) override {
    // Joined as session id, WAD name and launched version. A new session has an empty id, so its
    // entry starts with the bar, as in "|av|0.28.1".
    recorded.push_back(id + "|" + b.wad_name + "|" + b.engine_version);
    return Error();
  }
  std::pair<launcher::SessionResult, Error> Replay(const sys::Context&, const std::string& id) override {
    replayed.push_back(id);
    return {{}, Error()};
  }
  Result<std::unique_ptr<launcher::Engine>> ReplaySpawn(const sys::Context&, const std::string&) override {
    return Error::New("unused");
  }
  Error Touch(const std::string&) override { return Error(); }
};

// Suggests a page for every name unless told to fail; records what it was asked.
class FakeWiki : public WikiSuggester {
 public:
  std::vector<std::string> asked;
  // Checked after the question is logged, so a failing lookup still shows that the wiki was asked.
  Error fail;
  Result<std::optional<Suggestion>> Lookup(const sys::Context&, const std::string& q) override {
    asked.push_back(q);
    if (!fail.ok()) return fail;
    return std::optional<Suggestion>(Suggestion{q, "Page", "https://wiki.example/wiki/Page", "", ""});
  }
};

wads::Metadata NewRecord(const std::string& name, const std::string& url, const std::string& iwad = "DOOM2") {
  wads::Metadata m;
  m.name = name;
  m.source = {"idgames", url, ""};
  m.launch.engine = "dsda-doom";
  m.launch.iwad = iwad;
  m.files = {name + ".wad"};
  return m;
}

// Builds a match as the idgames source would give it. The hint with its leading slash and the
// source index 2 are both needed for SameSource to compare by address ending; the bar in the id
// shows up again in the fetched cache path.
Match IdgamesMatch(const std::string& file) {
  return {file, "/levels/doom2/a-c/" + file + ".zip", "levels/doom2/a-c/|" + file + ".zip", "A", "2019", 2};
}

// Owns the fakes that the Player points to and the defaults for a plain run: DOOM2 registered,
// dsda-doom installed and first in the priority list. Google Test makes a new fixture for each
// test, so nothing carries over between tests.
struct Fixture : ::testing::Test {
  FakeSource src;
  FakeCatalog catalog;
  FakeChecker checker;
  FakeLauncher launch;
  FakeRecorder recorder;
  FakeWiki* wiki = nullptr;
  ScriptPrompter prompter;
  sys::MemFS fs;
  std::ostringstream out;
  // The engine is left empty so that FillEngine has to supply it. The name "staged" should never
  // reach the catalog, since BuildDraft replaces or clears it.
  inspect::Draft draft{"staged", "", "", "", "DOOM2", {"map.wad"}, {"iwad=DOOM2: found MAP01-style map lumps"},
                       {},       "", ""};
  // Upper case on purpose in contrast to the curated digest "abcdef", so the pin matches only if
  // letter case is ignored.
  std::string archiveHash = "ABCDEF";
  std::vector<std::string> unpacked, gathered;

  // Wires the fakes together. The lambdas and pointers refer to the fixture, so a test must set
  // wiki before calling Run, while changes to the draft or the digest take effect at the next
  // call.
  Player NewPlayer() {
    Collaborators c;
    c.src = &src;
    c.unpack = [this](const std::string& a) -> Result<std::string> {
      unpacked.push_back(a);
      // The directory is really created in the in-memory file system; otherwise a check that it is
      // gone afterwards would pass even if nothing removed it.
      if (Error e = fs.MkdirAll("/tmp/gorvik-staged-1", 0755); !e.ok()) return e;
      return std::string("/tmp/gorvik-staged-1");
    };
    c.gather = [this](const std::string& staging, const std::string& from) {
      gathered.push_back(staging + " <- " + from);
      return Error();
    };
    c.inspect = [this](const std::string&) -> Result<inspect::Draft> { return draft; };
    c.hash = [this](const std::string&) -> Result<std::string> { return archiveHash; };
    c.prompt = &prompter;
    c.catalog = &catalog;
    c.checker = &checker;
    c.launcher = &launch;
    c.recorder = &recorder;
    c.wiki = wiki;
    c.fs = &fs;
    c.probe = &fs;
    c.out = &out;
    return Player(c);
  }

  // Without err, an error fails the test at once. With err, the caller gets the result to judge,
  // and a successful run overwrites an earlier error.
  Outcome Run(const Request& req, Error* err = nullptr) {
    Outcome o;
    Player p = NewPlayer();
    Error e = p.Run(sys::Context(), req, o);
    if (err) {
      *err = e;
    } else {
      EXPECT_TRUE(e.ok()) << e.message();
    }
    return o;
  }
};

// The name is in the catalog, so MaybeFastPath launches it and Run returns before Resolve. With no
// earlier sessions the run is recorded under an empty id.
TEST_F(Fixture, FastPathLaunchesACatalogedNameWithoutAskingAnySource) {
  catalog.records["av"] = NewRecord("av", "https://m/files/idgames/levels/doom2/a-c/av.zip");
  Outcome o = Run({.input = "av"});
  EXPECT_TRUE(src.resolved.empty());
  EXPECT_TRUE(o.ran);
  EXPECT_EQ(o.name, "av");
  ASSERT_EQ(recorder.recorded.size(), 1u);
  EXPECT_EQ(recorder.recorded[0], "|av|0.28.1");
}

TEST_F(Fixture, SearchRedirectsToTheCatalogOnlyForTheSameSource) {
  catalog.records["av"] = NewRecord("av", "https://m/files/idgames/levels/doom2/a-c/av.zip");
  src.matches["AV"] = {IdgamesMatch("av")};
  // Typed in capitals, the input misses the fast path and goes to the source. The hint then gives
  // the name "av", and the stored address ends with "/levels/doom2/a-c/av.zip", so SameSource
  // accepts the record.
  Outcome o = Run({.input = "AV", .yes = true});
  EXPECT_EQ(src.resolved, std::vector<std::string>{"AV"});
  EXPECT_TRUE(src.fetched.empty());
  EXPECT_EQ(o.notice, "Already cataloged as \"av\" \u2014 using cached copy");

  // Another WAD whose name comes out the same is fetched and committed.
  catalog.records["av"].source.url = "https://example.org/av.zip";
  // The record still has the kind "idgames", but its address no longer ends with the hint, so only
  // the source comparison can stop the redirect.
  o = Run({.input = "AV", .yes = true});
  EXPECT_EQ(src.fetched.size(), 1u);
  EXPECT_EQ(catalog.committed, std::vector<std::string>{"/tmp/gorvik-staged-1 -> av"});
  EXPECT_EQ(o.notice, "");
}

TEST_F(Fixture, DamagedRecordIsReportedNotSearchedAgain) {
  catalog.damaged.insert("av");
  Error err;
  Run({.input = "av"}, &err);
  EXPECT_NE(err.message().find("/c/wads/av.toml"), std::string::npos) << err.message();
  EXPECT_TRUE(src.resolved.empty());
}

// ChooseMatch turns a negative index into no match, and Run ends with a status and not an error.
// The second run shows that the same input still works after a cancellation.
TEST_F(Fixture, ChoiceAndCancellation) {
  src.matches["doom"] = {IdgamesMatch("one"), IdgamesMatch("two")};
  prompter.answers = {"-1"};
  Outcome o = Run({.input = "doom"});
  EXPECT_EQ(o.status, "user-cancelled");
  EXPECT_EQ(o.name, "");
  EXPECT_EQ(prompter.asked[0], "Pick a match:");
  EXPECT_EQ(prompter.asked[1], "  one  /levels/doom2/a-c/one.zip");

  prompter.answers = {"1", ""};  // the second match; the draft accepted
  o = Run({.input = "doom"});
  EXPECT_EQ(o.name, "two");
  EXPECT_TRUE(o.ran);
}

TEST_F(Fixture, NoMatchCarriesTheQuery) {
  Error err;
  Outcome o = Run({.input = "nothing here"}, &err);
  EXPECT_EQ(err.message(), "no matches for \"nothing here\"");
  EXPECT_TRUE(err.Is(kErrNoMatch));
  ASSERT_TRUE(o.no_match);
  EXPECT_EQ(o.no_match->query, "nothing here");
}

TEST_F(Fixture, TheWikiIsAskedOnlyAboutNamesAndIdgamesPathsAndNeverDecidesTheOutcome) {
  FakeWiki w;
  wiki = &w;
  ASSERT_TRUE(fs.MkdirAll("/home/me", 0755).ok());
  // The file has to exist because inputs are classified against this same file system, and a path
  // is recognized by being there.
  ASSERT_TRUE(fs.WriteFile("/home/me/local.wad", "PWAD", 0644).ok());
  const struct {
    const char* input;
    const char* asked;  // nullptr: not asked
  } cases[] = {
      {"Scythe", "Scythe"},
      {"idgames://levels/doom2/s-u/scythe.zip", "scythe"},
      {"https://example.org/scythe.zip", nullptr},
      {"/home/me/local.wad", nullptr},
  };
  for (const auto& c : cases) {
    // One FakeWiki serves all cases, so its log is cleared to keep an earlier question from
    // counting for a later input.
    w.asked.clear();
    Error err;
    Outcome o = Run({.input = c.input}, &err);
    EXPECT_TRUE(err.Is(kErrNoMatch)) << c.input;
    ASSERT_TRUE(o.no_match) << c.input;
    if (c.asked) {
      EXPECT_EQ(w.asked, std::vector<std::string>{c.asked});
      ASSERT_TRUE(o.no_match->suggestion) << c.input;
      EXPECT_EQ(o.no_match->suggestion->query, c.asked);
    } else {
      EXPECT_TRUE(w.asked.empty()) << c.input;
      EXPECT_FALSE(o.no_match->suggestion) << c.input;
    }
  }

  // A failing wiki leaves the plain no-match error.
  w.fail = Error::New("doomwiki: 503 Service Unavailable");
  Error err;
  Outcome o = Run({.input = "Scythe"}, &err);
  EXPECT_EQ(err.message(), "no matches for \"Scythe\"");
  ASSERT_TRUE(o.no_match);
  EXPECT_FALSE(o.no_match->suggestion);
}

TEST_F(Fixture, StagingIsRemovedAfterCommitAndWhenTheRequestStops) {
  src.matches["x"] = {IdgamesMatch("x")};
  Run({.input = "x", .yes = true});
  EXPECT_FALSE(fs.Exists("/tmp/gorvik-staged-1"));

  src.matches["y"] = {IdgamesMatch("y")};
  Error err;
  // This run stops in GatherExtras, after unpacking but before the commit, so it covers the
  // cleanup on an early return. The first run covers it after a full launch.
  Run({.input = "y", .extra_inputs = {"missing"}, .yes = true}, &err);
  EXPECT_EQ(err.message(), "play: no source found for extra input \"missing\"");
  EXPECT_FALSE(fs.Exists("/tmp/gorvik-staged-1"));
}

TEST_F(Fixture, ExtraInputsAreGatheredAndAmbiguityIsAnError) {
  src.matches["x"] = {IdgamesMatch("x")};
  src.matches["fix.deh"] = {{"fix.deh", "/abs/fix.deh", "/abs/fix.deh", "", "", 0}};
  src.matches["many"] = {IdgamesMatch("m1"), IdgamesMatch("m2")};
  Run({.input = "x", .extra_inputs = {"fix.deh"}, .yes = true});
  // The double slash comes from the fake, which puts "/cache/" before an id that is itself an
  // absolute path.
  EXPECT_EQ(gathered, std::vector<std::string>{"/tmp/gorvik-staged-1 <- /cache//abs/fix.deh"});

  // On a console the user picks which.
  prompter.answers = {"1", ""};
  // Although "x" is cataloged by now, extra inputs switch off both the fast path and the redirect,
  // so it is fetched and staged again. The answers pick the second match and accept the draft.
  Run({.input = "x", .extra_inputs = {"many"}});
  EXPECT_EQ(prompter.asked[0], "Pick a match for extra input \"many\":");
  EXPECT_EQ(gathered.back(), "/tmp/gorvik-staged-1 <- /cache/levels/doom2/a-c/|m2.zip");

  Error err;
  // With yes, the main input takes its first match, but an ambiguous extra input is refused: a
  // wrong guess would be mixed into the WAD's own files.
  Run({.input = "x", .extra_inputs = {"many"}, .yes = true}, &err);
  EXPECT_NE(err.message().find("ambiguous extra input \"many\""), std::string::npos) << err.message();
  Run({.input = "x", .extra_inputs = {"many"}}, &err);  // no console
  EXPECT_NE(err.message().find("ambiguous extra input \"many\""), std::string::npos) << err.message();
}

TEST_F(Fixture, CuratedPinIgnoresLetterCaseAndRefusesOtherBytes) {
  src.matches["x"] = {IdgamesMatch("x")};
  Request req{.input = "x", .yes = true};
  req.curated = CuratedMeta{"curated-x", "Curated X", "", "", "", "", "abcdef"};
  // The curated name wins over "x" from the hint. As the record is filed as "curated-x", the
  // second run for "x" misses the fast path and reaches the digest check again.
  Outcome o = Run(req);
  EXPECT_EQ(o.name, "curated-x");
  EXPECT_EQ(catalog.records["curated-x"].title, "Curated X");

  req.curated->sha256 = "123456";
  Error err;
  Run(req, &err);
  EXPECT_EQ(err.message(), "play: archive sha256 mismatch for \"x\": got ABCDEF want 123456");
}

TEST_F(Fixture, DraftEngineComesFromTheFirstRegisteredPriorityEntry) {
  // The first entry is unknown to the checker and is skipped without a reason being noted. The
  // second is split at the "@" and lower-cased into the id and the version.
  checker.priority = {"chocolate-doom", "DSDA-Doom@0.28.1"};
  src.matches["x"] = {IdgamesMatch("x")};
  Run({.input = "x", .yes = true});
  const wads::Metadata& m = catalog.records["x"];
  EXPECT_EQ(m.launch.engine, "dsda-doom");
  EXPECT_EQ(m.launch.engine_version, "0.28.1");
  // -y asks nothing but still shows what was inferred and why.
  EXPECT_NE(out.str().find("Detected: engine=dsda-doom iwad=DOOM2 files=[map.wad]\n"
                           "  \u00b7 iwad=DOOM2: found MAP01-style map lumps\n"
                           "  \u00b7 engine=dsda-doom: filled from default_engines priority list\n"),
            std::string::npos)
      << out.str();
  EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(Fixture, DeclinedDraftAsksEngineAndIWAD) {
  checker.priority = {};
  // Installed in advance so that the engine typed below raises no install question, which would
  // need another answer.
  checker.engines.insert("gzdoom");
  src.matches["x"] = {IdgamesMatch("x")};
  // Declines the draft, types an engine and keeps the offered IWAD by an empty answer.
  prompter.answers = {"n", "gzdoom", ""};
  Run({.input = "x"});
  EXPECT_EQ(prompter.asked[0],
            "Detected: engine=(none) iwad=DOOM2 files=[map.wad]\n  \u00b7 iwad=DOOM2: found MAP01-style map lumps\n"
            "\u2014 looks right?");
  EXPECT_EQ(catalog.records["x"].launch.engine, "gzdoom");
  EXPECT_EQ(catalog.records["x"].launch.iwad, "DOOM2");
}

// Ctrl-D at the draft ends the questions: nothing is cataloged, installed or
// launched, and the staging directory goes.
TEST_F(Fixture, EndOfInputAtTheDraftEndsTheQuestions) {
  checker.priority = {};
  checker.engines.clear();  // a later question would offer an install
  draft.engine = "dsda-doom";
  src.matches["x"] = {IdgamesMatch("x")};
  // The answers after the end of input must stay unused. If the flow went on asking, they would be
  // taken and more than one question would be logged.
  prompter.answers = {ScriptPrompter::kEOF, "gzdoom", "DOOM2", "y"};
  Outcome o = Run({.input = "x"});
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_TRUE(prompter.asked[0].ends_with("\u2014 looks right?")) << prompter.asked[0];
  EXPECT_EQ(o.status, "user-cancelled");
  EXPECT_EQ(o.notice, kInputEnded);
  EXPECT_TRUE(catalog.committed.empty());
  EXPECT_TRUE(checker.installs.empty());
  EXPECT_TRUE(launch.launched.empty());
  EXPECT_FALSE(fs.Exists("/tmp/gorvik-staged-1"));

  // A "no" typed before the end of input goes on as a "no" does.
  prompter.answers = {"n", "gzdoom", "DOOM2"};
  checker.engines.insert("gzdoom");
  o = Run({.input = "x"});
  EXPECT_EQ(catalog.records["x"].launch.engine, "gzdoom");
}

TEST_F(Fixture, IWADStandIns) {
  checker.iwads = {"FREEDOOM2"};
  catalog.records["av"] = NewRecord("av", "u");
  Outcome o = Run({.input = "av", .dry_run = true});
  EXPECT_EQ(o.notice, "Using FREEDOOM2 as stand-in for DOOM2");
  EXPECT_EQ(o.status, "dry-run");
  EXPECT_TRUE(launch.launched.empty());

  checker.iwads = {};
  o = Run({.input = "av", .yes = true});
  EXPECT_EQ(checker.installs, std::vector<std::string>{"freedoom"});
  EXPECT_EQ(launch.launched.back().launch.iwad, "FREEDOOM2");

  // A game of its own: no Freedoom is offered, the IWAD to import is named.
  checker.installs.clear();
  catalog.records["her"] = NewRecord("her", "u", "HERETIC");
  for (bool yes : {true, false}) {
    Error err;
    Run({.input = "her", .yes = yes}, &err);
    EXPECT_EQ(err.message(),
              "IWAD HERETIC not registered: her needs Heretic, a game of its own that Freedoom cannot stand in for; "
              "import your copy with `gorvik iwad import <path to HERETIC.WAD>`");
  }
  EXPECT_TRUE(prompter.asked.empty());
  EXPECT_TRUE(checker.installs.empty());
  catalog.records["hx"] = NewRecord("hx", "u", "HACX");
  Error err;
  Run({.input = "hx", .yes = true}, &err);
  EXPECT_EQ(err.message(),
            "IWAD HACX not registered: hx needs HACX; import your copy with `gorvik iwad import <path to HACX.WAD>`");
}

// UDMF maps go to the first engine of the priority list that runs them, else
// to GZDoom, which runs them all.
TEST_F(Fixture, UDMFMapsAreRoutedByNamespace) {
  draft.udmf_namespaces = {"zdoom"};
  checker.priority = {"dsda-doom"};
  src.matches["u"] = {IdgamesMatch("u")};
  Run({.input = "u", .dry_run = true, .yes = true});
  EXPECT_EQ(catalog.records["u"].launch.engine, "dsda-doom");

  checker.udmf_refusals["dsda-doom"] = "DSDA-Doom 0.25.6 cannot run it";
  checker.engines.insert("gzdoom");
  // A new name is needed: "u" is already cataloged and would take the fast path, which builds no
  // draft. GZDoom is not in the priority list here, so it can only come from the fallback in
  // FillEngine.
  src.matches["v"] = {IdgamesMatch("v")};
  Run({.input = "v", .dry_run = true, .yes = true});
  EXPECT_EQ(catalog.records["v"].launch.engine, "gzdoom");
  EXPECT_NE(out.str().find("engine=gzdoom: the UDMF maps need it (dsda-doom: DSDA-Doom 0.25.6 cannot run it "
                           "(namespace \"zdoom\"))"),
            std::string::npos)
      << out.str();
}

// What the source says a WAD is called goes into its record.
TEST_F(Fixture, TheSourcesTitleAndDescriptionAreCataloged) {
  Match m = IdgamesMatch("s2");
  m.title = "Scythe 2";
  m.description = "Thirty-two maps.";
  src.matches["s2"] = {m};
  // A title the inspector found yields to the source's title, and stays when the source gives
  // none, as the run for "n" shows.
  draft.title = "From GAMEINFO";
  Run({.input = "s2", .dry_run = true, .yes = true});
  EXPECT_EQ(catalog.records["s2"].title, "Scythe 2");
  EXPECT_EQ(catalog.records["s2"].description, "Thirty-two maps.");
  src.matches["n"] = {IdgamesMatch("n")};
  Run({.input = "n", .dry_run = true, .yes = true});
  EXPECT_EQ(catalog.records["n"].title, "From GAMEINFO");
}

TEST_F(Fixture, EngineChecksAndOverrides) {
  wads::Metadata m = NewRecord("av", "u");
  m.launch.engine_version = "0.27.5";
  catalog.records["av"] = m;
  // Another engine for this run drops the pinned version of the stored one.
  checker.engines.insert("gzdoom");
  // If the pin were kept, 0.27.5, a version of dsda-doom, would be demanded of GZDoom and
  // installed.
  Run({.input = "av", .override_eng = "GZDoom"});
  EXPECT_EQ(launch.launched.back().launch.engine, "GZDoom");
  EXPECT_TRUE(checker.installs.empty());
  EXPECT_EQ(launch.launched.back().launch.engine_version, "");

  checker.engines = {};
  prompter.answers = {"n"};
  Error err;
  Run({.input = "av"}, &err);
  EXPECT_EQ(err.message(), "engine dsda-doom not installed; cancelled");
  EXPECT_EQ(prompter.asked.back(), "engine \"dsda-doom\" is required but not installed. Install latest now?");
  Run({.input = "av", .yes = true});
  // The latest release, then the version the record pins.
  EXPECT_EQ(checker.installs, (std::vector<std::string>{"dsda-doom", "dsda-doom@0.27.5"}));

  // A pinned version that is missing is offered like a missing engine.
  checker.versions = {};
  // The engine itself is installed since the previous run, so only the missing version can raise a
  // question.
  prompter.answers = {"n"};
  Run({.input = "av"}, &err);
  EXPECT_EQ(err.message(), "engine dsda-doom 0.27.5 not installed; cancelled");
  EXPECT_EQ(prompter.asked.back(),
            "engine \"dsda-doom\" version 0.27.5 is required but not installed. Install it now?");
  checker.installs.clear();

  catalog.records["blank"] = NewRecord("blank", "u");
  catalog.records["blank"].launch.engine = "";
  // Even yes must not make up an engine for a record without one. The install log was cleared
  // above, so the check that it is empty concerns this run alone.
  Run({.input = "blank", .yes = true}, &err);
  EXPECT_NE(err.message().find("WAD blank has no engine set"), std::string::npos) << err.message();
  EXPECT_TRUE(checker.installs.empty());
}

// A yes that trusts download hosts only: the Freedoom stand-in and the
// engine are still asked about, and without a console named with their
// commands.
TEST_F(Fixture, AskingBeforeInstallsLeavesYesToTheDownloadHosts) {
  catalog.records["av"] = NewRecord("av", "u");
  const Request req{.input = "av", .dry_run = true, .yes = true, .ask_before_installs = true};
  checker.iwads = {};
  checker.engines = {};
  // One answer for each question, the IWAD before the engine. The yes in the request would have
  // settled both without the flag.
  prompter.answers = {"y", "y"};
  Outcome o = Run(req);
  EXPECT_EQ(o.status, "dry-run");
  EXPECT_EQ(checker.installs, (std::vector<std::string>{"freedoom", "dsda-doom"}));
  EXPECT_EQ(prompter.asked,
            (std::vector<std::string>{"IWAD DOOM2 not registered. Install Freedoom (FREEDOOM2) as a free stand-in?",
                                      "engine \"dsda-doom\" is required but not installed. Install latest now?"}));

  checker.installs.clear();
  checker.iwads = {};
  checker.engines = {};
  prompter.answers = {"n"};
  Error err;
  Run(req, &err);
  EXPECT_EQ(err.message(),
            "IWAD DOOM2 not registered (run `gorvik iwad import <path>` or `gorvik iwad install freedoom`)");
  EXPECT_TRUE(checker.installs.empty());

  // A question that cannot be asked ends with the same message as a declined one, naming the
  // commands to run.
  prompter.no_console = true;
  Run(req, &err);
  EXPECT_EQ(err.message(),
            "IWAD DOOM2 not registered (run `gorvik iwad import <path>` or `gorvik iwad install freedoom`)");
  // The IWAD check comes first, so it has to pass before the engine's message can be seen.
  checker.iwads = {"DOOM2"};
  Run(req, &err);
  EXPECT_EQ(err.message(), "engine dsda-doom is not installed (install it with `gorvik engine install dsda-doom`)");
  checker.engines = {"dsda-doom"};
  checker.versions = {};
  catalog.records["av"].launch.engine_version = "0.27.5";
  Run(req, &err);
  EXPECT_EQ(err.message(),
            "engine dsda-doom 0.27.5 is not installed (install it with `gorvik engine install dsda-doom@0.27.5`)");
  EXPECT_TRUE(checker.installs.empty());

  // Without the flag, yes installs both as before.
  checker.engines = {};
  checker.iwads = {};
  // Without this the missing 0.27.5 would be installed as a third item. The console is still
  // switched off, so a yes/no question in this run would fail it.
  catalog.records["av"].launch.engine_version.clear();
  Run({.input = "av", .dry_run = true, .yes = true});
  EXPECT_EQ(checker.installs, (std::vector<std::string>{"freedoom", "dsda-doom"}));
}

TEST_F(Fixture, DryRunPlansTheLaunchAndFailsAsTheRunWould) {
  catalog.records["av"] = NewRecord("av", "u");
  Outcome o = Run({.input = "av", .dry_run = true});
  EXPECT_EQ(o.status, "dry-run");
  EXPECT_EQ(launch.planned, std::vector<std::string>{"av"});

  // The plan fails after the record was found, so the outcome has cataloged set but no "dry-run"
  // status.
  launch.planErr = Error::New("profile \"nosuch\" not found");
  Error err;
  o = Run({.input = "av", .dry_run = true}, &err);
  EXPECT_EQ(err.message(), "profile \"nosuch\" not found");
  EXPECT_EQ(o.status, "");
  EXPECT_TRUE(o.cataloged);
  EXPECT_TRUE(launch.launched.empty());
}

TEST_F(Fixture, SessionMenu) {
  catalog.records["av"] = NewRecord("av", "u");
  recorder.sessions = {{"av-2", "AV", "dsda-doom", "0.28.1", "", {}}, {"av", "AV", "dsda-doom", "0.27.5", "fast", {}}};
  prompter.answers = {"1", "1"};  // update the second
  Run({.input = "av"});
  // Updating keeps the session's id "av" but stores the version just launched, not the 0.27.5 it
  // had before.
  EXPECT_EQ(recorder.recorded.back(), "av|av|0.28.1");
  EXPECT_NE(out.str().find("Existing sessions for \"av\" (sorted by last played):\n  1) av-2   "), std::string::npos);
  EXPECT_NE(out.str().find("(dsda-doom 0.27.5, fast)\n"), std::string::npos);

  // Answers are zero-based while the printed list counts from 1: "0" picks the line shown as "1)
  // av-2", and the second "0" chooses replay.
  prompter.answers = {"0", "0"};  // replay the first
  Outcome o = Run({.input = "av"});
  EXPECT_EQ(recorder.replayed, std::vector<std::string>{"av-2"});
  EXPECT_TRUE(o.ran);

  prompter.answers = {"3"};
  o = Run({.input = "av"});
  EXPECT_EQ(o.status, "user-cancelled");

  // With yes there is no menu: a new session is recorded and the two earlier ones are left alone.
  Run({.input = "av", .yes = true});
  EXPECT_EQ(recorder.recorded.back(), "|av|0.28.1");
}

TEST(PlayHelpers, ParseEngineRefAndWikiQuery) {
  EXPECT_EQ(ParseEngineRef(" dsda-doom @ 0.28.1 "), std::make_pair(std::string("dsda-doom"), std::string("0.28.1")));
  EXPECT_EQ(ParseEngineRef("gzdoom"), std::make_pair(std::string("gzdoom"), std::string()));
  EXPECT_EQ(ParseEngineRef("DSDA-Doom@0.25.6"), std::make_pair(std::string("dsda-doom"), std::string("0.25.6")));
  EXPECT_EQ(ParseEngineRef("  "), std::make_pair(std::string(), std::string()));
  // Traced through WikiQuery: without the scheme it is "levels/doom2/a-c/av.zip", after the last
  // slash "av.zip", and before the last dot "av".
  EXPECT_EQ(WikiQuery("idgames://levels/doom2/a-c/av.zip"), "av");
  EXPECT_EQ(WikiQuery(" Scythe "), "Scythe");
  EXPECT_EQ(WikiQuery("https://x/y.zip"), std::nullopt);
  EXPECT_EQ(WikiQuery("   "), std::nullopt);
  EXPECT_EQ(StandIn("plutonia"), "FREEDOOM2");
  EXPECT_EQ(StandIn("Ultimate"), "FREEDOOM1");
  EXPECT_EQ(StandIn("HERETIC"), "");
}

}  // namespace
}  // namespace gorvik::play
