/*
 * Makes the signing key, publishes releases and renews the expiry of the published manifest.
 * Publish checks its input first, then under a file lock copies the archives into a staging
 * directory, renames that to the version's directory and writes the signed manifest last, so the
 * manifest never names archives that are not yet in place. Refresh takes the same lock and signs
 * again only a manifest that already verifies with the key. Both load the key through
 * LoadSecretKey and end in SignAndWrite, and both need sodium_init to have succeeded first.
 */
#include "server/releases/releases.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "server/releases/files.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/version/version.h"

namespace gorvik::server::releases {
namespace fs = std::filesystem;
namespace {

std::string_view AsText(const unsigned char* p, std::size_t n) {
  return std::string_view(reinterpret_cast<const char*>(p), n);
}

// The secret key of the key file; refused when others may read the file.
Result<std::string> LoadSecretKey(const std::string& key_path) {
  struct stat st {};
  if (::stat(key_path.c_str(), &st) != 0) {
    return Errorf("read signing key %s: %s (make one with `gorvik-server release keygen`)", key_path,
                  std::strerror(errno));
  }
  // The mask covers all group and other bits: 0640 & 077 is 040 and is refused, 0600 & 077 is 0
  // and passes.
  if ((st.st_mode & 077) != 0) {
    return Errorf("signing key %s can be read by other users; run chmod 600 on it", key_path);
  }
  auto text = ReadFile(key_path);
  if (!text.ok()) return text.error();
  auto raw = digest::Base64Decode(strs::TrimSpace(*text));
  // The length check matters beyond the message: libsodium gets only a pointer to the key and
  // reads this fixed number of bytes from it.
  if (!raw.ok() || raw->size() != crypto_sign_SECRETKEYBYTES) {
    return Errorf("signing key %s is not a base64 Ed25519 secret key", key_path);
  }
  return std::move(*raw);
}

// Version texts become directory names: keep them to a safe alphabet.
Error CheckVersionText(const std::string& v) {
  // The alphabet has no slash, which refuses "../../etc"; "." and ".." consist of allowed
  // characters and need tests of their own.
  bool ok = !v.empty() && v.size() <= 64 && v != "." && v != ".." && std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == '_';
  });
  if (!ok) return Errorf("version %q must be 1 to 64 of A-Z, a-z, 0-9, \".\", \"-\", \"+\", \"_\"", v);
  return Error();
}

// Copies src to dst (a new file), returning the SHA-256 and size.
Result<manifest::Artifact> CopyAndHash(const RegularFile& src, const std::string& src_path, const std::string& dst) {
  int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) return Errorf("create %s: %s", dst, std::strerror(errno));
  digest::Sha256 h;
  long long size = 0;
  std::string buf(1 << 16, '\0');
  Error err;
  for (;;) {
    ssize_t n = ::read(src.Fd(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = Errorf("read %s: %s", src_path, std::strerror(errno));
      break;
    }
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    // A write may take fewer bytes than asked, so the rest is offered again: of 65536 bytes with
    // 40000 taken, the next call offers 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = Errorf("write %s: %s", dst, std::strerror(errno));
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop; this one ends the copy.
    if (!err.ok()) break;
    size += n;
  }
  if (err.ok() && ::fsync(out) != 0) err = Errorf("write %s: %s", dst, std::strerror(errno));
  // The close always runs, but its failure is reported only when no earlier error would be hidden
  // by it.
  if (::close(out) != 0 && err.ok()) err = Errorf("write %s: %s", dst, std::strerror(errno));
  if (!err.ok()) return err;
  // The url is left empty because only Publish knows the version directory; it fills the field in.
  return manifest::Artifact{.url = "", .sha256 = h.HexFinal(), .size = size};
}

