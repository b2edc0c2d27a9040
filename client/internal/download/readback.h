// Hashing a file while it is written: a thread of its own reads the file back
// from its start through a second handle and follows the writer as it
// appends, so the digest is of the bytes the file holds, in order, and is
// ready moments after the last write. A resumed download starts it on the
// bytes kept from before, which are then hashed while the rest arrives. When
// it has caught up, it takes the piece just written from the writer's hands
// instead of reading it back (saving a copy out of the system's cache).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::download {

class ReadBackHash {
 public:
  // Starts hashing the file at path, which holds stored bytes so far.
  ReadBackHash(sys::FS& fs, std::string path, std::int64_t stored);
  // Stops the thread (after the read in progress) and closes its handle.
  ~ReadBackHash();
  ReadBackHash(const ReadBackHash&) = delete;
  ReadBackHash& operator=(const ReadBackHash&) = delete;

  // The file now holds stored bytes, all written. piece, when given, holds
  // the last of them as written; when the hashing side is at its start, it
  // takes them, leaving in piece an empty buffer of its own.
  void Grown(std::int64_t stored, std::string* piece = nullptr);
  // The error that stopped the hashing (the file could not be read, or held
  // fewer bytes than announced); no error while it goes on.
  Error Failure();
  // Waits until every byte announced is hashed, then gives the SHA-256 as 64
  // lower-case hexadecimal digits, or the error that stopped it. Called once;
  // the file is closed when it returns.
  Result<std::string> Finish();

 private:
  void Run();

  sys::FS& fs_;
  const std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t stored_;      // announced by the writer
  std::int64_t hashed_ = 0;  // by the thread, when it last looked
  std::string inbox_;        // a piece handed over, starting at hashed_
  bool finishing_ = false;   // nothing more will be announced
  bool stop_ = false;        // give up
  Error err_;
  std::atomic<bool> failed_{false};
  std::string digest_;
  std::thread thread_;
};

}  // namespace gorvik::download
