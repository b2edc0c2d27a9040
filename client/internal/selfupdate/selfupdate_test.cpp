/*
 * Tests updates end to end, with a release server run by the test and real files in temporary
 * directories. Release signs a manifest and serves it with its archive; Fixture adds an installed
 * "old program", a clock that the test controls and ready options, which a test alters before
 * calling Check or Update. Many tests compare the whole directory listing, so a file left behind
 * shows up as a failure. Later tests cover the release floor, URL resolution, clean-up and the
 * start-up check. Forking, signals and file modes tie the tests to a POSIX system.
 */
#include "client/internal/selfupdate/selfupdate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <filesystem>

#include "client/internal/httpclient/client.h"
#include "client/internal/selfupdate/startup.h"
#include "client/internal/state/state.h"
#include "shared/digest/digest.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/fakeclock.h"
#include "tests/support/forwardfs.h"
#include "tests/support/run_program.h"
#include "tests/support/signing.h"
#include "tests/support/tempdir.h"

namespace gorvik::selfupdate {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveBuilder;

// Artifact references resolve against this file's directory, which is why Publish serves "files/x"
// under /releases/files/.
const std::string kManifestPath = "/releases/gorvik-manifest.json";

// A release server: a manifest signed with a key made for the test, and one
// archive per platform beside it.
struct Release {
  testsupport::SigningKey key;
  testsupport::FakeCatalog server;
  Release() { server.Start(); }

  // Publishes version with the archive for platform; size_override states a
  // size in the manifest other than the archive's.
  void Publish(const std::string& version, const std::string& archive, const std::string& name = "gorvik.tar.gz",
               std::optional<long long> size = std::nullopt, const std::string& expires = "",
               testsupport::SigningKey* signer = nullptr) {
    manifest::Manifest m;
    m.schema_version = 1;
    m.version = version;
    m.released_at = "2026-06-01";
    m.expires = expires;
    // The digest is that of the given archive, while size is whatever the caller states and is
    // left out by default. Tests break one or the other on purpose.
    m.artifacts[PlatformKey()] = {.url = "files/" + name, .sha256 = digest::Sha256Hex(archive), .size = size};
    const std::string body = manifest::Encode(m);
    server.SetFile(kManifestPath, body);
    // Signs the same bytes that are served, since the check runs over the body as received. The
    // added newline makes each fetch depend on the signature being trimmed.
    server.SetFile(kManifestPath + ".sig", (signer ? signer : &key)->Sign(body) + "\n");
    server.SetFile("/releases/files/" + name, archive);
  }
};

std::string TarGz(const std::string& name, const std::string& data) {
  return ArchiveBuilder(ArchiveBuilder::Format::kTarGz)
      .Dir("gorvik-2.0")
      .File("gorvik-2.0/" + name, data, 0755)
      .Build();
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order, and the tests compare complete lists.
  std::sort(out.begin(), out.end());
  return out;
}

struct Fixture {
  Release rel;
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> osfs = sys::NewOSFS();
  std::unique_ptr<sys::HTTPClient> http = httpclient::New();
  // This time lies after the expiry date used in the "expired" case and stands still unless a test
  // advances it.
  sys::FakeClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1780000000))};
  // Members are initialised in the order they are declared, so dir has to stay above exe.
  std::string exe = dir.Join("gorvik");

  Fixture() {
    testsupport::WriteFileOrDie(exe, "old program");
    ::chmod(exe.c_str(), 0751);
  }
  // The options borrow http, clock and fs from the fixture and must not outlive it.
  UpdateOptions Opts() {
    UpdateOptions o;
    o.manifest_url = rel.server.URL(kManifestPath);
    o.public_key = rel.key.PublicKeyBase64();
    o.http = http.get();
    o.clock = &clock;
    o.fs = osfs.get();
    o.exe_path = exe;
    o.current_version = "1.0.0";
    o.platform = PlatformKey();
    o.binary_name = "gorvik";
    return o;
  }
};

