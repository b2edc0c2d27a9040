// The Windows Credential Manager: generic credentials of the local machine,
// "gorvik:update:<origin>" for Basic credentials and "gorvik:token:<host>"
// for the account token.
#include <windows.h>
// wincred.h needs the types of windows.h first.
#include <wincred.h>

#include "client/internal/httpauth/httpauth.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::httpauth {
namespace {

// A token key loses its first six characters, which leaves the host, while a Basic key goes in
// whole. Both results start with "gorvik:", the prefix EraseAll searches for.
std::string CredTarget(const std::string& key) {
  return IsTokenKey(key) ? "gorvik:token:" + key.substr(6) : "gorvik:update:" + key;
}

// Texts cross into UTF-16 with a terminating zero; one holding a zero
// character cannot.
Result<std::wstring> Wide(const std::string& s) {
  if (s.find('\0') != std::string::npos) return Error::New("text holds a zero character");
  return sys::win::Widen(s);
}

// Keeps no state of its own: each call builds the target name from the key and goes straight to
// the system. Errors carry the name of the API call that failed.
class CredManager : public SecretBackend {
 public:
  std::string Describe() const override { return "the Windows Credential Manager"; }

  Result<std::optional<Credential>> Read(const std::string& key) override {
    auto target = Wide(CredTarget(key));
    if (!target.ok()) return target.error();
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
      const DWORD code = GetLastError();
      // Absence is a successful result without a value, so callers can tell it from a failed read.
      if (code == ERROR_NOT_FOUND) return std::optional<Credential>();
      return Errorf("CredReadW: %s", sys::win::Message(code));
    }
    Credential c;
    if (cred->UserName) c.user = sys::win::Narrow(cred->UserName);
    // The length comes from CredentialBlobSize, so zero bytes inside the secret survive.
    c.secret.assign(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
    // Frees the block that the user name and blob point into, hence only after both were copied.
    CredFree(cred);
    return std::optional<Credential>(c);
  }

  Error Write(const std::string& key, const Credential& c) override {
    auto target = Wide(CredTarget(key));
    if (!target.ok()) return target.error();
    auto user = Wide(c.user);
    if (!user.ok()) return user.error();
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    // CREDENTIALW only borrows its pointers, so target, user and blob must live until CredWriteW
    // returns.
    cred.TargetName = target->data();
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.UserName = user->data();
    // The secret's bytes exactly as held, no conversion and no terminator.
    std::string blob = c.secret;
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // An empty secret is stored as a null blob of size zero and still makes an entry.
    cred.CredentialBlob = blob.empty() ? nullptr : reinterpret_cast<LPBYTE>(blob.data());
    // An existing entry with the same target and type is replaced.
    if (!CredWriteW(&cred, 0)) return Errorf("CredWriteW: %s", sys::win::Message(GetLastError()));
    return Error();
  }

  Error Erase(const std::string& key) override {
    auto target = Wide(CredTarget(key));
    if (!target.ok()) return target.error();
    // An entry that is already gone counts as erased.
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
      return Errorf("CredDeleteW: %s", sys::win::Message(GetLastError()));
    }
    return Error();
  }

  Error EraseAll() override {
    DWORD count = 0;
    PCREDENTIALW* creds = nullptr;
    if (!CredEnumerateW(L"gorvik:*", 0, &count, &creds)) {
      // The API reports an empty match as an error; with nothing to erase, that is success here.
      if (GetLastError() == ERROR_NOT_FOUND) return Error();
      return Errorf("CredEnumerateW: %s", sys::win::Message(GetLastError()));
    }
    // The names are copied because CredFree releases the whole array before the deletions start.
    std::vector<std::wstring> targets;
    for (DWORD i = 0; i < count; ++i) targets.emplace_back(creds[i]->TargetName);
    CredFree(creds);
    for (const std::wstring& t : targets) {
      if (!CredDeleteW(t.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
        // Stops at the first failure; entries deleted before it stay deleted.
        return Errorf("CredDeleteW: %s", sys::win::Message(GetLastError()));
      }
    }
    return Error();
  }
};

}  // namespace

// There is no file fallback here, so all arguments are ignored and no notice is written.
std::unique_ptr<SecretBackend> NewPlatformBackend(sys::FS&, sys::Env&, const std::string&, std::ostream*) {
  return std::make_unique<CredManager>();
}

}  // namespace gorvik::httpauth
