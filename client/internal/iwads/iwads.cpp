#include "client/internal/iwads/iwads.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "client/internal/sys/process.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::iwads {
namespace {

constexpr std::uint32_t kDirPerm = 0755;
constexpr std::uint32_t kFilePerm = 0644;

}  // namespace

std::string CanonicalName(std::string_view base_name) {
  const std::size_t dot = base_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base_name = base_name.substr(0, dot);
  return strs::ToUpperUnicode(base_name);
}

Manager::Manager(sys::FS& fs, const platform::Paths& paths)
    : fs_(&fs), iwads_dir_(paths.IWADsDir()), state_file_(paths.StateFile()) {}

Result<std::string> Manager::PathOf(const state::IWADEntry& entry) const { return state::IWADPath(iwads_dir_, entry); }

bool Manager::IsFolder(const std::string& path) const {
  auto info = fs_->Stat(path);
  return info.ok() && info->is_dir;
}

Result<state::IWADEntry> Manager::Import(const std::string& source_path, ImportOptions opts) {
  auto src = fs_->Open(source_path);
  if (!src.ok()) return src.error();
  // gorvik's copy gets a UTF-8 name, so that list shows it and remove finds
  // it by what list shows.
  const std::string base = strs::ToValidUTF8(sys::filepath::Base(source_path), "_");
  if (Error e = fs_->MkdirAll(iwads_dir_, kDirPerm); !e.ok()) return e;
  // The slow part, the copy, happens before the index is locked.
  auto copied = CopyHashed(**src, source_path, base);
  if (!copied.ok()) return copied.error();
  const std::string tmp_name = copied->first;
  const std::string dest = sys::filepath::Join(iwads_dir_, base);
  state::IWADEntry entry{CanonicalName(base), base, copied->second, ""};
  if (opts.record_source) {
    auto abs = sys::AbsPath(source_path);
    entry.source = abs.ok() ? *abs : source_path;
  }

  bool placed = false, replaced = false;
  std::string old_path, aside;  // an earlier copy of the same IWAD under another name
  Error err = state::Update(*fs_, state_file_, [&](state::State& st) -> Error {
    if (!opts.allow_same_contents) {
      for (const state::IWADEntry& e : st.iwads.value_or(std::vector<state::IWADEntry>{})) {
        if (e.sha256 != entry.sha256 || strs::EqualFold(e.name, entry.name)) continue;
        return Error::Tagged(
            Sprintf("%s is the same game as the registered IWAD %s (the same file under another name); it is not "
                    "registered twice: launch it as %s (--iwad %s)",
                    source_path, e.name, e.name, e.name),
            kSameContents);
      }
    }
    replaced = fs_->Stat(dest).ok();
    if (auto old = st.FindIWAD(entry.name); old && old->filename != base) {
      if (auto p = state::IWADPath(iwads_dir_, *old); p.ok() && fs_->Stat(*p).ok()) {
        // Moved aside rather than removed: on a case-insensitive disk it is
        // the same file as dest, and it goes back if the rename fails.
        old_path = *p;
        aside = old_path + ".tmp-" + std::to_string(sys::CurrentPID()) + "-old";
        if (Error e = fs_->Rename(old_path, aside); !e.ok()) return e;
      }
    }
    if (Error e = fs_->Rename(tmp_name, dest); !e.ok()) {
      if (!aside.empty()) fs_->Rename(aside, old_path).IgnoreError();
      aside.clear();
      return e;
    }
    placed = true;
    fs_->SyncDir(iwads_dir_).IgnoreError();  // best effort: the data is already durable
    st.AddIWAD(entry);
    return Error();
  });
  if (!err.ok()) {
    if (!placed) fs_->Remove(tmp_name).IgnoreError();
    if (placed && !replaced) fs_->Remove(dest).IgnoreError();
    if (!aside.empty()) fs_->Rename(aside, old_path).IgnoreError();
    return err;
  }
  if (!aside.empty()) fs_->Remove(aside).IgnoreError();
  return entry;
}

