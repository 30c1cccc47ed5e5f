// The HTTP layer against the tests' own servers on 127.0.0.1: what a response carries, and how
// every hostile server ends (each within its limit, with its code and message).
#include "localserver.h"

#include <kvproductrss/http.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <functional>

namespace {

using namespace KVProductRss::Http;
using FeedTest::LocalServer;
using FeedTest::escape;

const LocalServer& server() { return LocalServer::get(); }

// Returns only the output; the exit status is dropped, so a caller has to recognise a failed
// command by its text.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 256> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

// A port nothing listens on: bound, read and closed again.
int closedPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero-initialised, so the port is 0 and bind lets the system choose a free one, which
  // getsockname then reads back.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  // The port is stored in network byte order.
  return ntohs(a.sin_port);
}

TEST(HttpSession, StatusBodyAndHeaders) {
  // The %20 escapes put two blanks before the "v" and one after it, and X-Twice is sent twice with
  // different capitals, which sets up the three header rules checked below.
  const Response r = get(server().url("/reply?status=201&body=abc&header=X-Custom:%20%20v%20&header=X-Twice:1"
                                      "&header=x-twice:2"),
                         server().options());
  EXPECT_EQ(r.error, ErrorCode::ok) << r.errorMessage;
  EXPECT_EQ(r.errorMessage, "");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, "abc");
  // Names compare without case; values lose their surrounding blanks; the last of a name wins.
  ASSERT_EQ(r.headers.count("X-CUSTOM"), 1u);
  EXPECT_EQ(r.headers.at("x-custom"), "v");
  EXPECT_EQ(r.headers.at("X-Twice"), "2");
  EXPECT_EQ(r.headers.at("content-length"), "3");
}

TEST(HttpSession, RedirectsKeepOnlyTheLastResponsesHeaders) {
  // The target is escaped as a whole so that its own "&" signs stay part of the url parameter
  // instead of becoming parameters of /to.
  const Response r =
      get(server().url("/to?url=" + escape("/reply?status=200&body=end&header=X-Final:yes")), server().options());
  EXPECT_EQ(r.error, ErrorCode::ok) << r.errorMessage;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "end");
  // The redirect itself had to carry a Location, so its absence shows that the headers of the
  // earlier response were discarded.
  EXPECT_EQ(r.headers.count("Location"), 0u);
  EXPECT_EQ(r.headers.at("X-Final"), "yes");
}

// The text libcurl's own tool announces itself with, which is what the servers see.
TEST(HttpSession, UserAgentIsCurlsVersionBeforeAnyHyphen) {
  std::string version = run("curl-config --version");
  ASSERT_EQ(version.rfind("libcurl ", 0), 0u) << "curl-config (libcurl4-openssl-dev) missing";
  // Cuts off the 8 characters of "libcurl " and stops at the first hyphen or line end. For
  // "libcurl 1.2.3\n" the line end is at position 13, and 13 - 8 leaves the 5 characters "1.2.3".
  version = version.substr(8, version.find_first_of("-\n") - 8);
  EXPECT_EQ(userAgent(), "curl/" + version);
  // The page answers with the agent it was sent, so this checks the real request over both
  // schemes, not just the function's return value.
  for (const auto& url : {server().url("/agent"), server().secure("/agent")}) {
    const Response r = get(url, server().options());
    EXPECT_EQ(r.error, ErrorCode::ok) << url << ": " << r.errorMessage;
    EXPECT_EQ(r.body, userAgent()) << url;
  }
}

TEST(HttpSession, LongHeaderReachesTheCaller) {
  const Response r = get(server().url("/headers?name=Content-Type&size=100000&prefix=text/"), server().options());
  EXPECT_EQ(r.error, ErrorCode::ok) << r.errorMessage;
  ASSERT_EQ(r.headers.count("content-type"), 1u);
  // The size includes the prefix "text/", so the header has arrived uncut. A single long header is
  // accepted; it is the 300 headers of 1000 bytes in the next test that exceed the limit.
  EXPECT_EQ(r.headers.at("content-type").size(), 100000u);
}

