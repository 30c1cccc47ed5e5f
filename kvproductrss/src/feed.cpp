/*
 * Turns a URL, a stream or a file into a complete Feed, or throws. fetch hands a "file" URL to the
 * file overload of parse and sends any other through Http::get and checkResponse; both ways end in
 * the stream overload of parse, which binds the XML to Rest::Rss and then converts it item by
 * item. fetchText shares the download and the check but returns the body unparsed. No state is
 * kept between calls, and one item that cannot be converted fails the whole feed.
 */
#include <kvproductrss/feed.h>
#include <kvproductrss/rest.h>

#include "contenttype.h"

#include <kvlib/fs/filename.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>
#include <kvlib/text/lexical.h>
#include <kvlib/xml/stream.h>

#include <algorithm>
#include <any>
#include <sstream>
#include <utility>

namespace KVProductRss {
namespace {

bool equalsNoCase(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Before and after the first ":"; the whole text twice when it holds none.
std::pair<std::string, std::string> splitAtColon(const std::string& text) {
  // Only the first colon splits: "a:b:c" gives "a" and "b:c".
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos) return {text, text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// Parsed at once, so a text that is no URL reference fails the feed here.
KVLib::URL urlOf(const std::optional<std::string>& text) { return KVLib::URL(std::string(text.value_or(std::string()))); }

KVLib::Version versionOf(const std::string& text) {
  std::istringstream in(text);
  KVLib::Version version;
  in >> version;
  // The error carries the whole text, not just the part the reader stopped at.
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return version;
}

// Absent texts become empty strings and an absent length 0. Without an enclosure, or without its
// version attribute, out.version stays as default-constructed.
FeedItem convert(const Rest::Item& item) {
  FeedItem out;
  out.title = item.title.value_or(std::string());
  out.description = item.description.value_or(std::string());
  out.category = item.category.value_or(std::string());
  out.comments = item.comments.value_or(std::string());
  out.link = urlOf(item.link);
  out.pubDate = parseDate(item.pubDate);
  if (const auto& enclosure = item.enclosure) {
    out.enclosureUrl = urlOf(enclosure->url);
    out.enclosureLength = enclosure->length.value_or(0);
    out.enclosureType = enclosure->type.value_or(std::string());
    if (enclosure->version) out.version = versionOf(*enclosure->version);
    // The pair is (before, after), so "x:12" sets digestAlgorithm to "x" and digest to "12"; with
    // no colon both hold the whole text.
    if (enclosure->digest) std::tie(out.digestAlgorithm, out.digest) = splitAtColon(*enclosure->digest);
  }
  if (item.guid) {
    auto [id, suffix] = splitAtColon(*item.guid);
    out.guid = KVLib::UUID::parse(id);
    out.guidSuffix = std::move(suffix);
  } else {
    // A fresh id on each parse: the same document read twice gives Feeds that compare unequal if
    // an item has no guid.
    out.guid = KVLib::UUID::create();
  }
  return out;
}

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool isLeapYear(int y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; parseDate tests the month first.
int daysInMonth(int y, int m) noexcept {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (H. Hinnant's method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before.
  y -= m <= 2;
  // Rounds down for negative years too: January of year 0 has y = -1 here, giving era -1 and yoe
  // 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March counts as month 0: for 1 May, (153 * 2 + 2) / 5 = 61 days precede it, the 31 of March
  // and the 30 of April.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. 1970-01-01 has era 4 and doe 135080, so 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

request_failure::request_failure(std::int32_t status, const std::string& body)
    : std::runtime_error("Error[" + std::to_string(status) + "]: " + body), m_status(status) {}

void checkResponse(const Http::Response& response) {
  // Tested first, because a failed transfer can still carry a status and headers, for example a
  // 200 whose body went over the cap.
  if (response.error != Http::ErrorCode::ok) throw network_failure(response.errorMessage);
  if (response.status >= 400)
    throw request_failure(static_cast<std::int32_t>(std::min<long>(response.status, INT32_MAX)), response.body);
  const auto type = response.headers.find("Content-Type");
  if (type == response.headers.end()) return;
  const detail::ContentTypeMatch match = detail::matchContentType(type->second);
  // An empty charset means the header named none, which passes.
  if (match.matched && !match.charset.empty() && !equalsNoCase(match.charset, "utf-8"))
    throw network_failure("Unsupported response encoding: " + std::string(match.charset));
}

Feed fetch(const KVLib::URL& url, const Http::Options& options) {
  if (url.scheme() == "file") return parse(KVLib::FS::Filename(url));
  Http::Options bounded = options;
  // A caller can lower the cap but not raise it above maxFeedSize.
  bounded.maxBodySize = std::min(bounded.maxBodySize, maxFeedSize);
  const Http::Response response = Http::get(url.text(), bounded);
  checkResponse(response);
  KVLib::IO::ByteInStream body(response.body.data(), static_cast<std::int64_t>(response.body.size()));
  return parse(body);
}

std::string fetchText(const KVLib::URL& url, const Http::Options& options) {
  Http::Options bounded = options;
  bounded.maxBodySize = std::min(bounded.maxBodySize, maxTextSize);
  Http::Response response = Http::get(url.text(), bounded);
  checkResponse(response);
  // A member is not moved implicitly on return, hence the std::move and the non-const response.
  return std::move(response.body);
}

Feed parse(KVLib::IO::InStream& stream) {
  std::any bound = KVLib::Bind::binder_of<Rest::Rss>().read(KVLib::XML::Input(stream), KVLib::Bind::Mode::XML);
  const Rest::Rss rss = std::any_cast<Rest::Rss>(std::move(bound));
  const Rest::Channel& channel = rss.channel;
  Feed feed;
  feed.items.reserve(channel.items.size());
  // Items are converted before the channel's own link and dates, so an item's error is the one
  // reported when both are bad.
  for (const Rest::Item& item : channel.items) feed.items.push_back(convert(item));
  feed.title = channel.title;
  feed.link = KVLib::URL(std::string(channel.link));
  feed.lastBuildDate = parseDate(channel.lastBuildDate);
  feed.pubDate = parseDate(channel.pubDate);
  return feed;
}

Feed parse(const KVLib::FS::Filename& file) {
  // Read whole and bounded, so a huge or endless file (a device, a pipe) cannot exhaust memory.
  KVLib::IO::FileInStream in(file.str());
  std::string bytes;
  char chunk[1 << 16];
  while (std::size_t n = in.read(chunk, sizeof chunk)) {
    // bytes never exceeds maxFeedSize, so the subtraction cannot wrap; a file of exactly that size
    // is accepted.
    if (n > maxFeedSize - bytes.size()) throw std::runtime_error("Feed file too large: " + file.str());
    bytes.append(chunk, n);
  }
  KVLib::IO::ByteInStream body(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return parse(body);
}

Time parseDate(const std::optional<std::string>& text) {
  // Only an absent text means no date; an empty one fails below for want of a year digit.
  if (!text) return 0;
  const std::string& s = *text;
  const auto fail = [&]() { throw std::invalid_argument("Could not parse date: " + s); };
  std::size_t i = 0;
  // Up to maxDigits digits, at least one.
  const auto number = [&](int maxDigits) {
    int value = 0, digits = 0;
    for (; digits < maxDigits && i < s.size() && isDigit(s[i]); ++digits, ++i) value = value * 10 + (s[i] - '0');
    if (digits == 0) fail();
    return value;
  };
  const auto expect = [&](char c) {
    if (i >= s.size() || s[i] != c) fail();
    ++i;
  };
  const int year = number(4);
  expect('-');
  const int month = number(2);
  expect('-');
  const int day = number(2);
  expect('T');
  const int hour = number(2);
  expect(':');
  const int minute = number(2);
  expect(':');
  const int second = number(2);
  std::int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int digits = 0;
    for (; digits < 9 && i < s.size() && isDigit(s[i]); ++digits, ++i) nanos = nanos * 10 + (s[i] - '0');
    if (digits == 0) fail();
    // Scales the fraction to nanoseconds: ".5" reads as 5 and is multiplied by ten eight times, to
    // 500000000.
    for (int d = digits; d < 9; ++d) nanos *= 10;
  }
  expect('Z');
  // The month range must be tested before daysInMonth uses it as an index. A leap second (60) is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
    fail();
  const std::int64_t seconds = daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
  // Years before 1970 are negative; the division truncates toward zero, as the format says.
  const __int128 total = static_cast<__int128>(seconds) * 1'000'000'000 + nanos;
  // In nanoseconds a date in year 9999 is about 2.5e20, too large for 64 bits; divided by 100 it
  // fits, hence the 128-bit step.
  return static_cast<Time>(total / 100);
}

} // namespace KVProductRss
