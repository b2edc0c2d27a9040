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

Parts SplitVersion(std::string_view v) {
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return {v, {}};
  return {v.substr(0, dash), v.substr(dash + 1)};
}

int Sign(long long a, long long b) { return a < b ? -1 : (a > b ? 1 : 0); }

int Bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareCores(std::string_view a, std::string_view b) {
  const auto as = strs::Split(a, ".");
  const auto bs = strs::Split(b, ".");
  const std::size_t n = std::max(as.size(), bs.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view x = i < as.size() ? std::string_view(as[i]) : std::string_view();
    const std::string_view y = i < bs.size() ? std::string_view(bs[i]) : std::string_view();
    long long xn = 0, yn = 0;
    const int c = strs::ParseInt(x, &xn) && strs::ParseInt(y, &yn) ? Sign(xn, yn) : Bytes(x, y);
    if (c != 0) return c;
  }
  return 0;
}

int ComparePrereleases(std::string_view a, std::string_view b) {
  const auto as = strs::Split(a, ".");
  const auto bs = strs::Split(b, ".");
  const std::size_t n = std::max(as.size(), bs.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= as.size()) return -1;
    if (i >= bs.size()) return 1;
    long long xn = 0, yn = 0;
    const bool xnum = strs::ParseInt(as[i], &xn);
    const bool ynum = strs::ParseInt(bs[i], &yn);
    int c = 0;
    if (xnum && ynum) {
      c = Sign(xn, yn);
    } else if (xnum != ynum) {
      c = xnum ? -1 : 1;
    } else {
      c = Bytes(as[i], bs[i]);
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
  if (want.find_first_of("<>=") != std::string_view::npos) return Errorf("version: malformed constraint %q", c);
  if (want_name != name) return false;

  const int cmp = Compare(version, want);
  if (op == ">=") return cmp >= 0;
  if (op == "<=") return cmp <= 0;
  if (op == "==") return cmp == 0;
  if (op == ">") return cmp > 0;
  return cmp < 0;
}

}  // namespace gorvik::version