TEST(Update, ReplacesTheExecutableKeepingTheOldOneAside) {
  Fixture f;
  f.rel.Publish("2.0.0", TarGz("gorvik", "new program"));
  // Check stops at reporting the newer version; Update with the same options goes on to install
  // it.
  auto check = Check(sys::Context(), f.Opts());
  ASSERT_TRUE(check.ok()) << check.error().message();
  EXPECT_EQ(check->status, Status::kAvailable);
  EXPECT_EQ(check->version, "2.0.0");
  EXPECT_EQ(check->released_at, "2026-06-01");

  auto got = Update(sys::Context(), f.Opts());
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->status, Status::kUpdated);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.exe), "new program");
  struct stat st {};
  ASSERT_EQ(::stat(f.exe.c_str(), &st), 0);
  // The archive stores the program as 0755, so finding 0751 shows that the mode came from the
  // executable being replaced.
  EXPECT_EQ(st.st_mode & 0777, 0751u);
  const std::vector<std::string> names = ListDir(f.dir.Path());
  ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
  EXPECT_EQ(names[0], "gorvik");
  // rfind with position 0 can match only at the start, which makes it a prefix test. The number
  // after the prefix comes from the clock.
  EXPECT_EQ(names[1].rfind("gorvik.old.", 0), 0u);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dir.Join(names[1])), "old program");

  // The tail of the set-aside name is all digits, so the clean-up takes it without looking at any
  // process.
  CleanOldSiblings(*f.osfs, f.exe);
  EXPECT_EQ(ListDir(f.dir.Path()), std::vector<std::string>{"gorvik"});
}

TEST(Update, ZipArchivesAndSameOrOlderVersions) {
  Fixture f;
  // The ".zip" in the published name matters: the archive format is chosen by extension.
  f.rel.Publish("2.0.0", ArchiveBuilder(ArchiveBuilder::Format::kZip).File("bin/gorvik", "zipped").Build(), "g.zip");
  ASSERT_TRUE(Update(sys::Context(), f.Opts()).ok());
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.exe), "zipped");

  // Covers both the same version and a running build newer than the published one.
  for (const char* current : {"2.0.0", "3.0.0"}) {
    Fixture g;
    g.rel.Publish("2.0.0", TarGz("gorvik", "new"));
    auto o = g.Opts();
    o.current_version = current;
    auto got = Update(sys::Context(), o);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->status, Status::kUpToDate) << current;
    // Being up to date may cost requests for the manifest and its signature, but none for an
    // archive.
    for (const auto& r : g.rel.server.Requests()) EXPECT_EQ(r.path.find("/files/"), std::string::npos);
  }
}

