#include "server/releases/releases.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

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
  if ((st.st_mode & 077) != 0) {
    return Errorf("signing key %s can be read by other users; run chmod 600 on it", key_path);
  }
  auto text = ReadFile(key_path);
  if (!text.ok()) return text.error();
  auto raw = digest::Base64Decode(strs::TrimSpace(*text));
  if (!raw.ok() || raw->size() != crypto_sign_SECRETKEYBYTES) {
    return Errorf("signing key %s is not a base64 Ed25519 secret key", key_path);
  }
  return std::move(*raw);
}

// Version texts become directory names: keep them to a safe alphabet.
Error CheckVersionText(const std::string& v) {
  bool ok = !v.empty() && v.size() <= 64 && v != "." && v != ".." && std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == '_';
  });
  if (!ok) return Errorf("version %q must be 1 to 64 of A-Z, a-z, 0-9, \".\", \"-\", \"+\", \"_\"", v);
  return Error();
}

// Copies src to dst (a new file), returning the SHA-256 and size.
Result<manifest::Artifact> CopyAndHash(const std::string& src, const std::string& dst) {
  std::ifstream in(src, std::ios::binary);
  if (!in) return Errorf("open %s: %s", src, std::strerror(errno));
  std::ofstream out(dst, std::ios::binary | std::ios::trunc);
  if (!out) return Errorf("create %s: %s", dst, std::strerror(errno));
  digest::Sha256 h;
  long long size = 0;
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    std::streamsize n = in.gcount();
    if (n <= 0) break;
    h.Update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    out.write(buf.data(), n);
    size += n;
  }
  if (in.bad()) return Errorf("read %s: read error", src);
  out.flush();
  if (!out) return Errorf("write %s: write error", dst);
  return manifest::Artifact{.url = "", .sha256 = h.HexFinal(), .size = size};
}

}  // namespace

Result<std::string> Keygen(const std::string& key_path) {
  if (sodium_init() < 0) return Error::New("release keygen: libsodium failed to start");
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  std::string text = digest::Base64Encode(AsText(sk, sizeof sk)) + "\n";
  sodium_memzero(sk, sizeof sk);
  std::error_code ec;
  fs::create_directories(fs::path(key_path).parent_path(), ec);
  int fd = ::open(key_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      return Errorf("release keygen: %s already exists; move it away first to make a new key", key_path);
    }
    return Errorf("release keygen: create %s: %s", key_path, std::strerror(errno));
  }
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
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
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_ed25519_sk_to_pk(pk, reinterpret_cast<const unsigned char*>(sk->data()));
  sodium_memzero(sk->data(), sk->size());
  return digest::Base64Encode(AsText(pk, sizeof pk));
}

Result<Input> ParseInput(std::string_view arg) {
  auto eq = arg.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == arg.size()) {
    return Errorf("release publish: %q is not <platform>=<archive>", arg);
  }
  std::string platform(arg.substr(0, eq));
  auto dash = platform.find('-');
  bool ok = dash != std::string::npos && dash > 0 && dash + 1 < platform.size() &&
            std::all_of(platform.begin(), platform.end(), [](char c) {
              return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
            });
  if (!ok) return Errorf("release publish: platform %q must look like windows-amd64", platform);
  return Input{.platform = platform, .archive = std::string(arg.substr(eq + 1))};
}

Result<manifest::Manifest> Publish(const std::string& releases_dir, const std::string& key_path,
                                   const std::string& version, const std::vector<Input>& inputs,
                                   const std::string& released_at) {
  auto fail = [](const Error& e) { return Errorf("release publish: %w", e); };
  if (Error e = CheckVersionText(version); !e.ok()) return fail(e);
  if (inputs.empty()) return fail(Error::New("no archives given"));
  if (sodium_init() < 0) return fail(Error::New("libsodium failed to start"));
  auto sk = LoadSecretKey(key_path);
  if (!sk.ok()) return fail(sk.error());

  std::error_code ec;
  fs::create_directories(releases_dir, ec);
  if (ec) return fail(Errorf("create %s: %s", releases_dir, ec.message()));
  auto lock = FileLock::Take((fs::path(releases_dir) / ".publish.lock").string());
  if (!lock.ok()) return fail(lock.error());

  const std::string manifest_path = (fs::path(releases_dir) / kManifestName).string();
  auto published = ReadFile(manifest_path);
  if (published.ok()) {
    auto old = manifest::ParseManifest(*published);
    if (!old.ok()) return fail(old.error());
    if (version::Compare(version, old->version) != 1) {
      return fail(Errorf("version %s is not newer than the published %s", version, old->version));
    }
  } else if (!published.error().Is(errs::kNotExist)) {
    return fail(published.error());
  }

  // The archives go to a staging directory renamed into place whole.
  const fs::path final_dir = fs::path(releases_dir) / version;
  if (fs::exists(final_dir, ec)) return fail(Errorf("%s already exists", final_dir.string()));
  const fs::path staging = fs::path(releases_dir) / (".staging-" + version + "-" + std::to_string(::getpid()));
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return fail(Errorf("create %s: %s", staging.string(), ec.message()));
  manifest::Manifest m{.schema_version = manifest::kSchemaVersion, .version = version, .released_at = released_at};
  for (const Input& in : inputs) {
    std::string file = fs::path(in.archive).filename().string();
    if (m.artifacts.count(in.platform) != 0) {
      fs::remove_all(staging, ec);
      return fail(Errorf("platform %s given twice", in.platform));
    }
    auto art = CopyAndHash(in.archive, (staging / file).string());
    if (!art.ok()) {
      fs::remove_all(staging, ec);
      return fail(art.error());
    }
    art->url = version + "/" + file;
    m.artifacts[in.platform] = *art;
  }
  fs::rename(staging, final_dir, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return fail(Errorf("move archives into %s: %s", final_dir.string(), ec.message()));
  }

  std::string body = manifest::Encode(m);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                       reinterpret_cast<const unsigned char*>(sk->data()));
  sodium_memzero(sk->data(), sk->size());
  // The signature goes first: a client reading between the two renames sees
  // a mismatch and fails safe, and the next try reads a matching pair.
  if (Error e = WriteFileAtomic(manifest_path + ".sig", digest::Base64Encode(AsText(sig, sizeof sig)) + "\n", 0644);
      !e.ok()) {
    return fail(e);
  }
  if (Error e = WriteFileAtomic(manifest_path, body, 0644); !e.ok()) return fail(e);
  return m;
}

}  // namespace gorvik::server::releases
