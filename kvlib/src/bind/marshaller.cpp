/*
 * Turns XML or JSON into objects and back by passing both formats through the same SAX events. For
 * reading, JSON is parsed whole and replayed as element events into the context's proxy, where an
 * XML parser would send its own. For writing, a binder's events go either to an XML writer or to a
 * builder that assembles a JSON value. A read pushes its object on the context's stack before the
 * first event and takes the result from there after the last, with a guard that clears up if
 * anything throws between.
 */
#include <kvlib/bind/binder.h>

#include "bind/proxy.h"

#include <kvlib/io/textstream.h>
#include <kvlib/xml/saxparser.h>
#include <kvlib/xml/writer.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <stdexcept>

namespace KVLib::Bind {
namespace {

using json = nlohmann::json;

// Deeper documents are refused rather than allowed to exhaust the stack.
constexpr int maxJsonDepth = 512;

// Strings come out bare and other values as their JSON text, so 5 and "5" both give "5".
std::string jsonText(const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Replays a JSON value as the SAX events of the equivalent XML document.
class Replay {
public:
  Replay(const Marshaller& binder, XML::ContentHandler& out)
      : m_binder(binder), m_out(out), m_q(binder.prefix().empty() ? std::string() : binder.prefix() + ":"),
        m_ns(binder.prefix(), binder.namespaceURI()) {}

  // With id bound as an attribute and all other keys as elements, {"id":7,"item":[1,2]} gives a
  // start carrying id "7", then two item elements with the texts 1 and 2. An array directly inside
  // an array becomes one element whose scalar items are children named 0, 1 and so on. A null
  // bound as an element gives an empty element.
  void element(const json& x, const std::string& name, int depth = 0) {
    // The root has depth 0, so 512 levels below it pass and the next one throws.
    if (depth > maxJsonDepth) throw std::runtime_error("JSON document nested too deeply");
    std::vector<std::pair<std::string, const json*>> members;
    if (x.is_object()) {
      for (auto it = x.begin(); it != x.end(); ++it) members.emplace_back(it.key(), &it.value());
    } else if (x.is_array()) {
      std::size_t i = 0;
      for (const auto& item : x) members.emplace_back(std::to_string(i++), &item);
    } else if (!x.is_null()) {
      members.emplace_back(std::string(), &x);
    }

    XML::Gen::Attributes attributes;
    // Attributes need a pass of their own, since they must be complete before the start event goes
    // out.
    for (const auto& [key, value] : members)
      if (!value->is_object() && !value->is_array() && m_binder.binding(key) == Binding::Attribute)
        attributes.add(m_ns, key, jsonText(*value));

    const std::string qName = m_q + name;
    m_out.startElement(m_binder.namespaceURI(), name, qName, attributes);
    for (const auto& [key, value] : members) {
      if (value->is_array()) {
        for (const auto& item : *value) element(item, key, depth + 1);
      } else if (value->is_object()) {
        element(*value, key, depth + 1);
      } else if (m_binder.binding(key) == Binding::Element) {
        // A named scalar becomes a child element; the recursive call meets it again under the
        // empty key and, if that is bound as an element too, sends it as text.
        if (!key.empty()) element(*value, key, depth + 1);
        else m_out.characters(jsonText(*value));
      }
    }
    m_out.endElement(m_binder.namespaceURI(), name, qName);
  }

private:
  const Marshaller& m_binder;
  XML::ContentHandler& m_out;
  std::string m_q;
  XML::Gen::Namespace m_ns;
};

// Builds a JSON value from the events a binder writes: an element becomes an object of its
// attributes and children, a string when it has text, null when it has neither; repeated
// elements, and lists announced as arrays, become arrays.
class JSonAdapter : public XML::DefaultHandler {
public:
  explicit JSonAdapter(json& root) : m_stack{&root} {}

  // Item elements with texts a, b and c leave the member as "a", then ["a","b"], then
  // ["a","b","c"]. A lone one stays a plain member unless a list was announced before it.
  void startElement(const std::string&, const std::string& localName, const std::string&,
                    const XML::Attributes& attributes) override {
    json& parent = *m_stack.back();
    if (parent.is_null()) parent = json::object();
    json* member;
    auto found = parent.find(localName);
    if (found == parent.end()) {
      member = &parent[localName];
    } else if (found->is_array()) {
      // Growing the array may move its items, but the stack holds no pointer to them: it refers
      // only to open elements, and the earlier items have ended.
      found->push_back(nullptr);
      member = &found->back();
    } else {
      json old = std::move(*found);
      *found = json::array({std::move(old), nullptr});
      member = &found->back();
    }
    m_stack.push_back(member);
    for (int i = 0; i < attributes.getLength(); ++i) (*member)[attributes.getLocalName(i)] = attributes.getValue(i);
  }
  // Replaces whatever the element held, attributes and children included; of several pieces of
  // text the last one stays.
  void characters(const std::string& text) override { *m_stack.back() = text; }
  void endElement(const std::string&, const std::string&, const std::string&) override { m_stack.pop_back(); }
  // The target names the member. It is set to an empty array, so the announcement must precede the
  // items, and a list without items still comes out as [].
  void processingInstruction(const std::string& target, const std::string& data) override {
    if (data == "array") (*m_stack.back())[target] = json::array();
  }

private:
  std::vector<json*> m_stack;
};

// The binders announce lists with a processing instruction, which an XML document does not need.
class MyWriter : public XML::XMLWriter {
public:
  explicit MyWriter(std::ostream& out) : XML::XMLWriter(out) {}
  void processingInstruction(const std::string&, const std::string&) override {}
};

// Drops what a failed read left on the context, so that the context can serve another one.
class ReadGuard {
public:
  // Records the stack depth, so it must be built before the operation pushes its own entry;
  // otherwise a failed read would leave that entry behind.
  explicit ReadGuard(BindContext::Impl& context) : m_context(context), m_depth(context.objects.size()) {}
  ~ReadGuard() {
    if (m_done) return;
    m_context.proxy->abandon();
    m_context.objects.erase(m_context.objects.begin() + std::ptrdiff_t(m_depth), m_context.objects.end());
  }
  // The value of the operation's own entry, which then goes.
  std::any finish() {
    std::any result = std::move(m_context.objects.back()->value);
    m_context.objects.erase(m_context.objects.begin() + std::ptrdiff_t(m_depth), m_context.objects.end());
    m_done = true;
    return result;
  }

private:
  BindContext::Impl& m_context;
  std::size_t m_depth;
  bool m_done = false;
};

} // namespace

Marshaller::Marshaller(std::string prefix, std::string namespaceURI, std::string name, Binding binding)
    : m_prefix(std::move(prefix)), m_namespaceURI(std::move(namespaceURI)), m_name(std::move(name)), m_binding(binding) {}

Marshaller::~Marshaller() = default;

Binding Marshaller::binding(const std::string&) const { return m_binding; }

std::any Marshaller::read(BindContext& context, XML::Input input, Mode mode) const {
  BindContext::Impl& impl = context.impl();
  detail::MakeCurrent current(impl);
  switch (mode) {
  case Mode::XML: {
    ReadGuard guard(impl);
    impl.objects.push_back(create_stack());
    impl.proxy->beginDocument(create_handler());
    XML::SAXParser parser;
    parser.setContentHandler(impl.proxy);
    parser.setFeature(XML::SAXParser::namespacePrefixes, true);
    parser.parse(std::move(input));
    return guard.finish();
  }
  case Mode::JSON: {
    json value;
    {
      IO::ucinstream text(input.stream());
      text.exceptions(std::ios::badbit);
      // Malformed or empty input throws here, before anything is pushed on the context. Only one
      // value is read, and text after it is not looked at.
      text >> value;
    }
    return read_json(value);
  }
  }
  throw std::invalid_argument("Unhandled mode");
}

std::any Marshaller::read(XML::Input input, Mode mode) const {
  BindContext context;
  return read(context, std::move(input), mode);
}

std::any Marshaller::read_json(const nlohmann::json& value) const {
  std::optional<BindContext> own;
  // A new context makes itself current, so the next line finds it. It is declared before the guard
  // so that it outlives the guard's cleanup.
  if (!BindContext::Impl::current()) own.emplace();
  BindContext::Impl& impl = *BindContext::Impl::current();
  ReadGuard guard(impl);
  impl.objects.push_back(create_stack());
  impl.proxy->beginDocument(create_handler());
  auto& proxy = *impl.proxy;
  proxy.startPrefixMapping(prefix(), namespaceURI());
  proxy.startDocument();
  proxy.startPrefixMapping(prefix(), namespaceURI());
  Replay(*this, proxy).element(value, name());
  proxy.endDocument();
  return guard.finish();
}

// The builder's root gets one member named after the element: a point with a child x of text 1
// gives {"point":{"x":"1"}}, and {"x":"1"} is returned. The result is null if nothing was written
// under name().
nlohmann::json Marshaller::write_json(const std::any& value) const {
  json root;
  JSonAdapter builder(root);
  builder.startDocument();
  write_object(builder, value);
  builder.endDocument();
  if (!root.is_object()) return json();
  auto found = root.find(name());
  return found == root.end() ? json() : std::move(*found);
}

void Marshaller::write(BindContext& context, const std::any& value, XML::Output output, Mode mode) const {
  detail::MakeCurrent current(context.impl());
  switch (mode) {
  case Mode::XML: {
    {
      MyWriter writer(output.stream());
      writer.startDocument();
      write_object(writer, value);
      writer.endDocument();
    }
    output.stream().flush();
    return;
  }
  case Mode::JSON: {
    // Built completely before output starts, so a binder that throws leaves the stream untouched.
    json document = write_json(value);
    std::ostream& out = output.stream();
    out << document;
    out.flush();
    return;
  }
  }
  throw std::invalid_argument("Unhandled mode");
}

void Marshaller::write(const std::any& value, XML::Output output, Mode mode) const {
  // A fresh context knows no ids, so objects written by earlier calls are not taken as already
  // seen.
  BindContext context;
  write(context, value, std::move(output), mode);
}

namespace detail {

BinderBase::BinderBase(std::string prefix, std::string namespaceURI, std::string name, Binding binding)
    : Marshaller(std::move(prefix), std::move(namespaceURI), std::move(name), binding) {
  // Uses the accessors because the parameters of the same names have been moved from.
  memberDispatcher.addNamespace(this->prefix(), this->namespaceURI());
  memberDispatcher.onElementStart(qualifiedName() + "|/*", [](const XML::Attributes&) {
    // Looked up when the element starts rather than captured, so one binder can serve any number
    // of contexts; with no object under construction nothing happens.
    BindContext::Impl* context = BindContext::Impl::current();
    if (context && !context->objects.empty()) context->objects.back()->create();
  });
}

std::shared_ptr<XML::HandlerImpl> BinderBase::create_handler() const {
  return std::make_shared<XML::HandlerImpl>(memberDispatcher);
}

void BinderBase::write_object(XML::ContentHandler& handler, const std::any& value) const {
  write_element(handler, prefix(), namespaceURI(), name(), value);
}

} // namespace detail

} // namespace KVLib::Bind