TEST(Update, RefusalsLeaveTheExecutableAndNoFilesBehind) {
  struct Case {
    const char* what;
    // A plain function pointer, so the setup lambdas cannot capture; all they need comes in
    // through the two parameters.
    void (*setup)(Fixture&, UpdateOptions&);
    const char* want;  // the start of the error, or "" for a cancelled update
  };
  const Case cases[] = {
      {"signed by another key",
       [](Fixture& f, UpdateOptions&) {
         testsupport::SigningKey other;
         // The manifest is well formed and correctly signed, but by a key other than the one in
         // the options.
         f.rel.Publish("2.0.0", TarGz("gorvik", "evil"), "gorvik.tar.gz", std::nullopt, "", &other);
       },
       "manifest: manifest signature verification failed"},
      {"no key in this build",
       [](Fixture& f, UpdateOptions& o) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
         o.public_key.clear();
       },
       "this build has no release-signing key; update it the way you installed it"},
      {"rollback",
       [](Fixture& f, UpdateOptions& o) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
         // 2.0.0 is newer than the running 0.5.0, so without the floor of 3.0.0 this would be an
         // ordinary update.
         o.current_version = "0.5.0";
         o.newest_seen = "3.0.0";
       },
       "selfupdate: rollback refused: the manifest names 2.0.0, older than 3.0.0 seen before"},
      {"expired",
       [](Fixture& f, UpdateOptions&) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"), "gorvik.tar.gz", std::nullopt, "2026-01-01T00:00:00Z");
       },
       "manifest: manifest expired at 2026-01-01T00:00:00Z"},
      {"larger than declared",
       [](Fixture& f, UpdateOptions&) {
         const std::string big = TarGz("gorvik", std::string(200000, 'x'));
         // The cap counts the bytes sent, so it is the archive, not the file packed in it, that
         // has to exceed the stated 100.
         f.rel.Publish("2.0.0", big, "gorvik.tar.gz", 100);
       },
       "selfupdate: download: Get "},
      {"hash mismatch",
       [](Fixture& f, UpdateOptions&) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
         // Swapped after publishing, so the signed manifest still holds the digest of the first
         // archive.
         f.rel.server.SetFile("/releases/files/gorvik.tar.gz", TarGz("gorvik", "swapped"));
       },
       "selfupdate: download: sha256 mismatch: got "},
      {"archive without the binary",
       [](Fixture& f, UpdateOptions&) { f.rel.Publish("2.0.0", TarGz("gorvik.exe", "windows")); },
       "selfupdate: archive missing gorvik entry"},
      {"no artifact for the platform",
       [](Fixture& f, UpdateOptions& o) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
         // Publish lists an artifact only for the running platform, so this key finds none.
         o.platform = "plan9-mips";
       },
       "selfupdate: no artifact for plan9-mips in manifest; install manually from "},
      {"plain http elsewhere",
       [](Fixture&, UpdateOptions& o) { o.manifest_url = "http://gorvik.invalid/releases/m.json"; },
       "selfupdate: refusing non-HTTPS url \"http://gorvik.invalid/releases/m.json\""},
      {"answered no",
       [](Fixture& f, UpdateOptions& o) {
         f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
         // Also pins the wording of the question, with the running version first and the
         // manifest's second.
         o.confirm = [](const std::string& q) {
           EXPECT_EQ(q, "Update gorvik 1.0.0 -> 2.0.0? [y/N]: ");
           return false;
         };
       },
       ""},
  };
  for (const Case& c : cases) {
    // A new server, key and directory for each case, so that nothing carries over from the one
    // before.
    Fixture f;
    UpdateOptions o = f.Opts();
    c.setup(f, o);
    auto got = Update(sys::Context(), o);
    // Only the cancelled case has an empty want; there Update succeeds and reports the
    // cancellation as a status.
    if (*c.want) {
      ASSERT_FALSE(got.ok()) << c.what;
      // Only the start is compared, because some messages go on with a URL or a digest that
      // differs between runs.
      EXPECT_EQ(got.error().message().rfind(c.want, 0), 0u) << c.what << ": " << got.error().message();
      if (std::string(c.what) == "larger than declared") {
        // The cause must stay recognisable after Update has wrapped it in its own message.
        EXPECT_TRUE(got.error().Is(sys::kErrBodyTooLarge));
      }
    } else {
      ASSERT_TRUE(got.ok()) << c.what;
      EXPECT_EQ(got->status, Status::kCancelled);
    }
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.exe), "old program") << c.what;
    // The listing also shows that no download, staged file or extraction directory outlived the
    // refusal.
    EXPECT_EQ(ListDir(f.dir.Path()), std::vector<std::string>{"gorvik"}) << c.what;
  }
}

