// The response checks (status, Content-Type) and fetch and fetchText against the tests' own
// servers: ordinary responses, then hostile ones, each ending in its exception.
#include "localserver.h"

#include "contenttype.h"

#include <kvproductrss/feed.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <variant>

namespace {

using namespace KVProductRss;
using FeedTest::LocalServer;
using FeedTest::escape;

const LocalServer& server() { return LocalServer::get(); }

// Writes two lowercase digits a byte, the form that Python's bytes.fromhex reads and bytes.hex()
// prints, so both sides of the comparison can be compared as text. "\xc3\xa9" gives "c3a9".
std::string hex(std::string_view bytes) {
  std::string out;
  // Two digits and snprintf's closing NUL.
  char buf[3];
  // The unsigned type matters for bytes from 0x80 up: a negative char would widen to ffffffc3 and
  // be cut to "ff" in buf.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// ---- the Content-Type rule ----------------------------------------------------------------------

const char* const pattern = R"(^\s*([^;\s]+)\s*(?:\;\s*(?:encoding|charset)=(\S+))?\s*$)";

// Values around every part of the pattern; the long ones are where a backtracking engine
// would recurse once per character.
std::vector<std::string> contentTypes() {
  // The value with a NUL is built with its length, 13, because a plain literal would end at the
  // NUL. The values of 50,000 and 100,000 characters are the ones MatchesStdRegexOnShortValues
  // leaves out.
  std::vector<std::string> v = {
      "application/rss+xml; charset=UTF-8", "text/xml; charset=iso-8859-1", "text/xml;charset=iso-8859-1",
      "text/xml; Encoding=latin1", "text/xml; charset=\"utf-8\"", "text/xml; charset=iso-8859-1; foo=bar",
      "text/plain", "", "   ", ";charset=utf-8", "text/xml ;  CHARSET=utf-8  ", "text/xml; charset=",
      "text/xml; charset = utf-8", "text/xml; charsets=utf-8", "text/xml;charset=a;b=c", "\ttext/html\r\n",
      "text/xml charset=utf-8", "text/xml; encoding=utf-8 x", "text/xml;;charset=utf-8", "a\vb", "a\x0b",
      "text/xml; charset=\xc3\xa9", "\xa0text/xml", "text/xml;\fcharset=x\v", ";", "=", "text/xml; ENCODING=Utf-8",
      "text/xml; encodingcharset=x", "text/xml; charset==", "t; charset=utf-8;", "t;charset=a b", "t ; ",
      "t\n;\ncharset=\"x\"\n", "t;chArSeT=utf-8", "t;encoding=UTF-8", std::string("t;charset=a\0b", 13) /* a NUL inside */,
      std::string(100000, 'x'), "text/xml; charset=" + std::string(100000, 'y'),
      "text/xml;" + std::string(50000, ' ') + "charset=utf-8", std::string(50000, ' ') + "x" + std::string(50000, '\t'),
      "text/xml; charset=" + std::string(50000, 'y') + " z"};
  return v;
}

// "0" for no match, "1" and the charset's hex (or "-") for a match.
std::string describe(const detail::ContentTypeMatch& m) {
  // An empty charset can stand for "no charset" because the pattern's (\S+) takes at least one
  // character: "text/xml; charset=" does not match at all and gives "0", while "text/plain" gives
  // "1 -".
  if (!m.matched) return "0";
  return m.charset.empty() ? "1 -" : "1 " + hex(m.charset);
}

// Python's re on bytes has exactly the pattern's \s (the six ASCII blanks) and ASCII case
// folding; fullmatch is regex_match.
TEST(ContentType, MatchesPythonsRe) {
  // One python3 process answers for the whole list: a line of hex goes in for each value and a
  // line in describe's form comes out, in the same order, so the answers are paired with the
  // values by position.
  const std::vector<std::string> values = contentTypes();
  // The pattern goes into a raw bytes literal, which keeps its backslashes; it must stay free of
  // single quotes, which would end the literal. An empty value is an empty input line, and fromhex
  // turns that back into empty bytes.
  std::string script = "import re, sys\n"
                       "p = re.compile(rb'" + std::string(pattern) + "', re.I)\n"
                       "for line in sys.stdin:\n"
                       "    m = p.fullmatch(bytes.fromhex(line.strip()))\n"
                       "    print('0' if not m else '1 ' + (m.group(2).hex() if m.group(2) is not None else '-'))\n";
  const auto folder = std::filesystem::temp_directory_path();
  // The process id keeps test processes that run at the same time from writing over each other's
  // files.
  const std::string scriptFile = (folder / ("kvfeed-contenttypes-" + std::to_string(::getpid()) + ".py")).string();
  const std::string input = scriptFile + ".txt";
  // The temporary stream is destroyed at the end of this statement, so the script is flushed and
  // closed before python3 opens it.
  std::ofstream(scriptFile) << script;
  {
    // The enclosing block closes this stream before popen; otherwise python3 could read a file
    // whose last lines are still in the buffer.
    std::ofstream out(input);
    // In hex, a value's own line breaks and NUL cannot disturb the rule of one line for each
    // value.
    for (const auto& v : values) out << hex(v) << "\n";
  }
  std::string output;
  // If the process cannot be started, output stays empty and the first getline below reports it.
  if (FILE* p = ::popen(("/usr/bin/python3 " + scriptFile + " < " + input).c_str(), "r")) {
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p)) output.append(buf.data(), n);
    ::pclose(p);
  }
  // Both files go before the comparison starts, because a failing ASSERT_TRUE returns from the
  // test at once.
  std::remove(input.c_str());
  std::remove(scriptFile.c_str());
  std::istringstream lines(output);
  for (const auto& v : values) {
    std::string expected;
    // A missing line ends the test, since the values after it would have no answers either.
    ASSERT_TRUE(std::getline(lines, expected)) << "python3 gave no answer for " << hex(v);
    // The label shows the first 60 bytes at most, so a failure on a value of 100,000 characters
    // stays readable.
    EXPECT_EQ(describe(detail::matchContentType(v)), expected) << hex(v.substr(0, 60));
  }
}

