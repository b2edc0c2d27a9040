#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "client/internal/fsutil/fsutil.h"
#include "shared/digest/digest.h"

namespace gorvik::fsutil {

Error CopyContents(sys::File& from, sys::File& to) {
  // Left unfilled: a small file touches only the pages it is read into.
  constexpr std::size_t kBuf = 1 << 20;
  const auto buf = std::make_unique_for_overwrite<char[]>(kBuf);
  for (;;) {
    auto n = from.Read(buf.get(), kBuf);
    if (!n.ok()) return n.error();
    if (*n == 0) return Error();
    if (Error err = to.Write(std::string_view(buf.get(), *n)); !err.ok()) return err;
  }
}

namespace {

constexpr std::size_t kSlots = 4;
constexpr std::size_t kSlotBytes = 1 << 20;
// How often the writer asks the system to start flushing (in slots), so that
// the disk works while the copy runs and the final flush is short.
constexpr std::size_t kFlushEvery = 16;
// The least check_first is shown, unless the file is shorter.
constexpr std::size_t kFirstBytes = 16;

// A ring of buffers between the reading thread (which fills and hashes) and
// the writing one: a slot is filled, then written, then free again.
struct Ring {
  std::array<std::string, kSlots> buf;
  std::array<std::size_t, kSlots> len{};
  std::mutex mu;
  std::condition_variable cv;
  std::size_t filled = 0;   // slots filled so far (the reader's count)
  std::size_t written = 0;  // slots written so far (the writer's count)
  bool eof = false;         // the reader has stopped: end of file or an error
  bool stop = false;        // the writer has stopped: the reader stops too
  Error read_err;
};

void ReadAhead(sys::File& from, Ring& r, digest::Sha256& hash,
               const std::function<Error(std::string_view first)>& check_first) {
  bool first = true;
  for (std::size_t i = 0;; ++i) {
    {
      std::unique_lock<std::mutex> l(r.mu);
      r.cv.wait(l, [&] { return r.stop || i - r.written < kSlots; });
      if (r.stop) return;
    }
    std::string& slot = r.buf[i % kSlots];
    Error err;
    std::size_t got = 0;
    // What one read gives goes on at once (a slow pipe is written as it
    // comes); only the first chunk is topped up to a few bytes, for
    // check_first.
    while (got < slot.size() && (got == 0 || (first && got < kFirstBytes))) {
      auto n = from.Read(slot.data() + got, slot.size() - got);
      if (!n.ok()) {
        err = n.error();
        break;
      }
      if (*n == 0) break;
      got += *n;
    }
    const std::string_view chunk(slot.data(), got);
    if (err.ok() && first && check_first) err = check_first(chunk);
    first = false;
    if (err.ok()) hash.Update(chunk);
    std::lock_guard<std::mutex> l(r.mu);
    if (!err.ok() || got == 0) {
      r.read_err = err;
      r.eof = true;
    } else {
      r.len[i % kSlots] = got;
      ++r.filled;
    }
    r.cv.notify_all();
    if (r.eof) return;
  }
}

}  // namespace

Result<std::string> CopyHashed(sys::File& from, sys::File& to,
                               const std::function<Error(std::string_view first)>& check_first) {
  Ring r;
  for (auto& b : r.buf) b.assign(kSlotBytes, '\0');
  digest::Sha256 hash;
  std::thread reader([&] { ReadAhead(from, r, hash, check_first); });
  Error write_err;
  for (std::size_t i = 0;; ++i) {
    {
      std::unique_lock<std::mutex> l(r.mu);
      r.cv.wait(l, [&] { return r.filled > i || r.eof; });
      if (r.filled <= i) break;  // everything read has been written
    }
    write_err = to.Write(std::string_view(r.buf[i % kSlots].data(), r.len[i % kSlots]));
    if (write_err.ok() && (i + 1) % kFlushEvery == 0) to.StartFlush();
    std::lock_guard<std::mutex> l(r.mu);
    if (!write_err.ok()) r.stop = true;
    ++r.written;
    r.cv.notify_all();
    if (r.stop) break;
  }
  reader.join();
  if (!write_err.ok()) return write_err;
  if (!r.read_err.ok()) return r.read_err;
  return hash.HexFinal();
}

}  // namespace gorvik::fsutil