// Versions are numbers after an optional "v", prereleases before their
// release: the floor of what was seen refuses only what is older.
TEST(Check, VersionsCompareAsNumbersAfterAnOptionalV) {
  struct Case {
    const char* current;
    const char* seen;
    const char* published;
    const char* want;  // "available", "up to date" or the error
  };
  // As text "v9.0.0" sorts after "v10.0.0", so the pairs around nine and ten fail if versions are
  // compared as strings. v10.1.0-rc1 lies between v10.0.0 and v10.1.0: it passes a floor of the
  // former and is refused under the latter.
  const Case cases[] = {
      {"v9.0.0", "", "v10.0.0", "available"},
      {"v2.3.0", "v9.0.0", "v10.0.0", "available"},
      {"v0.1.0-dev-2026-12-18T10:00Z-abc1234", "v10.0.0", "v10.1.0-rc1", "available"},
      {"v10.1.0-rc1", "v10.1.0-rc1", "v10.1.0", "available"},
      {"v10.1.0", "v10.1.0", "v10.1.0", "up to date"},
      {"v10.1.0", "", "v10.1.0-rc1", "up to date"},
      {"v10.0.0", "", "10.0.0", "up to date"},
      {"v1.0.0", "v10.1.0", "v10.1.0-rc1",
       "selfupdate: rollback refused: the manifest names v10.1.0-rc1, older than v10.1.0 seen before"},
      {"v1.0.0", "v10.0.0", "v9.0.0",
       "selfupdate: rollback refused: the manifest names v9.0.0, older than v10.0.0 seen before"},
  };
  Fixture f;
  for (const Case& c : cases) {
    // Publishing again overwrites the files on the server, so one fixture serves all cases; Check
    // installs nothing that would need undoing.
    f.rel.Publish(c.published, TarGz("gorvik", "new"));
    UpdateOptions o = f.Opts();
    o.current_version = c.current;
    o.newest_seen = c.seen;
    auto got = Check(sys::Context(), o);
    const std::string what = std::string(c.current) + " / " + c.seen + " / " + c.published;
    if (!got.ok()) {
      // An unexpected error fails here as well, since its message cannot equal "available" or "up
      // to date".
      EXPECT_EQ(got.error().message(), c.want) << what;
      continue;
    }
    EXPECT_EQ(got->status == Status::kAvailable ? "available" : "up to date", std::string(c.want)) << what;
  }
}

// Counts the body cap of every request it passes on.
class CapRecorder : public sys::HTTPClient {
 public:
  explicit CapRecorder(sys::HTTPClient& inner) : inner_(inner) {}
  std::vector<std::int64_t> caps;
  Result<sys::HTTPResponse> Do(const sys::HTTPRequest& req) override {
    // Recorded before the request is passed on, so requests that fail are included.
    caps.push_back(req.max_body_bytes);
    return inner_.Do(req);
  }

 private:
  sys::HTTPClient& inner_;
};

TEST(Update, AMissingOrZeroSizeMeansTheDefaultCapNeverNone) {
  const std::string archive = TarGz("gorvik", "new program");
  const long long size = static_cast<long long>(archive.size());
  // No size and a size of 0 both give the full limit, the true size is used as it is, and four
  // times the limit is cut down to it.
  const std::pair<std::optional<long long>, std::int64_t> cases[] = {
      {std::nullopt, kArtifactLimit}, {0, kArtifactLimit}, {size, size}, {kArtifactLimit * 4, kArtifactLimit}};
  for (const auto& [stated, want] : cases) {
    Fixture f;
    f.rel.Publish("2.0.0", archive, "gorvik.tar.gz", stated);
    CapRecorder recorder(*f.http);
    UpdateOptions o = f.Opts();
    o.http = &recorder;
    auto got = Update(sys::Context(), o);
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_FALSE(recorder.caps.empty());
    // The archive is requested after the manifest and its signature, so the last cap recorded is
    // the one for the archive.
    EXPECT_EQ(recorder.caps.back(), want) << (stated ? *stated : -1);
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.exe), "new program");
  }
}

TEST(ReleaseFloor, EachKeyHasItsOwnAndTheBuiltInOneKeepsItsField) {
  state::State s;
  s.newest_release_seen = "v9.0.0";  // as a state file of an earlier version holds it
  // With built_in set the key text plays no part; the value comes from the single field.
  EXPECT_EQ(ReleaseFloor(s, "built-in=", true), "v9.0.0");
  EXPECT_EQ(ReleaseFloor(s, "other=", false), "");

  // A very high version under another key must not move the built-in floor, or genuine releases
  // would then be refused as rollbacks.
  RaiseReleaseFloor(s, "other=", false, "v99.0.0");
  EXPECT_EQ(s.newest_release_seen, "v9.0.0");
  EXPECT_EQ(ReleaseFloor(s, "other=", false), "v99.0.0");
  RaiseReleaseFloor(s, "built-in=", true, "v10.0.0");
  // A prerelease sorts before its release, so v10.0.0-rc1 leaves the floor at v10.0.0.
  RaiseReleaseFloor(s, "built-in=", true, "v10.0.0-rc1");
  EXPECT_EQ(s.newest_release_seen, "v10.0.0");
  RaiseReleaseFloor(s, "other=", false, "v98.0.0");
  EXPECT_EQ(ReleaseFloor(s, "other=", false), "v99.0.0");
}

