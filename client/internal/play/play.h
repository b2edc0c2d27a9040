// The play flow: from what the user typed after "play" to a running engine.
// It finds the WAD (catalog first, then the routed source), lets the user
// pick a match, downloads and unpacks it, infers a metadata draft and has it
// confirmed, files it in the catalog, makes sure the IWAD and the engine are
// there, offers the WAD's earlier sessions, launches and records the run.
// Everything outside the dialogue goes through the collaborators below.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/internal/launcher/launcher.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/wads/inspect/inspect.h"
#include "client/internal/wads/metadata.h"
#include "client/internal/wads/source/source.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::play {

namespace source = wads::source;

// A curated catalog entry driving a request; sha256 is the expected archive
// digest (64 hexadecimal digits) or empty.
struct CuratedMeta {
  std::string name, title, author, year, engine, iwad, sha256;
};

// One play request.
struct Request {
  std::string input{};                      // the main input
  std::vector<std::string> extra_inputs{};  // gathered into the same staging directory
  std::string profile{};                    // empty: the configured default
  std::string override_eng{};               // one-off engine id
  std::string override_ver{};               // one-off engine version
  std::string override_iwad{};              // one-off IWAD name
  bool dry_run = false;                     // fetch and commit, do not launch
  bool show_plan = false;                   // a dry run prints what the engine would get
  bool full = false;                        // ... each file whole, not its changes
  bool yes = false;                         // take the first match, accept, install, no session menu
  bool search = false;                      // skip the catalog fast path
  std::vector<std::string> raw_args{};      // engine arguments after "--"
  std::ostream* out = nullptr;              // engine output (null: this process's)
  std::ostream* err = nullptr;
  std::optional<CuratedMeta> curated{};
  bool assume_draft_ok = false;
  // A missing IWAD stand-in (Freedoom) or engine is asked about even with
  // yes, whose trust then covers download hosts only; without a console the
  // request fails naming the command that installs it.
  bool ask_before_installs = false;
  // The one-off engine, version and IWAD are also written into the draft
  // (and so into the catalog record), as "wad fetch" does.
  bool store_overrides = false;
};

// An earlier session as the player sees it.
struct SessionRef {
  std::string id, display_name, engine_id, engine_version, profile_name;
  std::chrono::system_clock::time_point last_played_at;
};

// What the recorder receives after a launch.
struct SessionBuild {
  std::string wad_name, display_name, profile_name, iwad_name, engine_id, engine_version;
  wads::Metadata metadata;                // with this run's overrides
  profiles::Profile profile;              // the resolved profile
  std::vector<configdiff::Entry> diff{};  // the run's settings diff
};

// What a launch returns.
struct LaunchInfo {
  launcher::SessionResult session;
  profiles::Profile resolved_profile;
  std::string engine_version;  // the version actually launched
};

// A Doom Wiki page suggested for a name nothing matched.
struct Suggestion {
  std::string query, page_title, page_url, link_url, link_label;
};

// Carried by the error of a request nothing matched ("no matches for %q").
inline constexpr Sentinel kErrNoMatch{"no matches"};

struct NoMatchError {
  std::string query;
  std::optional<Suggestion> suggestion;
  std::string Text() const;
};

// The notice of a request the player ended at a question with the end of
// input (Ctrl-D): nothing was cataloged or started.
inline constexpr char kInputEnded[] = "Input ended \u2014 nothing cataloged or launched";

// The result of Run.
struct Outcome {
  std::string name;    // catalog name of the WAD
  bool ran = false;    // an engine run or a replay finished
  std::string status;  // "user-cancelled" or "dry-run" when nothing ran
  std::string notice;  // one line for the user, or empty
  launcher::SessionResult session;
  std::optional<NoMatchError> no_match;  // set with the no-match error
  bool cataloged = false;                // the WAD is in the catalog (an error came later)
};

// archive path -> staging directory.
using Unpacker = std::function<Result<std::string>(const std::string& archive)>;
// staging directory -> draft.
using Inspector = std::function<Result<inspect::Draft>(const std::string& dir)>;
// staging directory + archive or file -> gathered (extra inputs).
using Gatherer = std::function<Error(const std::string& staging, const std::string& source)>;
// file -> lower-case hexadecimal SHA-256.
using Hasher = std::function<Result<std::string>(const std::string& path)>;

class WikiSuggester {
 public:
  virtual ~WikiSuggester() = default;
  virtual Result<std::optional<Suggestion>> Lookup(const sys::Context& ctx, const std::string& query) = 0;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Builds the launch from the metadata and request, runs the engine and
  // waits. A failed run (non-zero exit) still carries its diff.
  virtual std::pair<LaunchInfo, Error> Launch(const sys::Context& ctx, const wads::Metadata& m, const Request& req) = 0;
  // The same without waiting; the info carries no session result.
  virtual Result<std::pair<LaunchInfo, std::unique_ptr<launcher::Engine>>> Spawn(const sys::Context& ctx,
                                                                                 const wads::Metadata& m,
                                                                                 const Request& req) = 0;
  // Builds the launch (profile, engine version, IWAD, files) without writing
  // or starting anything: the error a real launch would fail with.
  virtual Error DryRun(const sys::Context& ctx, const wads::Metadata& m, const Request& req) = 0;
};

