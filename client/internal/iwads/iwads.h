// The IWAD registry: copies of the user's IWADs in the data directory's
// "iwads" folder, indexed in the state index under an upper-case canonical
// name (doom2.wad is DOOM2) with the copy's file name and SHA-256 digest.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/fs.h"

namespace gorvik::iwads {

// The canonical name of an IWAD file's base name: without its extension (the
// part from the last ".", unless that dot starts the name), upper-cased.
// doom2.wad gives DOOM2, .wad gives .WAD.
std::string CanonicalName(std::string_view base_name);

// The identity of Import's refusal of a second copy of a registered IWAD
// under another name.
inline constexpr Sentinel kSameContents{"same contents as a registered IWAD"};

struct ImportOptions {
  // Whether the entry records source_path, for the player to import it
  // again; off for a copy of a download that goes away.
  bool record_source = true;
  // Whether a file with the contents of an IWAD registered under another
  // name is registered too (else refused with kSameContents).
  bool allow_same_contents = false;
};

// What Remove took away.
enum class Removed {
  kCopyAndEntry,  // the copy (when it was still there) and its entry
  kDamagedEntry,  // a damaged entry alone
};

class Manager {
 public:
  // Keeps copies in paths.IWADsDir() and indexes them in paths.StateFile().
  Manager(sys::FS& fs, const platform::Paths& paths);

  // Copies the file at source_path into the IWAD directory under its base
  // name (bytes that are not UTF-8 become "_"), hashing it on the way, and
  // registers it; an IWAD of the same name (ignoring letter case) is
  // replaced in place, and its earlier copy under another spelling removed.
  // The copy is made first; only then is the index locked, reloaded and
  // updated. The copy appears complete or not at all, and importing the
  // stored copy itself leaves it intact. A file that does not start with a
  // WAD header ("IWAD" or "PWAD") is refused, naming it, and so is an
  // add-on (a "PWAD") with the command that plays it. A file with the
  // contents of an IWAD registered under another name is refused
  // (kSameContents) unless opts allow it. A source that cannot be opened
  // changes nothing. Errors are returned as the filesystem or the state
  // index reports them.
  Result<state::IWADEntry> Import(const std::string& source_path, ImportOptions opts = {});

  // Whether path is a folder (to import the IWADs in it).
  bool IsFolder(const std::string& path) const;

  // The IWADs directly in the folder dir, imported in name order with their
  // outcome each; files that are not IWADs are passed over.
  struct FolderImport {
    std::string path;
    Result<state::IWADEntry> entry;
  };
  Result<std::vector<FolderImport>> ImportFolder(const std::string& dir);

  // The registered IWADs in index order.
  Result<std::vector<state::IWADEntry>> List();

  // Deletes the copy of the IWAD named name (ignoring letter case) and its
  // index entry. Unregistered: "iwads.Remove: %s not registered". A copy that
  // is already gone is no obstacle; when the copy cannot be deleted the index
  // is left as it is. A damaged entry (its file name is not a plain name in
  // the IWAD directory) is removed from the index alone: no file anywhere
  // is deleted.
  Result<Removed> Remove(const std::string& name);

  // Where the copy of a registered IWAD lives (state::IWADPath).
  Result<std::string> PathOf(const state::IWADEntry& entry) const;

 private:
  Result<std::pair<std::string, std::string>> CopyHashed(sys::File& src, const std::string& source_path,
                                                         const std::string& base);

  sys::FS* fs_;
  std::string iwads_dir_;
  std::string state_file_;
};

// The command bodies: each does its work and writes its success output, one
// line per message, to out; errors are returned for the caller to report.

// "iwad list": "NAME\tfilename" per IWAD, or "(no IWADs registered)".
Error WriteList(Manager& m, std::ostream& out);
// "iwad import <path>": "Imported NAME (filename)"; a folder imports the
// IWADs in it, one such line (or "Could not import ...") each, and fails
// when it holds none.
Error WriteImport(Manager& m, const std::string& source_path, std::ostream& out);
// "iwad remove <name>": "Removed <name as typed>", or for a damaged entry
// "Removed the damaged entry of <name as typed> (no file was deleted)".
Error WriteRemove(Manager& m, const std::string& name, std::ostream& out);

// The line announcing a registered IWAD: "Imported NAME (filename)".
std::string ImportedLine(const state::IWADEntry& entry);

}  // namespace gorvik::iwads
