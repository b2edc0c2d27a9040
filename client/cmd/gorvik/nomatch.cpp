/*
 * Points the player to a Doom Wiki page when a play request matched nothing, and tells the caller
 * whether it printed anything.
 */
#include "client/cmd/gorvik/nomatch.h"

#include <ostream>

#include "shared/base/format.h"

namespace gorvik::cmd {

bool RenderNoMatch(std::ostream& out, const play::Outcome& o) {
  // The suggestion is reached through no_match, so that is tested first.
  if (!o.no_match || !o.no_match->suggestion) return false;
  const play::Suggestion& s = *o.no_match->suggestion;
  out << Sprintf("%q isn't in the idgames archive, but it's documented on the Doom Wiki:\n", s.query);
  out << Sprintf("  Wiki page:  %s\n", s.page_url);
  // A page without a link still gets its own line above.
  if (!s.link_url.empty()) out << Sprintf("  %s:  %s\n", s.link_label, s.link_url);
  out << "Open the link, find the download URL, then re-run with that URL.\n";
  return true;
}

}  // namespace gorvik::cmd
