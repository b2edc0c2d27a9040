/*
 * Draws a one-line transfer status that overwrites itself by way of carriage returns. Update
 * throttles the drawing, works out the average rate and writes the padded text through write_;
 * Done blanks what was drawn. An empty write_ switches both off, and drawn_width_ tells Done how
 * much to cover.
 */
#include "client/internal/httpclient/progress.h"

#include <cstdio>

#include "client/internal/platform/console.h"
#include "shared/base/format.h"

namespace gorvik::httpclient {

std::string HumanBytes(std::int64_t n) {
  if (n < 1024) return Sprintf("%d B", static_cast<long long>(n));
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  double v = static_cast<double>(n) / 1024;
  int unit = 0;
  // The bound keeps unit inside kUnits, so 2048 TiB stays "2048.0 TiB".
  while (v >= 1024 && unit < 3) {
    v /= 1024;
    ++unit;
  }
  return Sprintf("%.1f %s", v, kUnits[unit]);
}

ProgressLine::ProgressLine() : now_([] { return Clock::now(); }) {
  if (platform::StderrIsTerminal()) {
    write_ = [](std::string_view s) {
      std::fwrite(s.data(), 1, s.size(), stderr);
      std::fflush(stderr);
    };
  }
}

ProgressLine::ProgressLine(Writer write, Now now) : write_(std::move(write)), now_(std::move(now)) {}

ProgressLine::~ProgressLine() { Done(); }

void ProgressLine::Update(std::int64_t received, std::int64_t total) {
  if (!write_) return;
  const auto now = now_();
  if (!started_) {
    started_ = true;
    start_ = now;
    // Backdated by a second so that the first call gets past the 100 ms throttle.
    last_draw_ = now - std::chrono::seconds(1);
  }
  // An unknown total never counts as finished, so those updates stay throttled.
  const bool finished = total >= 0 && received >= total;
  if (!finished && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;

  const double secs = std::chrono::duration<double>(now - start_).count();
  // The average since the first Update, not the current speed; 0 when no time has passed, which
  // avoids a division by zero.
  const auto rate = secs > 0 ? static_cast<std::int64_t>(static_cast<double>(received) / secs) : 0;
  std::string line = HumanBytes(received);
  if (total >= 0) line += " / " + HumanBytes(total);
  line += " (" + HumanBytes(rate) + "/s)";
  const std::size_t width = line.size();
  // Pad over the tail of a longer earlier line.
  if (width < drawn_width_) line.append(drawn_width_ - width, ' ');
  drawn_width_ = std::max(drawn_width_, width);
  // Built by appending: g++ 12 at -O3 reports a false -Wrestrict for
  // "\r" + line.
  std::string out;
  out.reserve(line.size() + 1);
  out.push_back('\r');
  out.append(line);
  write_(out);
}

void ProgressLine::Done() {
  if (!write_ || drawn_width_ == 0) return;
  // The two extra places hold the carriage returns: one goes back to the line's start, the other
  // leaves the cursor there.
  std::string blank(drawn_width_ + 2, ' ');  // built in place: see Update
  blank.front() = '\r';
  blank.back() = '\r';
  write_(blank);
  // Makes a second Done, such as the destructor's, write nothing.
  drawn_width_ = 0;
}

std::function<void(std::int64_t, std::int64_t)> ProgressLine::Callback() {
  // Holds a bare this, so the callback must not outlive the ProgressLine.
  return [this](std::int64_t received, std::int64_t total) { Update(received, total); };
}

}  // namespace gorvik::httpclient
