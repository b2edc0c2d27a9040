/*
 * Orders version texts and tests an engine's name and version against a constraint. Compare splits
 * both texts into core and prerelease, walks the cores identifier by identifier and turns to the
 * prereleases only on a tie. Match cuts a constraint into name, operator and version, then judges
 * the sign that Compare gives. The split parts are views into the caller's text and are used only
 * during the call.
 */
#include "shared/version/version.h"

#include <algorithm>
#include <array>
#include <string>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::version {
namespace {

struct Parts {
  std::string_view core;
  std::string_view pre;  // empty when there is no prerelease
};

// "v10.1.0-rc1+abc" -> core "10.1.0", prerelease "rc1": a leading "v" before
// a digit is dropped, and build metadata after "+" takes no part in the order.
Parts SplitVersion(std::string_view v) {
  if (v.size() >= 2 && (v[0] == 'v' || v[0] == 'V') && v[1] >= '0' && v[1] <= '9') v.remove_prefix(1);
  // Metadata goes before the dash is sought, so a dash inside it starts no prerelease: "1.0+a-b"
  // has core "1.0" and none.
  if (const auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return {v, {}};
  return {v.substr(0, dash), v.substr(dash + 1)};
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

bool IsNumeric(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two digit strings as numbers of any length: leading zeros dropped, then the
// longer is larger, then the digits decide.
int Numbers(std::string_view a, std::string_view b) {
  // For zeros only, find_first_not_of gives npos; the min clamps that to the size, so "000"
  // becomes empty and equals "0".
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return Sign(a.compare(b));
}

int CompareCores(std::string_view a, std::string_view b) {
  const auto as = strs::Split(a, ".");
  const auto bs = strs::Split(b, ".");
  const std::size_t n = std::max(as.size(), bs.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view x = i < as.size() ? std::string_view(as[i]) : std::string_view();
    const std::string_view y = i < bs.size() ? std::string_view(bs[i]) : std::string_view();
    // A missing identifier is an empty view, hence not numeric, and sorts as text: "1.0" against
    // "1.0.0" ends in "" against "0", giving -1.
    const int c = IsNumeric(x) && IsNumeric(y) ? Numbers(x, y) : Sign(x.compare(y));
    if (c != 0) return c;
  }
  return 0;
}

int ComparePrereleases(std::string_view a, std::string_view b) {
  const auto as = strs::Split(a, ".");
  const auto bs = strs::Split(b, ".");
  const std::size_t n = std::max(as.size(), bs.size());
  for (std::size_t i = 0; i < n; ++i) {
    // All shared identifiers were equal, so the shorter list is older: "alpha" before "alpha.1".
    if (i >= as.size()) return -1;
    if (i >= bs.size()) return 1;
    const bool xnum = IsNumeric(as[i]);
    const bool ynum = IsNumeric(bs[i]);
    int c = 0;
    if (xnum && ynum) {
      c = Numbers(as[i], bs[i]);
    } else if (xnum != ynum) {
      c = xnum ? -1 : 1;
    } else {
      c = Sign(as[i].compare(bs[i]));
    }
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace

int Compare(std::string_view a, std::string_view b) {
  const Parts pa = SplitVersion(a);
  const Parts pb = SplitVersion(b);
  if (const int c = CompareCores(pa.core, pb.core); c != 0) return c;
  if (pa.pre.empty() && pb.pre.empty()) return 0;
  if (pa.pre.empty()) return 1;
  if (pb.pre.empty()) return -1;
  return ComparePrereleases(pa.pre, pb.pre);
}
Result<bool> Match(std::string_view constraint, std::string_view name, std::string_view version) {
  const std::string_view c = strs::TrimSpace(constraint);
  if (c == "*") return true;

  // Two-character operators come first so that ">=" is not read as ">".
  static constexpr std::array<std::string_view, 5> kOps = {">=", "<=", "==", ">", "<"};
  std::string_view op;
  std::size_t at = std::string_view::npos;
  for (std::string_view candidate : kOps) {
    const auto pos = c.find(candidate);
    // An operator at position 0 has no name before it; it is passed over and ends in the syntax
    // error below.
    if (pos != std::string_view::npos && pos > 0) {
      op = candidate;
      at = pos;
      break;
    }
  }
  if (op.empty()) {
    if (c.find_first_of("<>=") != std::string_view::npos) {
      return Errorf("version: unrecognised constraint syntax %q", c);
    }
    return c == name;  // a bare engine name
  }
  const std::string_view want_name = strs::TrimSpace(c.substr(0, at));
  const std::string_view want = strs::TrimSpace(c.substr(at + op.size()));
  if (want.empty()) return Errorf("version: constraint %q missing version", c);
  // Only one operator is allowed: "gzdoom >= 4.1 <5" splits at ">=" and leaves "4.1 <5" here.
  if (want.find_first_of("<>=") != std::string_view::npos) return Errorf("version: malformed constraint %q", c);
  // Another engine's constraint is a plain false, but only after the syntax checks, so malformed
  // text is an error for every engine name.
  if (want_name != name) return false;

  // The sign places version relative to want: 0.26.2 against 0.27 gives -1, so ">=" fails.
  const int cmp = Compare(version, want);
  if (op == ">=") return cmp >= 0;
  if (op == "<=") return cmp <= 0;
  if (op == "==") return cmp == 0;
  if (op == ">") return cmp > 0;
  return cmp < 0;
}

}  // namespace gorvik::version
