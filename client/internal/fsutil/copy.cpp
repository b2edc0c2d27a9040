#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "client/internal/fsutil/fsutil.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"

namespace gorvik::fsutil {
namespace {

constexpr std::size_t kSlots = 4;
constexpr std::size_t kSlotBytes = 1 << 20;
// What one copy inside the system moves; the writeback hint follows each.
constexpr std::size_t kSystemCopyBytes = 16 << 20;
// How often the ring's writer asks the system to start flushing (in slots),
// so that the disk works while the copy runs and the final flush is short.
constexpr std::size_t kFlushEvery = 16;
// The least check_first is shown, unless the file is shorter.
constexpr std::size_t kFirstBytes = 16;

// An error of a copy that has begun: whatever it says, it never reads as
// "not supported", for the caller must not start over another way.
Error Begun(const Error& err) { return err.Is(errs::kNotSupported) ? Error::New(err.message()) : err; }

// Copies inside the system until from ends. Error carrying
// errs::kNotSupported, with nothing copied, where it cannot.
Error CopyInSystem(sys::File& from, sys::File& to) {
  for (bool first = true;; first = false) {
    auto n = to.CopyFrom(from, kSystemCopyBytes);
    if (!n.ok()) return first ? n.error() : Begun(n.error());
    if (*n == 0) return Error();
  }
}

// The bytes copied inside the system so far, shared by the copying thread
// and the one that reads them back to hash them.
struct Progress {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t copied = 0;
  bool done = false;  // the copy has ended (or failed)
  bool stop = false;  // the hashing side has failed: the copy stops too
  Error hash_err;
};

// Hashes what to holds from offset on as the copy writes it, reading it back
// (from the system's cache, which the copy has just filled): the digest is
// of the bytes stored, not of a second read of the source.
void HashWritten(sys::File& to, std::uint64_t offset, Progress& p, digest::Sha256& hash) {
  const auto buf = std::make_unique_for_overwrite<char[]>(kSlotBytes);
  for (;;) {
    std::uint64_t until = 0;
    {
      std::unique_lock<std::mutex> l(p.mu);
      p.cv.wait(l, [&] { return p.copied > offset || p.done; });
      if (p.copied <= offset) return;
      until = p.copied;
    }
    while (offset < until) {
      auto n = to.ReadAt(buf.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kSlotBytes, until - offset)),
                         static_cast<std::int64_t>(offset));
      Error err = n.ok() ? Error() : n.error();
      if (err.ok() && *n == 0) err = Errorf("read %s: shorter than what was copied into it", to.Name());
      if (!err.ok()) {
        std::lock_guard<std::mutex> l(p.mu);
        p.hash_err = err;
        p.stop = true;
        return;
      }
      hash.Update(std::string_view(buf.get(), *n));
      offset += *n;
    }
  }
}

// Copies the rest of from inside the system while a second thread hashes
// what arrives in to (which must be open for reading too). offset is where
// to's bytes go on from.
Error CopyAndHashInSystem(sys::File& from, sys::File& to, std::uint64_t offset, digest::Sha256& hash) {
  auto n = to.CopyFrom(from, kSystemCopyBytes);
  if (!n.ok()) return n.error();
  Progress p;
  p.copied = offset + *n;
  p.done = *n == 0;
  std::thread hasher([&] { HashWritten(to, offset, p, hash); });
  Error copy_err;
  while (copy_err.ok() && !p.done) {
    to.StartFlush();
    auto more = to.CopyFrom(from, kSystemCopyBytes);
    std::lock_guard<std::mutex> l(p.mu);
    if (p.stop) break;
    if (!more.ok()) {
      copy_err = more.error();
      p.done = true;
    } else {
      p.copied += *more;
      p.done = *more == 0;
    }
    p.cv.notify_all();
  }
  {
    std::lock_guard<std::mutex> l(p.mu);
    p.done = true;
    p.cv.notify_all();
  }
  hasher.join();
  if (!copy_err.ok()) return Begun(copy_err);
  return Begun(p.hash_err);
}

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

void ReadAhead(sys::File& from, Ring& r, digest::Sha256& hash) {
  for (std::size_t i = 0;; ++i) {
    {
      std::unique_lock<std::mutex> l(r.mu);
      r.cv.wait(l, [&] { return r.stop || i - r.written < kSlots; });
      if (r.stop) return;
    }
    std::string& slot = r.buf[i % kSlots];
    // What one read gives goes on at once: a slow pipe is written as it comes.
    auto n = from.Read(slot.data(), slot.size());
    if (n.ok()) hash.Update(std::string_view(slot.data(), *n));
    std::lock_guard<std::mutex> l(r.mu);
    if (!n.ok() || *n == 0) {
      if (!n.ok()) r.read_err = n.error();
      r.eof = true;
    } else {
      r.len[i % kSlots] = *n;
      ++r.filled;
    }
    r.cv.notify_all();
    if (r.eof) return;
  }
}

// Copies the rest of from through a ring of buffers: a second thread reads
// and hashes ahead while this one writes.
Error CopyThroughRing(sys::File& from, sys::File& to, digest::Sha256& hash) {
  Ring r;
  for (auto& b : r.buf) b.resize(kSlotBytes);
  std::thread reader([&] { ReadAhead(from, r, hash); });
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
  return r.read_err;
}

}  // namespace

Error CopyContents(sys::File& from, sys::File& to) {
  if (Error err = CopyInSystem(from, to); !err.Is(errs::kNotSupported)) return err;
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

Result<std::string> CopyHashed(sys::File& from, sys::File& to,
                               const std::function<Error(std::string_view first)>& check_first) {
  digest::Sha256 hash;
  // The first bytes are read here, checked and written before the rest.
  const auto head = std::make_unique_for_overwrite<char[]>(kSlotBytes);
  std::size_t got = 0;
  while (got < kFirstBytes) {
    auto n = from.Read(head.get() + got, kSlotBytes - got);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    got += *n;
  }
  const std::string_view first(head.get(), got);
  if (check_first) {
    if (Error err = check_first(first); !err.ok()) return err;
  }
  if (got == 0) return hash.HexFinal();
  hash.Update(first);
  if (Error err = to.Write(first); !err.ok()) return err;
  // The rest goes from file to file inside the system where it can, which
  // saves two copies through this process; then the probe: a file open for
  // writing only cannot be read back for the digest.
  char probe = 0;
  Error err = Error::Of(errs::kNotSupported);
  if (to.ReadAt(&probe, 0, 0).ok()) err = CopyAndHashInSystem(from, to, got, hash);
  if (err.Is(errs::kNotSupported)) err = CopyThroughRing(from, to, hash);
  if (!err.ok()) return err;
  return hash.HexFinal();
}

}  // namespace gorvik::fsutil
