#include "client/internal/upstream/upstream.h"

#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::upstream {
namespace {

std::string TrimTrailingSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Reads one override; an unset (or blank) variable keeps fallback.
Result<std::string> Override(const sys::Env& env, const char* var, const std::string& fallback) {
  const std::string value(strs::TrimSpace(env.Get(var)));
  if (value.empty()) return fallback;
  if (Error err = CheckDownloadURL(value); !err.ok()) return Errorf("%s: %w", var, err);
  return value;
}

}  // namespace

Addresses Defaults() {
  return Addresses{
      .github_api = "https://api.github.com",
      .idgames_api = "https://www.doomworld.com/idgames/api/api.php",
      .idgames_mirrors = {"https://www.quaddicted.com/files/idgames/", "https://youfailit.net/pub/idgames/",
                          "https://ftpmirror1.infania.net/pub/idgames/"},
      .doomwiki = "https://doomwiki.org",
      .doomworld = "https://www.doomworld.com",
  };
}

Result<Addresses> Load(const sys::Env& env) {
  Addresses a = Defaults();
  struct Single {
    const char* var;
    std::string* field;
    bool trim_slash;
    Error* fault;  // where a malformed value is kept; nullptr: Load fails
  };
  const Single singles[] = {{kGitHubAPIVar, &a.github_api, true, nullptr},
                            {kIdgamesAPIVar, &a.idgames_api, false, nullptr},
                            {kDoomWikiVar, &a.doomwiki, true, &a.wiki_fault},
                            {kDoomworldVar, &a.doomworld, true, &a.wiki_fault}};
  for (const auto& s : singles) {
    auto v = Override(env, s.var, *s.field);
    if (!v.ok()) {
      if (s.fault == nullptr) return v.error();
      if (s.fault->ok()) *s.fault = v.error();
      continue;
    }
    *s.field = s.trim_slash ? TrimTrailingSlashes(std::move(*v)) : std::move(*v);
  }

  const std::string mirrors(strs::TrimSpace(env.Get(kIdgamesMirrorsVar)));
  if (!mirrors.empty()) {
    std::vector<std::string> list;
    for (const std::string& part : strs::Split(mirrors, ",")) {
      std::string m(strs::TrimSpace(part));
      if (m.empty()) continue;
      if (Error err = CheckDownloadURL(m); !err.ok()) return Errorf("%s: %w", kIdgamesMirrorsVar, err);
      // Mirror paths are joined to idgames file paths, so each must be a directory.
      if (m.back() != '/') m += '/';
      list.push_back(std::move(m));
    }
    if (list.empty())
      return Errorf("%s: %q names no mirror (expected comma-separated addresses)", kIdgamesMirrorsVar, Redact(mirrors));
    a.idgames_mirrors = std::move(list);
  }
  return a;
}

}  // namespace gorvik::upstream
