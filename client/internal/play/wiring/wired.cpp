// NewPlayer: the sources, gathering and inspection, the collaborators and
// the Doom Wiki client, owned together for the length of one command.
#include <ostream>

#include "client/internal/play/doomwiki/doomwiki.h"
#include "client/internal/play/wiring/wiring.h"
#include "client/internal/upstream/upstream.h"
#include "client/internal/wads/inspect/gather.h"
#include "client/internal/wads/source/http/http.h"
#include "client/internal/wads/source/idgames/idgames.h"
#include "client/internal/wads/source/local/local.h"

namespace gorvik::play::wiring {

namespace {

// The catalog server's archive search when a server is configured; a
// configuration that cannot be read is reported by the flow itself.
std::string ServerSearchURL(const Seams& s) {
  auto cfg = s.LoadConfig();
  // An empty result stands for both "no server configured" and "configuration not readable", so
  // the player can be built in either case.
  if (!cfg.ok() || cfg->ServerBase().empty()) return "";
  return cfg->ServerBase() + "/api/v1/idgames/search";
}

// The wiki when its address setting is malformed: the fault is told where
// the wiki would be asked (nothing matched), and stops nothing else.
class MisconfiguredWiki : public WikiSuggester {
 public:
  // The fault is kept rather than raised, and err may be null, in which case Lookup returns the
  // fault without printing the warning.
  MisconfiguredWiki(Error fault, std::ostream* err) : fault_(std::move(fault)), err_(err) {}
  Result<std::optional<Suggestion>> Lookup(const sys::Context&, const std::string&) override {
    if (err_) *err_ << "gorvik: warning: the Doom Wiki was not asked: " << fault_.message() << "\n";
    return fault_;
  }

 private:
  Error fault_;
  std::ostream* err_;
};

// Owns every collaborator as a member and hands the player pointers to them. Members are
// initialised in the order they are declared, not in the order of the initialiser list, so a
// member that uses another must be declared after it.
class WiredPlayer : public Wired {
 public:
  // confirm_ is settled first, since http_ and idgames_ bind to *confirm_ and WithConfirmer copies
  // the pointer. With no confirmer in the seams it points at silent_, which therefore has to live
  // as long as the sources.
  WiredPlayer(const Seams& s, const upstream::Addresses& addrs)
      : confirm_(s.confirm ? s.confirm : &silent_),
        local_(*s.fs),
        http_(*s.fs, *s.http, *confirm_, s.paths.DownloadsDir(), s.user_agent),
        idgames_(*s.fs, *s.http, *confirm_, *s.clock,
                 {.api = addrs.idgames_api,
                  .mirrors = addrs.idgames_mirrors,
                  .cache_dir = s.paths.DownloadsDir(),
                  .user_agent = s.user_agent,
                  .server_search = ServerSearchURL(s),
                  .warn = s.err}),
        routed_(*s.fs, local_, http_, idgames_),
        gatherer_{.fs = *s.fs, .temp_dir = s.temp_dir, .link_dir = s.paths.DownloadsDir()},
        catalog_(*s.fs, s.paths),
        checker_(WithConfirmer(s)),
        launcher_(s),
        recorder_(s),
        wiki_(*s.http, {.site = addrs.doomwiki,
                        .forums = addrs.doomworld,
                        .user_agent = doomwiki::UserAgent(s.user_agent, addrs.doomwiki)}),
        bad_wiki_(addrs.wiki_fault, s.err),
        wiki_ok_(addrs.wiki_fault.ok()),
        player_(CollaboratorsFor(s)) {}

  Player& GetPlayer() override { return player_; }

 private:
  // Takes the seams by value, so the caller's bundle stays as it was. It gives the checker's
  // installs the same confirmer as the WAD sources, and it may run only after confirm_ is set.
  Seams WithConfirmer(Seams s) {
    s.confirm = confirm_;
    return s;
  }

  Collaborators CollaboratorsFor(const Seams& s) {
    Collaborators c;
    c.src = &routed_;
    sys::FS* fs = s.fs;
    // The closures below capture this raw pointer, and the other collaborators are passed by
    // address as well. The object must therefore stay where it was built, and nothing taken from
    // the player may be used after it is gone.
    const inspect::Gatherer* g = &gatherer_;
    c.unpack = [g](const std::string& archive) { return g->UnpackArchive(archive); };
    c.gather = [g](const std::string& staging, const std::string& from) { return g->GatherInto(staging, from); };
    c.inspect = [fs](const std::string& dir) { return inspect::Inspect(*fs, dir); };
    c.hash = [fs](const std::string& path) { return inspect::HashFile(*fs, path); };
    c.prompt = s.prompter;
    c.catalog = &catalog_;
    c.checker = &checker_;
    c.launcher = &launcher_;
    c.recorder = &recorder_;
    // Both wiki clients are always built and one is picked here, so a malformed address setting
    // costs only the suggestions. This reads wiki_ok_, which must already be initialised.
    c.wiki = wiki_ok_ ? static_cast<WikiSuggester*>(&wiki_) : &bad_wiki_;
    c.fs = s.fs;
    c.probe = s.fs;
    c.out = s.out;
    return c;
  }

  download::AutoApprove silent_;
  download::Confirmer* confirm_;
  source::local::Local local_;
  source::http::HTTP http_;
  source::idgames::Idgames idgames_;
  source::RoutedSource routed_;
  inspect::Gatherer gatherer_;
  Catalog catalog_;
  EngineChecker checker_;
  LauncherBridge launcher_;
  SessionRecorder recorder_;
  doomwiki::Client wiki_;
  MisconfiguredWiki bad_wiki_;
  bool wiki_ok_;
  // Declared last because CollaboratorsFor points into the members above. Destruction runs in
  // reverse, so the player goes first, while everything it refers to still exists.
  Player player_;
};

}  // namespace

Result<std::unique_ptr<Wired>> NewPlayer(const Seams& s) {
  auto addrs = upstream::Load(*s.env);
  if (!addrs.ok()) return addrs.error();
  // Built straight on the heap and handed out by pointer, so the addresses wired together in the
  // constructor stay valid when the caller passes ownership on.
  return std::unique_ptr<Wired>(std::make_unique<WiredPlayer>(s, *addrs));
}

}  // namespace gorvik::play::wiring