// The ECMAScript grammar the rule was written in agrees too, on the values short enough for it.
TEST(ContentType, MatchesStdRegexOnShortValues) {
  // The icase flag is the counterpart of re.I in the Python script; without it "text/xml;
  // Encoding=latin1" would not match.
  const std::regex re(pattern, std::regex::ECMAScript | std::regex::icase);
  for (const auto& v : contentTypes()) {
    // This drops the values with runs of 50,000 or 100,000 characters; the others are far below
    // 200.
    if (v.size() > 200) continue;
    std::smatch m;
    detail::ContentTypeMatch expected;
    // The view points into v, not into m, and v lives until the comparison is done. Taking the
    // address of the group's first character is valid only when the group took part, hence the
    // test of matched; a group that took no part becomes "" and is described as "1 -".
    if (std::regex_match(v, m, re)) expected = {true, m[2].matched ? std::string_view(&*m[2].first, m[2].length()) : ""};
    EXPECT_EQ(describe(detail::matchContentType(v)), describe(expected)) << hex(v);
  }
}

// ---- checkResponse --------------------------------------------------------------------------

struct Passes {};
// Holds a copy of the exception's text, so the outcome stays usable after the handler has ended.
struct Network {
  std::string what;
};
// The status is kept beside the text, so show prints both and a test notices when status() and the
// "Error[404]" in the message disagree.
struct Request {
  int status;
  std::string what;
};
using Outcome = std::variant<Passes, Network, Request>;

// Turns the library's two exception classes into values. Any other exception passes through, which
// fetchOutcome relies on to see the parser's runtime_error.
Outcome outcomeOf(const std::function<void()>& f) {
  try {
    f();
    return Passes{};
  } catch (const network_failure& e) {
    return Network{e.what()};
  } catch (const request_failure& e) {
    return Request{e.status(), e.what()};
  }
}

// Gives the tables one string to compare, so a failed expectation prints class, status and message
// together.
std::string show(const Outcome& o) {
  if (std::holds_alternative<Passes>(o)) return "passes";
  if (auto* n = std::get_if<Network>(&o)) return "network_failure: " + n->what;
  // Passes and Network are ruled out above, so this get cannot throw.
  const auto& r = std::get<Request>(o);
  return "request_failure " + std::to_string(r.status) + ": " + r.what;
}

