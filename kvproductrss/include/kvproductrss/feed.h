// The product's update feed: fetched over http(s) or read from a "file" URL, checked, bound
// (rest.h) and flattened into the list of offered versions that the update check reads.
//
// Everything blocks and throws; nothing is caught, retried or logged here, and a Feed is either
// complete or not returned. A failed transfer (a limit of http.h included) is network_failure
// with the transfer's message; an HTTP status of 400 or more is request_failure. Feed texts are
// data: whoever shows them shows them as plain text.
#pragma once

#include <kvproductrss/http.h>

#include <kvlib/core/uuid.h>
#include <kvlib/url/url.h>
#include <kvlib/version/version.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace KVLib {
namespace FS { class Filename; }
namespace IO { class InStream; }
} // namespace KVLib

namespace KVProductRss {

class network_failure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// "Error[<status>]: " and the body as received.
class request_failure : public std::runtime_error {
public:
  request_failure(std::int32_t status, const std::string& body);
  std::int32_t status() const noexcept { return m_status; }

private:
  std::int32_t m_status;
};

// 100-nanosecond units since 1970-01-01 00:00:00 UTC; 0 stands for no date.
using Time = std::int64_t;

struct FeedItem {
  std::string title;
  std::string description;
  std::string category; // the platform
  std::string comments; // the release channel
  KVLib::URL link;      // the release notes
  KVLib::Version version; // sparkle:version of the enclosure
  KVLib::URL enclosureUrl;
  std::int64_t enclosureLength = 0;
  std::string digest;          // the enclosure's digest after its first ":"
  std::string digestAlgorithm; // ... and before it
  std::string enclosureType;
  Time pubDate = 0;
  KVLib::UUID guid;       // the guid before its first ":"; random when the item has none
  std::string guidSuffix; // the guid after its first ":"
  friend bool operator==(const FeedItem&, const FeedItem&) = default;
};

struct Feed {
  std::string title;
  KVLib::URL link;
  Time lastBuildDate = 0;
  Time pubDate = 0;
  std::vector<FeedItem> items; // in document order
  friend bool operator==(const Feed&, const Feed&) = default;
};

// The caps on a body: a feed, and a text such as release notes. A "file" feed has the same cap.
inline constexpr std::size_t maxFeedSize = 1 << 20;
inline constexpr std::size_t maxTextSize = 256 << 10;

// A "file" URL (the scheme exactly "file") is read from the disk; any other URL is one GET,
// checked and parsed. The options' body cap is lowered to maxFeedSize.
Feed fetch(const KVLib::URL& url, const Http::Options& options = {});

// The body of one GET, byte for byte, checked as fetch checks a feed. Only http and https
// URLs are fetched; the options' body cap is lowered to maxTextSize.
std::string fetchText(const KVLib::URL& url, const Http::Options& options = {});

// In this order: a transfer error is network_failure with its message; a status of 400 or
// more is request_failure; a Content-Type in the form "type; charset=<value>" (or
// "encoding=") whose value is not UTF-8 (any case) is network_failure "Unsupported response
// encoding: <value>". Everything else passes: any status below 400, any media type, no
// Content-Type, and a value of any other form.
void checkResponse(const Http::Response& response);

// Binds and converts a feed. The errors are those of the XML parser ("Could not read XML data
// ..."), of the binding (KVLib::bad_lexical_cast), of KVLib::URL for a link that is no URL
// reference, of parseDate, of the version reader, and "Could not parse UUID string: " for a
// guid whose part before ":" is no UUID.
Feed parse(KVLib::IO::InStream& stream);
// The file whole, at most maxFeedSize bytes ("Feed file too large: <name>" beyond them).
Feed parse(const KVLib::FS::Filename& file);

// "2024-05-01T12:00:00Z", the seconds with up to nine fraction digits, in UTC; what follows
// the "Z" is not looked at. No text gives 0; any other form, or no such date or time, throws
// std::invalid_argument "Could not parse date: <text>".
Time parseDate(const std::optional<std::string>& text);

} // namespace KVProductRss
