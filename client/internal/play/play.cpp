#include "client/internal/play/play.h"

#include <algorithm>
#include <future>
#include <ostream>

#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::play {

namespace {

constexpr char kCancelled[] = "user-cancelled";

// Whether a cataloged record came from the same place as a match: the same
// local path or address, or the same idgames file on whichever mirror.
bool SameSource(const wads::Metadata& m, const source::Match& match) {
  if (m.source.url.empty()) return false;
  if (m.source.url == match.hint) return true;
  return m.source.kind == "idgames" && match.source_idx == 2 && strs::HasPrefix(match.hint, "/") &&
         strs::HasSuffix(m.source.url, match.hint);
}

// An address without the user name and password written into it: the
// record is a plain file anyone may read and `wad show` prints it.
std::string WithoutUserInfo(std::string url) {
  const auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const auto host = scheme + 3;
  const auto end = std::min(url.find_first_of("/?#", host), url.size());
  if (const auto at = url.rfind('@', end); at != std::string::npos && at >= host && at < end) {
    url.erase(host, at + 1 - host);
  }
  return url;
}

std::string OrNone(const std::string& s) { return s.empty() ? "(none)" : s; }

// "Detected: ..." with the reasons and warnings, one per line.
std::string DraftText(const inspect::Draft& d) {
  std::string text =
      Sprintf("Detected: engine=%s iwad=%s files=[%s]", OrNone(d.engine), OrNone(d.iwad), strs::Join(d.files, " "));
  for (const auto& r : d.reasons) text += "\n  \u00b7 " + r;
  for (const auto& w : d.warnings) text += "\n  ! " + w;
  return text;
}

}  // namespace

std::string NoMatchError::Text() const { return Sprintf("no matches for %q", query); }

std::pair<std::string, std::string> ParseEngineRef(std::string_view text) {
  text = strs::TrimSpace(text);
  // Engine ids are recorded in their canonical lower-case form: a session
  // played with --engine DSDA-Doom must find its engine again on replay.
  const auto at = text.find('@');
  if (at == std::string_view::npos) return {strs::ToLower(text), ""};
  return {strs::ToLower(strs::TrimSpace(text.substr(0, at))), std::string(strs::TrimSpace(text.substr(at + 1)))};
}