// Copies src into a temporary file in the IWAD directory, hashing the bytes
// as they pass, and returns its name and the digest. A source without a WAD
// header is refused; a failed copy leaves nothing behind. src is closed
// before the caller renames, which some systems refuse on an open file.
Result<std::pair<std::string, std::string>> Manager::CopyHashed(sys::File& src, const std::string& source_path,
                                                                const std::string& base) {
  auto tmp = fsutil::CreateTemp(*fs_, iwads_dir_, base);
  if (!tmp.ok()) return tmp.error();
  std::unique_ptr<sys::File> out = std::move(*tmp);
  const std::string tmp_name = out->Name();
  bool out_open = true;
  auto fail = [&](Error e) -> Result<std::pair<std::string, std::string>> {
    if (out_open) out->Close().IgnoreError();
    fs_->Remove(tmp_name).IgnoreError();
    return e;
  };

  // Read, hashed and written at once; the header is checked before a byte
  // is written.
  auto sum = fsutil::CopyHashed(src, *out, [&](std::string_view first) -> Error {
    const std::string_view head = first.substr(0, 4);
    if (head == "PWAD") {
      return Errorf("%s is an add-on (a PWAD), not a game's IWAD; play it with `%s`", source_path,
                    sys::shell::Command({"gorvik", "play", source_path}));
    }
    if (head != "IWAD") {
      return Errorf("%s: not a WAD file (it does not start with \"IWAD\" or \"PWAD\")", source_path);
    }
    return Error();
  });
  src.Close().IgnoreError();
  if (!sum.ok()) return fail(sum.error());
  if (Error e = out->Sync(); !e.ok()) return fail(e);
  out_open = false;
  if (Error e = out->Close(); !e.ok()) return fail(e);
  if (Error e = fs_->Chmod(tmp_name, kFilePerm); !e.ok()) return fail(e);
  return std::make_pair(tmp_name, *sum);
}

Result<std::vector<state::IWADEntry>> Manager::List() {
  auto st = state::Load(*fs_, state_file_);
  if (!st.ok()) return st.error();
  return st->iwads.value_or(std::vector<state::IWADEntry>{});
}

Result<Removed> Manager::Remove(const std::string& name) {
  Removed out = Removed::kCopyAndEntry;
  Error err = state::Update(*fs_, state_file_, [&](state::State& st) -> Error {
    const auto entry = st.FindIWAD(name);
    if (!entry) return Errorf("iwads.Remove: %s not registered", name);
    // A damaged entry names no file of the IWAD directory: only the entry
    // goes, and nothing on disk is touched.
    if (auto path = state::IWADPath(iwads_dir_, *entry); path.ok()) {
      // A copy that is already gone only needs its entry removed.
      if (Error e = fs_->Remove(*path); !e.ok() && !sys::IsNotExist(e)) return e;
    } else {
      out = Removed::kDamagedEntry;
    }
    st.RemoveIWAD(name);
    return Error();
  });
  if (!err.ok()) return err;
  return out;
}

std::string ImportedLine(const state::IWADEntry& entry) {
  return Sprintf("Imported %s (%s)", entry.name, entry.filename);
}

Error WriteList(Manager& m, std::ostream& out) {
  auto list = m.List();
  if (!list.ok()) return list.error();
  if (list->empty()) out << "(no IWADs registered)\n";
  for (const state::IWADEntry& e : *list) out << e.name << '\t' << e.filename << '\n';
  return Error();
}

Result<std::vector<Manager::FolderImport>> Manager::ImportFolder(const std::string& dir) {
  auto entries = fs_->ReadDir(dir);
  if (!entries.ok()) return entries.error();
  std::vector<FolderImport> out;
  for (const auto& e : *entries) {
    if (e.is_dir) continue;
    const std::string path = sys::filepath::Join(dir, e.name);
    auto f = fs_->Open(path);
    if (!f.ok()) continue;
    char head[4] = {};
    auto n = (*f)->Read(head, sizeof head);
    (*f)->Close().IgnoreError();  // only read
    if (!n.ok() || *n != sizeof head || std::string_view(head, sizeof head) != "IWAD") continue;
    out.push_back(FolderImport{path, Import(path)});
  }
  return out;
}

Error WriteImport(Manager& m, const std::string& source_path, std::ostream& out) {
  if (m.IsFolder(source_path)) {
    auto got = m.ImportFolder(source_path);
    if (!got.ok()) return got.error();
    if (got->empty())
      return Errorf("no IWADs found in the folder %s (an IWAD is a file starting with \"IWAD\")", source_path);
    for (const auto& f : *got) {
      if (f.entry.ok()) {
        out << ImportedLine(*f.entry) << '\n';
      } else {
        out << Sprintf("Could not import %s: %v\n", f.path, f.entry.error());
      }
    }
    return Error();
  }
  auto entry = m.Import(source_path);
  if (!entry.ok()) return entry.error();
  out << ImportedLine(*entry) << '\n';
  return Error();
}

Error WriteRemove(Manager& m, const std::string& name, std::ostream& out) {
  auto removed = m.Remove(name);
  if (!removed.ok()) return removed.error();
  if (*removed == Removed::kDamagedEntry) {
    out << "Removed the damaged entry of " << name << " (no file was deleted)\n";
    return Error();
  }
  out << "Removed " << name << '\n';
  return Error();
}

}  // namespace gorvik::iwads
