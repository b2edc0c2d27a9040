// The gate every network download passes first: it announces the download on
// the console and, for a host the user has not trusted yet, asks once whether
// to trust it. Accepted hosts are kept in config.toml (trusted_download_hosts,
// lower case, without port) and are not asked about again.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "client/internal/prompt/prompt.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::download {

// Carried by the error of a declined download, whatever text surrounds it.
inline constexpr Sentinel kErrDeclined{"download declined"};

class Confirmer {
 public:
  virtual ~Confirmer() = default;
  // No error: the caller may download url. label names what is downloaded
  // ("" when there is nothing better than the address); size is the expected
  // byte count, 0 when unknown.
  virtual Error Confirm(const sys::Context& ctx, std::string_view url, std::string_view label, std::int64_t size) = 0;
};

// Announces (when Out is set) and approves every download.
class AutoApprove : public Confirmer {
 public:
  std::ostream* out = nullptr;

  Error Confirm(const sys::Context& ctx, std::string_view url, std::string_view label, std::int64_t size) override;
};

// Announces every download from a trusted host, and asks once per
// untrusted host (the question describes the download, so it is not
// announced again), remembering an accepted host in the configuration
// file. With AutoYes, or without a Prompter, untrusted hosts are announced
// and approved without being stored.
class CLIConfirmer : public Confirmer {
 public:
  std::ostream* out = nullptr;
  prompt::Prompter* prompter = nullptr;
  sys::FS* fs = nullptr;
  std::string config_path;
  bool auto_yes = false;

  Error Confirm(const sys::Context& ctx, std::string_view url, std::string_view label, std::int64_t size) override;
};

// The lower-cased host of an http or https address, without port or IPv6
// brackets.
Result<std::string> Host(std::string_view url);

// A byte count for people: "" for 0 or less, "1023 B", "1.5 KB", "5.0 GB".
// Units stop at TB: larger counts are shown in TB.
std::string FormatSize(std::int64_t n);

// Writes the two-line download announcement. Here and in the trust
// question the address is shown without any user name or password.
void Announce(std::ostream& out, std::string_view url, std::string_view label, std::int64_t size);

// The question asked before the first download from host.
std::string TrustPrompt(std::string_view url, std::string_view label, std::string_view host, std::int64_t size);

}  // namespace gorvik::download