// Stops its own process with SIGKILL just before its nth change to the
// filesystem (a file or directory made, written through, renamed, removed;
// counting from 1), as a power cut or a killed terminal would; counts the
// changes when n is 0.
class KillingFS : public testsupport::ForwardFS {
 public:
  KillingFS(sys::FS& inner, int n) : ForwardFS(inner), n_(n) {}
  int Changes() const { return changes_; }

  // Each override counts first and forwards second, so a kill at change n leaves exactly n - 1 of
  // them done. Writes to the returned File go directly to inner_ and are not counted.
  Result<std::unique_ptr<sys::File>> Create(const std::string& p, std::uint32_t perm) override {
    Change();
    return inner_.Create(p, perm);
  }
  Error WriteFile(const std::string& p, std::string_view data, std::uint32_t perm) override {
    Change();
    return inner_.WriteFile(p, data, perm);
  }
  Error MkdirAll(const std::string& p, std::uint32_t perm) override {
    Change();
    return inner_.MkdirAll(p, perm);
  }
  Error Remove(const std::string& p) override {
    Change();
    return inner_.Remove(p);
  }
  Error RemoveAll(const std::string& p) override {
    Change();
    return inner_.RemoveAll(p);
  }
  Error Rename(const std::string& from, const std::string& to) override {
    Change();
    return inner_.Rename(from, to);
  }
  Error Chmod(const std::string& p, std::uint32_t perm) override {
    Change();
    return inner_.Chmod(p, perm);
  }
  Result<std::unique_ptr<sys::File>> CreateTemp(const std::string& dir, const std::string& pattern) override {
    Change();
    return inner_.CreateTemp(dir, pattern);
  }
  Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) override {
    Change();
    return inner_.MkdirTemp(dir, pattern);
  }

 private:
  void Change() {
    // The counter is raised before the comparison, so it starts at 1 and does not match an n_ of
    // 0. SIGKILL cannot be caught, so no destructor or clean-up code gets to run.
    if (++changes_ == n_) ::raise(SIGKILL);
  }
  int n_;
  int changes_ = 0;
};

