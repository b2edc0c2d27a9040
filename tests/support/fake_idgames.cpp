/*
 * Runs one loopback HTTP server for the API and one for each download mirror, all answering from
 * the same list of files. The constructor binds the servers and registers the routes, and Start
 * then begins serving. Handlers run on server threads while a test may still add files or switch
 * modes, so both sides take mu_, and a change shows from the next request on. The mutex is not
 * recursive: IndexGz takes it itself and must be called without it, while EntryJSON takes no lock.
 */
#include "tests/support/fake_idgames.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tests/support/archive_builder.h"

namespace gorvik::testsupport {
namespace {

using json = nlohmann::ordered_json;

// The position is the mirror's index, the one SetMirror and MirrorRequests take. Each path ends in
// "/" because RouteMirror appends a regex group to it and matches what follows against dir +
// filename.
constexpr const char* kBasePaths[4] = {"/idgames/", "/refused/", "/pc/games/idgames/", "/pub/idgames/"};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Cuts at the last dot only: "av.zip" gives "av", "a.b.zip" gives "a.b", and a name without a dot
// comes back whole.
std::string Stem(const std::string& filename) {
  const auto dot = filename.rfind('.');
  return dot == std::string::npos ? filename : filename.substr(0, dot);
}

}  // namespace

FakeIdgames::FakeIdgames() : api_(std::make_unique<LoopbackServer>()) {
  for (int i = 0; i < 4; ++i) {
    mirrors_[i] = std::make_unique<LoopbackServer>();
    // The port is bound when the server is constructed, so the URL is known before Start. It has
    // to be stored here, since the second server is destroyed below while its address stays in the
    // list.
    bases_[i] = mirrors_[i]->URL(kBasePaths[i]);
  }
  // Nothing listens on the second mirror's port once its server is gone.
  mirrors_[1].reset();
  RouteAPI();
  // Index 1 is left out here and in Start because its pointer is null by now.
  for (int i : {0, 2, 3}) RouteMirror(i);
}

FakeIdgames::~FakeIdgames() = default;

void FakeIdgames::Add(IdgamesFile f) {
  std::lock_guard<std::mutex> l(mu_);
  files_.push_back(std::move(f));
}

void FakeIdgames::AddIndexLine(std::string line) {
  std::lock_guard<std::mutex> l(mu_);
  extra_index_.push_back(std::move(line));
}

void FakeIdgames::SetAPI(API mode) {
  std::lock_guard<std::mutex> l(mu_);
  api_mode_ = mode;
}

void FakeIdgames::SetSingleAsList(bool on) {
  std::lock_guard<std::mutex> l(mu_);
  single_as_list_ = on;
}

void FakeIdgames::SetMirror(int index, Mirror mode) {
  std::lock_guard<std::mutex> l(mu_);
  if (index != 1) modes_[index] = mode;
}

void FakeIdgames::TruncateIndex(bool on) {
  std::lock_guard<std::mutex> l(mu_);
  truncate_index_ = on;
}

void FakeIdgames::ServeIndex(bool on) {
  std::lock_guard<std::mutex> l(mu_);
  serve_index_ = on;
}

void FakeIdgames::Start() {
  api_->Start();
  for (int i : {0, 2, 3}) mirrors_[i]->Start();
}

std::string FakeIdgames::APIURL() const { return api_->URL("/idgames/api/api.php"); }

std::vector<std::string> FakeIdgames::Mirrors() const { return {bases_.begin(), bases_.end()}; }

std::map<std::string, std::string> FakeIdgames::Env() const {
  std::string mirrors;
  // Joins the bases with commas in mirror order, with none before the first or after the last.
  for (const auto& m : Mirrors()) mirrors += (mirrors.empty() ? "" : ",") + m;
  return {{"GORVIK_IDGAMES_API", APIURL()}, {"GORVIK_IDGAMES_MIRRORS", mirrors}};
}

std::vector<RecordedRequest> FakeIdgames::APIRequests() const { return api_->Requests(); }

std::vector<RecordedRequest> FakeIdgames::MirrorRequests(int index) const {
  // The refusing mirror has no server to ask, so it reports an empty list.
  return mirrors_[index] ? mirrors_[index]->Requests() : std::vector<RecordedRequest>{};
}

// The ordered JSON type keeps the fields in the order they are assigned here. The url and
// idgamesurl values join dir and filename directly, so dir must end in "/".
std::string FakeIdgames::EntryJSON(const IdgamesFile& f) const {
  json e;
  e["id"] = f.id;
  e["title"] = f.title;
  e["dir"] = f.dir;
  e["filename"] = f.filename;
  e["size"] = f.zip.size();
  e["age"] = 1572393600;
  e["date"] = f.date;
  e["author"] = f.author;
  e["email"] = nullptr;
  e["description"] = "A level.";
  e["rating"] = 4.5;
  e["votes"] = 10;
  e["url"] = "https://www.doomworld.com/idgames/" + f.dir + Stem(f.filename);
  e["idgamesurl"] = "idgames://" + f.dir + f.filename;
  return e.dump();
}

void FakeIdgames::RouteAPI() {
  api_->Http().Get("/idgames/api/api.php", [this](const httplib::Request& req, httplib::Response& res) {
    // Held for the whole answer, so the mode, the file list and the list setting belong to one
    // moment.
    std::lock_guard<std::mutex> l(mu_);
    if (api_mode_ == API::kChallenge) {
      res.status = 403;
      res.set_header("cf-mitigated", "challenge");
      res.set_content(kChallengePage, "text/html; charset=UTF-8");
      return;
    }
    const std::string action = req.get_param_value("action");
    json answer;
    if (action == "get") {
      const std::string file = req.get_param_value("file");
      for (const auto& f : files_) {
        // The whole path must match, case included, as in "levels/doom2/a-c/av.zip". If two files
        // share a path, the one added last wins.
        if (f.dir + f.filename == file) answer["content"] = json::parse(EntryJSON(f));
      }
      // Failures are told in the JSON body alone; the HTTP status is not changed for them.
      if (!answer.contains("content")) answer["error"] = {{"type", "Not Found"}, {"message", "File not found."}};
    } else if (action == "search") {
      const std::string query = Lower(req.get_param_value("query"));
      const std::string type = req.get_param_value("type");
      json list = json::array();
      for (const auto& f : files_) {
        // Any type other than "filename" searches the titles. Both sides are lowercased, and an
        // empty query matches every file.
        const std::string field = Lower(type == "filename" ? f.filename : f.title);
        if (field.find(query) != std::string::npos) list.push_back(json::parse(EntryJSON(f)));
      }
      if (list.empty()) {
        answer["warning"] = {{"type", "No Results"}, {"message", "No files returned."}};
      } else if (list.size() == 1 && !single_as_list_) {
        answer["content"]["file"] = list[0];
      } else {
        answer["content"]["file"] = list;
      }
    } else {
      answer["error"] = {{"type", "Invalid Action"}, {"message", "Action not recognised."}};
    }
    res.set_content(answer.dump(), "application/json");
  });
}

// Builds one line per zip and one per non-empty text file, newest first. A 1000-byte av.zip dated
// 2019-10-30 gives "2019/10/30 1000 levels/doom2/a-c/av.zip".
std::string FakeIdgames::IndexGz() const {
  std::vector<std::pair<std::string, std::string>> lines;  // date, line
  std::lock_guard<std::mutex> l(mu_);
  for (const auto& f : files_) {
    std::string date = f.date.empty() ? "1994-01-01" : f.date;  // the index dates every file
    std::replace(date.begin(), date.end(), '-', '/');
    lines.push_back({date, date + " " + std::to_string(f.zip.size()) + " " + f.dir + f.filename});
    if (!f.txt.empty()) {
      lines.push_back({date, date + " " + std::to_string(f.txt.size()) + " " + f.dir + Stem(f.filename) + ".txt"});
    }
  }
  // Dates written year first with padded fields sort correctly as plain text. The stable sort
  // keeps a text file right behind its zip and files of one date in the order they were added.
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::string text;
  for (const auto& [d, line] : lines) text += line + "\n";
  // Added after the sort, so these lines stay last whatever date they carry.
  for (const auto& line : extra_index_) text += line + "\n";
  return GzipBytes(text);
}

void FakeIdgames::RouteMirror(int index) {
  const std::string base = kBasePaths[index];
  // The group captures the path below the base, which is then compared with the index name and
  // with each file's dir + filename.
  mirrors_[index]->Http().Get(base + "(.*)", [this, index](const httplib::Request& req, httplib::Response& res) {
    const std::string rel = req.matches[1];
    std::string body;
    bool found = false;
    std::string type = "application/zip";
    if (rel == "fullsort.gz") {
      std::lock_guard<std::mutex> l(mu_);
      found = serve_index_;
    } else {
      std::lock_guard<std::mutex> l(mu_);
      for (const auto& f : files_) {
        if (rel == f.dir + f.filename) {
          body = f.zip;
          found = true;
        } else if (!f.txt.empty() && rel == f.dir + Stem(f.filename) + ".txt") {
          body = f.txt;
          type = "text/plain";
          found = true;
        }
      }
    }
    if (found && rel == "fullsort.gz") {
      // Called with no lock held, since IndexGz locks mu_ itself; holding it here would deadlock.
      body = IndexGz();
      type = "application/gzip";
      std::lock_guard<std::mutex> l(mu_);
      if (truncate_index_) body.resize(body.size() / 2);
    }
    Mirror mode;
    {
      std::lock_guard<std::mutex> l(mu_);
      mode = modes_[index];
    }
    // Comes before the other modes, so an unknown path is a 404 even on a mirror set to cut off or
    // to answer with HTML.
    if (mode == Mirror::kNotFound || !found) {
      res.status = 404;
      res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
      return;
    }
    if (mode == Mirror::kHTML) {
      res.set_content(kChallengePage, "text/html");
      return;
    }
    if (mode == Mirror::kCutOff) {
      // Promises the whole length, sends half, then drops the connection.
      const std::size_t total = body.size();
      // The provider runs after this handler has returned, so it captures its own copy of body.
      // For 1000 bytes the client is promised 1000 and gets 500; returning false then ends the
      // transfer as failed.
      res.set_content_provider(total, type, [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write(body.data(), body.size() / 2);
        return false;
      });
      return;
    }
    res.set_content(body, type);
  });
}

}  // namespace gorvik::testsupport
