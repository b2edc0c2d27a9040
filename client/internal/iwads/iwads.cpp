#include "client/internal/iwads/iwads.h"

#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::iwads {
namespace {

constexpr std::uint32_t kDirPerm = 0755;
constexpr std::uint32_t kFilePerm = 0644;
constexpr std::size_t kCopyChunk = 1 << 20;

}  // namespace

std::string canonicalName(std::string_view base_name) {
  const std::size_t dot = base_name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base_name = base_name.substr(0, dot);
  return strs::ToUpperUnicode(base_name);
}

Manager::Manager(sys::FS& fs, const platform::Paths& paths)
    : fs_(&fs), iwads_dir_(paths.IWADsDir()), state_file_(paths.StateFile()) {}

std::string Manager::PathOf(const state::IWADEntry& entry) const {
  return sys::filepath::Join(iwads_dir_, entry.filename);
}

Result<state::IWADEntry> Manager::Import(const std::string& source_path) {
  auto src = fs_->Open(source_path);
  if (!src) return src.error();
  const std::string base = sys::filepath::Base(source_path);
  state::IWADEntry entry;
  Error err = state::Update(*fs_, state_file_, [&](state::State& st) -> Error {
    if (Error e = fs_->MkdirAll(iwads_dir_, kDirPerm)) return e;
    auto sum = copyHashed(**src, sys::filepath::Join(iwads_dir_, base));
    if (!sum) return sum.error();
    entry = state::IWADEntry{canonicalName(base), base, *sum};
    st.AddIWAD(entry);
    return Error();
  });
  if (err) return err;
  return entry;
}

// Copies src to dest through a temporary file in dest's directory, hashing
// the bytes as they pass, and returns the digest. The temporary file is
// renamed over dest only when complete, so dest is never truncated first
// (src may be dest itself) and a failed copy leaves nothing behind. src is
// closed before the rename, which some systems refuse on an open file.
Result<std::string> Manager::copyHashed(sys::File& src, const std::string& dest) {
  auto tmp = fs_->CreateTemp(iwads_dir_, "import-*.tmp");
  if (!tmp) return tmp.error();
  std::unique_ptr<sys::File> out = std::move(*tmp);
  const std::string tmp_name = out->Name();
  bool out_open = true;
  auto fail = [&](Error e) -> Result<std::string> {
    if (out_open) (void)out->Close();
    (void)fs_->Remove(tmp_name);
    return e;
  };

  digest::Sha256 hash;
  std::string buf(kCopyChunk, '\0');
  for (;;) {
    auto n = src.Read(buf.data(), buf.size());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const std::string_view chunk(buf.data(), *n);
    hash.Update(chunk);
    if (Error e = out->Write(chunk)) return fail(e);
  }
  (void)src.Close();  // read to the end: nothing left to lose
  if (Error e = out->Sync()) return fail(e);
  out_open = false;
  if (Error e = out->Close()) return fail(e);
  if (Error e = fs_->Chmod(tmp_name, kFilePerm)) return fail(e);
  if (Error e = fs_->Rename(tmp_name, dest)) return fail(e);
  (void)fs_->SyncDir(iwads_dir_);  // best effort: the data is already durable
  return hash.HexFinal();
}

Result<std::vector<state::IWADEntry>> Manager::List() {
  auto st = state::Load(*fs_, state_file_);
  if (!st) return st.error();
  return st->iwads.value_or(std::vector<state::IWADEntry>{});
}

Error Manager::Remove(const std::string& name) {
  return state::Update(*fs_, state_file_, [&](state::State& st) -> Error {
    const auto entry = st.FindIWAD(name);
    if (!entry) return Errorf("iwads.Remove: %s not registered", name);
    if (Error e = fs_->Remove(PathOf(*entry))) return e;
    st.RemoveIWAD(name);
    return Error();
  });
}

std::string ImportedLine(const state::IWADEntry& entry) {
  return Sprintf("Imported %s (%s)", entry.name, entry.filename);
}

Error WriteList(Manager& m, std::ostream& out) {
  auto list = m.List();
  if (!list) return list.error();
  if (list->empty()) out << "(no IWADs registered)\n";
  for (const state::IWADEntry& e : *list) out << e.name << '\t' << e.filename << '\n';
  return Error();
}

Error WriteImport(Manager& m, const std::string& source_path, std::ostream& out) {
  auto entry = m.Import(source_path);
  if (!entry) return entry.error();
  out << ImportedLine(*entry) << '\n';
  return Error();
}

Error WriteRemove(Manager& m, const std::string& name, std::ostream& out) {
  if (Error e = m.Remove(name)) return e;
  out << "Removed " << name << '\n';
  return Error();
}

}  // namespace gorvik::iwads
