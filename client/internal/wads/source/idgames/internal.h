// Pieces the idgames source's files share.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

#include "client/internal/sys/context.h"
#include "client/internal/wads/source/idgames/idgames.h"
#include "client/internal/wads/source/source.h"

namespace gorvik::wads::source::idgames::internal {

inline constexpr std::size_t kMaxMatches = 100;

// "<title>[ (<year>)][ <author>]".
std::string Display(const std::string& title, const std::string& year, const std::string& author);

// A match for the archive file dir + filename (dir empty or ending in "/").
Match MakeMatch(const std::string& title, const std::string& dir, const std::string& filename,
                const std::string& author, const std::string& year);

// A match carrying what the text file beside the archive file says (its
// title, or the file name when it has none, is shown).
Match Described(const gorvik::idgames::TextInfo& info, const std::string& dir, const std::string& filename,
                const std::string& year);

// The first line of text that is not blank, trimmed, control characters
// removed.
std::string FirstLine(std::string_view text);

// Whether the caller's context ended or err is a cancellation: the work
// stops instead of moving on to the next mirror.
bool Stopped(const sys::Context& ctx, const Error& err);

// Writes "gorvik: mirror <host> failed: <err>; trying the next mirror" to
// out (when set), control characters removed.
void NoteMirrorFailure(std::ostream* out, const std::string& url, const Error& err);

}  // namespace gorvik::wads::source::idgames::internal
