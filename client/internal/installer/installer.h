// Installing engine versions from their release feeds into per-version
// directories, recorded in the state index with a current pointer per
// engine; uninstalling them and moving the pointer.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/download/download.h"
#include "client/internal/engines/engine.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"

namespace gorvik::installer {

// What an install left: the recorded version and its directory.
struct Installed {
  std::string version;
  std::string path;
  bool linked = false;  // the version was linked, not installed (Update)
  bool operator==(const Installed&) const = default;
};

class Installer;
using Option = std::function<void(Installer&)>;

// The download gate asked before every download (default: approve silently).
Option WithConfirmer(download::Confirmer& c);
// The filesystem of the state index and install directories (default: the OS's).
Option WithFS(sys::FS& fs);
// The clock of "installed_at" (default: the wall clock).
Option WithClock(const sys::Clock& clock);
// Where one-line notices go, such as a download that the release gives no
// checksum for (default: nowhere).
Option WithNotices(std::ostream& out);

class Installer {
 public:
  // Installs version ("" = the newest stable release by version order:
  // never a prerelease, a draft or a tag that is not a version) of the
  // engine for platform, recorded under the release's version. A version
  // already recorded returns its path at once, without confirming or
  // downloading anything; a linked one is refused. The first version of an
  // engine becomes its current one. The release is unpacked into a staging
  // directory beside the version's directory and renamed into place only
  // when complete; nothing is recorded, and no directory is left, unless
  // the download was confirmed, verified and unpacked.
  Result<Installed> Install(const sys::Context& ctx, engines::Installer& engine, const std::string& version,
                            const platform::Platform& platform);
  // Install of the newest stable release, except that a newest release
  // already linked is up to date rather than an error: it is returned with
  // Linked set, and nothing is downloaded.
  Result<Installed> Update(const sys::Context& ctx, engines::Installer& engine, const platform::Platform& platform);
  // Removes the version's directory, then its entries in the index (clearing
  // the current pointer when it named the version). A version that is not
  // installed is an error. For a linked version only gorvik's own directory
  // and record go; the binary it was linked from stays.
  Error Uninstall(const engines::Identity& engine, const std::string& version);
  // Records an engine binary that lives elsewhere (absolute path) as an
  // installed version. The version comes from the binary where the adapter
  // knows how to ask (run through exec with a time limit), else from
  // version; without either it is an error. gorvik's own files for the
  // version go into its usual version directory, never beside the binary.
  // The first version of an engine becomes its current one. Linking the same
  // binary again returns the existing record.
  Result<Installed> Link(const engines::Identity& engine, const std::string& binary, const std::string& version,
                         sys::Exec& exec);
  // Makes an installed version current; "installer.SetCurrent: <id>@<version>
  // is not installed" otherwise.
  Error SetCurrent(const std::string& engine, const std::string& version);

 private:
  friend Installer New(const platform::Paths& layout, const std::vector<Option>& opts);
  friend Option WithConfirmer(download::Confirmer& c);
  friend Option WithFS(sys::FS& fs);
  friend Option WithClock(const sys::Clock& clock);
  friend Option WithNotices(std::ostream& out);

  Result<Installed> InstallOrLink(const sys::Context& ctx, engines::Installer& engine, const std::string& version,
                                  const platform::Platform& platform, bool linked_is_latest);

  platform::Paths layout_;
  std::shared_ptr<sys::FS> fs_;
  std::shared_ptr<const sys::Clock> now_;
  std::shared_ptr<download::Confirmer> confirm_;
  std::ostream* notices_ = nullptr;
};

// An installer over the directory layout, with the options applied in order.
Installer New(const platform::Paths& layout, const std::vector<Option>& opts = {});

// What keeps a release from being taken as the latest, in this order:
// "draft", "prerelease" (marked so by the feed, or a version with a
// prerelease part such as 0.29.0-rc1), "nightly" (its tag or title says so)
// or else "not a version" (a tag such as "latest"). Empty for a stable
// release.
std::vector<std::string> Marks(const engines::Release& r);

// Whether a version text can name an install directory: one path element,
// not "." or "..", without separators, drive colons or control characters.
bool UsableVersion(std::string_view version);

}  // namespace gorvik::installer
