// Context: cancellation and deadlines handed to long operations (HTTP
// requests, engine processes), in the spirit of a cancellation token.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shared/base/error.h"

namespace gorvik::sys {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // A context that is never done.
  Context();
  static Context Background() { return Context(); }

  // A child that is done when cancel is called or the parent is done.
  static std::pair<Context, std::function<void()>> WithCancel(const Context& parent);
  // A child that is also done after the given duration.
  static std::pair<Context, std::function<void()>> WithTimeout(const Context& parent, Clock::duration d);

  bool Done() const;
  // Empty while not done; then canceled or deadline-exceeded.
  Error Err() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;
  // Blocks until the context is done or d passes; true when done.
  bool WaitFor(Clock::duration d) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace gorvik::sys
