// libcurl, loaded at the first exchange. The programs do not link libcurl:
// the curl_* entry points the HTTP and SMTP clients call are defined here and
// forward to libcurl.so.4, which is opened (QLibrary, local symbols) by the
// first call. A window that never talks to a server never loads libcurl and
// the libraries it pulls in (TLS, Kerberos, LDAP, SSH ...), so it starts
// sooner. When libcurl cannot be opened, every call fails as libcurl's own
// do (no handle, CURLE_FAILED_INIT) and the start-up log says why.
#define CURL_DISABLE_TYPECHECK  // plain declarations, no type-checking macros
#include <curl/curl.h>

#include <QLibrary>
#include <cstdarg>
#include "foundation/ruvogetvariableunit.h"

namespace {
struct TCurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_duphandle) easy_duphandle = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_escape) easy_escape = nullptr;
  decltype(&::curl_easy_unescape) easy_unescape = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_version) version = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};

template <typename F>
bool Resolve(QLibrary &lib, const char *name, F &slot)
{
  slot = reinterpret_cast<F>(lib.resolve(name));
  return slot != nullptr;
}

// The entry points of libcurl, or nullptr when it cannot be loaded (once per process).
const TCurlApi *Curl()
{
  static const TCurlApi *const api = []() -> const TCurlApi * {
    static QLibrary lib(QStringLiteral("curl"), 4);
    static TCurlApi a;
    if (!lib.load()) {
      WriteStartupLog(QStringLiteral("libcurl could not be loaded: ") + lib.errorString());
      return nullptr;
    }
    const bool all =
        Resolve(lib, "curl_global_init", a.global_init) && Resolve(lib, "curl_global_cleanup", a.global_cleanup) &&
        Resolve(lib, "curl_easy_init", a.easy_init) && Resolve(lib, "curl_easy_cleanup", a.easy_cleanup) &&
        Resolve(lib, "curl_easy_reset", a.easy_reset) && Resolve(lib, "curl_easy_duphandle", a.easy_duphandle) &&
        Resolve(lib, "curl_easy_perform", a.easy_perform) && Resolve(lib, "curl_easy_setopt", a.easy_setopt) &&
        Resolve(lib, "curl_easy_getinfo", a.easy_getinfo) && Resolve(lib, "curl_easy_strerror", a.easy_strerror) &&
        Resolve(lib, "curl_easy_escape", a.easy_escape) && Resolve(lib, "curl_easy_unescape", a.easy_unescape) &&
        Resolve(lib, "curl_free", a.free) && Resolve(lib, "curl_slist_append", a.slist_append) &&
        Resolve(lib, "curl_slist_free_all", a.slist_free_all) && Resolve(lib, "curl_version", a.version) &&
        Resolve(lib, "curl_share_init", a.share_init) && Resolve(lib, "curl_share_setopt", a.share_setopt) &&
        Resolve(lib, "curl_share_cleanup", a.share_cleanup);
    if (!all) {
      WriteStartupLog(QStringLiteral("libcurl could not be loaded: ") + lib.fileName() +
                      QStringLiteral(" lacks an entry point"));
      return nullptr;
    }
    return &a;
  }();
  return api;
}
}  // namespace

CURLcode curl_global_init(long flags)
{
  const TCurlApi *c = Curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup()
{
  if (const TCurlApi *c = Curl())
    c->global_cleanup();
}

CURL *curl_easy_init()
{
  const TCurlApi *c = Curl();
  return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL *handle)
{
  if (const TCurlApi *c = Curl(); c && handle)
    c->easy_cleanup(handle);
}

void curl_easy_reset(CURL *handle)
{
  if (const TCurlApi *c = Curl(); c && handle)
    c->easy_reset(handle);
}

CURL *curl_easy_duphandle(CURL *handle)
{
  const TCurlApi *c = Curl();
  return c ? c->easy_duphandle(handle) : nullptr;
}

CURLcode curl_easy_perform(CURL *handle)
{
  const TCurlApi *c = Curl();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

// The one argument after the option has the type the option's number range
// gives it: long, object pointer, function pointer, curl_off_t or blob.
CURLcode curl_easy_setopt(CURL *handle, CURLoption option, ...)
{
  const TCurlApi *c = Curl();
  if (!c)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = c->easy_setopt(handle, option, va_arg(ap, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = c->easy_setopt(handle, option, va_arg(ap, void *));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using TFunction = void (*)();
    rc = c->easy_setopt(handle, option, va_arg(ap, TFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = c->easy_setopt(handle, option, va_arg(ap, curl_off_t));
  } else {
    rc = c->easy_setopt(handle, option, va_arg(ap, void *));
  }
  va_end(ap);
  return rc;
}

// Every piece of information is written through the one pointer argument.
CURLcode curl_easy_getinfo(CURL *handle, CURLINFO info, ...)
{
  const TCurlApi *c = Curl();
  if (!c)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode rc = c->easy_getinfo(handle, info, va_arg(ap, void *));
  va_end(ap);
  return rc;
}

const char *curl_easy_strerror(CURLcode code)
{
  const TCurlApi *c = Curl();
  return c ? c->easy_strerror(code) : "libcurl could not be loaded";
}

char *curl_easy_escape(CURL *handle, const char *string, int length)
{
  const TCurlApi *c = Curl();
  return c ? c->easy_escape(handle, string, length) : nullptr;
}

char *curl_easy_unescape(CURL *handle, const char *string, int length, int *outlength)
{
  const TCurlApi *c = Curl();
  return c ? c->easy_unescape(handle, string, length, outlength) : nullptr;
}

void curl_free(void *p)
{
  if (const TCurlApi *c = Curl(); c && p)
    c->free(p);
}

curl_slist *curl_slist_append(curl_slist *list, const char *data)
{
  const TCurlApi *c = Curl();
  return c ? c->slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist *list)
{
  if (const TCurlApi *c = Curl(); c && list)
    c->slist_free_all(list);
}

char *curl_version()
{
  const TCurlApi *c = Curl();
  return c ? c->version() : const_cast<char *>("libcurl (not loaded)");
}

CURLSH *curl_share_init()
{
  const TCurlApi *c = Curl();
  return c ? c->share_init() : nullptr;
}

// What is shared (or no longer) is an int, the lock functions are function
// pointers, the user data is a pointer.
CURLSHcode curl_share_setopt(CURLSH *share, CURLSHoption option, ...)
{
  const TCurlApi *c = Curl();
  if (!c)
    return CURLSHE_NOT_BUILT_IN;
  va_list ap;
  va_start(ap, option);
  CURLSHcode rc;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = c->share_setopt(share, option, va_arg(ap, int));
  } else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC) {
    using TFunction = void (*)();
    rc = c->share_setopt(share, option, va_arg(ap, TFunction));
  } else {
    rc = c->share_setopt(share, option, va_arg(ap, void *));
  }
  va_end(ap);
  return rc;
}

CURLSHcode curl_share_cleanup(CURLSH *share)
{
  const TCurlApi *c = Curl();
  return c ? c->share_cleanup(share) : CURLSHE_INVALID;
}
