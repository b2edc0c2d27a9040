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

void ReadBackHash::Grown(std::int64_t stored, std::string* piece) {
  {
    std::lock_guard<std::mutex> l(mu_);
    const bool caught_up = stored_ == hashed_ && inbox_.empty();
    if (piece && !piece->empty() && caught_up && stored - static_cast<std::int64_t>(piece->size()) == hashed_) {
      inbox_.swap(*piece);
    }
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
  std::int64_t at = 0;        // bytes hashed
  std::int64_t file_at = -1;  // where the next read of file starts
  bool fresh = false;         // file was just opened and has given nothing yet
  std::string piece;          // taken from the writer
  Error err;
  for (;;) {
    std::int64_t want = 0;
    {
      std::unique_lock<std::mutex> l(mu_);
      piece.clear();  // hashed; the buffer goes back with the next one taken
      hashed_ = at;
      cv_.wait(l, [&] { return stop_ || finishing_ || stored_ > at; });
      if (stop_) break;
      want = stored_ - at;
      if (want <= 0) {  // finishing, and everything announced is hashed
        digest_ = hash.HexFinal();
        break;
      }
      piece.swap(inbox_);
    }
    if (!piece.empty()) {
      hash.Update(piece);
      at += static_cast<std::int64_t>(piece.size());
      continue;
    }
    if (!file) {
      auto f = fs_.Open(path_);
      if (!f.ok()) {
        err = f.error();
        break;
      }
      file = std::move(*f);
      file_at = 0;
      fresh = true;
    }
    if (file_at != at) {
      if (err = file->Seek(at); !err.ok()) break;
      file_at = at;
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
    file_at = at;
  }
  if (file) file->Close().IgnoreError();  // opened for reading: nothing to lose
  if (!err.ok()) {
    std::lock_guard<std::mutex> l(mu_);
    err_ = err;
    failed_.store(true, std::memory_order_release);
  }
}

}  // namespace gorvik::download
