// The second half of a play request: IWAD and engine checks, the session
// menu, and the launch or replay with its recording.
#include <iostream>
#include <ostream>

#include "client/internal/play/play.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/sys/clock.h"
#include "client/internal/wads/inspect/hints.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::play {

namespace {

constexpr char kCancelled[] = "user-cancelled";

// YYYY-MM-DD HH:MM in local time.
std::string LocalMinute(std::chrono::system_clock::time_point t) { return sys::FormatLocal(t, "%Y-%m-%d %H:%M"); }

}  // namespace

std::vector<std::string> LabelSessions(const std::vector<SessionRef>& sessions) {
  std::vector<std::string> labels;
  for (const auto& s : sessions) {
    labels.push_back(
        Sprintf("%s   last played %s   (%s %s)", s.id, LocalMinute(s.last_played_at), s.engine_id, s.engine_version));
  }
  return labels;
}

// What the session menu decided.
struct Player::Choice {
  enum Kind { kNew, kUpdate, kReplay, kCancel } kind = kNew;
  std::string id;
};

Result<Player::Choice> Player::ResolveSessionChoice(const wads::Metadata& m, const Request& req) {
  if (!c_.recorder) return Choice{};
  auto sessions = c_.recorder->ListByWAD(m.name);
  if (!sessions.ok()) return sessions.error();
  if (sessions->empty() || req.yes) return Choice{};
  if (c_.out) {
    *c_.out << Sprintf("Existing sessions for %q (sorted by last played):\n", m.name);
    int i = 0;
    for (const auto& s : *sessions) {
      *c_.out << Sprintf("  %d) %s   %s   (%s %s, %s)\n", ++i, s.id, LocalMinute(s.last_played_at), s.engine_id,
                         s.engine_version, s.profile_name.empty() ? "default" : s.profile_name);
    }
    c_.out->flush();
  }
  // Enter picks the new session, as its label says.
  constexpr int kNewSession = 2;
  auto what = c_.prompt->ChooseOr(
      "What do you want to do?",
      {"Replay one of these (uses the frozen snapshot, ignores edits)",
       "Update one of these (overwrite its snapshot with your current settings)", "New session (default)", "Cancel"},
      kNewSession);
  if (!what.ok()) return what.error();
  if (*what == kNewSession) return Choice{};
  if (*what != 0 && *what != 1) return Choice{Choice::kCancel, ""};
  const bool replay = *what == 0;
  auto pick =
      c_.prompt->Choose(replay ? "Pick a session to replay:" : "Pick a session to update:", LabelSessions(*sessions));
  if (!pick.ok()) return pick.error();
  if (*pick < 0) return Choice{Choice::kCancel, ""};
  return Choice{replay ? Choice::kReplay : Choice::kUpdate, sessions->at(static_cast<std::size_t>(*pick)).id};
}

