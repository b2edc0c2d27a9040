// Shared libraries opened at run time, at their first use.
//
// Linking a library makes the dynamic loader map and relocate it (and all it
// depends on) before main, even for commands that never use it. Libraries
// needed only by some commands (network, archives, cryptography) are opened
// through SharedLibrary instead, and their functions called through typed
// pointers resolved with Bind.
#pragma once

#include <string>

#include "shared/base/result.h"

namespace gorvik::dynlib {

// How one library is known on each platform.
struct LibraryName {
  const char* posix;    // the soname, e.g. "libcurl.so.4"
  const char* windows;  // the DLL shipped beside the program, e.g. "libcurl-x64.dll"
  const char* package;  // the Debian package that provides it, named in the error
};

// An opened library. It is never closed: functions resolved from it stay
// valid for the rest of the process.
class SharedLibrary {
 public:
  // Opens the library by name. Error, e.g.: "libcurl.so.4: cannot open shared
  // object file: No such file or directory (install the libcurl4 package)".
  static Result<SharedLibrary> Open(const LibraryName& name);

  // The address of symbol. Error: "<library>: undefined symbol: <symbol>".
  Result<void*> Address(const char* symbol) const;

  // Points fn at symbol, typed as the caller declares it (declare the pointer
  // with decltype(&::symbol) so that the library's header fixes the type).
  template <class Fn>
  Error Bind(Fn*& fn, const char* symbol) const {
    auto p = Address(symbol);
    if (!p.ok()) return p.error();
    fn = reinterpret_cast<Fn*>(*p);
    return Error();
  }

  const std::string& name() const { return name_; }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void* handle_;
  std::string name_;
};

// Fills a table of function pointers from one library, keeping the first
// error (a missing symbol) for the end.
class Binder {
 public:
  explicit Binder(const SharedLibrary& lib) : lib_(lib) {}
  template <class Fn>
  Binder& operator()(Fn*& fn, const char* symbol) {
    if (err_.ok()) err_ = lib_.Bind(fn, symbol);
    return *this;
  }
  Error error() const { return err_; }

 private:
  const SharedLibrary& lib_;
  Error err_;
};

// Opens the library and has fill(bind, table) point every member of a fresh
// table at its function; the table, or the first error.
template <class API, class Fill>
Result<API> LoadTable(const LibraryName& name, Fill fill) {
  auto lib = SharedLibrary::Open(name);
  if (!lib.ok()) return lib.error();
  API api;
  Binder bind(*lib);
  fill(bind, api);
  if (Error err = bind.error(); !err.ok()) return err;
  return api;
}

// Runs load once per process and hands every caller its outcome: the same
// table, or the same error. Thread-safe (a function-local static). Use as
//   Result<const CurlAPI*> Curl() { return LoadOnce<CurlAPI, LoadCurl>(); }
template <class API, Result<API> (*Load)()>
Result<const API*> LoadOnce() {
  static const Result<API> api = Load();
  if (!api.ok()) return api.error();
  return &api.value();
}

}  // namespace gorvik::dynlib
