// Console questions: yes/no, a numbered choice, a free-text answer and a
// password. Asking is refused when standard input is not a console, so that
// scripted runs fail fast instead of waiting for an answer.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::prompt {

// Returned by every question when asking is not allowed.
inline constexpr Sentinel kErrNotInteractive{"prompt: stdin is not a TTY (pass -y to skip prompts)"};

// What components ask through.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // The trimmed answer, or def when it is empty.
  virtual Result<std::string> AskString(std::string_view message, std::string_view def) = 0;
  // The 0-based index of the chosen option, or -1 when the user cancelled
  // (empty answer, "q" or end of input).
  virtual Result<int> Choose(std::string_view message, const std::vector<std::string>& options) = 0;
  // As Choose, but an empty answer picks options[default_index]; "q" and
  // end of input still cancel.
  virtual Result<int> ChooseOr(std::string_view message, const std::vector<std::string>& options,
                               int default_index) = 0;
  // y/yes or n/no in any case; anything else gives the default, except end
  // of input with nothing typed, which answers no.
  virtual Result<bool> Confirm(std::string_view message, bool default_yes) = 0;
  // Whether the last question met the end of input (Ctrl-D on a console):
  // the player wants no more questions, and the caller asks none.
  virtual bool EndedInput() const { return false; }
};

// Line-based questions over a pair of streams. Input typed ahead of one
// question is kept for the next (the stream's own buffer holds it). At end
// of input a question ends its line (a line feed is written) before it
// answers. Not for concurrent use.
class IOPrompter : public Prompter {
 public:
  // Reads one line from the console with echo off.
  using PasswordReader = std::function<Result<std::string>()>;

  IOPrompter(std::istream& in, std::ostream& out, bool assume_tty);

  Result<std::string> AskString(std::string_view message, std::string_view def) override;
  Result<int> Choose(std::string_view message, const std::vector<std::string>& options) override;
  Result<int> ChooseOr(std::string_view message, const std::vector<std::string>& options, int default_index) override;
  Result<bool> Confirm(std::string_view message, bool default_yes) override;
  // Writes message as given, reads a line without echo straight from the
  // console (not from the input stream), then ends the line. The answer is
  // not trimmed.
  Result<std::string> AskPassword(std::string_view message);

  bool AssumeTTY() const { return assume_tty_; }
  // Its line was ended with a line feed.
  bool EndedInput() const override { return ended_; }
  void SetAssumeTTY(bool on) { assume_tty_ = on; }
  // Replaces the console password reader (tests).
  void SetPasswordReader(PasswordReader r) { read_password_ = std::move(r); }

 private:
  Result<std::string> ReadLine();
  // Choose with an optional default (-1: none).
  Result<int> ChooseWithDefault(std::string_view message, const std::vector<std::string>& options, int default_index);
  void Write(std::string_view text);

  std::istream& in_;
  std::ostream& out_;
  bool assume_tty_;
  bool ended_ = false;
  PasswordReader read_password_;
};

// The prompter over standard input and output; asking is allowed when
// standard input is a console.
std::unique_ptr<IOPrompter> New();

}  // namespace gorvik::prompt