std::optional<std::string> WikiQuery(std::string_view input) {
  std::string_view s = strs::TrimSpace(input);
  if (s.empty() || strs::HasPrefix(s, "http://") || strs::HasPrefix(s, "https://")) return std::nullopt;
  std::string q(s);
  if (strs::HasPrefix(s, "idgames://")) {
    std::string_view rest = strs::TrimRight(s.substr(10), "/");
    if (const auto slash = rest.rfind('/'); slash != std::string_view::npos) rest = rest.substr(slash + 1);
    if (const auto dot = rest.rfind('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
    q = std::string(rest);
  }
  if (q.empty()) return std::nullopt;
  return q;
}

std::string StandIn(std::string_view iwad) {
  const std::string up = strs::ToUpper(iwad);
  if (up == "DOOM" || up == "DOOM1" || up == "ULTIMATE") return "FREEDOOM1";
  if (up == "DOOM2" || up == "TNT" || up == "PLUTONIA") return "FREEDOOM2";
  return "";
}

void Player::RemoveStaging(const std::string& staging) {
  if (!staging.empty() && c_.fs) c_.fs->RemoveAll(staging).IgnoreError();
}

Error Player::Run(const sys::Context& ctx, const Request& req, Outcome& out) {
  out = Outcome{};
  Error fastErr;
  auto fast = MaybeFastPath(ctx, req, out, fastErr);
  if (!fast.ok()) return fast.error();
  if (*fast) return fastErr;

  auto matches = c_.src->Resolve(ctx, req.input);
  if (!matches.ok()) return matches.error();
  if (matches->empty()) return NoMatch(ctx, req.input, out);

  auto chosen = ChooseMatch(*matches, req);
  if (!chosen.ok()) return chosen.error();
  if (!*chosen) {
    out.status = kCancelled;
    return Error();
  }
  const source::Match& match = **chosen;

  // The catalog redirect: the same WAD already filed under the name its
  // hint gives.
  if (!req.curated && req.extra_inputs.empty()) {
    if (const std::string name = wads::CanonicalName(match.hint); !name.empty()) {
      auto existing = c_.catalog->Exists(name);
      if (!existing.ok()) return existing.error();
      if (*existing && SameSource(**existing, match)) {
        Error err = LaunchCataloged(ctx, **existing, req, out);
        if (err.ok()) out.notice = Sprintf("Already cataloged as %q \u2014 using cached copy", (*existing)->name);
        return err;
      }
    }
  }

  auto fetched = c_.src->Fetch(ctx, match);
  if (!fetched.ok()) return fetched.error();
  // A download was hashed as it arrived; a local file is hashed while it is
  // unpacked, on the other core, unless it is so small that starting a
  // thread costs more than hashing it here afterwards.
  std::future<Result<std::string>> hashing;
  if (fetched->sha256.empty()) {
    constexpr std::int64_t kHashHereBelow = 1 << 20;
    bool small = false;
    if (c_.fs != nullptr) {
      auto info = c_.fs->Stat(fetched->archive_path);
      small = info.ok() && !info->is_dir && info->size < kHashHereBelow;
    }
    hashing = std::async(small ? std::launch::deferred : std::launch::async, c_.hash, fetched->archive_path);
  }
  auto staging = c_.unpack(fetched->archive_path);
  auto h = hashing.valid() ? hashing.get() : Result<std::string>(fetched->sha256);
  if (!staging.ok()) return staging.error();
  // The staging directory goes on every way out: its files are in the
  // catalog once committed, and worthless when the request stops.
  struct Cleanup {
    Player* p;
    std::string dir;
    ~Cleanup() { p->RemoveStaging(dir); }
  } cleanup{this, *staging};

  if (Error e = GatherExtras(ctx, *staging, req); !e.ok()) return e;

  const std::string archiveHash = h.ok() ? *h : "";
  if (req.curated && !req.curated->sha256.empty()) {
    if (!h.ok()) return Errorf("play: hash archive for %q: %w", req.input, h.error());
    if (!strs::EqualFoldASCII(*h, req.curated->sha256)) {
      return Errorf("play: archive sha256 mismatch for %q: got %s want %s", req.input, *h, req.curated->sha256);
    }
  }

  auto draft = BuildDraft(*staging, match, req);
  if (!draft.ok()) return draft.error();
  bool ended = false;
  if (Error e = ConfirmDraft(*draft, req, ended); !e.ok()) return e;
  if (ended) {
    // Ctrl-D at the draft: the player wants no more questions and nothing
    // done with the guess.
    out.status = kCancelled;
    out.notice = kInputEnded;
    return Error();
  }
  if (draft->name.empty()) draft->name = wads::NameOrDigest("", archiveHash);
  // A folder has no archive digest: its address stands for it.
  if (draft->name.empty()) draft->name = wads::NameOrDigest("", digest::Sha256Hex(fetched->original_url));
  if (draft->name.empty()) return Errorf("play: no catalog name can be made for %q", req.input);

  wads::Metadata m;
  m.schema_version = 1;
  m.name = draft->name;
  m.title = draft->title;
  m.description = draft->description;
  m.author = draft->author;
  m.year = draft->year;
  m.source = {fetched->source_kind, WithoutUserInfo(fetched->original_url), archiveHash};
  m.launch.engine = draft->engine;
  m.launch.engine_version = draft->engine_version;
  m.launch.iwad = draft->iwad;
  m.files = draft->files;
  auto filed = c_.catalog->Commit(*staging, m.name, m);
  if (!filed.ok()) return filed.error();
  // The record as stored (a repeated commit keeps the user's own fields).
  auto stored = c_.catalog->Read(*filed);
  if (!stored.ok()) return stored.error();
  return LaunchCataloged(ctx, *stored, req, out);
}

Result<bool> Player::MaybeFastPath(const sys::Context& ctx, const Request& req, Outcome& out, Error& err) {
  if (req.search || !req.extra_inputs.empty()) return false;
  const std::string name = wads::TypedCatalogName(req.input);
  if (name.empty()) return false;
  auto existing = c_.catalog->Exists(name);
  if (!existing.ok()) return existing.error();
  if (!*existing) return false;
  err = LaunchCataloged(ctx, **existing, req, out);
  return true;
}

Result<std::optional<source::Match>> Player::ChooseMatch(const std::vector<source::Match>& matches,
                                                         const Request& req) {
  if (matches.size() == 1 || req.yes) return std::optional<source::Match>(matches.front());
  std::vector<std::string> options;
  for (const auto& m : matches) options.push_back(m.display_name + "  " + m.hint);
  auto pick = c_.prompt->Choose("Pick a match:", options);
  if (!pick.ok()) return pick.error();
  if (*pick < 0) return std::optional<source::Match>();
  return std::optional<source::Match>(matches.at(static_cast<std::size_t>(*pick)));
}

Result<source::Match> Player::ChooseExtra(const std::string& input, const std::vector<source::Match>& matches,
                                          const Request& req) {
  if (matches.size() == 1) return matches.front();
  const Error ambiguous =
      Errorf("play: ambiguous extra input %q: %d matches (give a path, an address or an idgames:// path)", input,
             static_cast<int>(matches.size()));
  if (req.yes) return ambiguous;
  std::vector<std::string> options;
  for (const auto& m : matches) options.push_back(m.display_name + "  " + m.hint);
  auto pick = c_.prompt->Choose(Sprintf("Pick a match for extra input %q:", input), options);
  if (!pick.ok()) return pick.error().Is(prompt::kErrNotInteractive) ? ambiguous : pick.error();
  if (*pick < 0) return Errorf("play: extra input %q: no match chosen", input);
  return matches.at(static_cast<std::size_t>(*pick));
}

Error Player::GatherExtras(const sys::Context& ctx, const std::string& staging, const Request& req) {
  for (const std::string& input : req.extra_inputs) {
    auto matches = c_.src->Resolve(ctx, input);
    if (!matches.ok()) return matches.error();
    if (matches->empty()) return Errorf("play: no source found for extra input %q", input);
    auto match = ChooseExtra(input, *matches, req);
    if (!match.ok()) return match.error();
    auto fetched = c_.src->Fetch(ctx, *match);
    if (!fetched.ok()) return fetched.error();
    if (Error e = c_.gather(staging, fetched->archive_path); !e.ok()) {
      return Errorf("play: gather extra input %q: %w", input, e);
    }
  }
  return Error();
}

Result<inspect::Draft> Player::BuildDraft(const std::string& staging, const source::Match& m, const Request& req) {
  auto d = c_.inspect(staging);
  if (!d.ok()) return d.error();
  d->author = m.author;
  d->year = m.year;
  if (!m.title.empty()) d->title = m.title;
  if (!m.description.empty()) d->description = m.description;
  if (std::string n = wads::CanonicalName(m.hint); !n.empty()) {
    d->name = n;
  } else if (std::string in = wads::CanonicalName(req.input); !in.empty()) {
    d->name = in;
  } else {
    // The inspector names the draft after the staging directory, a random
    // name; Run falls back to one made from the archive's digest.
    d->name.clear();
  }
  if (d->engine.empty()) FillEngine(*d);
  if (req.store_overrides) {
    if (!req.override_eng.empty() && strs::ToLower(req.override_eng) != strs::ToLower(d->engine)) {
      d->engine_version.clear();
    }
    if (!req.override_eng.empty()) d->engine = req.override_eng;
    if (!req.override_ver.empty()) d->engine_version = req.override_ver;
    if (!req.override_iwad.empty()) d->iwad = req.override_iwad;
  }
  if (req.curated) {
    const CuratedMeta& c = *req.curated;
    for (auto [from, to] : {std::pair{&c.name, &d->name},
                            {&c.title, &d->title},
                            {&c.author, &d->author},
                            {&c.year, &d->year},
                            {&c.engine, &d->engine},
                            {&c.iwad, &d->iwad}}) {
      if (!from->empty()) *to = *from;
    }
  }
  return d;
}

void Player::FillEngine(inspect::Draft& d) {
  // The first engine of the priority list that runs every map; UDMF maps
  // need an engine (and version) that reads their namespace.
  std::vector<std::string> refusals;
  for (const std::string& entry : c_.checker->EnginePriority()) {
    auto [engine, version] = ParseEngineRef(entry);
    engine = strs::ToLower(engine);
    if (engine.empty() || !c_.checker->KnownEngine(engine)) continue;
    Error refused;
    for (const std::string& ns : d.udmf_namespaces) {
      if (refused.ok()) refused = c_.checker->RunsUDMF(engine, version, ns);
    }
    if (!refused.ok()) {
      refusals.push_back(Sprintf("%s: %v", engine, refused));
      continue;
    }
    d.engine = engine;
    d.engine_version = version;
    d.reasons.push_back(Sprintf("engine=%s: filled from default_engines priority list", d.engine) +
                        (refusals.empty() ? "" : ", passing over " + strs::Join(refusals, "; ")));
    return;
  }
  if (!refusals.empty()) {
    // GZDoom runs UDMF maps of every namespace the Doom engines use.
    d.engine = "gzdoom";
    d.reasons.push_back(Sprintf("engine=gzdoom: the UDMF maps need it (%s)", strs::Join(refusals, "; ")));
  }
}

Error Player::ConfirmDraft(inspect::Draft& d, const Request& req, bool& ended) {
  if (req.yes || req.assume_draft_ok) {
    // Nothing is asked, but what was inferred, and why, is still shown.
    if (c_.out) *c_.out << DraftText(d) << "\n";
    return Error();
  }
  auto ok = c_.prompt->Confirm(DraftText(d) + "\n\u2014 looks right?", true);
  if (!ok.ok()) return ok.error();
  ended = c_.prompt->EndedInput();
  if (*ok || ended) return Error();
  auto engine = c_.prompt->AskString("Engine:", d.engine);
  if (!engine.ok()) return engine.error();
  if (*engine != d.engine) d.engine_version.clear();
  d.engine = *engine;
  auto iwad = c_.prompt->AskString("IWAD:", d.iwad);
  if (!iwad.ok()) return iwad.error();
  d.iwad = *iwad;
  return Error();
}

Error Player::NoMatch(const sys::Context& ctx, const std::string& input, Outcome& out) {
  NoMatchError nm{input, std::nullopt};
  if (c_.wiki && c_.probe) {
    const auto cls = source::Classify(*c_.probe, input);
    if (cls == source::InputClass::kIdgames || cls == source::InputClass::kQuery) {
      if (auto q = WikiQuery(input)) {
        if (auto s = c_.wiki->Lookup(ctx, *q); s.ok() && *s) nm.suggestion = **s;
      }
    }
  }
  out.no_match = nm;
  return Error::Tagged(nm.Text(), kErrNoMatch);
}

}  // namespace gorvik::play
