/*
 * Runs one GET on a libcurl handle of its own and reports the outcome as a Response. get sets the
 * options, points libcurl's callbacks at a Transfer on its stack and blocks in curl_easy_perform.
 * The callbacks collect headers and body in the Transfer and can abort, first noting why in
 * stoppedFor. Afterwards get combines that note with libcurl's result code into the error and
 * message. Failed transfers are returned, while failures to set libcurl up are thrown.
 */
#include <kvproductrss/http.h>

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace KVProductRss::Http {
namespace {

// Before the first handle, once: libcurl's global set-up is not safe against concurrent calls.
void initialise() {
  static std::once_flag once;
  // If the lambda throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("Could not initialise libcurl");
  });
}

// Only text is folded, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// What the callbacks of one transfer share.
struct Transfer {
  Transfer(const Options& o, CURL* h) : options(o), handle(h) {}

  // A reference to the caller's options, valid because the Transfer lives only inside get.
  const Options& options;
  CURL* handle;
  Response response;
  // Counts the current response only; onHeader resets it at each status line.
  std::size_t headerBytes = 0;
  // Needed because libcurl's code alone cannot tell the reasons apart: a refused redirect and a
  // cancelled request both end as CURLE_ABORTED_BY_CALLBACK.
  ErrorCode stoppedFor = ErrorCode::ok; // set by a callback that aborted the transfer
  // Once true it stays true for the rest of the redirect chain.
  bool secureSeen = false;

  // Called for each piece of the body as it arrives. The callbacks are noexcept and catch
  // bad_alloc themselves, since an exception must not pass through libcurl's C frames.
  static size_t onBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The inner min keeps the unsigned subtraction from wrapping. With a cap of 10 and 8 bytes
    // held, 2 more are accepted and 3 end the transfer.
    if (n > t.options.maxBodySize - std::min(t.options.maxBodySize, t.response.body.size())) {
      t.stoppedFor = ErrorCode::tooLarge;
      return 0; // anything short of n ends the transfer
    }
    try {
      t.response.body.append(data, n);
    } catch (const std::bad_alloc&) {
      t.stoppedFor = ErrorCode::tooLarge;
      return 0;
    }
    return n;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    // libcurl does not end the line with a null character, so its length has to come from n.
    std::string_view line(data, n);
    // Each response of a redirect chain starts with its status line; only the last one's
    // headers are kept.
    if (startsWithNoCase(line, "http/")) {
      t.response.headers.clear();
      t.headerBytes = 0;
    }
    // Counted before the colon test, so status lines and the blank line at the end count towards
    // the cap too.
    t.headerBytes += n;
    if (t.headerBytes > t.options.maxHeaderSize) {
      t.stoppedFor = ErrorCode::tooLarge;
      return 0;
    }
    const size_t colon = line.find(':');
    // The status line of a usual response and the closing blank line hold no colon; returning n
    // accepts them and goes on.
    if (colon == std::string_view::npos) return n;
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    const size_t first = value.find_first_not_of(blanks);
    value = first == std::string_view::npos ? std::string_view() : value.substr(first);
    // For an all-blank value find_last_not_of gives npos, and npos + 1 wraps to 0, leaving it
    // empty. " text/xml\r\n" becomes "text/xml".
    value = value.substr(0, value.find_last_not_of(blanks) + 1);
    try {
      t.response.headers.insert_or_assign(std::string(name), std::string(value));
    } catch (const std::bad_alloc&) {
      t.stoppedFor = ErrorCode::tooLarge;
      return 0;
    }
    return n;
  }

  // libcurl calls this regularly during the transfer, even when no data moves, provided
  // CURLOPT_NOPROGRESS is 0. Cancelling therefore takes effect at the next call, not at once.
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    if (!t.options.cancel.stop_requested()) return 0;
    t.stoppedFor = ErrorCode::cancelled;
    return 1;
  }

  // Before every request of the chain, once its connection is up: refuses plain http after
  // https, which the protocol list alone cannot express.
  static int onRequest(void* user, char*, char*, int, int) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    char* url = nullptr;
    // The string belongs to the handle and must not be freed.
    if (curl_easy_getinfo(t.handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) {
      t.stoppedFor = ErrorCode::otherFailure;
      return CURL_PREREQFUNC_ABORT;
    }
    const bool secure = startsWithNoCase(url, "https:");
    // http to http and http to https pass; https to http is refused, also when the chain itself
    // began with http.
    if (t.secureSeen && !secure) {
      t.stoppedFor = ErrorCode::insecureRedirect;
      return CURL_PREREQFUNC_ABORT;
    }
    t.secureSeen = t.secureSeen || secure;
    return CURL_PREREQFUNC_OK;
  }
};

