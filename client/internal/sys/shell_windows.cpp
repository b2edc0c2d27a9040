/*
 * Makes Quote, and through it Command, follow the Windows rules.
 */
#include "client/internal/sys/shell.h"

namespace gorvik::sys::shell {

std::string Quote(std::string_view word) { return internal::QuoteWindows(word); }

}  // namespace gorvik::sys::shell