// Removes a staging directory on every way out unless it was moved into place.
struct StagingDir {
  fs::path path;
  bool kept = false;
  ~StagingDir() {
    if (kept) return;
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Staging directories of publishes that died (killed, or power lost) before
// they could remove their own; only called under the publish lock.
void RemoveStaleStaging(const std::string& releases_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(releases_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (strs::HasPrefix(it->path().filename().string(), ".staging-")) {
      // A separate error code, so that a directory that cannot be removed does not end the scan
      // through the loop's !ec test.
      std::error_code rm;
      fs::remove_all(it->path(), rm);
    }
  }
}

// Precondition: sig points to at least crypto_sign_BYTES bytes.
std::string_view AsSig(const unsigned char* sig) { return AsText(sig, crypto_sign_BYTES); }

// Signs body and writes it with its signature: the signature first, so that a
// client reading between the two renames sees a mismatch and fails safe, and
// its next try reads a matching pair.
Error SignAndWrite(const std::string& manifest_path, const std::string& body, const std::string& sk) {
  unsigned char sig[crypto_sign_BYTES];
  // The signature covers body byte for byte, so exactly this string must be written below;
  // encoding the manifest a second time could give other bytes.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       reinterpret_cast<const unsigned char*>(sk.data()));
  // When this write fails, the manifest itself has not been touched.
  if (Error e = WriteFileAtomic(manifest_path + ".sig", digest::Base64Encode(AsSig(sig)) + "\n", 0644); !e.ok()) {
    return e;
  }
  return WriteFileAtomic(manifest_path, body, 0644);
}

// The public key (base64) of a secret key.
std::string PublicOf(const std::string& sk) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // A libsodium Ed25519 secret key contains its public key, so no other file is needed. sk must
  // have the full length, which LoadSecretKey has checked.
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(sk.data()));
  return digest::Base64Encode(AsText(pk, sizeof pk));
}

// Clears a secret key's bytes on every way out.
struct WipeOnExit {
  // A reference, so the string must outlive this object: declare it after the secret, and it is
  // destroyed first.
  std::string& secret;
  ~WipeOnExit() { sodium_memzero(secret.data(), secret.size()); }
};

// An input that passed the checks, with its source kept open from then until the copy.
struct Staged {
  Input input;
  std::string name;
  RegularFile source;
};

}  // namespace

Result<std::string> Keygen(const std::string& key_path) {
  // Only a negative result is a failure; 1 means the library was already started.
  if (sodium_init() < 0) return Error::New("release keygen: libsodium failed to start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string text = digest::Base64Encode(AsText(sk, sizeof sk)) + "\n";
  sodium_memzero(sk, sizeof sk);
  std::error_code ec;
  // An error here is not tested, since the open below fails and reports it if the directory is
  // missing.
  fs::create_directories(fs::path(key_path).parent_path(), ec);
  // O_EXCL makes the check for an existing key and the creation one step, so two runs at once
  // cannot both create the file.
  int fd = ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Errorf("release keygen: %s already exists; move it away first to make a new key", key_path);
    }
    return Errorf("release keygen: create %s: %s", key_path, std::strerror(errno));
  }
  // The umask can take bits away from the mode given to open, so fchmod sets exactly 0600. A short
  // write counts as a failure, since part of a key is useless.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
  // The close stands first so that it runs even when ok is already false.
  ok = (::close(fd) == 0) && ok;
  sodium_memzero(text.data(), text.size());
  if (!ok) {
    ::unlink(key_path.c_str());
    return Errorf("release keygen: write %s failed", key_path);
  }
  return digest::Base64Encode(AsText(pk, sizeof pk));
}

Result<std::string> PublicKey(const std::string& key_path) {
  auto sk = LoadSecretKey(key_path);
  if (!sk.ok()) return sk.error();
  std::string pk = PublicOf(*sk);
  sodium_memzero(sk->data(), sk->size());
  return pk;
}

