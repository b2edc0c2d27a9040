// A loopback stand-in for the idgames archive: its JSON API ("api.php" with
// action=get and action=search, out=json, the real field names; a search
// answers "content.file" as a list, as a single object for one result, and
// with the "warning" answer for none) and four download mirrors, each with
// its own base path, serving the zips, the text file beside each zip and
// the archive index "fullsort.gz". The API can be switched to the bot
// challenge real clients meet (HTTP 403, an HTML page titled "Just a
// moment..."), and each mirror's behaviour chosen.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace gorvik::testsupport {

struct IdgamesFile {
  long long id = 0;
  std::string dir;       // "levels/doom2/a-c/"
  std::string filename;  // "av.zip"
  std::string title;
  std::string author;
  std::string date;  // "2019-10-30"
  std::string zip;   // the bytes the mirrors serve
  std::string txt;   // served beside the zip (same stem, ".txt") when not empty
};

class FakeIdgames {
 public:
  enum class API { kJSON, kChallenge };
  enum class Mirror { kNotFound, kRefused, kCutOff, kHTML, kGood };

  // Mirror roles by default, in order: 404 for everything, refused
  // connections, bodies cut off half-way, good.
  FakeIdgames();
  ~FakeIdgames();

  void Add(IdgamesFile f);
  // Extra lines of the archive index (after the files' own lines), such as
  // "2024/01/01 100 incoming/x.zip".
  void AddIndexLine(std::string line);
  void SetAPI(API mode);
  // Answers a search of one result with a one-element list instead of an
  // object.
  void SetSingleAsList(bool on);
  // Changes a mirror's behaviour; index 1 always refuses connections.
  void SetMirror(int index, Mirror mode);
  // Whether mirrors serve "fullsort.gz" at all (404 when not).
  void ServeIndex(bool on);
  // Whether "fullsort.gz" is served cut off half-way (a valid gzip start).
  void TruncateIndex(bool on);

  void Start();

  // The api.php endpoint.
  std::string APIURL() const;
  // The four mirror bases, each ending in "/".
  std::vector<std::string> Mirrors() const;
  // The variables that point gorvik at this stand-in (GORVIK_IDGAMES_API,
  // GORVIK_IDGAMES_MIRRORS).
  std::map<std::string, std::string> Env() const;
  // Requests the API answered, and those a mirror answered, oldest first.
  std::vector<RecordedRequest> APIRequests() const;
  std::vector<RecordedRequest> MirrorRequests(int index) const;
  // The index as served (gzip-compressed).
  std::string IndexGz() const;

 private:
  void RouteAPI();
  void RouteMirror(int index);
  std::string EntryJSON(const IdgamesFile& f) const;

  std::unique_ptr<LoopbackServer> api_;
  std::array<std::unique_ptr<LoopbackServer>, 4> mirrors_;
  std::array<std::string, 4> bases_;
  std::array<Mirror, 4> modes_{Mirror::kNotFound, Mirror::kRefused, Mirror::kCutOff, Mirror::kGood};
  mutable std::mutex mu_;
  std::vector<IdgamesFile> files_;
  std::vector<std::string> extra_index_;
  API api_mode_ = API::kJSON;
  bool single_as_list_ = false;
  bool serve_index_ = true;
  bool truncate_index_ = false;
};

// The page the API host shows automated clients.
inline constexpr char kChallengePage[] =
    "<!DOCTYPE html><html lang=\"en-US\"><head><title>Just a moment...</title></head>"
    "<body><noscript>Enable JavaScript and cookies to continue</noscript></body></html>";

}  // namespace gorvik::testsupport
