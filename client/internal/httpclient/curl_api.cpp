/*
 * Binds libcurl's functions by name into a CurlAPI table at run time, so that calls go through the
 * pointers it holds. Curl() gives LoadCurl to platform::LoadOnce; LoadCurl passes Fill to
 * platform::LoadTable and then initialises the library through the pointers just bound.
 */
#include "client/internal/httpclient/curl_api.h"

#include "client/internal/platform/dynlib.h"
#include "shared/base/format.h"

namespace gorvik::httpclient {
namespace {

constexpr platform::LibraryName kLibCurl{"libcurl.so.4", "libcurl-x64.dll", "libcurl4"};

// One line per function: the member and the symbol share the name.
#define GORVIK_BIND(fn) bind(c.fn, #fn)

// A member added to CurlAPI needs a line here too, or its pointer stays null.
void Fill(platform::Binder& bind, CurlAPI& c) {
  GORVIK_BIND(curl_global_init);
  GORVIK_BIND(curl_easy_init);
  GORVIK_BIND(curl_easy_cleanup);
  GORVIK_BIND(curl_easy_setopt);
  GORVIK_BIND(curl_easy_getinfo);
  GORVIK_BIND(curl_easy_strerror);
  GORVIK_BIND(curl_url);
  GORVIK_BIND(curl_url_set);
  GORVIK_BIND(curl_url_get);
  GORVIK_BIND(curl_url_cleanup);
  GORVIK_BIND(curl_free);
  GORVIK_BIND(curl_slist_append);
  GORVIK_BIND(curl_slist_free_all);
  GORVIK_BIND(curl_multi_init);
  GORVIK_BIND(curl_multi_add_handle);
  GORVIK_BIND(curl_multi_remove_handle);
  GORVIK_BIND(curl_multi_perform);
  GORVIK_BIND(curl_multi_poll);
  GORVIK_BIND(curl_multi_info_read);
  GORVIK_BIND(curl_multi_cleanup);
}
#undef GORVIK_BIND

Result<CurlAPI> LoadCurl() {
  auto c = platform::LoadTable<CurlAPI>(kLibCurl, Fill);
  if (!c.ok()) return c;
  // curl_global_init has to come before the other libcurl work. The error text is read through the
  // same table, which is already bound at this point.
  if (const CURLcode rc = c->curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
    return Errorf("libcurl: initialisation failed: %s", c->curl_easy_strerror(rc));
  return c;
}

}  // namespace

Result<const CurlAPI*> Curl() { return platform::LoadOnce<CurlAPI, LoadCurl>(); }

}  // namespace gorvik::httpclient
