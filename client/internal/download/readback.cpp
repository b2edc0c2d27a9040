#include "client/internal/download/readback.h"

#include <algorithm>
#include <memory>

#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::download {

namespace {

constexpr std::size_t kReadBytes = 1 << 20;

}  // namespace

ReadBackHash::ReadBackHash(sys::FS& fs, std::string path, std::int64_t stored)
    : fs_(fs), path_(std::move(path)), stored_(stored), thread_([this] { Run(); }) {}

ReadBackHash::~ReadBackHash() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ReadBackHash::Grown(std::int64_t stored) {
  {
    std::lock_guard<std::mutex> l(mu_);
    stored_ = stored;
  }
  cv_.notify_all();
}

Error ReadBackHash::Failure() {
  if (!failed_.load(std::memory_order_acquire)) return Error();
  std::lock_guard<std::mutex> l(mu_);
  return err_;
}

Result<std::string> ReadBackHash::Finish() {
  {
    std::lock_guard<std::mutex> l(mu_);
    finishing_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!err_.ok()) return err_;
  return digest_;
}

void ReadBackHash::Run() {
  digest::Sha256 hash;
  // Left unfilled: a short file touches only the pages it is read into.
  const auto buf = std::make_unique_for_overwrite<char[]>(kReadBytes);
  std::unique_ptr<sys::File> file;
  std::int64_t at = 0;  // bytes hashed
  bool fresh = false;   // file was opened at offset at and has given nothing yet
  Error err;
  for (;;) {
    std::int64_t want = 0;
    {
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [&] { return stop_ || finishing_ || stored_ > at; });
      if (stop_) break;
      want = stored_ - at;
      if (want <= 0) {  // finishing, and everything announced is hashed
        digest_ = hash.HexFinal();
        break;
      }
    }
    if (!file) {
      auto f = fs_.Open(path_);
      if (!f.ok()) {
        err = f.error();
        break;
      }
      file = std::move(*f);
      if (at > 0) err = file->Seek(at);
      if (!err.ok()) break;
      fresh = true;
    }
    auto n = file->Read(buf.get(), static_cast<std::size_t>(std::min<std::int64_t>(want, kReadBytes)));
    if (!n.ok()) {
      err = n.error();
      break;
    }
    if (*n == 0) {
      if (fresh) {
        err = Errorf("read %s: shorter than expected (%d bytes, not %d)", path_, static_cast<long long>(at),
                     static_cast<long long>(at + want));
        break;
      }
      // A filesystem may give each opening the file as it was then, so the
      // bytes written since are read through a new one.
      file->Close().IgnoreError();
      file.reset();
      continue;
    }
    fresh = false;
    hash.Update(std::string_view(buf.get(), *n));
    at += static_cast<std::int64_t>(*n);
  }
  if (file) file->Close().IgnoreError();  // opened for reading: nothing to lose
  if (!err.ok()) {
    std::lock_guard<std::mutex> l(mu_);
    err_ = err;
    failed_.store(true, std::memory_order_release);
  }
}

}  // namespace gorvik::download