Result<Input> ParseInput(std::string_view arg) {
  // Splits at the first "=", so the archive path may contain more: "linux-amd64=/tmp/a=b.tar.gz"
  // gives the archive "/tmp/a=b.tar.gz".
  auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == arg.size()) {
    return Errorf("release publish: %q is not <platform>=<archive>", arg);
  }
  std::string platform(arg.substr(0, eq));
  auto dash = platform.find('-');
  // The first dash needs a character on both sides, and capitals are refused: "linux-amd64"
  // passes, "linux", "-amd64" and "Windows-amd64" do not.
  bool ok = dash != std::string::npos && dash > 0 && dash + 1 < platform.size() &&
            std::all_of(platform.begin(), platform.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            });
  if (!ok) return Errorf("release publish: platform %q must look like windows-amd64", platform);
  return Input{.platform = platform, .archive = std::string(arg.substr(eq + 1))};
}

Result<std::string> ArchiveName(const std::string& archive_path) {
  // Only the last path component is judged, so the directories may contain any characters. A path
  // ending in "/" gives an empty name and is refused.
  const std::string name = fs::path(archive_path).filename().string();
  const bool chars =
      !name.empty() && name.size() <= 128 && std::isalnum(static_cast<unsigned char>(name[0])) &&
      std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == '+';
      });
  // Lower case serves only the suffix test: "Build.ZIP" passes and is returned as it was written.
  const std::string lower = strs::ToLower(name);
  const bool archive =
      strs::HasSuffix(lower, ".zip") || strs::HasSuffix(lower, ".tar.gz") || strs::HasSuffix(lower, ".tgz");
  if (!chars || !archive) {
    return Errorf(
        "archive name %q cannot be served and installed; rename the file to letters, digits, \".\", \"-\", \"_\" "
        "and \"+\" (starting with a letter or digit, at most 128) ending in .zip, .tar.gz or .tgz",
        name);
  }
  return name;
}

Result<manifest::Manifest> Publish(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& version, const std::vector<Input>& inputs,
                                   const std::string& released_at, const std::string& expires) {
  auto fail = [](const Error& e) { return Errorf("release publish: %w", e); };
  if (Error e = CheckVersionText(version); !e.ok()) return fail(e);
  if (inputs.empty()) return fail(Error::New("no archives given"));
  // Every archive is checked before anything is written.
  std::vector<Staged> staged;
  std::map<std::string, std::string> platform_of_name;
  for (const Input& in : inputs) {
    auto name = ArchiveName(in.archive);
    if (!name.ok()) return fail(name.error());
    // m.artifacts is keyed by platform, so a second archive for the same one would replace the
    // first without a word.
    for (const Staged& st : staged) {
      if (st.input.platform == in.platform) return fail(Errorf("platform %s given twice", in.platform));
    }
    // All archives of a version share one directory, so "a/x.zip" and "b/x.zip" would need the
    // same place. emplace keeps the first platform, which the message then names.
    if (auto [it, fresh] = platform_of_name.emplace(*name, in.platform); !fresh) {
      return fail(Errorf("the archives of %s and %s are both named %s; give each platform its own file name",
                         it->second, in.platform, *name));
    }
    auto src = RegularFile::Open(in.archive, /*follow_link=*/false);
    if (!src.ok()) return fail(src.error());
    // Moving the RegularFile keeps its descriptor open, so the copy later reads the very file that
    // was checked here.
    staged.push_back(Staged{.input = in, .name = *name, .source = std::move(*src)});
  }
  if (sodium_init() < 0) return fail(Error::New("libsodium failed to start"));
  auto sk = LoadSecretKey(key_path);
  if (!sk.ok()) return fail(sk.error());
  const WipeOnExit wipe{*sk};

  std::error_code ec;
  fs::create_directories(releases_dir, ec);
  if (ec) return fail(Errorf("create %s: %s", releases_dir, ec.message()));
  // Held until return, so that no other publish or refresh can change the manifest between the
  // version check and the write.
  auto lock = FileLock::Take((fs::path(releases_dir) / ".publish.lock").string());
  if (!lock.ok()) return fail(lock.error());
  RemoveStaleStaging(releases_dir);

  const std::string manifest_path = (fs::path(releases_dir) / kManifestName).string();
  auto published = ReadFile(manifest_path);
  // A missing manifest means a first release, for which any version will do; one that cannot be
  // read or parsed stops the publish, since the version could not be compared.
  if (published.ok()) {
    auto old = manifest::ParseManifest(*published);
    if (!old.ok()) return fail(old.error());
    // Anything but 1 is refused, so publishing the same version again fails too.
    if (version::Compare(version, old->version) != 1) {
      return fail(Errorf("version %s is not newer than the published %s", version, old->version));
    }
  } else if (!published.error().Is(errs::kNotExist)) {
    return fail(published.error());
  }

  // The archives go to a staging directory renamed into place whole.
  const fs::path final_dir = fs::path(releases_dir) / version;
  // An existing version directory is never replaced, even when the manifest does not name it.
  if (fs::exists(final_dir, ec)) return fail(Errorf("%s already exists", final_dir.string()));
  // Lies inside releases_dir, next to its target, so that the rename stays within one directory.
  // The ".staging-" prefix is what RemoveStaleStaging looks for.
  StagingDir staging{.path = fs::path(releases_dir) / (".staging-" + version + "-" + std::to_string(::getpid()))};
  fs::remove_all(staging.path, ec);
  fs::create_directories(staging.path, ec);
  if (ec) return fail(Errorf("create %s: %s", staging.path.string(), ec.message()));
  manifest::Manifest m{
      .schema_version = manifest::kSchemaVersion, .version = version, .released_at = released_at, .expires = expires};
  for (const Staged& st : staged) {
    auto art = CopyAndHash(st.source, st.input.archive, (staging.path / st.name).string());
    if (!art.ok()) return fail(art.error());
    // Relative to the releases directory, for example "1.2.0/gorvik-win.zip".
    art->url = version + "/" + st.name;
    m.artifacts[st.input.platform] = *art;
  }
  fs::rename(staging.path, final_dir, ec);
  if (ec) return fail(Errorf("move archives into %s: %s", final_dir.string(), ec.message()));
  // Set only after the rename succeeded; each earlier return leaves it false, and the destructor
  // clears the staging directory.
  staging.kept = true;

  if (Error e = SignAndWrite(manifest_path, manifest::Encode(m), *sk); !e.ok()) return fail(e);
  return m;
}

