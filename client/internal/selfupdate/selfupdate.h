// Replacing gorvik's own executable with a newer published build: fetch the
// signed release manifest, decide whether it names a newer version for this
// platform, download the platform's archive beside the executable (capped,
// SHA-256 checked before anything is unpacked), take the executable out and
// swap it in. The previous executable stays beside the new one under an
// ".old." name until the next start removes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "client/internal/download/download.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"
#include "shared/base/result.h"
#include "shared/manifest/manifest.h"

namespace gorvik::selfupdate {

inline constexpr std::int64_t kManifestLimit = 5 * 1024 * 1024;
inline constexpr std::int64_t kSignatureLimit = 1024;
// The largest artifact accepted, and the cap when the manifest states no
// size (or a size of 0).
inline constexpr std::int64_t kArtifactLimit = 512LL * 1024 * 1024;

// Returned when the build carries no release-signing key.
inline constexpr Sentinel kErrNoKey{"this build has no release-signing key; update it the way you installed it"};

struct UpdateOptions {
  std::string manifest_url;
  std::string public_key;  // base64 Ed25519; empty refuses (kErrNoKey)
  sys::HTTPClient* http = nullptr;
  sys::Clock* clock = nullptr;
  sys::FS* fs = nullptr;
  std::string exe_path;  // symbolic links resolved
  std::string current_version;
  std::string platform;     // "linux-amd64", "windows-amd64"
  std::string binary_name;  // the executable's name inside the archive
  // The newest release a manifest verified with public_key named before
  // (ReleaseFloor); a manifest naming an older one is refused as a rollback.
  std::string newest_seen;
  // Optional: asked "Update gorvik A -> B? [y/N]: ".
  std::function<bool(const std::string& question)> confirm;
  // Optional: asked before the download; nullptr approves.
  download::Confirmer* confirmer = nullptr;
};

enum class Status { kUpdated, kUpToDate, kAvailable, kCancelled };

struct Outcome {
  Status status = Status::kUpToDate;
  std::string version;      // the manifest's
  std::string released_at;  // the manifest's
};

// The running system's platform key ("linux-amd64", "windows-amd64") and the
// executable's name for a key ("gorvik.exe" for "windows-...", else "gorvik").
std::string PlatformKey();
std::string BinaryName(const std::string& platform);

// The running executable's path with symbolic links resolved.
Result<std::string> ExecutablePath();

// https anywhere, plain http only to this machine:
// "selfupdate: refusing non-HTTPS url %q".
Error RequireHTTPS(std::string_view url);

// Fetches the manifest and its ".sig", verifies the signature, parses it and
// refuses an expired one (at now).
Result<manifest::Manifest> FetchManifest(const sys::Context& ctx, sys::HTTPClient& http, const std::string& url,
                                         const std::string& key, std::chrono::system_clock::time_point now);

// ref read as a path relative to the manifest's directory.
Result<std::string> ResolveArtifactURL(const std::string& manifest_url, const std::string& ref);

// The most bytes the artifact's download may take: its stated size, never
// above kArtifactLimit; kArtifactLimit when the size is missing or 0.
std::int64_t ArtifactCap(const manifest::Artifact& a);

Result<Outcome> Check(const sys::Context& ctx, const UpdateOptions& opts);
Result<Outcome> Update(const sys::Context& ctx, const UpdateOptions& opts);

// The rollback floor of a release-signing key kept in the state index: the
// newest version its verified manifests named. The built-in key's is
// newest_release_seen (as earlier versions kept it); a key given for one run
// has one of its own, so that its manifests never move the built-in key's.
std::string ReleaseFloor(const state::State& s, const std::string& key, bool built_in);
// Raises that floor to v when v is newer.
void RaiseReleaseFloor(state::State& s, const std::string& key, bool built_in, const std::string& v);

Error ProbeWritable(sys::FS& fs, const std::string& dir);
// Downloads url into dst (at most max_bytes), checking its SHA-256 against
// want before dst appears.
Error DownloadAndVerify(const sys::Context& ctx, sys::FS& fs, sys::HTTPClient& http, const std::string& url,
                        const std::string& want, std::int64_t max_bytes, const std::string& dst);
// Unpacks archive (.zip, else .tar.gz) and moves the first file named name
// to dst.
Error ExtractBinary(sys::FS& fs, const std::string& archive, const std::string& name, const std::string& dst);
// Puts staged in place of current; the previous file stays as
// current + ".old." + N. Never leaves current missing.
Error SwapBinary(sys::FS& fs, const std::string& current, const std::string& staged, sys::Clock& clock);

// Removes what updates left beside the executable: earlier executables
// (".old.") and, from updates whose process is gone, downloads, staged
// executables, extraction directories and write probes. Errors are ignored.
void CleanOldSiblings(sys::FS& fs, const std::string& exe_path);

// Whether the start-up check runs: never for no command, help, init, reset,
// update or version; never when startup_update_check is off; otherwise when
// last_check is empty, unparsable, in the future or 24 hours old.
bool ShouldCheckOnStartup(const std::string& command, std::optional<bool> enabled, const std::string& last_check,
                          std::chrono::system_clock::time_point now);

// Internal, exposed for tests.
std::string ArchiveExt(const std::string& ref);
// The pid a leftover's name carries (download, staged, extract, probe), or 0.
int LeftoverPID(const std::string& exe_base, const std::string& name);

}  // namespace gorvik::selfupdate