// An update killed at any point leaves a program that runs, the old one or
// the new one whole, and the next start sweeps up everything it left. The
// swap itself is a hard link of the old file (made outside the filesystem
// seam, so the kills land just before and just after it) and one rename.
TEST(Update, KilledAtAnyChangeLeavesAWorkingProgram) {
  Fixture f;
  // Real scripts, so the test can run whatever is in place and tell from the output which version
  // it is.
  const std::string old_program = "#!/bin/sh\necho old\n";
  testsupport::WriteFileOrDie(f.exe, old_program);
  ::chmod(f.exe.c_str(), 0755);
  f.rel.Publish("2.0.0", TarGz("gorvik", "#!/bin/sh\necho new\n"));
  auto run = [&] { return testsupport::RunProgram({f.exe}, {{"PATH", "/usr/bin:/bin"}}, "").out; };

  // A whole run first, to count the changes it makes.
  KillingFS counting(*f.osfs, 0);
  UpdateOptions o = f.Opts();
  o.fs = &counting;
  auto whole = Update(sys::Context(), o);
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  const int changes = counting.Changes();
  // Guards the loop below against passing because almost no changes went through the counted
  // methods.
  ASSERT_GE(changes, 4);
  EXPECT_EQ(run(), "new\n");

  int saw_old = 0, saw_new = 0;
  for (int n = 1; n <= changes; ++n) {
    SCOPED_TRACE("killed before change " + std::to_string(n) + " of " + std::to_string(changes));
    // Puts the directory back to a single old executable; the first round has to clear what the
    // counting run set aside.
    CleanOldSiblings(*f.osfs, f.exe);
    testsupport::WriteFileOrDie(f.exe, old_program);
    ::chmod(f.exe.c_str(), 0755);
    ASSERT_EQ(ListDir(f.dir.Path()), std::vector<std::string>{"gorvik"});
    // The name for the old executable is taken from this clock, so each round gets a different
    // one.
    f.clock.Advance(std::chrono::seconds(1));

    // The kill has to hit a separate process, so that the test itself lives on to inspect the
    // directory.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      KillingFS killing(*f.osfs, n);
      UpdateOptions ko = f.Opts();
      ko.fs = &killing;
      (void)Update(sys::Context(), ko);
      ::_exit(0);  // not reached
    }
    int status = 0;
    // Waiting also reaps the child. Until then its pid is still taken, and the clean-up below goes
    // by whether the owner is alive.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit would mean that the update ended before reaching change n, and the round would
    // prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::string out = run();
    EXPECT_TRUE(out == "old\n" || out == "new\n") << out;
    (out == "old\n" ? saw_old : saw_new)++;
    struct stat st {};
    ASSERT_EQ(::stat(f.exe.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The next start removes what the killed update left.
    CleanOldSiblings(*f.osfs, f.exe);
    EXPECT_EQ(ListDir(f.dir.Path()), std::vector<std::string>{"gorvik"});
    // The clean-up may remove leftovers only; the program in place must be the same one as before
    // it.
    EXPECT_EQ(run(), out);
  }
  // Both versions must turn up, which shows that the kills fell on either side of the swap.
  EXPECT_GT(saw_old, 0);
  EXPECT_GT(saw_new, 0);
}

TEST(FetchManifest, BodiesMustBeShorterThanTheirLimits) {
  Release rel;
  auto http = httpclient::New();
  // Exactly the limit is already too long; the largest body accepted is one byte shorter.
  rel.server.SetFile("/big.json", std::string(kManifestLimit, ' '));
  rel.server.SetFile("/ok.json", std::string(kManifestLimit - 1, ' '));
  // The manifest beside it just fits, so this request gets as far as the signature, which is
  // refused for its own length before any verification.
  rel.server.SetFile("/ok.json.sig", std::string(kSignatureLimit, 'A'));
  const auto now = std::chrono::system_clock::now();
  auto got = FetchManifest(sys::Context(), *http, rel.server.URL("/big.json"), rel.key.PublicKeyBase64(), now);
  EXPECT_EQ(got.error().message(), "selfupdate: manifest body exceeds maximum allowed size (5242880 bytes)");
  got = FetchManifest(sys::Context(), *http, rel.server.URL("/ok.json"), rel.key.PublicKeyBase64(), now);
  EXPECT_EQ(got.error().message(), "selfupdate: manifest signature body exceeds maximum allowed size (1024 bytes)");
  got = FetchManifest(sys::Context(), *http, rel.server.URL("/none.json"), rel.key.PublicKeyBase64(), now);
  EXPECT_EQ(got.error().message(), "selfupdate: manifest fetch returned 404 Not Found");
}

TEST(ResolveArtifactURL, RelativeToTheManifestDirectory) {
  struct Case {
    const char* ref;
    const char* want;
  };
  // For "../g.zip" the joined path "/releases/../g.zip" cleans to "/g.zip"; for "a/./b/../g.tgz"
  // the "." goes and ".." cancels "b". The query of the manifest URL stays in each case.
  for (const Case& c :
       {Case{"g.zip", "https://s.example/releases/g.zip?v=1"}, Case{"../g.zip", "https://s.example/g.zip?v=1"},
        Case{"/abs/g.zip", "https://s.example/releases/abs/g.zip?v=1"},
        Case{"a/./b/../g.tgz", "https://s.example/releases/a/g.tgz?v=1"}}) {
    auto got = ResolveArtifactURL("https://s.example/releases/m.json?v=1", c.ref);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, c.want) << c.ref;
  }
  // Case is ignored in the reference, and the extension comes back in lower case.
  EXPECT_EQ(ArchiveExt("G.ZIP"), ".zip");
  EXPECT_EQ(ArchiveExt("g.tar.gz"), ".tar.gz");
  EXPECT_EQ(ArchiveExt("g.tgz"), ".tgz");
  EXPECT_EQ(ArchiveExt("gorvik"), "");
  EXPECT_EQ(BinaryName("windows-amd64"), "gorvik.exe");
  EXPECT_EQ(BinaryName("linux-amd64"), "gorvik");
}