Result<manifest::Manifest> Refresh(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& expires) {
  auto fail = [](const Error& e) { return Errorf("release refresh: %w", e); };
  if (sodium_init() < 0) return fail(Error::New("libsodium failed to start"));
  auto sk = LoadSecretKey(key_path);
  if (!sk.ok()) return fail(sk.error());
  const WipeOnExit wipe{*sk};
  std::error_code ec;
  // Tested before the lock is taken, since Take cannot create its file in a missing directory and
  // would report that instead.
  if (!fs::is_directory(releases_dir, ec)) return fail(Errorf("no release is published in %s", releases_dir));
  auto lock = FileLock::Take((fs::path(releases_dir) / ".publish.lock").string());
  if (!lock.ok()) return fail(lock.error());
  const std::string manifest_path = (fs::path(releases_dir) / kManifestName).string();
  auto body = ReadFile(manifest_path);
  if (!body.ok()) {
    if (body.error().Is(errs::kNotExist)) return fail(Errorf("no release is published in %s", releases_dir));
    return fail(body.error());
  }
  auto sig = ReadFile(manifest_path + ".sig");
  // Only what this key signed is signed again.
  if (!sig.ok() || !manifest::VerifyManifest(*body, *sig, PublicOf(*sk)).ok()) {
    return fail(Errorf("%s is not signed by the key %s; publish a release instead", manifest_path, key_path));
  }
  auto m = manifest::ParseManifest(*body);
  if (!m.ok()) return fail(m.error());
  // Only the expiry changes; version, release time and artifacts are carried over, and the
  // archives on disk are not touched.
  m->expires = expires;
  if (Error e = SignAndWrite(manifest_path, manifest::Encode(*m), *sk); !e.ok()) return fail(e);
  return m;
}

}  // namespace gorvik::server::releases
