// libcurl, opened at the first request rather than linked: most commands
// never touch the network, and libcurl brings a few dozen libraries with it.
// The header gives the types and constants; calls go through CurlAPI.
#pragma once

// Calls go through pointers, so the header's checking macros (which expand
// every `curl_easy_setopt(...)`, member calls included) are left out.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "shared/base/result.h"

namespace gorvik::httpclient {

// The libcurl functions this component calls, named as in the library.
struct CurlAPI {
  decltype(&::curl_global_init) curl_global_init = nullptr;
  decltype(&::curl_easy_init) curl_easy_init = nullptr;
  decltype(&::curl_easy_cleanup) curl_easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) curl_easy_setopt = nullptr;  // variadic, as declared
  decltype(&::curl_easy_getinfo) curl_easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) curl_easy_strerror = nullptr;
  decltype(&::curl_url) curl_url = nullptr;
  decltype(&::curl_url_set) curl_url_set = nullptr;
  decltype(&::curl_url_get) curl_url_get = nullptr;
  decltype(&::curl_url_cleanup) curl_url_cleanup = nullptr;
  decltype(&::curl_free) curl_free = nullptr;
  decltype(&::curl_slist_append) curl_slist_append = nullptr;
  decltype(&::curl_slist_free_all) curl_slist_free_all = nullptr;
  decltype(&::curl_multi_init) curl_multi_init = nullptr;
  decltype(&::curl_multi_add_handle) curl_multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) curl_multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) curl_multi_perform = nullptr;
  decltype(&::curl_multi_poll) curl_multi_poll = nullptr;
  decltype(&::curl_multi_info_read) curl_multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) curl_multi_cleanup = nullptr;
};

// libcurl, opened and globally initialised once per process on the first
// call; later calls get the same table, or the same error (the library or a
// function missing, or initialisation failed).
Result<const CurlAPI*> Curl();

}  // namespace gorvik::httpclient
