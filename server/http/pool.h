// A fixed set of worker threads with a bounded queue: work that finds the
// queue full is refused at once, so a flood of one kind of request is
// answered "busy" instead of piling up without end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gorvik::server::http {

class WorkerPool {
 public:
  // workers threads (at least 1) and up to queue tasks waiting for one.
  // below_normal runs them at a lower scheduling priority than the rest of
  // the process (for CPU-bound work that must not slow everything else).
  WorkerPool(std::string name, int workers, std::size_t queue, bool below_normal = false);
  // Stop, then join.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues task; false (and task dropped) when the queue is full or the
  // pool has stopped.
  bool TrySubmit(std::function<void()> task);
  // Drops the tasks still queued and waits for the running ones.
  void Stop();

 private:
  void Work();

  std::string name_;
  std::size_t queue_limit_;
  bool below_normal_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace gorvik::server::http
