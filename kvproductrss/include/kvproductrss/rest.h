// The update feed as bound from its XML: RSS 2.0 with the few Sparkle appcast names the feed
// uses, texts kept exactly as received (dates, links, versions and guids are converted later,
// by the reader in feed.h).
//
// Binding rules that follow from the object binding (kvlib/bind/binder.h): names match at any
// depth inside their record's element, so an unbound wrapper element is transparent; a member
// met twice keeps the later value, and the item list grows; a record's own element met again
// inside it starts that record over. The only conversions are the integers (height, width,
// port, length), read as KVLib::lexical_cast reads them ("0x1F" is 31, "010" is 8, "31px" is
// 31); text that holds no number fails the read with KVLib::bad_lexical_cast.
#pragma once

#include <kvlib/bind/binder.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace KVProductRss::Rest {

// The namespace of Sparkle's appcast extension, bound to the prefix "sparkle".
inline constexpr const char* sparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

// Each record's Handler<Record> is its binder, one static object per record.

struct ChannelImage { // element "image"
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> link;
  std::int32_t height = 0;
  std::int32_t width = 0;
  std::optional<std::string> description;
  template <class T> class Handler;
  friend bool operator==(const ChannelImage&, const ChannelImage&) = default;
};

struct Cloud { // attributes only
  std::optional<std::string> domain;
  std::int32_t port = 0;
  std::optional<std::string> path;
  std::optional<std::string> registerProcedure;
  std::optional<std::string> protocol;
  template <class T> class Handler;
  friend bool operator==(const Cloud&, const Cloud&) = default;
};

struct Enclosure { // attributes only
  std::optional<std::string> url;
  std::optional<std::int64_t> length;
  std::optional<std::string> type;
  std::optional<std::string> signature;
  std::optional<std::string> digest;
  std::optional<std::string> dsaSignature; // sparkle:dsaSignature
  std::optional<std::string> version;      // sparkle:version
  template <class T> class Handler;
  friend bool operator==(const Enclosure&, const Enclosure&) = default;
};

struct Source {
  std::string value; // the element's own text
  std::optional<std::string> url;
  template <class T> class Handler;
  friend bool operator==(const Source&, const Source&) = default;
};

struct Item {
  std::optional<std::string> title;
  std::optional<std::string> link;
  std::optional<std::string> description;
  std::optional<std::string> author;
  std::optional<std::string> category;
  std::optional<std::string> comments;
  std::optional<Enclosure> enclosure;
  std::optional<std::string> guid;
  std::optional<std::string> pubDate;
  Source source;
  std::optional<std::string> releaseNoteLink; // sparkle:releaseNoteLink
  template <class T> class Handler;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Channel {
  std::vector<Item> items;
  std::string title;
  std::string link;
  std::string description;
  std::optional<ChannelImage> image;
  std::optional<std::string> lastBuildDate;
  std::optional<std::string> pubDate;
  std::optional<std::string> generator;
  std::optional<std::string> docs;
  std::optional<std::string> copyright;
  std::optional<Cloud> cloud;
  std::optional<std::string> category;
  template <class T> class Handler;
  friend bool operator==(const Channel&, const Channel&) = default;
};

// The document element, whatever its name.
struct Rss {
  Channel channel;
  std::optional<std::string> version;
  template <class T> class Handler;
  friend bool operator==(const Rss&, const Rss&) = default;
};

// The static handlers, found by the binding beside the records. They only read: writing a
// record throws std::logic_error (nothing writes feeds).
const KVLib::Bind::Marshaller& binder_for(const Rss*);
const KVLib::Bind::Marshaller& binder_for(const Channel*);
const KVLib::Bind::Marshaller& binder_for(const ChannelImage*);
const KVLib::Bind::Marshaller& binder_for(const Cloud*);
const KVLib::Bind::Marshaller& binder_for(const Enclosure*);
const KVLib::Bind::Marshaller& binder_for(const Item*);
const KVLib::Bind::Marshaller& binder_for(const Source*);

} // namespace KVProductRss::Rest
