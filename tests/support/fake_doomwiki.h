// A loopback stand-in for the Doom Wiki's MediaWiki API ("/w/api.php"):
// full-text search (action=query&list=search&srsearch=...&srlimit=N&
// format=json) and a page's wikitext (action=parse&page=...&prop=wikitext,
// optionally section=0 for the lead section), in the real answers' JSON
// shapes, with MediaWiki's "error" answer for a missing page or a request it
// does not understand. The wiki can be switched to the failures real clients
// meet: 503, an answer slower than any client waits for, the bot challenge
// (HTTP 403, an HTML page), an HTML page with status 200, and an answer
// larger than a client reads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace gorvik::testsupport {

struct WikiPage {
  std::string title;     // "Scythe"
  std::string wikitext;  // the whole page; the lead section ends at the first "==" heading
};

class FakeDoomWiki {
 public:
  enum class Mode { kNormal, kUnavailable, kSlow, kChallenge, kHTML, kOversize };

  FakeDoomWiki();
  ~FakeDoomWiki();

  // Pages in search order: a search lists every page whose title or text
  // holds each word of the query (any letter case), in the order added.
  void Add(WikiPage p);
  void SetMode(Mode m);
  // How long a slow answer takes (interrupted when the wiki stops).
  void SetSlowDelay(std::chrono::milliseconds d);

  void Start();
  void Stop();

  // The site address ("http://127.0.0.1:<port>"); the API is at "/w/api.php".
  std::string Site() const;
  // The requests answered (a slow one once it is answered), oldest first.
  std::vector<RecordedRequest> Requests() const;

 private:
  void Route();
  std::string SearchAnswer(const std::string& query, std::size_t limit) const;
  std::string ParseAnswer(const std::string& title, bool lead) const;

  std::unique_ptr<LoopbackServer> server_;
  mutable std::mutex mu_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<WikiPage> pages_;
  Mode mode_ = Mode::kNormal;
  std::chrono::milliseconds slow_{30000};
};

}  // namespace gorvik::testsupport
