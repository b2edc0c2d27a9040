// Errors as values: an Error is either empty (no error) or a message with an
// optional wrapped cause and an optional identity that callers can test for.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace gorvik {

// A Sentinel is an identity an error can carry (not found, declined, ...).
// Sentinels are defined once, at namespace scope, and compared by address.
struct Sentinel {
  const char* text;
};

class [[nodiscard]] Error {
 public:
  // The empty error: "no error".
  Error() = default;

  // A new error with the given message and no cause.
  static Error New(std::string message);
  // An error whose text is the sentinel's text and whose identity is it.
  static Error Of(const Sentinel& s);
  // A new error with the given full message that wraps cause (its text is
  // normally part of message already, as with "%w").
  static Error Wrap(std::string message, Error cause);
  // Like New, but also carrying an identity without its text.
  static Error Tagged(std::string message, const Sentinel& s);

  // True when this is the empty error: the operation succeeded.
  bool ok() const { return node_ == nullptr; }
  // Drops this error on purpose: best-effort cleanup on a way out that
  // already failed, closing a file that was only read, and the like. Say why
  // beside the call wherever the reason is not plain from the code.
  void IgnoreError() const {}

  // The full text ("" for no error).
  const std::string& message() const;
  // The wrapped cause (empty when none).
  Error cause() const;
  // True when this error or any error it wraps carries the identity s.
  bool Is(const Sentinel& s) const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    const Sentinel* identity = nullptr;
  };
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

// Identities shared across the program.
namespace errs {
// The filesystem's "does not exist" error.
inline constexpr Sentinel kNotExist{"file does not exist"};
inline constexpr Sentinel kExist{"file already exists"};
// An operation this system or file cannot do; the caller takes another way.
inline constexpr Sentinel kNotSupported{"operation not supported"};
inline constexpr Sentinel kCanceled{"context canceled"};
inline constexpr Sentinel kDeadlineExceeded{"context deadline exceeded"};
}  // namespace errs

}  // namespace gorvik
