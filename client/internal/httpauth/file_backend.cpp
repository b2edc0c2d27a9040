/*
 * Keeps credentials in a TOML file that is treated as one unit. Load turns the file into a map by
 * key; Change loads it again under the directory lock, applies an edit and writes the whole map
 * back. Write and Erase are edits passed to Change, so two processes changing different keys do
 * not undo each other.
 */
#include <ostream>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/httpauth/httpauth.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::httpauth {
namespace {

// credentials.toml: one [[credential]] table per key. Read whole, changed in
// memory and replaced atomically (mode 0600) under the directory's lock.
class FileBackend : public SecretBackend {
 public:
  FileBackend(sys::FS& fs, std::string dir, std::ostream* notice)
      : fs_(fs), dir_(std::move(dir)), path_(sys::filepath::Join(dir_, "credentials.toml")), notice_(notice) {}

  std::string Describe() const override { return path_; }

  Result<std::optional<Credential>> Read(const std::string& key) override {
    auto all = Load();
    if (!all.ok()) return all.error();
    auto it = all->find(key);
    if (it == all->end()) return std::optional<Credential>();
    return std::optional<Credential>(it->second);
  }

  Error Write(const std::string& key, const Credential& cred) override {
    return Change([&](Entries& all) { all[key] = cred; });
  }

  Error Erase(const std::string& key) override {
    // Nothing to remove: no file is made or rewritten.
    if (auto all = Load(); all.ok() && all->count(key) == 0) return Error();
    return Change([&](Entries& all) { all.erase(key); });
  }

  Error EraseAll() override {
    Error err = fs_.Remove(path_);
    return err.ok() || sys::IsNotExist(err) ? Error() : err;
  }

 private:
  using Entries = std::map<std::string, Credential>;

  Result<Entries> Load() {
    Entries all;
    auto bytes = fs_.ReadFile(path_);
    if (!bytes.ok()) {
      // A file that does not exist yet is an empty set. Other read or parse errors are returned,
      // which stops Change before it replaces a file it could not understand.
      if (sys::IsNotExist(bytes.error())) return all;
      return Errorf("read %s: %w", path_, bytes.error());
    }
    auto doc = tomlx::Parse(*bytes);
    if (!doc.ok()) return Errorf("read %s: %w", path_, doc.error());
    const toml::array* arr = doc->get_as<toml::array>("credential");
    if (!arr) return all;
    for (const toml::node& n : *arr) {
      const toml::table* t = n.as_table();
      if (!t) continue;
      std::string key;
      Credential c;
      if (!tomlx::GetString(*t, "key", &key).ok() || !tomlx::GetString(*t, "username", &c.user).ok() ||
          !tomlx::GetString(*t, "secret", &c.secret).ok() || key.empty())
        continue;
      // When a key occurs twice in the file, the later entry wins.
      all[key] = c;
    }
    return all;
  }

  Error Change(const std::function<void(Entries&)>& edit) {
    if (Error err = fs_.MkdirAll(dir_, 0755); !err.ok()) return err;
    bool created = false;
    Error err = fsutil::WithDirLock(fs_, dir_, [&]() -> Error {
      // Loaded inside the lock, so the edit applies to what the last writer left.
      auto all = Load();
      if (!all.ok()) return all.error();
      // Noted before the write, since afterwards the file exists in either case.
      created = !fs_.Stat(path_).ok();
      edit(*all);
      std::string text = "# gorvik's saved server credentials; readable only by you.\n";
      // The map is sorted by key, so the same entries give the same text.
      for (const auto& [key, c] : *all) {
        text += "\n[[credential]]\nkey = " + tomlx::Quoted(key) + "\nusername = " + tomlx::Quoted(c.user) +
                "\nsecret = " + tomlx::Quoted(c.secret) + "\n";
      }
      return fsutil::WriteFileAtomic(fs_, path_, text, 0600);
    });
    // Told only after a successful write that made the file, so later changes stay quiet.
    if (err.ok() && created && notice_) *notice_ << "Credentials stored in " << path_ << ", readable only by you.\n";
    return err;
  }

  sys::FS& fs_;
  std::string dir_;
  std::string path_;
  std::ostream* notice_;
};

}  // namespace

std::unique_ptr<SecretBackend> NewFileBackend(sys::FS& fs, const std::string& dir, std::ostream* notice) {
  return std::make_unique<FileBackend>(fs, dir, notice);
}

}  // namespace gorvik::httpauth