// Used only when no callback gave a reason of its own.
ErrorCode codeOf(CURLcode code) {
  switch (code) {
  case CURLE_OK: return ErrorCode::ok;
  case CURLE_UNSUPPORTED_PROTOCOL: return ErrorCode::unsupportedProtocol;
  case CURLE_URL_MALFORMAT: return ErrorCode::badURL;
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT: return ErrorCode::connectionFailed;
  case CURLE_OPERATION_TIMEDOUT: return ErrorCode::timedOut;
  case CURLE_TOO_MANY_REDIRECTS: return ErrorCode::tooManyRedirects;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS: return ErrorCode::tlsFailure;
  case CURLE_FILESIZE_EXCEEDED: return ErrorCode::tooLarge;
  case CURLE_ABORTED_BY_CALLBACK: return ErrorCode::cancelled;
  default: return ErrorCode::otherFailure;
  }
}

// Texts for the reasons a callback sets; null tells get to fall back on libcurl's message.
const char* messageOf(ErrorCode code) {
  switch (code) {
  case ErrorCode::tooLarge: return "Response too large";
  case ErrorCode::cancelled: return "Request cancelled";
  case ErrorCode::insecureRedirect: return "Redirect from https to http refused";
  default: return nullptr;
  }
}

struct HandleDeleter {
  void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};

// The options this layer cannot do without; a refusal means the libcurl at hand lacks them.
void set(CURLcode result) {
  // Throws out of get instead of filling a Response; the unique_ptr there still frees the handle.
  if (result != CURLE_OK) throw std::runtime_error(std::string("libcurl refused an option: ") + curl_easy_strerror(result));
}

} // namespace

std::string userAgent() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  std::string text = std::string("curl/") + (info && info->version ? info->version : "");
  // Without a "-" find gives npos and the whole text is kept; "curl/1.2-x" becomes "curl/1.2".
  return text.substr(0, text.find('-'));
}

Response get(const std::string& url, const Options& options) {
  initialise();
  std::unique_ptr<CURL, HandleDeleter> handle(curl_easy_init());
  if (!handle) throw std::bad_alloc();
  CURL* h = handle.get();
  // libcurl keeps the address of t as the callbacks' user data, so t must not move or go away
  // before curl_easy_perform returns.
  Transfer t(options, h);
  // Zeroed, so an empty first character later shows that libcurl wrote no message.
  char errorText[CURL_ERROR_SIZE] = {};
  const std::string agent = userAgent();

  set(curl_easy_setopt(h, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str()));
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L)); // time-outs must not raise signals in a host
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.maxRedirects));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count())));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedLimit));
  set(curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.lowSpeedTime.count())));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // Left unset when empty, so that libcurl's default trust store applies.
  if (!options.caFile.empty()) set(curl_easy_setopt(h, CURLOPT_CAINFO, options.caFile.c_str()));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onBody));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &t));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &t));
  set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
  set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress));
  set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t));
  set(curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Transfer::onRequest));
  set(curl_easy_setopt(h, CURLOPT_PREREQDATA, &t));

  const CURLcode result = curl_easy_perform(h);
  long status = 0;
  // Read on failure too, so a transfer cut off midway still reports its status, along with the
  // headers and the part of the body already received.
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) t.response.status = status;
  if (result != CURLE_OK) {
    // A callback's own reason wins over libcurl's report of the abort it caused.
    t.response.error = t.stoppedFor != ErrorCode::ok ? t.stoppedFor : codeOf(result);
    if (const char* own = messageOf(t.stoppedFor)) t.response.errorMessage = own;
    else if (errorText[0]) t.response.errorMessage = errorText;
    else t.response.errorMessage = curl_easy_strerror(result);
  }
  return std::move(t.response);
}

} // namespace KVProductRss::Http