struct Hostile {
  const char* name;
  // A function rather than a string, so the address is made when its case runs: closedPort then
  // gives up its port just before the connection attempt, which leaves other programs little time
  // to take it.
  std::function<std::string()> url;
  std::function<void(Options&)> narrow; // may be empty
  ErrorCode error;
  const char* message; // a part of the error message
};

// Each ends with its error, none hangs: a limit that did not hold would run into the tests'
// own 10 s whole-transfer time-out and fail with timedOut instead.
TEST(HttpSession, HostileServersEndInTheirLimit) {
  const LocalServer& s = server();
  // Wraps a path on the http server as a url function. The path is captured by value because the
  // inner lambda outlives this call's argument.
  const auto plain = [&](std::string path) { return [&s, path] { return s.url(path); }; };
  // The row from http to https and back to http shows that the downgrade rule looks at each hop
  // and not just at the first address. The redirect to a file address shows that the protocol
  // limit holds for redirect targets as well.
  const std::vector<Hostile> cases = {
      {"2 MiB body", plain("/big?size=2097152"), {}, ErrorCode::tooLarge, "Response too large"},
      {"body one byte over a small cap", plain("/big?size=1001"), [](Options& o) { o.maxBodySize = 1000; },
       ErrorCode::tooLarge, "Response too large"},
      {"endless chunked body", plain("/endless"), {}, ErrorCode::tooLarge, "Response too large"},
      {"300 KB of headers", plain("/headers?count=300&size=1000"), {}, ErrorCode::tooLarge, "Response too large"},
      {"redirect loop", plain("/loop"), {}, ErrorCode::tooManyRedirects, "Maximum (5) redirects followed"},
      {"six redirects", plain("/redirect?n=6"), {}, ErrorCode::tooManyRedirects, "Maximum (5) redirects followed"},
      {"https to http",
       [&s] { return s.secure("/to?url=" + escape(s.url("/reply?body=plain"))); }, {},
       ErrorCode::insecureRedirect, "Redirect from https to http refused"},
      {"http to https to http",
       [&s] { return s.url("/to?url=" + escape(s.secure("/to?url=" + escape(s.url("/reply?body=plain"))))); }, {},
       ErrorCode::insecureRedirect, "Redirect from https to http refused"},
      {"accepts, never answers", [&s] { return LocalServer::at("http", s.silent, "/"); },
       [](Options& o) { o.timeout = std::chrono::milliseconds(300); }, ErrorCode::timedOut, "timed out"},
      {"accepts, never shakes hands", [&s] { return LocalServer::at("https", s.silent, "/"); },
       [](Options& o) { o.timeout = std::chrono::milliseconds(300); }, ErrorCode::timedOut, "timed out"},
      {"one byte a second", plain("/trickle"),
       [](Options& o) {
         // One byte a second is below 100, so the transfer is given up after about a second of it,
         // well before the whole-transfer time-out.
         o.lowSpeedLimit = 100;
         o.lowSpeedTime = std::chrono::seconds(1);
       },
       ErrorCode::timedOut, "Operation too slow"},
      {"self-signed certificate", [&s] { return LocalServer::at("https", s.selfSigned, "/agent"); }, {},
       ErrorCode::tlsFailure, "self-signed certificate"},
      {"certificate for another host", [&s] { return LocalServer::at("https", s.wrongHost, "/agent"); }, {},
       ErrorCode::tlsFailure, "127.0.0.1"},
      {"our CA unknown to the system's store", [&s] { return s.secure("/agent"); },
       [](Options& o) { o.caFile.clear(); }, ErrorCode::tlsFailure, "certificate"},
      {"nobody listening", [] { return LocalServer::at("http", closedPort(), "/"); }, {},
       ErrorCode::connectionFailed, "Failed to connect"},
      {"ftp", [&s] { return LocalServer::at("ftp", s.http, "/feed"); }, {}, ErrorCode::unsupportedProtocol, "ftp"},
      {"file", [] { return std::string("file:///etc/passwd"); }, {}, ErrorCode::unsupportedProtocol, "file"},
      {"FILE in capitals", [] { return std::string("FILE:///etc/passwd"); }, {}, ErrorCode::unsupportedProtocol,
       "not supported"},
      {"dict", [&s] { return LocalServer::at("dict", s.http, "/d:word"); }, {}, ErrorCode::unsupportedProtocol,
       "dict"},
      {"smb", [&s] { return LocalServer::at("smb", s.http, "/share"); }, {}, ErrorCode::unsupportedProtocol, "smb"},
      {"gopher", [&s] { return LocalServer::at("gopher", s.http, "/"); }, {}, ErrorCode::unsupportedProtocol,
       "gopher"},
      {"redirect to file", plain("/to?url=" + escape("file:///etc/passwd")), {}, ErrorCode::unsupportedProtocol,
       "file"},
  };
  for (const Hostile& c : cases) {
    Options o = s.options();
    // An empty narrow means that the case runs with the tests' ordinary options.
    if (c.narrow) c.narrow(o);
    const Response r = get(c.url(), o);
    EXPECT_EQ(r.error, c.error) << c.name << ": " << r.errorMessage;
    // Only a part of the message is required, because the rest is libcurl's wording and can hold
    // ports or times that change from run to run.
    EXPECT_NE(r.errorMessage.find(c.message), std::string::npos) << c.name << ": " << r.errorMessage;
    // Whatever had arrived before the error must also stay within the cap.
    EXPECT_LE(r.body.size(), o.maxBodySize) << c.name;
  }
}

