// A thin HTTP client over libcurl for the update feed: one GET per call, on its own handle, with
// every transfer bounded in time, size and redirects, and TLS always verified.
//
// Only http and https URLs are fetched (redirects included); a redirect from https to http is
// refused. The response says what went wrong instead of throwing: a failed transfer carries an
// error code and libcurl's message (or ours for the limits it has no message for), and whatever
// status and headers had arrived by then. Blocking; any number of threads may call get at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>

namespace KVProductRss::Http {

enum class ErrorCode {
  ok,
  unsupportedProtocol, // any scheme but http and https
  badURL,
  connectionFailed,    // name resolution or connection refused
  timedOut,            // a time-out or the low-speed limit
  tooManyRedirects,
  insecureRedirect,    // from https to http
  tlsFailure,          // handshake or certificate
  tooLarge,            // the body or the headers over their cap
  cancelled,
  otherFailure,
};

// Header names compare without regard to ASCII case.
struct CaseBlindLess {
  bool operator()(std::string_view a, std::string_view b) const noexcept;
  using is_transparent = void;
};
// The final response's headers; a name sent twice keeps its last value.
using Headers = std::map<std::string, std::string, CaseBlindLess>;

struct Response {
  ErrorCode error = ErrorCode::ok;
  std::string errorMessage;
  long status = 0; // 0 when no response arrived
  Headers headers;
  std::string body;
};

// The product runs with the defaults; tests narrow the limits and name their own CA.
struct Options {
  std::chrono::milliseconds connectTimeout{10'000};
  std::chrono::milliseconds timeout{20'000}; // the whole transfer, redirects included
  long lowSpeedLimit = 1;                    // bytes per second, below which ...
  std::chrono::seconds lowSpeedTime{10};     // ... for this long the transfer is aborted
  long maxRedirects = 5;
  std::size_t maxBodySize = 1 << 20;         // "Response too large" beyond it
  std::size_t maxHeaderSize = 256 << 10;     // all header lines of one response together
  std::string caFile;                        // PEM bundle to trust; empty: the system's store
  std::stop_token cancel;                    // "Request cancelled" once stop is requested
};

// "curl/" and the linked libcurl's version, cut before its first "-".
std::string userAgent();

// One GET of the URL text as given.
Response get(const std::string& url, const Options& options = {});

} // namespace KVProductRss::Http
