/*
 * Answers MediaWiki API requests from pages held in memory. The one route looks at mode_ first: a
 * failure mode answers at once, slow mode waits before the normal answer, and otherwise the
 * request's parameters choose between SearchAnswer, ParseAnswer and ErrorAnswer. SearchAnswer and
 * ParseAnswer read pages_ without locking, so they rely on the handler holding mu_. Stop sets
 * stopping_ and wakes a waiting slow answer before it stops the server.
 */
#include "tests/support/fake_doomwiki.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/fake_idgames.h"

namespace gorvik::testsupport {
namespace {

using json = nlohmann::ordered_json;

std::string Lower(std::string s) {
  // The cast matters because std::tolower is undefined for negative values, which bytes of
  // non-ASCII text can be where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits at any run of whitespace: " Doom  II " gives "doom" and "ii", and blank text gives an
// empty list.
std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(Lower(w));
  return out;
}

// The text before the first line that starts a section ("== Heading ==").
std::string LeadSection(const std::string& text) {
  // Offset where the current line starts, so "==" inside a line does not count. For "Intro\n== A
  // ==" the first newline is at 5, the next line starts at 6 and matches, and the result is
  // "Intro\n".
  std::size_t line = 0;
  while (line < text.size()) {
    if (text.compare(line, 2, "==") == 0) return text.substr(0, line);
    const std::size_t nl = text.find('\n', line);
    if (nl == std::string::npos) break;
    line = nl + 1;
  }
  return text;
}

// The handler sets no status for these answers, so they go out as HTTP 200 and a client has to
// look for the "error" key.
json ErrorAnswer(const std::string& code, const std::string& info) {
  return {{"error", {{"code", code}, {"info", info}, {"*", "See https://doomwiki.org/w/api.php for API usage."}}},
          {"servedby", "mw-standin"}};
}

constexpr char kUnavailablePage[] =
    "<!DOCTYPE html><html><head><title>503 Service Unavailable</title></head>"
    "<body><h1>Service Unavailable</h1><p>The wiki is down for maintenance.</p></body></html>";

}  // namespace

FakeDoomWiki::FakeDoomWiki() : server_(std::make_unique<LoopbackServer>()) { Route(); }

// Stops the server while the state its handler uses still exists: mu_ and pages_ are declared
// after server_ and would be destroyed before it.
FakeDoomWiki::~FakeDoomWiki() { Stop(); }

void FakeDoomWiki::Add(WikiPage p) {
  std::lock_guard<std::mutex> l(mu_);
  pages_.push_back(std::move(p));
}

void FakeDoomWiki::SetMode(Mode m) {
  std::lock_guard<std::mutex> l(mu_);
  mode_ = m;
}

void FakeDoomWiki::SetSlowDelay(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> l(mu_);
  slow_ = d;
}

void FakeDoomWiki::Start() { server_->Start(); }

void FakeDoomWiki::Stop() {
  {
    // Setting the flag under mu_ keeps a slow handler from missing the wake-up between testing it
    // and going to sleep. The lock is released before the server stops because a woken handler
    // needs it to finish.
    std::lock_guard<std::mutex> l(mu_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->Stop();
}

std::string FakeDoomWiki::Site() const { return server_->URL(); }

std::vector<RecordedRequest> FakeDoomWiki::Requests() const { return server_->Requests(); }

std::string FakeDoomWiki::SearchAnswer(const std::string& query, std::size_t limit) const {
  json hits = json::array();
  const auto words = Words(query);
  long long total = 0;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const WikiPage& p = pages_[i];
    // The newline keeps a query word from matching across the end of the title and the start of
    // the text, as query words hold no whitespace.
    const std::string hay = Lower(p.title + "\n" + p.wikitext);
    // Starts false for a blank query, which therefore finds nothing instead of every page.
    bool all = !words.empty();
    for (const auto& w : words) all = all && hay.find(w) != std::string::npos;
    if (!all) continue;
    ++total;
    // Goes on counting past the limit: with 3 matching pages and a limit of 2, the answer holds 2
    // hits, totalhits 3 and a "continue" with sroffset 2.
    if (hits.size() >= limit) continue;
    hits.push_back({{"ns", 0},
                    {"title", p.title},
                    {"pageid", 1000 + static_cast<long long>(i)},
                    {"size", p.wikitext.size()},
                    {"wordcount", Words(p.wikitext).size()},
                    {"snippet", "<span class=\"searchmatch\">" + query + "</span> is a megawad"},
                    {"timestamp", "2025-11-02T18:04:11Z"}});
  }
  json answer = {{"batchcomplete", ""}};
  if (total > static_cast<long long>(hits.size()))
    answer["continue"] = {{"sroffset", hits.size()}, {"continue", "-||"}};
  answer["query"] = {{"searchinfo", {{"totalhits", total}}}, {"search", hits}};
  return answer.dump();
}

std::string FakeDoomWiki::ParseAnswer(const std::string& title, bool lead) const {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const WikiPage& p = pages_[i];
    // Unlike the search, the title must match exactly, letter case included; of two pages with the
    // same title the one added first is served.
    if (p.title != title) continue;
    const std::string text = lead ? LeadSection(p.wikitext) : p.wikitext;
    return json{
        {"parse", {{"title", p.title}, {"pageid", 1000 + static_cast<long long>(i)}, {"wikitext", {{"*", text}}}}}}
        .dump();
  }
  return ErrorAnswer("missingtitle", "The page you specified doesn't exist.").dump();
}

void FakeDoomWiki::Route() {
  server_->Http().Get("/w/api.php", [this](const httplib::Request& req, httplib::Response& res) {
    std::unique_lock<std::mutex> l(mu_);
    switch (mode_) {
      case Mode::kUnavailable:
        res.status = 503;
        res.set_header("Retry-After", "120");
        res.set_content(kUnavailablePage, "text/html; charset=UTF-8");
        return;
      case Mode::kChallenge:
        res.status = 403;
        res.set_header("cf-mitigated", "challenge");
        res.set_content(kChallengePage, "text/html; charset=UTF-8");
        return;
      case Mode::kHTML:
        res.set_content("<!DOCTYPE html><html><body>Please log in to the network</body></html>", "text/html");
        return;
      // The snippet alone is 3 << 20 = 3145728 bytes.
      case Mode::kOversize: {
        // A well-formed search answer, just far too long.
        json big = {
            {"batchcomplete", ""},
            {"query", {{"search", {{{"ns", 0}, {"title", "Scythe"}, {"snippet", std::string(3 << 20, 'x')}}}}}}};
        res.set_content(big.dump(), "application/json; charset=utf-8");
        return;
      }
      case Mode::kSlow:
        // wait_for releases mu_ while it waits, so Stop and the setters can run meanwhile. It
        // returns true once stopping_ is set, which gives the 503; after the full delay it returns
        // false and the normal answer follows.
        if (stopping_cv_.wait_for(l, slow_, [this] { return stopping_; })) {
          res.status = 503;
          return;
        }
        break;
      case Mode::kNormal:
        break;
    }
    const std::string action = req.get_param_value("action");
    const std::string format = req.get_param_value("format");
    std::string body;
    if (format != "json") {
      body = ErrorAnswer("badvalue", "Unrecognized value for parameter \"format\".").dump();
    } else if (action == "query" && req.get_param_value("list") == "search" && req.has_param("srsearch")) {
      std::size_t limit = 10;
      const std::string srlimit = req.get_param_value("srlimit");
      // Digits only and at most five of them, so std::stoul cannot throw: "99999" is used, while
      // "100000", "-5" and "max" leave the limit at 10.
      if (!srlimit.empty() && srlimit.find_first_not_of("0123456789") == std::string::npos && srlimit.size() < 6) {
        limit = static_cast<std::size_t>(std::stoul(srlimit));
      }
      body = SearchAnswer(req.get_param_value("srsearch"), limit);
    } else if (action == "parse" && req.has_param("page") && req.get_param_value("prop") == "wikitext") {
      // Any section other than "0" is served the whole page.
      body = ParseAnswer(req.get_param_value("page"), req.get_param_value("section") == "0");
    } else {
      body = ErrorAnswer("badvalue", "Unrecognized parameters.").dump();
    }
    res.set_content(body, "application/json; charset=utf-8");
  });
}

}  // namespace gorvik::testsupport