TEST(HttpSession, LimitsLetTheirEdgeThrough) {
  const LocalServer& s = server();
  Options o = s.options();
  // Exactly 1 MiB, the largest body these options let through.
  const Response atCap = get(s.url("/big?size=1048576"), o);
  EXPECT_EQ(atCap.error, ErrorCode::ok) << atCap.errorMessage;
  EXPECT_EQ(atCap.body.size(), 1048576u);

  // Five redirects are followed and the sixth is refused, as the test above shows.
  const Response five = get(s.url("/redirect?n=5"), o);
  EXPECT_EQ(five.error, ErrorCode::ok) << five.errorMessage;
  EXPECT_EQ(five.body, "arrived");

  // Going from http up to https is allowed; the refusal applies to the opposite direction.
  const Response upgraded = get(s.url("/to?url=" + escape(s.secure("/reply?body=secure"))), o);
  EXPECT_EQ(upgraded.error, ErrorCode::ok) << upgraded.errorMessage;
  EXPECT_EQ(upgraded.body, "secure");

  // Zero means that no redirect is followed, not that their number is unlimited: the first one
  // already ends in the error.
  o.maxRedirects = 0;
  const Response none = get(s.url("/redirect?n=1"), o);
  EXPECT_EQ(none.error, ErrorCode::tooManyRedirects) << none.errorMessage;
}

TEST(HttpSession, CancelBeforeAndDuringTheTransfer) {
  const LocalServer& s = server();
  {
    std::stop_source stop;
    // The stop is requested before get is called, so the request must end as cancelled with an
    // empty body, although the page would answer at once.
    stop.request_stop();
    Options o = s.options();
    o.cancel = stop.get_token();
    const Response r = get(s.url("/reply?body=never"), o);
    EXPECT_EQ(r.error, ErrorCode::cancelled);
    EXPECT_EQ(r.errorMessage, "Request cancelled");
    EXPECT_EQ(r.body, "");
  }
  {
    // The trickle would take 1000 s; only the cancel (or the 60 s time-out) can end it.
    FeedTest::CancelSoon soon(s.options());
    const Response r = get(s.url("/trickle"), soon.options);
    EXPECT_EQ(r.error, ErrorCode::cancelled) << r.errorMessage;
    EXPECT_EQ(r.errorMessage, "Request cancelled");
  }
}

TEST(HttpSession, MalformedURL) {
  // The port is not a number, so the address cannot be parsed and the error must be badURL rather
  // than a failed connection.
  const Response r = get("http://127.0.0.1:notaport/", server().options());
  EXPECT_EQ(r.error, ErrorCode::badURL) << r.errorMessage;
  // The wording is left open; a caller only needs some text to show.
  EXPECT_FALSE(r.errorMessage.empty());
}

} // namespace
