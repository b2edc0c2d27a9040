/*
 * Runs submitted tasks on a fixed set of threads that share one queue under a mutex, until Stop
 * empties the queue and joins them.
 */
#include "server/http/pool.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gorvik::server::http {

WorkerPool::WorkerPool(std::string name, int workers, std::size_t queue, bool below_normal)
    : name_(std::move(name)), queue_limit_(queue), below_normal_(below_normal) {
  if (workers < 1) workers = 1;
  // Work reads the other members at once, so the threads start after those are initialised.
  for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::TrySubmit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ || queue_.size() >= queue_limit_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  cv_.notify_all();
  dropped.clear();  // outside the lock: a task's captures may take time to go
  for (auto& t : threads_) {
    // A joined thread is no longer joinable, which lets the destructor call Stop again after an
    // explicit Stop.
    if (t.joinable()) t.join();
  }
}

void WorkerPool::Work() {
  (void)::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  if (below_normal_) {
    // On Linux a thread's nice value is its own (setpriority on its id).
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
  }
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so other workers and TrySubmit go on meanwhile. An exception leaving
    // the task would end the process.
    task();
  }
}

}  // namespace gorvik::server::http
