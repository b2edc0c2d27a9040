/*
 * Chooses the release file that suits a platform, then downloads, verifies and unpacks it so that
 * a directory ends up holding one named executable. FormOf ties the steps together: it decides
 * which names may compete in SelectAsset and which way Install unpacks, so a new form has to be
 * handled in both FormOf and Install's switch. A Release from ListReleases goes to SelectAsset,
 * and the Asset that returns goes to Install. Nothing is kept between these calls; the Spec and
 * Seams passed in carry all they need.
 */
#include "client/internal/engines/common/install.h"

#include "client/internal/archive/archive.h"
#include "client/internal/download/checksum.h"
#include "client/internal/download/fetch.h"
#include "client/internal/engines/github/github.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/upstream.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::engines::common {
namespace {

namespace filepath = sys::filepath;

bool Installable(std::string_view name) { return FormOf(name) != Form::kUnknown; }

// Falls back to the parent of dest both when env is null and when the platform paths cannot be
// worked out, so the second case is not reported as an error.
std::string DownloadsDir(const Seams& seams, const std::string& dest) {
  if (seams.env != nullptr) {
    if (auto paths = platform::NewPaths(*seams.env); paths.ok()) return paths->DownloadsDir();
  }
  return filepath::Dir(dest);
}

// Streams an AppImage into dest/<exe>, executable by everyone.
Error PlaceAppImage(sys::FS& fs, const std::string& from, const std::string& to) {
  auto in = fs.Open(from);
  if (!in.ok()) return in.error();
  auto out = fs.Create(to, 0755);
  if (!out.ok()) {
    (*in)->Close().IgnoreError();
    return out.error();
  }
  // Copying through a 1 MiB buffer keeps the whole image from having to fit in memory.
  std::string buf(1 << 20, '\0');
  Error err;
  for (;;) {
    auto n = (*in)->Read(buf.data(), buf.size());
    if (!n.ok()) {
      err = n.error();
      break;
    }
    // A read of zero bytes without an error is the end of the file.
    if (*n == 0) break;
    if (err = (*out)->Write(std::string_view(buf.data(), *n)); !err.ok()) break;
  }
  (*in)->Close().IgnoreError();
  // A write may fail only when the file is closed, so this result counts too. An earlier read or
  // write error takes precedence, being the cause.
  Error cerr = (*out)->Close();
  if (!err.ok() || !cerr.ok()) return !err.ok() ? err : cerr;
  return fs.Chmod(to, 0755);  // whatever the umask took away
}

// A zipped AppImage: the one "*.appimage" file at the top of dest becomes
// the executable, when dest has no executable of that name already.
Error AdoptAppImage(sys::FS& fs, const std::string& dest, const std::string& exe) {
  // An executable already in place wins, and any AppImage beside it stays under its own name.
  if (fs.Stat(filepath::Join(dest, exe)).ok()) return Error();
  auto entries = fs.ReadDir(dest);
  if (!entries.ok()) return entries.error();
  std::string found;
  for (const auto& e : *entries) {
    if (e.is_dir || !strs::HasSuffix(strs::ToLower(e.name), ".appimage")) continue;
    if (!found.empty()) return Error();  // two of them: not ours to choose
    found = e.name;
  }
  // Finding none is no error here; Install's last check reports the missing executable.
  if (found.empty()) return Error();
  if (Error err = fs.Rename(filepath::Join(dest, found), filepath::Join(dest, exe)); !err.ok()) return err;
  // The renamed file still has the mode it was unpacked with, which may lack the executable bits.
  return fs.Chmod(filepath::Join(dest, exe), 0755);
}

}  // namespace

Form FormOf(std::string_view name) {
  // Only the end of the name counts, in any case: "Game.AppImage" is kAppImage, while
  // "game.zip.sha256" is kUnknown.
  const std::string lower = strs::ToLower(name);
  if (strs::HasSuffix(lower, ".zip")) return Form::kZip;
  if (strs::HasSuffix(lower, ".tar.xz")) return Form::kTarXZ;
  if (strs::HasSuffix(lower, ".appimage")) return Form::kAppImage;
  return Form::kUnknown;
}

Result<Asset> SelectAsset(const Spec& spec, const Release& release, const platform::Platform& p) {
  const Selector* row = nullptr;
  bool os_known = false, by_system = false;
  // The first row that fits wins, so a row for any architecture hides later rows of the same
  // system.
  for (const auto& s : spec.selectors) {
    // Taken before the system is compared, so rows of other systems count as well. With a single
    // row for "windows" and any architecture, a "linux" platform gets the message that names the
    // system alone.
    by_system = by_system || s.arch.empty();
    if (s.os != p.os) continue;
    os_known = true;
    if (s.arch.empty() || s.arch == p.arch) {
      row = &s;
      break;
    }
  }
  if (row == nullptr) {
    if (by_system && !os_known) return Errorf("%s: no asset selector for OS %q", spec.tag, p.os);
    return Errorf("%s: no asset selector for %s/%s", spec.tag, p.os, p.arch);
  }
  std::vector<std::string> names;
  std::vector<std::size_t> index;  // names[i] is release.Assets[index[i]]
  for (std::size_t i = 0; i < release.assets.size(); ++i) {
    // Skipping names shifts positions, hence index. Assets "a.sha256" and "a.zip" give names
    // {"a.zip"} and index {1}, so match 0 leads back to assets[1].
    if (row->installable_only && !Installable(release.assets[i].name)) continue;
    names.push_back(release.assets[i].name);
    index.push_back(i);
  }
  const int i = MatchAsset(names, row->sets);
  if (i < 0) {
    if (row->arch.empty()) return Errorf("%s: no asset for %s in release %s", spec.tag, p.os, release.version);
    return Errorf("%s: no asset for %s/%s in release %s", spec.tag, p.os, p.arch, release.version);
  }
  return release.assets[index[static_cast<std::size_t>(i)]];
}