TEST(CleanOldSiblings, RemovesExactlyTheLeftoversOfGoneUpdates) {
  testsupport::TempDir dir;
  auto osfs = sys::NewOSFS();
  // Large, yet still below the int maximum of 2147483647; beyond that LeftoverPID would answer 0
  // and the files would be kept.
  const std::string dead = "2147483000";  // no such process
  const std::string self = std::to_string(::getpid());
  // The names that stay each miss by one detail: "gorvik.old.x" has no number, "gorvik.oldish"
  // lacks the dot, and "other.new." belongs to a different executable. The ".zip.tmp-" name still
  // begins like a download, so it is matched by the pid after that prefix.
  for (const std::string& name : std::vector<std::string>{
           "gorvik", "gorvik.old.1234", "gorvik.old.x", "gorvik.oldish", ".gorvik-download-" + dead + "-5.zip",
           ".gorvik-download-" + dead + "-5.zip.tmp-" + dead + "-abc", "gorvik.new." + dead + "-5",
           ".gorvik-update-probe-" + self + "-q", "gorvik.new.1-5", "other.new." + dead + "-5", "notes.txt"}) {
    testsupport::WriteFileOrDie(dir.Join(name), "x");
  }
  fs::create_directory(dir.Join("selfupdate-extract-" + dead + "-zz"));
  // A file inside makes the directory non-empty, so deleting it takes a recursive removal.
  testsupport::WriteFileOrDie(dir.Join("selfupdate-extract-" + dead + "-zz/gorvik"), "x");
  CleanOldSiblings(*osfs, dir.Join("gorvik"));
  // pid 1 is alive: its staged file may belong to an update in progress.
  EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"gorvik", "gorvik.new.1-5", "gorvik.old.x", "gorvik.oldish",
                                                           "notes.txt", "other.new." + dead + "-5"}));
}

TEST(ShouldCheckOnStartup, Rules) {
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1780000000));
  const std::string recent = sys::FormatRFC3339(now - std::chrono::hours(23));
  // Exactly 24 hours counts as due, while 23 hours does not.
  const std::string old = sys::FormatRFC3339(now - std::chrono::hours(24));
  const std::string future = sys::FormatRFC3339(now + std::chrono::hours(5));
  struct Case {
    std::string command;
    std::optional<bool> enabled;
    std::string last;
    bool want;
  };
  // An unset option behaves like true. A time in the future or one that cannot be parsed leads to
  // a check, so a wrong clock or a damaged value cannot block checks for good.
  for (const Case& c :
       {Case{"play", std::nullopt, "", true}, Case{"play", true, old, true}, Case{"play", std::nullopt, recent, false},
        Case{"play", std::nullopt, future, true}, Case{"play", std::nullopt, "yesterday", true},
        Case{"play", false, "", false}, Case{"", std::nullopt, "", false}, Case{"help", std::nullopt, "", false},
        Case{"init", std::nullopt, "", false}, Case{"reset", std::nullopt, "", false},
        Case{"update", std::nullopt, "", false}, Case{"version", std::nullopt, "", false}}) {
    EXPECT_EQ(ShouldCheckOnStartup(c.command, c.enabled, c.last, now), c.want) << c.command << " " << c.last;
  }
}

