/*
 * Decides whether a download may go ahead and formats the text shown for it. The interactive path
 * takes the host from the address, looks it up in the configured trusted list, and then either
 * announces the download or asks about the host. An accepted host is written back to the
 * configuration before approval is returned, so the next lookup finds it.
 */
#include "client/internal/download/download.h"

#include "client/internal/config/config.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::download {
namespace {

// "  (1.5 KB)", or "" when the size is unknown.
std::string SizeSuffix(std::int64_t size) {
  const std::string s = FormatSize(size);
  return s.empty() ? "" : "  (" + s + ")";
}

}  // namespace

Result<std::string> Host(std::string_view url) {
  auto u = upstream::ParseURL(url);
  if (!u.ok()) return Errorf("download: parse url: %w", u.error());
  if (u->scheme != "http" && u->scheme != "https") return Errorf("download: unsupported scheme %q", u->scheme);
  std::string host = strs::ToLower(u->host);
  if (host.empty()) return Errorf("download: no host in %q", upstream::Redact(url));
  return host;
}

std::string FormatSize(std::int64_t n) {
  if (n <= 0) return "";
  if (n < 1024) return Sprintf("%d B", static_cast<long long>(n));
  static constexpr char kUnits[] = {'K', 'M', 'G', 'T'};
  int count = 0;
  // Each further division by 1024 moves one unit up, stopping at the last one. For 5368709120, q
  // goes 5242880, 5120, 5, so count is 2 ('G'); the loop below then divides count + 1 = 3 times,
  // giving "5.0 GB".
  for (std::int64_t q = n / 1024; q >= 1024 && count + 1 < static_cast<int>(sizeof kUnits); q /= 1024) ++count;
  double v = static_cast<double>(n);
  for (int i = 0; i <= count; ++i) v /= 1024;
  return Sprintf("%.1f %cB", v, static_cast<int>(kUnits[count]));
}

void Announce(std::ostream& out, std::string_view url, std::string_view label, std::int64_t size) {
  const std::string shown = upstream::Redact(url);
  if (label.empty()) {
    out << "⤓ Downloading from\n  " << shown << SizeSuffix(size) << "\n";
  } else {
    out << "⤓ Downloading " << label << " from\n  " << shown << SizeSuffix(size) << "\n";
  }
  out.flush();
}

std::string TrustPrompt(std::string_view url, std::string_view label, std::string_view host, std::int64_t size) {
  return Sprintf("First download from %q.\n\nDownloading %s from:\n%s%s\n\nTrust this host for future downloads?", host,
                 label.empty() ? std::string_view("a file") : label, upstream::Redact(url), SizeSuffix(size));
}

// A null out approves silently.
Error AutoApprove::Confirm(const sys::Context&, std::string_view url, std::string_view label, std::int64_t size) {
  if (out) Announce(*out, url, label, size);
  return Error();
}

Error CLIConfirmer::Confirm(const sys::Context&, std::string_view url, std::string_view label, std::int64_t size) {
  auto host = Host(url);
  if (!host.ok()) return host.error();
  auto cfg = config::Load(*fs, config_path);
  if (!cfg.ok()) return Errorf("download: load config: %w", cfg.error());
  // A null prompter counts as trust, so the question below is reached only with a prompter set.
  // The configuration is loaded before this, so a load error refuses the download even with
  // auto_yes.
  bool trusted = auto_yes || prompter == nullptr;
  for (const auto& t : cfg->trusted_download_hosts) trusted = trusted || strs::EqualFold(t, *host);
  // The trust question describes the download itself: it is announced
  // once, either way.
  if (trusted) {
    if (out) Announce(*out, url, label, size);
    return Error();
  }

  auto yes = prompter->Confirm(TrustPrompt(url, label, *host, size), false);
  if (!yes.ok()) return yes.error();
  // Wrapping the sentinel lets callers tell a refusal from a failure such as an unreadable
  // configuration.
  if (!*yes) return Errorf("%w: host %q not trusted", Error::Of(kErrDeclined), *host);

  // Reloaded under the lock: another command may have changed the file
  // while the question was open.
  Error err = config::Update(*fs, config_path, [&](config::Config& c) {
    // The host is looked for again in the reloaded list, since another command may have added it
    // meanwhile; without this it would be stored twice.
    for (const auto& trusted : c.trusted_download_hosts) {
      if (strs::EqualFold(trusted, *host)) return Error();
    }
    c.trusted_download_hosts.push_back(*host);
    return Error();
  });
  // A failed save refuses the download even though the user said yes.
  if (!err.ok()) return Errorf("download: persist trusted host: %w", err);
  return Error();
}

}  // namespace gorvik::download
