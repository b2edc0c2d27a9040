#include "client/internal/prompt/prompt.h"

#include <iostream>

#include "client/internal/platform/console.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::prompt {

IOPrompter::IOPrompter(std::istream& in, std::ostream& out, bool assume_tty)
    : in_(in), out_(out), assume_tty_(assume_tty), read_password_(platform::ReadPasswordNoEcho) {}

std::unique_ptr<IOPrompter> New() {
  return std::make_unique<IOPrompter>(std::cin, std::cout, platform::StdinIsTerminal());
}

void IOPrompter::Write(std::string_view text) {
  out_ << text;
  out_.flush();  // questions end without a line feed
}

// One line up to and including the line feed, which is dropped. End of input
// is not an error: whatever came before it is the line, and the question's
// line is ended here, since no line feed was echoed.
Result<std::string> IOPrompter::ReadLine() {
  // A console can deliver more input after an end of input (Ctrl-D), so an
  // earlier one is forgotten; a stream failure is not.
  if (!in_.bad()) in_.clear();
  std::string line;
  if (!in_.bad()) std::getline(in_, line);
  if (in_.bad()) return Error::New("prompt: read input: stream error");
  ended_ = in_.eof();
  if (ended_) Write("\n");
  return line;
}

Result<bool> IOPrompter::Confirm(std::string_view message, bool default_yes) {
  if (!assume_tty_) return Error::Of(kErrNotInteractive);
  Write(Sprintf("%s %s ", message, default_yes ? "[Y/n]" : "[y/N]"));
  auto line = ReadLine();
  if (!line.ok()) return line.error();
  const std::string answer = strs::ToLower(strs::TrimSpace(*line));
  if (answer == "y" || answer == "yes") return true;
  if (answer == "n" || answer == "no") return false;
  // End of input with nothing typed is a refusal, never consent.
  if (ended_) return false;
  return default_yes;
}

Result<int> IOPrompter::Choose(std::string_view message, const std::vector<std::string>& options) {
  return ChooseWithDefault(message, options, -1);
}

Result<int> IOPrompter::ChooseOr(std::string_view message, const std::vector<std::string>& options, int default_index) {
  return ChooseWithDefault(message, options, default_index);
}

Result<int> IOPrompter::ChooseWithDefault(std::string_view message, const std::vector<std::string>& options,
                                          int default_index) {
  if (!assume_tty_) return Error::Of(kErrNotInteractive);
  const bool has_default = default_index >= 0 && static_cast<std::size_t>(default_index) < options.size();
  for (;;) {
    std::string text = std::string(message) + "\n";
    for (std::size_t i = 0; i < options.size(); ++i) text += Sprintf("  %d. %s\n", i + 1, options[i]);
    text += has_default ? Sprintf("Pick [1-%d, Enter for %d] or q to cancel: ", options.size(), default_index + 1)
                        : Sprintf("Pick [1-%d] or q to cancel: ", options.size());
    Write(text);
    auto line = ReadLine();
    if (!line.ok()) return line.error();
    // End of input cancels even where Enter has a default.
    if (line->empty() && in_.eof()) return -1;
    const std::string_view answer = strs::TrimSpace(*line);
    if (answer.empty()) return has_default ? default_index : -1;
    if (answer == "q" || answer == "Q") return -1;
    long long n = 0;
    if (strs::ParseInt(answer, &n) && n >= 1 && n <= static_cast<long long>(options.size())) {
      return static_cast<int>(n - 1);
    }
    Write("(invalid choice)\n");
  }
}

Result<std::string> IOPrompter::AskString(std::string_view message, std::string_view def) {
  if (!assume_tty_) return Error::Of(kErrNotInteractive);
  Write(def.empty() ? Sprintf("%s ", message) : Sprintf("%s [%s] ", message, def));
  auto line = ReadLine();
  if (!line.ok()) return line.error();
  const std::string_view answer = strs::TrimSpace(*line);
  return std::string(answer.empty() ? def : answer);
}

Result<std::string> IOPrompter::AskPassword(std::string_view message) {
  if (!assume_tty_) return Error::Of(kErrNotInteractive);
  Write(message);
  auto pw = read_password_();
  Write("\n");
  return pw;
}

}  // namespace gorvik::prompt
