// Printf-style formatting with the verbs our message texts use:
//   %s text, %d integer, %t bool, %v natural form, %q quoted text,
//   %w wrapped error (Errorf only), %x hex, %f/%.Nf reals, %c rune,
//   widths such as %-30s, %5d and %-*s (width taken from an argument), %%.
// Widths count Unicode code points, as the program's table layouts expect.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/error.h"

namespace gorvik {

class FmtArg {
 public:
  enum class Kind { kStr, kInt, kUint, kDouble, kBool, kError, kStrList };

  FmtArg(std::string_view s) : kind_(Kind::kStr), str_(s) {}                       // NOLINT
  FmtArg(const std::string& s) : kind_(Kind::kStr), str_(s) {}                     // NOLINT
  FmtArg(const char* s) : kind_(Kind::kStr), str_(s) {}                            // NOLINT
  FmtArg(bool b) : kind_(Kind::kBool), b_(b) {}                                    // NOLINT
  FmtArg(int v) : kind_(Kind::kInt), i_(v) {}                                      // NOLINT
  FmtArg(long v) : kind_(Kind::kInt), i_(v) {}                                     // NOLINT
  FmtArg(long long v) : kind_(Kind::kInt), i_(v) {}                                // NOLINT
  FmtArg(unsigned v) : kind_(Kind::kUint), u_(v) {}                                // NOLINT
  FmtArg(unsigned long v) : kind_(Kind::kUint), u_(v) {}                           // NOLINT
  FmtArg(unsigned long long v) : kind_(Kind::kUint), u_(v) {}                      // NOLINT
  FmtArg(double d) : kind_(Kind::kDouble), d_(d) {}                                // NOLINT
  FmtArg(const Error& e) : kind_(Kind::kError), err_(&e) {}                        // NOLINT
  FmtArg(const std::vector<std::string>& l) : kind_(Kind::kStrList), list_(&l) {}  // NOLINT

  Kind kind() const { return kind_; }
  std::string_view str() const { return str_; }
  long long i() const { return i_; }
  unsigned long long u() const { return u_; }
  double d() const { return d_; }
  bool b() const { return b_; }
  const Error& err() const { return *err_; }
  const std::vector<std::string>& list() const { return *list_; }

 private:
  Kind kind_;
  std::string_view str_;
  long long i_ = 0;
  unsigned long long u_ = 0;
  double d_ = 0;
  bool b_ = false;
  const Error* err_ = nullptr;
  const std::vector<std::string>* list_ = nullptr;
};

std::string FormatV(std::string_view fmt, const FmtArg* args, std::size_t n, Error* wrapped);

template <class... A>
std::string Sprintf(std::string_view fmt, const A&... a) {
  const FmtArg args[] = {FmtArg(a)..., FmtArg("")};
  return FormatV(fmt, args, sizeof...(A), nullptr);
}

// Errorf builds an Error from a format; a %w argument becomes the cause.
template <class... A>
Error Errorf(std::string_view fmt, const A&... a) {
  const FmtArg args[] = {FmtArg(a)..., FmtArg("")};
  Error cause;
  std::string msg = FormatV(fmt, args, sizeof...(A), &cause);
  return !cause.ok() ? Error::Wrap(std::move(msg), cause) : Error::New(std::move(msg));
}

// Quote returns s double-quoted with backslash escapes for quotes,
// backslashes, control characters and invalid UTF-8 bytes.
std::string Quote(std::string_view s);

// FormatFloat gives the shortest text that reads back as d, in the %v form
// (exponent notation below 1e-4 and from 1e+06 up, as in 1.5, 10, 1e+06).
std::string FormatFloat(double d);

// Number of Unicode code points in s (invalid bytes count one each).
std::size_t RuneCount(std::string_view s);

}  // namespace gorvik
