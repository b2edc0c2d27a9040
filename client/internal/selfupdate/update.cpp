/*
 * Finds out whether a newer gorvik is published and puts it in the place of the installed
 * executable. Check and Update both begin with FetchForPlatform, so they refuse the same
 * manifests; Check stops at the version comparison. Update goes on to probe the directory, ask for
 * consent, download, compare the digest, unpack and swap, each step starting only when the one
 * before has succeeded. The installed executable is not replaced before the swap, so an earlier
 * error leaves it in use. One time stamp names both the download and the staged file.
 */
#include <algorithm>

#include "client/internal/archive/archive.h"
#include "client/internal/download/fetch.h"
#include "client/internal/selfupdate/names.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/process.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/version/version.h"

namespace gorvik::selfupdate {
namespace {

std::int64_t Nanos(sys::Clock& clock) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(clock.Now().time_since_epoch()).count();
}

// Steps 1-2 of both Check and Update: the verified manifest and this
// platform's artifact.
Result<std::pair<manifest::Manifest, manifest::Artifact>> FetchForPlatform(const sys::Context& ctx,
                                                                           const UpdateOptions& o) {
  if (Error err = RequireHTTPS(o.manifest_url); !err.ok()) return err;
  auto m = FetchManifest(ctx, *o.http, o.manifest_url, o.public_key, o.clock->Now());
  if (!m.ok()) return m.error();
  // An empty newest_seen skips this test. With 1.4.0 seen before, a manifest naming 1.3.0 is
  // refused, while one naming 1.4.0 again passes.
  if (!o.newest_seen.empty() && version::Compare(m->version, o.newest_seen) < 0) {
    return Errorf("selfupdate: rollback refused: the manifest names %s, older than %s seen before", m->version,
                  o.newest_seen);
  }
  const manifest::Artifact* a = m->FindArtifact(o.platform);
  if (!a) {
    return Errorf("selfupdate: no artifact for %s in manifest; install manually from %s", o.platform, o.manifest_url);
  }
  return std::make_pair(std::move(*m), *a);
}

}  // namespace

// The most bytes the download may take: the stated size, but at most kArtifactLimit. A size that
// is missing, zero or negative gives the limit itself.
std::int64_t ArtifactCap(const manifest::Artifact& a) {
  return a.size && *a.size > 0 ? std::min<std::int64_t>(*a.size, kArtifactLimit) : kArtifactLimit;
}

namespace {

Outcome OutcomeOf(Status s, const manifest::Manifest& m) {
  return Outcome{.status = s, .version = m.version, .released_at = m.released_at};
}

}  // namespace

std::string BinaryName(const std::string& platform) {
  return platform.rfind("windows-", 0) == 0 ? "gorvik.exe" : "gorvik";
}

Result<Outcome> Check(const sys::Context& ctx, const UpdateOptions& o) {
  auto got = FetchForPlatform(ctx, o);
  if (!got.ok()) return got.error();
  const manifest::Manifest& m = got->first;
  // An equal version counts as up to date, and so does a current version newer than the
  // manifest's.
  return OutcomeOf(version::Compare(o.current_version, m.version) < 0 ? Status::kAvailable : Status::kUpToDate, m);
}

Result<Outcome> Update(const sys::Context& ctx, const UpdateOptions& o) {
  auto got = FetchForPlatform(ctx, o);
  if (!got.ok()) return got.error();
  // Both names refer into got, which therefore has to live until the last use of m and artifact.
  const auto& [m, artifact] = *got;
  if (version::Compare(o.current_version, m.version) >= 0) return OutcomeOf(Status::kUpToDate, m);
  const std::string dir = sys::filepath::Dir(o.exe_path);
  // Probing comes before the question and the download, so an unwritable directory ends the update
  // before the user is asked or any artifact is fetched.
  if (Error err = ProbeWritable(*o.fs, dir); !err.ok()) return err;
  if (o.confirm && !o.confirm(Sprintf("Update gorvik %s -> %s? [y/N]: ", o.current_version, m.version))) {
    return OutcomeOf(Status::kCancelled, m);
  }
  auto url = ResolveArtifactURL(o.manifest_url, artifact.url);
  if (!url.ok()) return url.error();
  // The manifest's address passing this test says nothing about the artifact's, so the resolved
  // address is tested by itself.
  if (Error err = RequireHTTPS(*url); !err.ok()) return err;
  if (o.confirmer) {
    if (Error err = o.confirmer->Confirm(ctx, *url, "gorvik " + m.version, artifact.size.value_or(0)); !err.ok()) {
      return err;
    }
  }
  const std::string n = std::to_string(Nanos(*o.clock));
  // The extension matters beyond the name: ExtractBinary picks its unpacker by it.
  const std::string archive = sys::filepath::Join(dir, DownloadName(n, ArchiveExt(artifact.url)));
  // Removes the download on every return from here on, failed or not. It holds a reference to
  // archive, which is declared earlier and so is destroyed later.
  struct RemoveOnExit {
    sys::FS& fs;
    const std::string& path;
    ~RemoveOnExit() { (void)fs.Remove(path); }
  } remove_download{*o.fs, archive};
  const std::int64_t cap = ArtifactCap(artifact);
  if (Error err = DownloadAndVerify(ctx, *o.fs, *o.http, *url, artifact.sha256, cap, archive); !err.ok()) return err;
  const std::string staged = StagedPath(o.exe_path, n);
  if (Error err = ExtractBinary(*o.fs, archive, o.binary_name, staged); !err.ok()) {
    (void)o.fs->Remove(staged);
    return err;
  }
  // The new executable keeps the current one's permission bits.
  if (auto info = o.fs->Stat(o.exe_path); info.ok() && info->mode != 0) (void)o.fs->Chmod(staged, info->mode);
  if (Error err = SwapBinary(*o.fs, o.exe_path, staged, *o.clock); !err.ok()) {
    (void)o.fs->Remove(staged);
    return err;
  }
  return OutcomeOf(Status::kUpdated, m);
}

