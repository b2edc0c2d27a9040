// WAD sources: what the user typed after "play" becomes candidate matches,
// and a chosen match is fetched into the downloads cache. Three sources sit
// behind Source (local files and directories, http(s) addresses, the idgames
// archive); RoutedSource sends each input to exactly one of them.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::wads::source {

// One candidate.
struct Match {
  std::string display_name;  // what the pick list shows
  std::string hint;          // shown after it; the catalog name comes from it
  std::string id;            // the source's own key for Fetch
  std::string author;
  std::string year;    // four digits, when known
  int source_idx = 0;  // 0 local, 1 HTTP, 2 idgames (set by RoutedSource)
  // What the source says the WAD is called and what it is (one line), when
  // it says: cataloged with the WAD.
  std::string title{};
  std::string description{};
  bool operator==(const Match&) const = default;
};

struct FetchResult {
  std::string archive_path;  // the fetched archive, file or directory
  std::string original_url;  // where it came from
  std::string source_kind;   // "local", "http" or "idgames"
  std::string sha256{};      // of the file, taken as it arrived; "" when not taken
  bool operator==(const FetchResult&) const = default;
};

class Source {
 public:
  virtual ~Source() = default;
  // An empty list: this source has nothing for the input. An error: the
  // lookup itself failed.
  virtual Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) = 0;
  virtual Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) = 0;
};

enum class InputClass { kCataloged, kLocal, kURL, kIdgames, kQuery };

// The class of a (trimmed) input: a cataloged name (when names is given and
// holds it exactly), an http(s) address, an idgames:// path (schemes in any
// letter case), an existing file or directory, else a search.
InputClass Classify(sys::FS& fs, std::string_view input, const std::set<std::string>* names = nullptr);

// Whether an input that names nothing on disk was meant as a path: it
// starts with "/", "\\", "~", "./", "../" or a drive ("C:\\"), or holds a
// separator and no space ("maps/x.wad", not "Doom 2/3 mod").
bool LooksLikePath(std::string_view input);

// Local, HTTP and idgames behind one Source, by the input's class. A search
// for an input that LooksLikePath fails with "<input>: no such file or
// directory" before any source is asked.
class RoutedSource : public Source {
 public:
  RoutedSource(sys::FS& fs, Source& local, Source& http, Source& idgames)
      : fs_(fs), local_(local), http_(http), idgames_(idgames) {}
  Result<std::vector<Match>> Resolve(const sys::Context& ctx, std::string_view input) override;
  // Errors: "RoutedSource.Fetch: bad source index <n>".
  Result<FetchResult> Fetch(const sys::Context& ctx, const Match& m) override;

 private:
  sys::FS& fs_;
  Source& local_;
  Source& http_;
  Source& idgames_;
};

// Whether input starts with scheme ("https://", "idgames://"), ignoring
// letter case.
bool HasScheme(std::string_view input, std::string_view scheme);

// A file name safe to create in the cache: control characters and
// \ / : * ? " < > | dropped, spaces and dots trimmed at both ends;
// "download.bin" when nothing is left.
std::string SanitizeName(std::string_view name);

// The cache path for a download from url named base, relative to the
// cache: a folder named after the first 16 hexadecimal digits of the
// address's SHA-256, holding SanitizeName(base). The file keeps its own name
// (it is cataloged under it), and two addresses never share a file.
std::string CacheName(std::string_view url, std::string_view base);

// Text from upstream (titles, authors) with control characters removed, so
// that printing it cannot move the cursor or change the terminal.
std::string PrintableText(std::string_view s);

}  // namespace gorvik::wads::source
