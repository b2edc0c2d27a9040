// The file-creation mask for one test: tests that check the exact modes of
// files they make on disk set it, so that they hold under any umask the test
// run has (077 included).
#pragma once

#include <sys/stat.h>

namespace gorvik::testsupport {

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace gorvik::testsupport