// Builds a response without any server. The optional type separates two cases: nothing leaves the
// header out, while "" sets an empty Content-Type.
Http::Response response(long status, std::string body = {}, std::optional<std::string> type = {},
                        Http::ErrorCode error = Http::ErrorCode::ok, std::string message = {}) {
  Http::Response r;
  r.status = status;
  r.body = std::move(body);
  // The unusual capitals are deliberate test data: the charset cases below can only fail as
  // expected if the check finds the header whatever its case.
  if (type) r.headers["content-TYPE"] = *type;
  r.error = error;
  r.errorMessage = std::move(message);
  return r;
}

// Pins the order of the checks: a transfer error wins over a status, and a status from 400 up wins
// over the charset, while 399 passes. A quoted "utf-8" is refused because the quotes belong to the
// captured charset. With "charset=iso-8859-1; foo=bar" the pattern fails at the text after the
// blank, so there is no charset to refuse and the response passes.
TEST(CheckResponse, Table) {
  const std::string bad = "Unsupported response encoding: ";
  const struct {
    const char* name;
    Http::Response response;
    std::string expected;
  } cases[] = {
      {"404", response(404, "Not Found"), "request_failure 404: Error[404]: Not Found"},
      {"400", response(400, ""), "request_failure 400: Error[400]: "},
      {"500 with markup", response(500, "<b>x</b>"), "request_failure 500: Error[500]: <b>x</b>"},
      {"399", response(399, "moved"), "passes"},
      {"304", response(304), "passes"},
      {"101", response(101), "passes"},
      {"0", response(0), "passes"},
      {"transfer error with a status", response(404, "Not Found", {}, Http::ErrorCode::timedOut, "too slow"),
       "network_failure: too slow"},
      {"transfer error with a bad charset", response(200, "", "text/xml; charset=latin1", Http::ErrorCode::tooLarge,
                                                    "Response too large"),
       "network_failure: Response too large"},
      {"status before charset", response(404, "x", "text/xml; charset=latin1"), "request_failure 404: Error[404]: x"},
      {"rss with UTF-8", response(200, "", "application/rss+xml; charset=UTF-8"), "passes"},
      {"iso-8859-1", response(200, "", "text/xml; charset=iso-8859-1"), "network_failure: " + bad + "iso-8859-1"},
      {"iso-8859-1 without a blank", response(200, "", "text/xml;charset=iso-8859-1"),
       "network_failure: " + bad + "iso-8859-1"},
      {"Encoding", response(200, "", "text/xml; Encoding=latin1"), "network_failure: " + bad + "latin1"},
      {"quoted", response(200, "", "text/xml; charset=\"utf-8\""), "network_failure: " + bad + "\"utf-8\""},
      {"two parameters", response(200, "", "text/xml; charset=iso-8859-1; foo=bar"), "passes"},
      {"no parameter", response(200, "", "text/plain"), "passes"},
      {"html", response(200, "", "text/html; charset=utf-8"), "passes"},
      {"no Content-Type", response(200), "passes"},
      {"empty Content-Type", response(200, "", ""), "passes"},
  };
  // All the rows run even when one fails, and the row's name tells which one it was.
  for (const auto& c : cases) EXPECT_EQ(show(outcomeOf([&] { checkResponse(c.response); })), c.expected) << c.name;
}

// ---- fetch and fetchText over HTTP ----------------------------------------------------------

// What fetch or fetchText ends in: "passes", or the exception's class and text (the text's start
// for the parser, whose position and message follow).
std::string fetchOutcome(const std::function<void()>& f) {
  try {
    // The two response exceptions become text in here, so the handler below sees what outcomeOf
    // lets through, such as a parse error.
    return show(outcomeOf(f));
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  }
}

