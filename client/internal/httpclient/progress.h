// A one-line download progress display for standard error:
// "\r12.5 MiB / 200.0 MiB (8.1 MiB/s)", redrawn at most ten times a second
// and cleared when done. Nothing is drawn when standard error is not a
// terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace gorvik::httpclient {

// A byte count in binary units with one decimal: "512 B", "1.5 KiB", "3.0 GiB".
std::string HumanBytes(std::int64_t n);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Writer = std::function<void(std::string_view)>;
  using Now = std::function<Clock::time_point()>;

  // Draws on standard error when it is a terminal.
  ProgressLine();
  // Draws through write (always), reading the time from now.
  ProgressLine(Writer write, Now now);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Bytes so far and the total (-1 when unknown).
  void Update(std::int64_t received, std::int64_t total);
  // Clears the line if one was drawn. Called by the destructor too.
  void Done();
  // A callback for sys::HTTPRequest::progress that updates this line.
  std::function<void(std::int64_t, std::int64_t)> Callback();

 private:
  Writer write_;
  Now now_;
  bool started_ = false;
  Clock::time_point start_;
  Clock::time_point last_draw_;
  std::size_t drawn_width_ = 0;
};

}  // namespace gorvik::httpclient
