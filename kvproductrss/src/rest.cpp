/*
 * Teaches the XML binding library how to turn an RSS document into the feed records. Each record
 * has a Binder specialization whose constructor pairs element names, attribute names or text
 * content with pointers to the record's members. A binder_for overload builds the matching handler
 * once and hands it out as a Marshaller, and the type of its pointer argument is what selects the
 * overload. Data flows in one direction: reading fills the records, while write_members throws.
 * Values arrive as the document has them, so dates and versions are still plain text in the
 * records.
 */
#include <kvproductrss/rest.h>

#include <stdexcept>

namespace KVProductRss::Rest {

using KVLib::Bind::Binder;
using KVLib::Bind::Binding;
using KVLib::XML::ContentHandler;

namespace {

// Called by every write_members override here. Throwing means that an attempt to serialise a
// record ends in a logic_error instead of an empty or half-written element.
[[noreturn]] void refuseWrite() { throw std::logic_error("Update feed records are never written"); }

} // namespace

// Members are declared in the records' order; names without a prefix are in no namespace.

template <>
class Rss::Handler<Rss> final : public Binder<Rss> {
public:
  // A document whose root has another name still binds: <feed version="2.0"> with a channel inside
  // fills an Rss just as <rss> does.
  Handler() : Binder("", "", "rss", Binding::Unbound) {
    read_member_element("channel", &Rss::channel);
    // Channel registers no version of its own, and one written on <channel> lands here: a root
    // with "2.0" around <channel version="0.92"/> ends with "0.92".
    read_member_attribute("version", &Rss::version);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Rss&) const override {
    refuseWrite();
  }
};

template <>
class Channel::Handler<Channel> final : public Binder<Channel> {
public:
  Handler() : Binder("", "", "channel", Binding::Element) {
    // Items collect, one entry per <item> in document order. The single members below keep the
    // last value instead: titles "one" and then "two" leave "two".
    read_member_element("item", &Channel::items);
    read_member_element("title", &Channel::title);
    read_member_element("link", &Channel::link);
    read_member_element("description", &Channel::description);
    read_member_element("image", &Channel::image);
    read_member_element("lastBuildDate", &Channel::lastBuildDate);
    read_member_element("pubDate", &Channel::pubDate);
    read_member_element("generator", &Channel::generator);
    read_member_element("docs", &Channel::docs);
    read_member_element("copyright", &Channel::copyright);
    read_member_element("cloud", &Channel::cloud);
    read_member_element("category", &Channel::category);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Channel&) const override {
    refuseWrite();
  }
};

// Its element is "image" in a feed; the handler sees it under its own name.
template <>
class ChannelImage::Handler<ChannelImage> final : public Binder<ChannelImage> {
public:
  Handler() : Binder("", "", "channelImage", Binding::Element) {
    read_member_element("title", &ChannelImage::title);
    read_member_element("url", &ChannelImage::url);
    read_member_element("link", &ChannelImage::link);
    // Numbers follow C rules for prefixes and tails: "0x1F" gives 31, "010" gives 8 and "31px"
    // gives 31. An empty element leaves 0, but blanks or words throw bad_lexical_cast.
    read_member_element("height", &ChannelImage::height);
    read_member_element("width", &ChannelImage::width);
    read_member_element("description", &ChannelImage::description);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const ChannelImage&) const override {
    refuseWrite();
  }
};

template <>
class Cloud::Handler<Cloud> final : public Binder<Cloud> {
public:
  Handler() : Binder("", "", "cloud", Binding::Attribute) {
    read_member_attribute("domain", &Cloud::domain);
    // A missing port leaves 0, while port="" is refused with bad_lexical_cast. That differs from
    // an empty height element in ChannelImage, which is accepted.
    read_member_attribute("port", &Cloud::port);
    read_member_attribute("path", &Cloud::path);
    read_member_attribute("registerProcedure", &Cloud::registerProcedure);
    read_member_attribute("protocol", &Cloud::protocol);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Cloud&) const override {
    refuseWrite();
  }
};

template <>
class Enclosure::Handler<Enclosure> final : public Binder<Enclosure> {
public:
  Handler() : Binder("", "", "enclosure", Binding::Attribute) {
    // Ties the prefix used in the names below to the namespace's URI. A document may then choose
    // its own prefix: with xmlns:sp naming the same URI, sp:version fills the member just as
    // sparkle:version does.
    memberDispatcher.addNamespace("sparkle", sparkleNamespace);
    read_member_attribute("url", &Enclosure::url);
    // Must hold more than 32 bits, since a length of 8589934592 (2 to the power of 33) is read in
    // full.
    read_member_attribute("length", &Enclosure::length);
    read_member_attribute("type", &Enclosure::type);
    read_member_attribute("signature", &Enclosure::signature);
    read_member_attribute("digest", &Enclosure::digest);
    read_member_attribute("sparkle:dsaSignature", &Enclosure::dsaSignature);
    // The prefix matters: a plain version="9" on the enclosure fills nothing.
    read_member_attribute("sparkle:version", &Enclosure::version);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Enclosure&) const override {
    refuseWrite();
  }
};

template <>
class Item::Handler<Item> final : public Binder<Item> {
public:
  Handler() : Binder("", "", "item", Binding::Element) {
    memberDispatcher.addNamespace("sparkle", sparkleNamespace);
    read_member_element("title", &Item::title);
    read_member_element("link", &Item::link);
    read_member_element("description", &Item::description);
    read_member_element("author", &Item::author);
    read_member_element("category", &Item::category);
    read_member_element("comments", &Item::comments);
    read_member_element("enclosure", &Item::enclosure);
    read_member_element("guid", &Item::guid);
    read_member_element("pubDate", &Item::pubDate);
    read_member_element("source", &Item::source);
    // Matched by this exact name within the namespace. An element called sparkle:releaseNotesLink,
    // or releaseNoteLink in no namespace, is passed over.
    read_member_element("sparkle:releaseNoteLink", &Item::releaseNoteLink);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Item&) const override {
    refuseWrite();
  }
};

template <>
class Source::Handler<Source> final : public Binder<Source> {
public:
  Handler() : Binder("", "", "source", Binding::Attribute) {
    // Takes the element's own text, next to its attribute: <source url="su">Name</source> gives
    // value "Name" and url "su".
    read_member_content(&Source::value);
    read_member_attribute("url", &Source::url);
  }
  void write_members(ContentHandler&, const std::string&, const std::string&, const std::string&,
                     const Source&) const override {
    refuseWrite();
  }
};

// Made on first use, which is thread-safe, and never changed afterwards.
const KVLib::Bind::Marshaller& binder_for(const Rss*) {
  // The reference returned stays valid until the program's static objects are destroyed. Should
  // the constructor throw, the static counts as not yet built and the next call tries again.
  static const Rss::Handler<Rss> handler;
  return handler;
}
// The unnamed pointer is never read, so its value has no effect and only its type counts.
const KVLib::Bind::Marshaller& binder_for(const Channel*) {
  static const Channel::Handler<Channel> handler;
  return handler;
}
const KVLib::Bind::Marshaller& binder_for(const ChannelImage*) {
  static const ChannelImage::Handler<ChannelImage> handler;
  return handler;
}
const KVLib::Bind::Marshaller& binder_for(const Cloud*) {
  static const Cloud::Handler<Cloud> handler;
  return handler;
}
const KVLib::Bind::Marshaller& binder_for(const Enclosure*) {
  static const Enclosure::Handler<Enclosure> handler;
  return handler;
}
const KVLib::Bind::Marshaller& binder_for(const Item*) {
  static const Item::Handler<Item> handler;
  return handler;
}
const KVLib::Bind::Marshaller& binder_for(const Source*) {
  static const Source::Handler<Source> handler;
  return handler;
}

} // namespace KVProductRss::Rest
