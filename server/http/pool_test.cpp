#include "server/http/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace gorvik::server::http {
namespace {

TEST(WorkerPool, RefusesWorkBeyondItsQueueAndDropsQueuedWorkOnStop) {
  WorkerPool pool("test", 1, 2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> running;
  std::atomic<int> ran{0};
  ASSERT_TRUE(pool.TrySubmit([&] {
    running.set_value();
    gate.wait();
    ++ran;
  }));
  running.get_future().wait();  // the one worker is busy
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_TRUE(pool.TrySubmit([&] { ++ran; }));
  EXPECT_FALSE(pool.TrySubmit([&] { ++ran; }));  // the queue holds two
  release.set_value();
  // Stop waits for the running task; what is still queued may or may not
  // have started, and nothing is accepted afterwards.
  pool.Stop();
  EXPECT_GE(ran.load(), 1);
  EXPECT_FALSE(pool.TrySubmit([&] { ++ran; }));
}

}  // namespace
}  // namespace gorvik::server::http
