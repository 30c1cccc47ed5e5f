// Bound types of a small news feed, shared by the object-binding tests.
#pragma once

#include <kvlib/bind/binder.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace feed {

using namespace KVLib::Bind;
namespace Gen = KVLib::XML::Gen;
using KVLib::XML::ContentHandler;

struct Enclosure {
  std::string url;
  std::optional<long> length;
  std::string type;
  friend bool operator==(const Enclosure&, const Enclosure&) = default;
};

struct Item {
  std::string title;
  std::optional<std::string> link;
  int count = 0;
  std::optional<Enclosure> cover;
  std::vector<Enclosure> enclosures;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Channel {
  std::string version; // attribute
  std::string title;
  std::optional<double> rating;
  std::vector<Item> items;
  friend bool operator==(const Channel&, const Channel&) = default;
};

// An element whose own text is its value, with an attribute.
struct Note {
  std::string lang;
  std::string text;
  friend bool operator==(const Note&, const Note&) = default;
};

// A type in a namespace with a prefix of its own.
struct Tagged {
  std::string id;
  std::string name;
  std::vector<Note> notes;
  friend bool operator==(const Tagged&, const Tagged&) = default;
};

class EnclosureBinder : public Binder<Enclosure> {
public:
  EnclosureBinder() : Binder("", "", "enclosure", Binding::Element) {
    read_member_attribute("url", &Enclosure::url);
    read_member_attribute("length", &Enclosure::length);
    read_member_attribute("type", &Enclosure::type);
  }
  void write_members(ContentHandler& h, const std::string& prefix, const std::string& uri, const std::string& name,
                     const Enclosure& v) const override {
    Gen::Attributes attributes;
    add_attribute(attributes, "url", v.url);
    add_attribute(attributes, "length", v.length);
    add_attribute(attributes, "type", v.type);
    write_start(h, prefix, uri, name, attributes);
    write_end(h, prefix, uri, name);
  }
};

class ItemBinder : public Binder<Item> {
public:
  ItemBinder() : Binder("", "", "item", Binding::Element) {
    read_member_element("title", &Item::title);
    read_member_element("link", &Item::link);
    read_member_element("count", &Item::count);
    read_member_element("cover", &Item::cover);
    read_member_element("enclosure", &Item::enclosures);
  }
  void write_members(ContentHandler& h, const std::string& prefix, const std::string& uri, const std::string& name,
                     const Item& v) const override {
    write_start(h, prefix, uri, name, Gen::Attributes());
    write_member(h, "title", v.title);
    write_member(h, "link", v.link);
    write_member(h, "count", v.count);
    write_member(h, "cover", v.cover);
    write_member(h, "enclosure", v.enclosures);
    write_end(h, prefix, uri, name);
  }
};

// JSON replay asks the document's binder about every member name, so it answers for the
// attributes of the types below it too.
class ChannelBinder : public Binder<Channel> {
public:
  ChannelBinder() : Binder("", "", "channel", Binding::Element) {
    read_member_attribute("version", &Channel::version);
    read_member_element("title", &Channel::title);
    read_member_element("rating", &Channel::rating);
    read_member_element("item", &Channel::items);
  }
  Binding binding(const std::string& member) const override {
    if (member == "url" || member == "length" || member == "type") return Binding::Attribute;
    return Binder::binding(member);
  }
  void write_members(ContentHandler& h, const std::string& prefix, const std::string& uri, const std::string& name,
                     const Channel& v) const override {
    Gen::Attributes attributes;
    add_attribute(attributes, "version", v.version);
    write_start(h, prefix, uri, name, attributes);
    write_member(h, "title", v.title);
    write_member(h, "rating", v.rating);
    write_member(h, "item", v.items);
    write_end(h, prefix, uri, name);
  }
};

class NoteBinder : public Binder<Note> {
public:
  NoteBinder() : Binder("", "", "note", Binding::Element) {
    read_member_attribute("lang", &Note::lang);
    read_member_content(&Note::text);
  }
  void write_members(ContentHandler& h, const std::string& prefix, const std::string& uri, const std::string& name,
                     const Note& v) const override {
    Gen::Attributes attributes;
    add_attribute(attributes, "lang", v.lang);
    write_start(h, prefix, uri, name, attributes);
    h.characters(v.text);
    write_end(h, prefix, uri, name);
  }
};

class TaggedBinder : public Binder<Tagged> {
public:
  TaggedBinder() : Binder("t", "urn:kv:tagged", "tagged", Binding::Element) {
    read_member_attribute("id", &Tagged::id);
    read_member_element("t:name", &Tagged::name);
    read_member_element("t:note", &Tagged::notes);
  }
  void write_members(ContentHandler& h, const std::string& prefix, const std::string& uri, const std::string& name,
                     const Tagged& v) const override {
    Gen::Attributes attributes;
    add_attribute(attributes, "id", v.id);
    write_start(h, prefix, uri, name, attributes);
    write_member(h, "name", v.name);
    write_member(h, "note", v.notes);
    write_end(h, prefix, uri, name);
  }
};

inline const EnclosureBinder& binder_for(const Enclosure*) {
  static const EnclosureBinder binder;
  return binder;
}
inline const ItemBinder& binder_for(const Item*) {
  static const ItemBinder binder;
  return binder;
}
inline const ChannelBinder& binder_for(const Channel*) {
  static const ChannelBinder binder;
  return binder;
}
inline const NoteBinder& binder_for(const Note*) {
  static const NoteBinder binder;
  return binder;
}
inline const TaggedBinder& binder_for(const Tagged*) {
  static const TaggedBinder binder;
  return binder;
}

template <class T>
T read(const std::string& text, Mode mode, BindContext* context = nullptr) {
  const auto& binder = binder_of<T>();
  KVLib::XML::Input input(text.data(), text.size());
  std::any value = context ? binder.read(*context, std::move(input), mode) : binder.read(std::move(input), mode);
  return std::any_cast<T>(value);
}

template <class T>
std::string write(const T& value, Mode mode, int width = 0) {
  std::ostringstream out;
  out.width(width);
  binder_of<T>().write(std::any(value), KVLib::XML::Output(out), mode);
  return out.str();
}

} // namespace feed