TEST(StartupCheck, RecordsOnlyASuccessfulCheckAndNeverOverAnUnreadableIndex) {
  Fixture f;
  f.rel.Publish("2.0.0", TarGz("gorvik", "new"));
  const std::string cfg = f.dir.Join("config.toml"), st = f.dir.Join("state.json");
  testsupport::WriteFileOrDie(cfg, "schema_version = 1\nupdate_url = \"" + f.rel.server.URL(kManifestPath) + "\"\n");
  StartupInputs in{.fs = f.osfs.get(),
                   .http = f.http.get(),
                   .clock = &f.clock,
                   .config_path = cfg,
                   .state_path = st,
                   .current_version = "1.0.0",
                   .public_key = f.rel.key.PublicKeyBase64()};

  // No index exists yet, so this first check also creates it.
  EXPECT_EQ(StartupCheck(sys::Context(), in, "play"),
            "gorvik: 2.0.0 is available — run `gorvik update` (current: 1.0.0)");
  auto s = state::Load(*f.osfs, st);
  ASSERT_TRUE(s.ok());
  // The clock stands still, so the recorded time can be compared exactly.
  EXPECT_EQ(s->last_update_check, sys::FormatRFC3339(f.clock.Now()));
  EXPECT_EQ(s->newest_release_seen, "2.0.0");
  // Within a day: no request at all.
  f.rel.server.Server().ClearRequests();
  // The time just recorded equals the clock's, so no check is due.
  EXPECT_EQ(StartupCheck(sys::Context(), in, "play"), "");
  EXPECT_TRUE(f.rel.server.Requests().empty());

  // A failed check records nothing.
  testsupport::WriteFileOrDie(st, R"({"schema_version": 1, "last_update_check": "2020-01-01T00:00:00Z"})");
  // The recorded time is old enough for a check to be due, so the request is made and its failure
  // is what leaves the time unchanged.
  f.rel.server.SetFixed(kManifestPath, 500, "down");
  EXPECT_EQ(StartupCheck(sys::Context(), in, "play"), "");
  EXPECT_EQ(state::Load(*f.osfs, st)->last_update_check, "2020-01-01T00:00:00Z");

  // An index of a newer schema is neither checked against nor rewritten.
  const std::string newer = R"({"schema_version": 99})";
  testsupport::WriteFileOrDie(st, newer);
  f.rel.server.SetFixed(kManifestPath, 200, "{}");
  EXPECT_EQ(StartupCheck(sys::Context(), in, "play"), "");
  // Compared byte for byte, since even a rewrite with equal meaning could lose fields that this
  // build does not know.
  EXPECT_EQ(testsupport::ReadFileOrEmpty(st), newer);

  // No server address, or no key: nothing at all.
  testsupport::WriteFileOrDie(st, "{}");
  // This configuration has no update_url, and the empty index would otherwise make a check due.
  testsupport::WriteFileOrDie(cfg, "schema_version = 1\n");
  f.rel.server.Server().ClearRequests();
  EXPECT_EQ(StartupCheck(sys::Context(), in, "play"), "");
  EXPECT_TRUE(f.rel.server.Requests().empty());
}

// The task never outlives its owner: whatever it uses may be destroyed right
// after (the program's statics at exit).
TEST(StartupTask, GoingAwayEndsTheTaskAndWaitsForIt) {
  using namespace std::chrono_literals;
  std::atomic<bool> done{false};
  const auto start = std::chrono::steady_clock::now();
  {
    StartupTask task(30s, [&](const sys::Context& ctx) {
      // Returns early once the context ends, which here happens when the task object leaves its
      // scope.
      ctx.WaitFor(30s);
      std::this_thread::sleep_for(100ms);  // still busy after its context ended
      done = true;
      return std::string("late");
    });
    // The task is still waiting after 20 ms, so there is no result to take yet.
    EXPECT_EQ(task.TakeWithin(20ms), std::nullopt);
  }
  // done is set 100 ms after the context ends, so seeing it here proves that the destructor waited
  // for the function to return.
  EXPECT_TRUE(done);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "ended by going away, not by its own limit";

  StartupTask quick(30s, [](const sys::Context&) { return std::string("gorvik: v10.0.0 is available"); });
  EXPECT_EQ(quick.TakeWithin(10s), "gorvik: v10.0.0 is available");
  // Here the task's own limit of 50 ms ends the context, and WaitFor reports that by returning
  // true well before its 10 s.
  StartupTask limited(50ms, [](const sys::Context& ctx) { return ctx.WaitFor(10s) ? "ended" : "not ended"; });
  EXPECT_EQ(limited.TakeWithin(10s), "ended");

  // A task that does not heed its context is reported, not waited for.
  std::atomic<bool> release{false};
  StartupTask stuck(30s, [&](const sys::Context&) {
    while (!release) std::this_thread::sleep_for(5ms);
    return std::string();
  });
  EXPECT_FALSE(stuck.StopWithin(50ms));
  // Has to be set before stuck is destroyed: the destructor waits for the function, which loops
  // until it sees this flag.
  release = true;
  EXPECT_TRUE(stuck.StopWithin(10s));
}

}  // namespace
}  // namespace gorvik::selfupdate
