/*
 * Builds the names of an update's temporary files and recognises them again when they were left
 * behind. The builders put the process id between a fixed prefix and a "-"; LeftoverPID reads it
 * back, and CleanOldSiblings deletes by it. Prefixes and separator must match on both sides, or
 * leftovers would stay. Executables moved aside carry a time instead and are removed whichever
 * process made them.
 */
#include "client/internal/selfupdate/names.h"

#include <cctype>

#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/process.h"
#include "shared/base/strings.h"

namespace gorvik::selfupdate {
namespace {

std::string PID() { return std::to_string(sys::CurrentPID()); }

bool AllDigits(std::string_view s) {
  // all_of is true for an empty range, so without the first test a name ending in ".old." would
  // count as numbered.
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string DownloadName(const std::string& n, const std::string& ext) {
  return ".gorvik-download-" + PID() + "-" + n + ext;
}
std::string StagedPath(const std::string& exe_path, const std::string& n) {
  return exe_path + ".new." + PID() + "-" + n;
}
std::string AsidePath(const std::string& exe_path, sys::Clock& clock) {
  return exe_path + ".old." +
         std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count());
}
std::string ExtractPattern() { return "selfupdate-extract-" + PID() + "-*"; }
std::string ProbePattern() { return ".gorvik-update-probe-" + PID() + "-*"; }

int LeftoverPID(const std::string& exe_base, const std::string& name) {
  for (const std::string& prefix : {std::string(".gorvik-download-"), std::string("selfupdate-extract-"),
                                    std::string(".gorvik-update-probe-"), exe_base + ".new."}) {
    if (!strs::HasPrefix(name, prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::string_view digits = rest.substr(0, rest.find('-'));
    long long v = 0;
    // ".gorvik-download-123-5.zip" gives 123. Without a "-", or with an id that is empty, not
    // numeric, zero or too large for an int, the result is 0, which CleanOldSiblings leaves alone.
    if (rest.find('-') == std::string_view::npos || !AllDigits(digits) || !strs::ParseInt(digits, &v) || v <= 0 ||
        v > 0x7fffffff)
      return 0;
    return static_cast<int>(v);
  }
  return 0;
}

void CleanOldSiblings(sys::FS& fs, const std::string& exe_path) {
  const std::string dir = sys::filepath::Dir(exe_path);
  const std::string base = sys::filepath::Base(exe_path);
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return;
  const int self = sys::CurrentPID();
  for (const sys::DirEntry& e : *entries) {
    const std::string path = sys::filepath::Join(dir, e.name);
    // ".old." has 5 characters, so the tail starts at the number: "gorvik.old.1234" goes,
    // "gorvik.old.x" stays.
    if (!e.is_dir && strs::HasPrefix(e.name, base + ".old.") && AllDigits(e.name.substr(base.size() + 5))) {
      (void)fs.Remove(path);
      continue;
    }
    const int owner = LeftoverPID(base, e.name);
    // Names with this process's own id go too, so this must not run while an update in this
    // process is using its files. RemoveAll is needed because an extraction leftover is a
    // directory.
    if (owner > 0 && (owner == self || !sys::ProcessAlive(owner))) (void)fs.RemoveAll(path);
  }
}

}  // namespace gorvik::selfupdate