Error ProbeWritable(sys::FS& fs, const std::string& dir) {
  auto f = fs.CreateTemp(dir, ProbePattern());
  if (!f.ok()) return Errorf("selfupdate: %s is not writable: %w", dir, f.error());
  const std::string name = (*f)->Name();
  (void)(*f)->Close();
  if (Error err = fs.Remove(name); !err.ok()) return Errorf("selfupdate: cleanup probe in %s: %w", dir, err);
  return Error();
}

Error DownloadAndVerify(const sys::Context& ctx, sys::FS& fs, sys::HTTPClient& http, const std::string& url,
                        const std::string& want, std::int64_t max_bytes, const std::string& dst) {
  download::FileOptions opts;
  opts.max_bytes = max_bytes;
  // The digests are compared as text, so want must use the same letter case as the computed one.
  opts.verify = [&](const download::FetchedFile& f) -> Error {
    if (f.sha256 != want) return Errorf("sha256 mismatch: got %s, want %s", f.sha256, want);
    return Error();
  };
  auto got = download::FetchToFile(ctx, fs, http, url, dst, opts);
  if (!got.ok()) return Errorf("selfupdate: download: %w", got.error());
  return Error();
}

// Unpacks into a temporary directory beside dst, then moves the wanted file out before that
// directory is removed on return.
Error ExtractBinary(sys::FS& fs, const std::string& archive, const std::string& name, const std::string& dst) {
  auto tmp = fs.MkdirTemp(sys::filepath::Dir(dst), ExtractPattern());
  if (!tmp.ok()) return Errorf("selfupdate: mktmp: %w", tmp.error());
  struct RemoveOnExit {
    sys::FS& fs;
    const std::string& path;
    ~RemoveOnExit() { (void)fs.RemoveAll(path); }
  } remove_tmp{fs, *tmp};
  if (strs::HasSuffix(strs::ToLower(archive), ".zip")) {
    if (Error err = archive::UnzipFile(fs, archive, *tmp, true); !err.ok()) return Errorf("selfupdate: unzip: %w", err);
  } else {
    auto f = fs.Open(archive);
    if (!f.ok()) return Errorf("selfupdate: open archive: %w", f.error());
    if (Error err = archive::UntarGz(fs, **f, *tmp, true); !err.ok()) return Errorf("selfupdate: untargz: %w", err);
  }
  std::string found;
  Error walk = sys::Walk(fs, *tmp, [&](const std::string& path, bool is_dir) -> Error {
    // The first match in walk order wins, at any depth: for the name gorvik, a file pkg/gorvik is
    // taken and a directory called gorvik is passed over.
    if (found.empty() && !is_dir && sys::filepath::Base(path) == name) found = path;
    return Error();
  });
  if (!walk.ok()) return Errorf("selfupdate: walk extracted: %w", walk);
  if (found.empty()) return Errorf("selfupdate: archive missing %s entry", name);
  // If the rename fails, the content is copied instead, and a failed copy removes what it left at
  // dst.
  if (fs.Rename(found, dst).ok()) return Error();
  auto bytes = fs.ReadFile(found);
  if (!bytes.ok()) return bytes.error();
  if (Error err = fs.WriteFile(dst, *bytes, 0755); !err.ok()) {
    (void)fs.Remove(dst);
    return err;
  }
  return Error();
}

}  // namespace gorvik::selfupdate