// An adapter made only to render configurations has no network client.
Error NoNetwork(const Spec& spec) { return Errorf("%s: this adapter was made without a network client", spec.binary); }

Result<std::vector<Release>> ListReleases(const sys::Context& ctx, const Spec& spec, const Seams& seams) {
  if (seams.http == nullptr) return NoNetwork(spec);
  auto addrs = seams.env != nullptr ? upstream::Load(*seams.env) : Result<upstream::Addresses>(upstream::Defaults());
  // Addresses that fail to load end the listing; the defaults stand in only for a null env.
  if (!addrs.ok()) return addrs.error();
  return github::List(ctx, *seams.http, addrs->github_api, spec.owner, spec.repo);
}

Result<InstallRecord> Install(const sys::Context& ctx, const Spec& spec, const Seams& seams, const Asset& asset,
                              const std::string& dest) {
  const std::string errctx = Sprintf("%s.Install", spec.tag);
  // The checks from here to the digest come before any directory is made or byte fetched, so a
  // refused asset leaves nothing behind.
  if (seams.http == nullptr) return NoNetwork(spec);
  sys::FS& fs = *seams.fs;
  const Form form = FormOf(asset.name);
  if (form == Form::kUnknown) return Errorf("%s: unsupported archive type %s", errctx, asset.name);
  // The name becomes a file name in the downloads directory.
  if (asset.name.empty() || asset.name != filepath::Base(asset.name) || strs::Contains(asset.name, "/") ||
      strs::Contains(asset.name, "\\") || asset.name == "..") {
    return Errorf("%s: asset name %q is not a plain file name", errctx, asset.name);
  }
  // The digest is read first because the download needs it: want feeds the verify step of
  // FetchToFile.
  auto want = download::ExpectedSha256(asset.digest);
  if (!want.ok()) return Errorf("%s: %s: %w", errctx, asset.name, want.error());

  const std::string downloads = DownloadsDir(seams, dest);
  if (Error e = fs.MkdirAll(downloads, 0755); !e.ok()) return Errorf("%s: %w", errctx, e);
  download::FileOptions opts;
  opts.max_bytes = archive::kEngineMaxBytes;
  opts.verify = download::VerifySha256(*want, asset.name);
  auto got = download::FetchToFile(ctx, fs, *seams.http, asset.url, filepath::Join(downloads, asset.name), opts);
  if (!got.ok()) return Errorf("%s: %w", errctx, got.error());
  // Declared only once the fetch has succeeded, so every return below, failed or not, removes the
  // download. It holds a reference to fs and its own copy of the path.
  struct RemoveDownload {
    sys::FS& fs;
    std::string path;
    ~RemoveDownload() { fs.Remove(path).IgnoreError(); }
  } remove_download{fs, got->path};

  const std::string exe = ExecutableName(spec.binary);
  // Made after the fetch, so a failed download or checksum does not create dest.
  if (Error e = fs.MkdirAll(dest, 0755); !e.ok()) return e;
  archive::Limits limits;
  limits.max_bytes = archive::kEngineMaxBytes;
  switch (form) {
    case Form::kAppImage:
      if (Error e = PlaceAppImage(fs, got->path, filepath::Join(dest, exe)); !e.ok())
        return Errorf("%s: %w", errctx, e);
      break;
    case Form::kZip:
      if (Error e = archive::UnzipFile(fs, got->path, dest, true, limits); !e.ok()) return e;
      break;
    case Form::kTarXZ:
      if (Error e = archive::UntarXZFile(fs, got->path, dest, limits); !e.ok()) return e;
      break;
    // Cannot be reached, since this form was refused at the top; the case keeps the switch
    // complete.
    case Form::kUnknown:
      break;
  }
  // The order matters: AdoptAppImage looks only at the top of dest. A zip holding
  // "build/Game.AppImage" is first flattened to dest/Game.AppImage, then renamed to dest/<exe>. A
  // bare AppImage already has its final name.
  if (form != Form::kAppImage) {
    if (Error e = archive::FlattenSingleSubdir(fs, dest); !e.ok()) return Errorf("%s: flatten: %w", errctx, e);
    if (Error e = AdoptAppImage(fs, dest, exe); !e.ok()) return Errorf("%s: %w", errctx, e);
  }
  // Catches what the steps above let pass, such as an archive with no AppImage or with two of
  // them.
  if (!fs.Stat(filepath::Join(dest, exe)).ok()) {
    return Errorf("%s: %s holds no %s: not a build of this engine for this system", errctx, asset.name, exe);
  }
  // version_from_name may be null, which gives an empty version.
  return InstallRecord{spec.version_from_name ? spec.version_from_name(asset.name) : "", dest};
}

}  // namespace gorvik::engines::common
