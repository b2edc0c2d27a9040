/*
 * Carries cancellation and deadlines from a parent context down to those derived from it. Each
 * state points to its parent's, and Err walks up that chain on every query, so a parent needs no
 * list of its children. Done and WaitFor rest on Err.
 */
#include "client/internal/sys/context.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace gorvik::sys {

struct Context::State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  mutable std::mutex mu;
  bool canceled = false;
};

Context::Context() : state_(std::make_shared<State>()) {}

std::pair<Context, std::function<void()>> Context::WithCancel(const Context& parent) {
  Context c;
  c.state_->parent = parent.state_;
  auto st = c.state_;
  // The closure shares ownership of the state, so cancel can be called after the context is gone,
  // and more than once.
  return {c, [st] {
            std::lock_guard<std::mutex> l(st->mu);
            st->canceled = true;
          }};
}

std::pair<Context, std::function<void()>> Context::WithTimeout(const Context& parent, Clock::duration d) {
  auto [c, cancel] = WithCancel(parent);
  // Set before the context is handed out and not changed afterwards, which is why Err and Deadline
  // read it without the lock.
  c.state_->deadline = Clock::now() + d;
  return {c, cancel};
}

Error Context::Err() const {
  const auto now = Clock::now();
  // The nearest state wins: an expired child reports its deadline even if its parent was canceled.
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    {
      std::lock_guard<std::mutex> l(s->mu);
      if (s->canceled) return Error::Of(errs::kCanceled);
    }
    if (s->deadline && now >= *s->deadline) return Error::Of(errs::kDeadlineExceeded);
  }
  return Error();
}

bool Context::Done() const { return !Err().ok(); }

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::optional<Clock::time_point> best;
  for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
    if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
  }
  return best;
}

// Gives true once the context is done and false when d runs out first. Done is asked first, so a
// finished context gives true even for a d of zero.
bool Context::WaitFor(Clock::duration d) const {
  const auto end = Clock::now() + d;
  while (!Done()) {
    const auto now = Clock::now();
    if (now >= end) return false;
    // A cancel wakes no sleeper, so the wait is cut into steps of at most 5 ms to notice it soon.
    const auto step = std::min<Clock::duration>(end - now, std::chrono::milliseconds(5));
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace gorvik::sys
