// What a dry run shows: the argument vector and each file as the engine will
// be handed it, whole or as its difference from the file it replaces.
#include <algorithm>
#include <cstdint>
#include <ostream>

#include "client/internal/configdiff/text.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::launcher {

namespace {

namespace fp = sys::filepath;

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> out;
  configdiff::EachLine(text, [&](std::string_view l) {
    out.push_back(l);
    return true;
  });
  return out;
}

// Beyond this many line pairs between the first and last difference, the
// difference is not worked out line by line: the file is shown whole.
constexpr std::size_t kMaxPairs = 4u << 20;

}  // namespace

std::optional<std::vector<DiffLine>> LineDiff(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = LinesOf(before), b = LinesOf(after);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
  if (n * m > kMaxPairs) return std::nullopt;
  // Longest common subsequence of the middle parts.
  std::vector<std::vector<std::uint32_t>> lcs(n + 1, std::vector<std::uint32_t>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  std::vector<DiffLine> out;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      out.push_back({head + j + 1, '-', std::string(a[head + i])});
      ++i;
    } else {
      out.push_back({head + j + 1, '+', std::string(b[head + j])});
      ++j;
    }
  }
  return out;
}

void WriteDryRun(std::ostream& out, sys::FS& fs, const Plan& plan, bool full) {
  out << "DRY RUN\n";
  out << "argv: [" << sys::shell::Command(plan.argv) << "]\n";
  if (!plan.player_config.empty()) out << Sprintf("Starting from your settings in %s\n", plan.player_config);
  const std::string dir = fp::Dir(plan.config_path);
  for (const engines::ConfigFile& f : plan.configs) {
    const std::string dest = fp::Join(dir, f.name);
    // What the file replaces: the file there, else (the first launch) the
    // player's own file it starts from.
    std::optional<std::string> base;
    std::string baseName = dest;
    if (auto data = fs.ReadFile(dest); data.ok()) {
      base = std::move(*data);
    } else if (dest == plan.config_path && !plan.player_config.empty()) {
      if (auto theirs = fs.ReadFile(plan.player_config); theirs.ok()) {
        base = std::move(*theirs);
        baseName = plan.player_config;
      }
    }
    std::optional<std::vector<DiffLine>> diff;
    if (base && !full) diff = LineDiff(*base, f.contents);
    if (!diff) {
      // Line by line, made safe to print: the player's own lines are
      // outside text.
      out << Sprintf("=== %s -> %s ===\n", f.name, dest);
      for (std::string_view line : LinesOf(f.contents)) out << configdiff::Printable(line) << "\n";
      out << "\n";
      continue;
    }
    out << Sprintf("=== %s -> %s (changes to %s; --full shows the whole file) ===\n", f.name, dest, baseName);
    if (diff->empty()) out << "(no changes)\n";
    std::size_t next = 0;  // the line after the last one shown
    for (const DiffLine& d : *diff) {
      if (d.line != next || next == 0) out << Sprintf("@@ line %d @@\n", d.line);
      out << d.op << " " << configdiff::Printable(d.text) << "\n";
      next = d.op == '+' ? d.line + 1 : d.line;
    }
  }
}

}  // namespace gorvik::launcher