// Makes the address of a page whose status, body and header the test chooses. The body and the
// header are escaped because characters such as "&" or "#" in them would otherwise cut the query
// short. Without a contentType no header parameter is sent.
std::string reply(long status, const std::string& body, const std::string& contentType = {}) {
  std::string path = "/reply?status=" + std::to_string(status) + "&body=" + escape(body);
  if (!contentType.empty()) path += "&header=" + escape("Content-Type:" + contentType);
  return server().url(path);
}

// The two functions agree on every refused response and part ways at the body: "no feed" with
// status 399 and an empty body with status 200 pass the response checks, so fetchText succeeds
// while fetch goes on to the parser and fails there.
TEST(FetchResponses, Table) {
  const std::string bad = "Unsupported response encoding: ";
  const std::string xml = "runtime_error: Could not read XML data ";
  const struct {
    std::string url;
    std::string feed; // fetch's outcome (a prefix of it for the parser's errors)
    std::string text; // fetchText's
  } cases[] = {
      {reply(404, "Not Found"), "request_failure 404: Error[404]: Not Found", "request_failure 404: Error[404]: Not Found"},
      {reply(399, "no feed"), xml, "passes"},
      {reply(200, ""), xml, "passes"},
      {reply(200, "<rss/>", "application/rss+xml; charset=UTF-8"), "passes", "passes"},
      {reply(200, "<rss/>", "text/xml; charset=iso-8859-1"), "network_failure: " + bad + "iso-8859-1",
       "network_failure: " + bad + "iso-8859-1"},
      {reply(200, "<rss/>", "text/xml;charset=iso-8859-1"), "network_failure: " + bad + "iso-8859-1",
       "network_failure: " + bad + "iso-8859-1"},
      {reply(200, "<rss/>", "text/xml; Encoding=latin1"), "network_failure: " + bad + "latin1",
       "network_failure: " + bad + "latin1"},
      {reply(200, "<rss/>", "text/xml; charset=\"utf-8\""), "network_failure: " + bad + "\"utf-8\"",
       "network_failure: " + bad + "\"utf-8\""},
      {reply(200, "<rss/>", "text/xml; charset=iso-8859-1; foo=bar"), "passes", "passes"},
      {reply(200, "<rss/>", "text/plain"), "passes", "passes"},
      {reply(200, "<rss/>"), "passes", "passes"},
      // A transfer error after the status arrived.
      {server().url("/big?size=2097152"), "network_failure: Response too large", "network_failure: Response too large"},
  };
  for (const auto& c : cases) {
    const auto o = server().options();
    const std::string feed = fetchOutcome([&] { fetch(KVLib::URL(c.url), o); });
    // Only as many characters as the expectation has are compared, so a parse error may go on with
    // its position and message. If the outcome is shorter than that, substr returns all of it and
    // the comparison fails.
    EXPECT_EQ(feed.substr(0, c.feed.size()), c.feed) << c.url;
    EXPECT_EQ(fetchOutcome([&] { fetchText(KVLib::URL(c.url), o); }), c.text) << c.url;
  }
}

TEST(FetchResponses, TextIsTheBodyByteForByte) {
  using namespace std::string_literals;
  // The s suffix keeps the whole literal, with the NUL before "end"; a conversion from a plain
  // literal would stop there. The carriage return, the two-byte character and the tags would show
  // up any newline conversion, re-encoding or markup handling.
  const std::string body = "line one\r\nline two\n\xc3\xa9\t<b>not markup</b>\0end"s;
  EXPECT_EQ(fetchText(KVLib::URL(reply(200, body, "text/plain; charset=utf-8")), server().options()), body);
  // The same body once more over https, this time without asking for a Content-Type.
  EXPECT_EQ(fetchText(KVLib::URL(server().secure("/reply?body=" + escape(body))), server().options()), body);
}