Error Player::LaunchCataloged(const sys::Context& ctx, wads::Metadata m, const Request& req, Outcome& out) {
  out.name = m.name;
  out.cataloged = true;
  wads::LaunchSpec& l = m.launch;
  l.engine = strs::ToLower(l.engine);  // a hand-edited record may name it as typed; sessions keep the id
  if (!req.override_eng.empty()) {
    // Another engine's pinned version means nothing to this one.
    if (strs::ToLower(req.override_eng) != strs::ToLower(l.engine)) l.engine_version.clear();
    l.engine = req.override_eng;
  }
  if (!req.override_ver.empty()) l.engine_version = req.override_ver;
  if (!req.override_iwad.empty()) l.iwad = req.override_iwad;

  if (l.iwad.empty()) {
    return Errorf("WAD %s has no IWAD set (pass --iwad <name>, or set launch.iwad with `gorvik wad edit %s`)", m.name,
                  m.name);
  }
  auto [use, available] = c_.checker->ResolveIWAD(l.iwad);
  if (!available) {
    const std::string standIn = StandIn(l.iwad);
    bool install = false;
    if (!standIn.empty()) {
      install = req.yes && !req.ask_before_installs;
      if (!install) {
        auto ok = c_.prompt->Confirm(
            Sprintf("IWAD %s not registered. Install Freedoom (%s) as a free stand-in?", l.iwad, standIn), true);
        // Without a console the answer is no: the error below names the commands.
        if (!ok.ok() && !(req.ask_before_installs && ok.error().Is(prompt::kErrNotInteractive))) return ok.error();
        install = ok.ok() && *ok;
      }
    }
    if (install) {
      if (Error e = c_.checker->InstallFreedoom(ctx); !e.ok()) return e;
      std::tie(use, available) = c_.checker->ResolveIWAD(l.iwad);
    }
    if (!available && standIn.empty()) {
      // No free game stands in for it: only the player's own copy will do.
      const std::string game = inspect::OwnGame(l.iwad);
      return Errorf(
          "IWAD %s not registered: %s needs %s%s; import your copy with `gorvik iwad import <path to %s.WAD>`", l.iwad,
          m.name, game.empty() ? l.iwad : game,
          game.empty() ? "" : ", a game of its own that Freedoom cannot stand in for", l.iwad);
    }
    if (!available) {
      return Errorf("IWAD %s not registered (run `gorvik iwad import <path>` or `gorvik iwad install freedoom`)",
                    l.iwad);
    }
  }
  std::string notice;
  if (use != l.iwad) {
    notice = Sprintf("Using %s as stand-in for %s", use, l.iwad);
    l.iwad = use;
  }

  if (strs::TrimSpace(l.engine).empty()) {
    return Errorf("WAD %s has no engine set (pass --engine <id>, or set launch.engine with `gorvik wad edit %s`)",
                  m.name, m.name);
  }
  if (!c_.checker->EngineInstalled(l.engine)) {
    if (!req.yes || req.ask_before_installs) {
      auto ok =
          c_.prompt->Confirm(Sprintf("engine %q is required but not installed. Install latest now?", l.engine), true);
      if (!ok.ok() && req.ask_before_installs && ok.error().Is(prompt::kErrNotInteractive)) {
        return Errorf("engine %s is not installed (install it with `gorvik engine install %s`)", l.engine, l.engine);
      }
      if (!ok.ok()) return ok.error();
      if (!*ok) return Errorf("engine %s not installed; cancelled", l.engine);
    }
    if (Error e = c_.checker->InstallEngine(ctx, l.engine); !e.ok()) return e;
  }
  // A pinned version is offered like a missing engine.
  if (!l.engine_version.empty() && !c_.checker->EngineVersionInstalled(l.engine, l.engine_version)) {
    if (!req.yes || req.ask_before_installs) {
      auto ok = c_.prompt->Confirm(
          Sprintf("engine %q version %s is required but not installed. Install it now?", l.engine, l.engine_version),
          true);
      if (!ok.ok() && req.ask_before_installs && ok.error().Is(prompt::kErrNotInteractive)) {
        return Errorf("engine %s %s is not installed (install it with `gorvik engine install %s@%s`)", l.engine,
                      l.engine_version, l.engine, l.engine_version);
      }
      if (!ok.ok()) return ok.error();
      if (!*ok) return Errorf("engine %s %s not installed; cancelled", l.engine, l.engine_version);
    }
    if (Error e = c_.checker->InstallEngineVersion(ctx, l.engine, l.engine_version); !e.ok()) {
      return Errorf("engine %s %s is not installed and installing it failed: %w", l.engine, l.engine_version, e);
    }
  }

  auto choice = ResolveSessionChoice(m, req);
  if (!choice.ok()) return choice.error();
  if (!notice.empty() && !req.dry_run && choice->kind != Choice::kCancel) {
    // The engine starts next: the player reads which game it runs first.
    std::ostream& to = req.out != nullptr ? *req.out : std::cout;
    to << notice << "\n";
    to.flush();
  } else {
    out.notice = notice;
  }
  if (choice->kind == Choice::kCancel) {
    out.status = kCancelled;
    return Error();
  }
  if (req.dry_run) {
    // Nothing runs, but what a run needs is checked as the run would.
    if (choice->kind != Choice::kReplay) {
      if (Error e = c_.launcher->DryRun(ctx, m, req); !e.ok()) return e;
    }
    out.status = "dry-run";
    return Error();
  }
  if (choice->kind == Choice::kReplay) {
    auto [result, err] = c_.recorder->Replay(ctx, choice->id);
    out.session = result;
    out.ran = err.ok();
    if (err.ok()) err = c_.recorder->KeepChanges(choice->id, result.diff);
    return err;
  }

  auto [info, err] = c_.launcher->Launch(ctx, m, req);
  out.session = info.session;
  if (!err.ok()) return err;
  out.ran = true;
  if (c_.recorder) {
    SessionBuild b;
    b.wad_name = m.name;
    b.display_name = m.title.empty() ? m.name : m.title;
    b.profile_name = req.profile;
    b.iwad_name = l.iwad;
    b.engine_id = l.engine;
    b.engine_version = info.engine_version;
    b.metadata = m;
    b.profile = info.resolved_profile;
    b.diff = info.session.diff;
    if (Error e = c_.recorder->Record(choice->kind == Choice::kUpdate ? choice->id : "", b); !e.ok()) return e;
  }
  return Error();
}

}  // namespace gorvik::play