class Catalog {
 public:
  virtual ~Catalog() = default;
  // Moves the staged files into the WAD's directory and records it. Returns
  // the name it was filed under (a different WAD never replaces another).
  virtual Result<std::string> Commit(const std::string& staging, const std::string& name, const wads::Metadata& m) = 0;
  virtual std::string Dir(const std::string& name) = 0;
  // The record filed under name: nullopt when there is none; an error when
  // one is there but cannot be read.
  virtual Result<std::optional<wads::Metadata>> Exists(const std::string& name) = 0;
  virtual Result<wads::Metadata> Read(const std::string& name) = 0;
};

class SessionRecorder {
 public:
  virtual ~SessionRecorder() = default;
  // Most recently played first.
  virtual Result<std::vector<SessionRef>> ListByWAD(const std::string& wad) = 0;
  // Records a new session (empty id) or over an existing one.
  virtual Error Record(const std::string& id, const SessionBuild& b) = 0;
  virtual std::pair<launcher::SessionResult, Error> Replay(const sys::Context& ctx, const std::string& id) = 0;
  virtual Result<std::unique_ptr<launcher::Engine>> ReplaySpawn(const sys::Context& ctx, const std::string& id) = 0;
  virtual Error Touch(const std::string& id) = 0;
  // Keeps what the player changed during a replay of session id.
  virtual Error KeepChanges(const std::string& /*id*/, const std::vector<configdiff::Entry>& /*diff*/) {
    return Error();
  }
};

class EngineChecker {
 public:
  virtual ~EngineChecker() = default;
  virtual bool EngineInstalled(const std::string& id) = 0;
  // default_engines as configured: engine ids, optionally "@version".
  virtual std::vector<std::string> EnginePriority() = 0;
  virtual bool IWADRegistered(const std::string& name) = 0;
  virtual Error InstallEngine(const sys::Context& ctx, const std::string& id) = 0;
  // Whether this version of the engine is installed (not only its current
  // one), and installing that version.
  virtual bool EngineVersionInstalled(const std::string& id, const std::string& version) = 0;
  virtual Error InstallEngineVersion(const sys::Context& ctx, const std::string& id, const std::string& version) = 0;
  virtual Error InstallFreedoom(const sys::Context& ctx) = 0;
  // The name to use (the name itself or its Freedoom stand-in) and whether
  // it is available.
  virtual std::pair<std::string, bool> ResolveIWAD(const std::string& name) = 0;
  // Whether the registry knows the engine id (lower case).
  virtual bool KnownEngine(const std::string& id) = 0;
  // Nothing when the engine (at version, else its current one) runs UDMF
  // maps of namespace ns; else why not.
  virtual Error RunsUDMF(const std::string& /*id*/, const std::string& /*version*/, const std::string& /*ns*/) {
    return Error();
  }
};

struct Collaborators {
  source::Source* src = nullptr;
  Unpacker unpack;
  Inspector inspect;
  Gatherer gather;
  Hasher hash;
  prompt::Prompter* prompt = nullptr;
  Catalog* catalog = nullptr;
  EngineChecker* checker = nullptr;
  Launcher* launcher = nullptr;
  SessionRecorder* recorder = nullptr;  // may be absent
  WikiSuggester* wiki = nullptr;        // may be absent
  sys::FS* fs = nullptr;                // removes staging directories
  sys::FS* probe = nullptr;             // classifies inputs (existing paths)
  std::ostream* out = nullptr;          // the dialogue's own lines (session list, draft notes)
};

class Player {
 public:
  explicit Player(Collaborators c) : c_(std::move(c)) {}
  // Runs one request. On error the outcome holds what is known (the name,
  // the session diff of a failed run, the no-match details).
  Error Run(const sys::Context& ctx, const Request& req, Outcome& out);

 private:
  struct Fetched;
  struct Choice;
  Result<bool> MaybeFastPath(const sys::Context& ctx, const Request& req, Outcome& out, Error& err);
  Error LaunchCataloged(const sys::Context& ctx, wads::Metadata m, const Request& req, Outcome& out);
  Result<Choice> ResolveSessionChoice(const wads::Metadata& m, const Request& req);
  Result<std::optional<source::Match>> ChooseMatch(const std::vector<source::Match>& matches, const Request& req);
  Error GatherExtras(const sys::Context& ctx, const std::string& staging, const Request& req);
  Result<source::Match> ChooseExtra(const std::string& input, const std::vector<source::Match>& matches,
                                    const Request& req);
  Result<inspect::Draft> BuildDraft(const std::string& staging, const source::Match& m, const Request& req);
  // Shows the draft and lets the player correct it; ended is set when the
  // input ended at the question (nothing more is asked).
  Error ConfirmDraft(inspect::Draft& d, const Request& req, bool& ended);
  // Fills in the draft's engine from the priority list (see RunsUDMF).
  void FillEngine(inspect::Draft& d);
  Error NoMatch(const sys::Context& ctx, const std::string& input, Outcome& out);
  void RemoveStaging(const std::string& staging);

  Collaborators c_;
};

// "dsda-doom @ 0.28.1" -> {"dsda-doom", "0.28.1"}; no "@": all engine.
std::pair<std::string, std::string> ParseEngineRef(std::string_view text);

// The name to ask the wiki about: an idgames path's file stem, or the text
// itself; nullopt for addresses and blank input.
std::optional<std::string> WikiQuery(std::string_view input);

// "%s   last played %s   (%s %s)" per session.
std::vector<std::string> LabelSessions(const std::vector<SessionRef>& sessions);

// The stand-in IWAD for a commercial one ("DOOM2" -> "FREEDOOM2"), any
// letter case; empty when there is none.
std::string StandIn(std::string_view iwad);

}  // namespace gorvik::play