// Each hostile server ends in network_failure with its message, within its limit.
TEST(FetchResponses, HostileServers) {
  const LocalServer& s = server();
  using Narrow = std::function<void(Http::Options&)>;
  // Keeps the silent server's case to about 300 ms instead of the tests' usual time-out.
  const auto shortTimeout = [](Http::Options& o) { o.timeout = std::chrono::milliseconds(300); };
  // The size rows mark the caps to the byte: text of 262144 bytes passes and 262145 fails, and a
  // feed of 1048577 bytes fails even though its row raises maxBodySize to 104857600. In the
  // charset row, size=100000 includes the 18 characters of "text/xml; charset=", which leaves
  // 99982 for the charset itself.
  const struct {
    const char* name;
    std::string url;
    bool text; // fetchText, else fetch
    Narrow narrow;
    std::string expected;
  } cases[] = {
      {"2 MiB feed", s.url("/big?size=2097152"), false, {}, "network_failure: Response too large"},
      {"50 MB feed", s.url("/big?size=50000000"), false, {}, "network_failure: Response too large"},
      {"feed cap over a larger option", s.url("/big?size=1048577"), false,
       [](Http::Options& o) { o.maxBodySize = 100 << 20; }, "network_failure: Response too large"},
      {"300 KiB text", s.url("/big?size=307200"), true, {}, "network_failure: Response too large"},
      {"text one byte over its cap", s.url("/big?size=262145"), true, {}, "network_failure: Response too large"},
      {"text at its cap", s.url("/big?size=262144"), true, {}, "passes"},
      {"endless chunked body", s.url("/endless"), false, {}, "network_failure: Response too large"},
      {"redirect loop", s.url("/loop"), false, {}, "network_failure: Maximum (5) redirects followed"},
      {"six redirects", s.url("/redirect?n=6"), true, {}, "network_failure: Maximum (5) redirects followed"},
      {"https to http", s.secure("/to?url=" + escape(s.url("/reply"))), false, {},
       "network_failure: Redirect from https to http refused"},
      {"accepts, never answers", LocalServer::at("http", s.silent, "/feed"), false, shortTimeout,
       "network_failure: Operation timed out after 300 milliseconds with 0 bytes received"},
      {"self-signed certificate", LocalServer::at("https", s.selfSigned, "/agent"), true, {},
       "network_failure: SSL certificate problem: self-signed certificate"},
      {"certificate for another host", LocalServer::at("https", s.wrongHost, "/agent"), true, {},
       "network_failure: SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
      {"100 KB media type", s.url("/headers?name=Content-Type&size=100000&prefix=text/"), true, {}, "passes"},
      {"100 KB charset", s.url("/headers?name=Content-Type&size=100000&prefix=" + escape("text/xml; charset=")),
       true, {}, "network_failure: Unsupported response encoding: " + std::string(100000 - 18, 'x')},
      {"ftp link", LocalServer::at("ftp", s.http, "/notes.txt"), true, {},
       "network_failure: Protocol \"ftp\" not supported or disabled in libcurl"},
      {"file link", "file:///etc/passwd", true, {},
       "network_failure: Protocol \"file\" not supported or disabled in libcurl"},
      {"FILE feed goes to the HTTP client", "FILE:///etc/passwd", false, {},
       "network_failure: Protocol \"file\" not supported or disabled in libcurl"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so the limits one row narrows do not reach the next.
    Http::Options o = s.options();
    // Most rows leave narrow empty, and calling an empty std::function throws.
    if (c.narrow) c.narrow(o);
    const KVLib::URL url(c.url);
    const std::string got = fetchOutcome([&] {
      if (c.text) fetchText(url, o);
      else fetch(url, o);
    });
    // curl reports the time it really waited, which a busy machine stretches past the limit.
    static const std::regex waited("after [0-9]+ milliseconds");
    // A wait reported as "after 312 milliseconds" is rewritten to 300 before the comparison. Both
    // sides are then cut to 300 characters, which keeps the output short for the row with the huge
    // charset.
    EXPECT_EQ(std::regex_replace(got, waited, "after 300 milliseconds").substr(0, 300), c.expected.substr(0, 300))
        << c.name;
  }
}

TEST(FetchResponses, CancelMidTransfer) {
  FeedTest::CancelSoon soon(server().options());
  // A cancel comes out of fetch as a network_failure, like any other transfer that did not finish,
  // and is told apart by its message.
  EXPECT_EQ(fetchOutcome([&] { fetch(KVLib::URL(server().url("/trickle")), soon.options); }),
            "network_failure: Request cancelled");
}

} // namespace
