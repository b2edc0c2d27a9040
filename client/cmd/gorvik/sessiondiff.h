// The report of the engine settings that changed during a run, shared by
// the commands that launch engines.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "client/internal/launcher/launcher.h"
#include "client/internal/sys/fs.h"

namespace gorvik::cmd {

// Writes the result's warning (always), then, unless suppressed, the changed
// settings (with full: also the added and removed ones) under a heading and,
// when keep_hint is given, a line saying how to keep them. Nothing but the
// warning is written when no entry remains.
void PrintSessionDiff(std::ostream& out, const launcher::SessionResult& result, bool suppress, bool full,
                      std::string_view keep_hint = "");

// The hint after the changes of a recorded session: the next launch renders
// the profile again, so a change is kept by adopting it.
inline constexpr std::string_view kAdoptHint =
    "Your profile sets these again at the next launch; keep them with `gorvik profile adopt`";

// result without its ignored settings when they were already said for this
// engine version and profile: they are said once, when they first show or
// change, and remembered in the state index (doctor lists them). Failing to
// remember costs only saying it again.
launcher::SessionResult NoteNoEffectOnce(sys::FS& fs, const std::string& state_file, launcher::SessionResult result,
                                         const std::string& profile);

}  // namespace gorvik::cmd
