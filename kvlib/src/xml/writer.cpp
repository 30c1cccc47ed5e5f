/*
 * Turns SAX-style events into indented UTF-8 XML and provides scope objects that fire such events.
 * XMLWriter forwards its calls to Impl, which keeps a stack of frames, one for the document and
 * one per open element. A start tag is left without its closing bracket until the next event shows
 * whether the element has content. Prefixes that an element needs are recorded in the enclosing
 * frame and declared on the element's tag. Gen::Document and Gen::Element send the start event
 * when built and the end event when destroyed, so C++ scopes mirror the XML nesting. startDocument
 * must come first, because startPrefixMapping and startElement index the top frame
 * unconditionally.
 */
#include <kvlib/xml/writer.h>

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace KVLib::XML {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr int kWrapColumn = 120;

// Length of the well-formed UTF-8 sequence at s[i]; negated when it encodes a character that
// XML forbids (a surrogate cannot be encoded, U+FFFE and U+FFFF can); 0 when the byte there
// starts no well-formed sequence.
int utf8Length(std::string_view s, size_t i) {
  // Plain char may be signed, in which case bytes from 0x80 up would be negative and fail the
  // range tests below.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const size_t left = s.size() - i;
  const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. The length
  // test comes before cont so that a sequence cut off at the end of the text is not read past.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char c1 = b(i + 1);
    // The second byte has a narrower range after two lead bytes: below 0xA0 after 0xE0 the form
    // would be overlong, and above 0x9F after 0xED it would encode a surrogate.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(i + 2)) return 0;
    if (c == 0xEF && c1 == 0xBF && (b(i + 2) == 0xBE || b(i + 2) == 0xBF)) return -3;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char c1 = b(i + 1);
    // Below 0x90 after 0xF0 the form would be overlong, and above 0x8F after 0xF4 it would lie
    // beyond U+10FFFF.
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi || !cont(i + 2) || !cont(i + 3)) return 0;
    return 4;
  }
  return 0;
}

enum class Context { Attribute, Text };

// Appends text escaped for its context; anything XML cannot carry becomes U+FFFD.
void appendEscaped(std::string& dst, std::string_view text, Context ctx) {
  // Start of the stretch not yet copied. Unchanged characters are appended in one go: for "a<b",
  // the '<' at index 1 flushes "a", adds the entity and sets run to 2, and the last flush adds
  // "b". The result is appended, so callers clear dst themselves when they need to.
  size_t run = 0;
  const auto flush = [&](size_t i) {
    dst.append(text.data() + run, i - run);
  };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::string_view rep;
    size_t len = 1;
    if (c >= 0x80) {
      // A forbidden but well-formed character is replaced as a whole, while a malformed one
      // advances a single byte. The bytes E2 82 at the end of the text therefore give two U+FFFD,
      // and an encoded U+FFFE gives one.
      const int n = utf8Length(text, i);
      if (n <= 0) rep = kReplacement;
      len = n == 0 ? 1 : static_cast<size_t>(n < 0 ? -n : n);
    } else {
      switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': if (ctx == Context::Text) rep = "&gt;"; break;
      case '"': if (ctx == Context::Attribute) rep = "&quot;"; break;
      // Character references survive parsing, whereas a parser turns a raw tab or newline in an
      // attribute into a space and a raw carriage return into a newline.
      case '\t': rep = "&#x9;"; break;
      case '\n': if (ctx == Context::Attribute) rep = "&#xA;"; break;
      case '\r': rep = "&#xD;"; break;
      default: if (c < 0x20) rep = kReplacement; break;
      }
    }
    if (!rep.empty()) {
      flush(i);
      dst.append(rep);
      run = i + len;
    }
    i += len;
  }
  flush(text.size());
}

std::string qualified(const std::string& prefix, const std::string& localName) {
  return prefix.empty() ? localName : prefix + ":" + localName;
}

} // namespace

// ---------------------------------------------------------------------------------------------

class XMLWriter::Impl : public DefaultHandler2 {
public:
  explicit Impl(std::ostream& stream) : out(&stream) {}
  // A byte offset, not a character count; tellp yields -1 once the stream has failed.
  std::streamoff position() const { return static_cast<std::streamoff>(out->tellp()); }

  void startDocument() override;
  void endDocument() override;
  void startPrefixMapping(const std::string& prefix, const std::string& uri) override;
  void startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                    const XML::Attributes& attributes) override;
  void endElement(const std::string& uri, const std::string& localName, const std::string& qName) override;
  void characters(const std::string& text) override;
  void comment(const std::string& text) override;

  std::unique_ptr<std::ostream> owned;
  // The stream that is written to: either owned.get() or a stream that the caller keeps alive.
  std::ostream* out;
  // Offset just after the last line break. Equality with position() means the current line is
  // still empty, and the difference is the column in bytes.
  std::streamoff lineStart = 0;
  unsigned indentWidth = 3;

private:
  using Bindings = std::vector<std::pair<std::string, std::string>>; // prefix -> URI, first wins
  struct Frame {
    // Collected while this frame is innermost. They go on the tags of its children, since the
    // attributes of its own tag have already been written.
    Bindings bindings;
    // Also true for the document frame, whose XML declaration waits for its closing bracket in the
    // same way.
    bool startTagOpen = true;
    std::string name; // as written in the start tag
  };

  void write(std::string_view s) { out->write(s.data(), static_cast<std::streamsize>(s.size())); }
  void closePendingTag();
  void breakLine();
  void writeIndent(size_t levels);
  bool inEffect(size_t scope, const std::string& prefix, const std::string& uri) const;
  static void bind(Bindings& b, const std::string& prefix, const std::string& uri);
  std::string resolve(size_t scope, const std::string& uri, const std::string& localName,
                      const std::string& qName);

  // frames[0] is the document; the innermost frame is the last. Each frame's parent scope is
  // the one before it.
  std::vector<Frame> frames;
  std::vector<std::pair<std::string, std::string>> pending; // start tag being assembled
  // Reused to spare allocations; each user has to clear or assign it first.
  std::string scratch;
};

void XMLWriter::Impl::closePendingTag() {
  if (!frames.empty() && frames.back().startTagOpen) {
    frames.back().startTagOpen = false;
    write(">");
  }
}

void XMLWriter::Impl::breakLine() {
  write("\n");
  lineStart = position();
}

void XMLWriter::Impl::writeIndent(size_t levels) {
  const size_t n = levels * indentWidth;
  static const std::string spaces(64, ' ');
  // Written in pieces of at most 64 spaces, so 50 levels of width 3 go out as 64, 64 and 22.
  for (size_t done = 0; done < n;) {
    const size_t k = std::min(spaces.size(), n - done);
    write(std::string_view(spaces.data(), k));
    done += k;
  }
}

bool XMLWriter::Impl::inEffect(size_t scope, const std::string& prefix, const std::string& uri) const {
  // Testing and decrementing in one step lets the unsigned index visit frame 0 and still end the
  // loop.
  for (size_t i = scope + 1; i-- > 0;)
    for (const auto& [p, u] : frames[i].bindings)
      if (p == prefix && u == uri) return true;
  return false;
}

void XMLWriter::Impl::bind(Bindings& b, const std::string& prefix, const std::string& uri) {
  // A prefix can be declared only once on a tag, so a second URI for it in the same frame is
  // dropped silently.
  for (const auto& entry : b)
    if (entry.first == prefix) return;
  b.emplace_back(prefix, uri);
}

std::string XMLWriter::Impl::resolve(size_t scope, const std::string& uri, const std::string& localName,
                                     const std::string& qName) {
  if (uri.empty()) return localName;
  if (!qName.empty()) {
    const auto colon = qName.find(':');
    const std::string prefix = colon == std::string::npos ? std::string() : qName.substr(0, colon);
    // Keeps the caller's prefix and records the binding if needed, so that the tag being assembled
    // will declare it.
    if (!inEffect(scope, prefix, uri)) bind(frames[scope].bindings, prefix, uri);
    return qName;
  }
  for (size_t i = 0; i <= scope; ++i)
    for (const auto& [p, u] : frames[i].bindings)
      if (u == uri) return qualified(p, localName);
  auto& own = frames[scope].bindings;
  // No qName and no known prefix for the URI: one is made up. Names are tried as "ns", "ns1",
  // "ns2" and so on, against this frame's own bindings; if "ns" is taken there, "ns1" is bound.
  for (unsigned n = 0;; ++n) {
    std::string candidate = n == 0 ? "ns" : "ns" + std::to_string(n);
    bool taken = false;
    for (const auto& entry : own) taken = taken || entry.first == candidate;
    if (!taken) {
      own.emplace_back(candidate, uri);
      return candidate + ":" + localName;
    }
  }
}

void XMLWriter::Impl::startDocument() {
  if (!frames.empty()) throw std::logic_error("Document already started");
  // The final bracket is missing on purpose: closePendingTag adds it on the first event with
  // content or in endDocument, as the new frame starts with startTagOpen set.
  write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?");
  frames.emplace_back();
}

void XMLWriter::Impl::endDocument() {
  closePendingTag();
  // The document frame must be the only one left. If an element is still open, its frame is popped
  // instead and the exception reports the imbalance. After a proper end the stack is empty and
  // startDocument is accepted again.
  frames.pop_back();
  if (!frames.empty()) throw std::logic_error("Document not properly finished");
}

void XMLWriter::Impl::startPrefixMapping(const std::string& prefix, const std::string& uri) {
  // Needs a started document, as an empty stack would make the index wrap around. The mapping
  // lands in the innermost open frame and thus appears on the next child's tag.
  const size_t scope = frames.size() - 1;
  if (!inEffect(scope, prefix, uri)) bind(frames[scope].bindings, prefix, uri);
}

void XMLWriter::Impl::startElement(const std::string& uri, const std::string& localName,
                                   const std::string& qName, const XML::Attributes& attributes) {
  closePendingTag();
  // The enclosing frame, because the element's own frame is pushed only after its names are
  // resolved.
  const size_t scope = frames.size() - 1;
  const std::string name = resolve(scope, uri, localName, qName);

  pending.clear();
  // Keeps attribute names unique, which XML demands. A repeated name keeps its first place but
  // takes the last value.
  const auto put = [&](std::string n, std::string v) {
    for (auto& entry : pending)
      if (entry.first == n) {
        entry.second = std::move(v);
        return;
      }
    pending.emplace_back(std::move(n), std::move(v));
  };
  const int count = attributes.getLength();
  for (int i = 0; i < count; ++i)
    put(resolve(scope, attributes.getURI(i), attributes.getLocalName(i), attributes.getQName(i)),
        attributes.getValue(i));
  // Has to follow the attribute loop, since resolve may add bindings while naming attributes.
  // Later siblings repeat these declarations, because one on a sibling's tag does not reach them.
  for (const auto& [prefix, u] : frames[scope].bindings) put(prefix.empty() ? "xmlns" : "xmlns:" + prefix, u);

  // After a child's end tag the line is already empty, so testing first avoids blank lines.
  if (position() != lineStart) breakLine();
  const size_t depth = frames.size();
  writeIndent(depth - 1);
  write("<");
  write(name);
  frames.emplace_back().name = name;

  for (size_t j = 0; j < pending.size(); ++j) {
    const auto& [n, v] = pending[j];
    // The 3 stands for the equals sign and two quotes. At column 100, a 5-byte name with a 12-byte
    // value gives 120 and stays; one byte more wraps. The value is measured before escaping, and
    // the first attribute stays beside the element name.
    if (j > 0 && (position() - lineStart) + static_cast<std::streamoff>(n.size() + v.size()) + 3 > kWrapColumn) {
      breakLine();
      writeIndent(depth);
    } else {
      write(" ");
    }
    scratch.clear();
    scratch.append(n);
    scratch.append("=\"");
    appendEscaped(scratch, v, Context::Attribute);
    scratch.push_back('"');
    write(scratch);
  }
  pending.clear();
}

// The end tag repeats the start tag's name: resolving the names given here could pick another
// prefix for the same URI (or none), and a mismatched end tag makes the file unreadable.
void XMLWriter::Impl::endElement(const std::string&, const std::string&, const std::string&) {
  const bool open = frames.back().startTagOpen;
  // Taken out before pop_back destroys the frame that holds it.
  const std::string name = std::move(frames.back().name);
  frames.pop_back();
  if (open) {
    write("/>");
  } else {
    // The line is empty only after a break, as when a child has just ended. After text the end tag
    // follows directly, so no whitespace is added to the content. With the frame popped, the level
    // equals the one used for the start tag.
    if (position() == lineStart) writeIndent(frames.size() - 1);
    scratch.assign("</");
    scratch.append(name);
    scratch.push_back('>');
    write(scratch);
  }
  breakLine();
}

void XMLWriter::Impl::characters(const std::string& text) {
  // Happens even for empty text, so characters("") yields a separate end tag instead of the short
  // "/>" form.
  closePendingTag();
  scratch.clear();
  appendEscaped(scratch, text, Context::Text);
  write(scratch);
}

void XMLWriter::Impl::comment(const std::string& text) {
  closePendingTag();
  // A separate buffer, because the loop below reads it while building the result in scratch.
  std::string escaped;
  appendEscaped(escaped, text, Context::Text);
  // "--" may not appear inside a comment, nor "-" right before its end.
  scratch.assign("<!--");
  for (char c : escaped) {
    // The size test exempts the hyphens of the opening "<!--" itself. As an example, the text
    // "a--" becomes "<!--a- - -->".
    if (c == '-' && scratch.back() == '-' && scratch.size() > 4) scratch.push_back(' ');
    scratch.push_back(c);
  }
  if (scratch.back() == '-' && scratch.size() > 4) scratch.push_back(' ');
  scratch.append("-->");
  write(scratch);
}

// ---------------------------------------------------------------------------------------------

XMLWriter::XMLWriter(std::ostream& out) : impl(std::make_unique<Impl>(out)) {}

XMLWriter::XMLWriter(IO::OutStream& out, bool byteOrderMark) : XMLWriter(Output(out, byteOrderMark)) {}

XMLWriter::XMLWriter(Output out) : impl(std::make_unique<Impl>(out.stream())) {
  // Impl already holds the raw pointer; ownership follows here, and the stream object itself does
  // not move.
  impl->owned = out.release();
  // Our own text stream reports failures; a borrowed one keeps its owner's settings.
  if (impl->owned) impl->owned->exceptions(std::ios::badbit);
}

void XMLWriter::flush() {
  impl->out->flush();
  // The place where failures on a borrowed stream surface, as the write calls do not check the
  // stream state.
  if (!*impl->out) throw std::ios_base::failure("Could not write XML");
}
XMLWriter::~XMLWriter() = default;

// Negative widths count as 0, which keeps the line breaks but drops the indentation.
void XMLWriter::setIndent(int spaces) { impl->indentWidth = spaces < 0 ? 0u : static_cast<unsigned>(spaces); }
int XMLWriter::indent() const { return static_cast<int>(impl->indentWidth); }

void XMLWriter::startDocument() { impl->startDocument(); }
void XMLWriter::endDocument() { impl->endDocument(); }
void XMLWriter::startPrefixMapping(const std::string& prefix, const std::string& uri) {
  impl->startPrefixMapping(prefix, uri);
}
// Impl does not override this, so a binding is not removed here; it lasts until endElement or
// endDocument pops the frame that holds it.
void XMLWriter::endPrefixMapping(const std::string& prefix) { impl->endPrefixMapping(prefix); }
void XMLWriter::startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                             const Attributes& attributes) {
  impl->startElement(uri, localName, qName, attributes);
}
void XMLWriter::endElement(const std::string& uri, const std::string& localName, const std::string& qName) {
  impl->endElement(uri, localName, qName);
}
void XMLWriter::characters(const std::string& text) { impl->characters(text); }
void XMLWriter::ignorableWhitespace(const std::string& text) { impl->ignorableWhitespace(text); }
void XMLWriter::processingInstruction(const std::string& target, const std::string& data) {
  impl->processingInstruction(target, data);
}
void XMLWriter::skippedEntity(const std::string& name) { impl->skippedEntity(name); }
void XMLWriter::startDTD(const std::string& name, const std::string& publicId, const std::string& systemId) {
  impl->startDTD(name, publicId, systemId);
}
void XMLWriter::endDTD() { impl->endDTD(); }
void XMLWriter::startEntity(const std::string& name) { impl->startEntity(name); }
void XMLWriter::endEntity(const std::string& name) { impl->endEntity(name); }
void XMLWriter::startCDATA() { impl->startCDATA(); }
void XMLWriter::endCDATA() { impl->endCDATA(); }
void XMLWriter::comment(const std::string& text) { impl->comment(text); }

// ---------------------------------------------------------------------------------------------

namespace Gen {

PrefixMapping::PrefixMapping(ContentHandler& handler, std::string prefix, std::string uri)
    : prefix_(std::move(prefix)), uri_(std::move(uri)) {
  // Fires at once, so the mapping must be created before the element whose tag is to declare it.
  handler.startPrefixMapping(prefix_, uri_);
}

const std::string& Namespace::uri() const {
  // The mapping is held by pointer and must outlive the namespace. The returned reference points
  // into the mapping or into this object.
  if (auto m = std::get_if<const PrefixMapping*>(&value)) return (*m)->uri();
  if (auto o = std::get_if<Own>(&value)) return o->uri;
  return std::get<std::string>(value);
}

const std::string& Namespace::prefix() const {
  // Static, so that a reference can be returned when the namespace is just a URI without a prefix.
  static const std::string none;
  if (auto m = std::get_if<const PrefixMapping*>(&value)) return (*m)->prefix();
  if (auto o = std::get_if<Own>(&value)) return o->prefix;
  return none;
}

Attributes::Attributes(const Namespace& ns, const std::vector<AttributeItem>& items) { addAll(ns, items); }

void Attributes::add(const Namespace& ns, std::string name, std::string value) {
  // An empty name is skipped without an error. Duplicates are kept: the lookups by name find the
  // first one.
  if (name.empty()) return;
  entries.push_back(Entry{ns, std::move(name), std::move(value)});
}

void Attributes::addAll(const Namespace& ns, const std::vector<AttributeItem>& items) {
  for (const auto& item : items)
    if (!item.omit) add(ns, item.name, item.value);
}

const Attributes::Entry& Attributes::at(int index) const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (index < 0 || static_cast<size_t>(index) >= entries.size())
    throw std::out_of_range("Attribute index out of range");
  return entries[static_cast<size_t>(index)];
}

int Attributes::getLength() const { return static_cast<int>(entries.size()); }
std::string Attributes::getURI(int index) const { return at(index).ns.uri(); }
std::string Attributes::getLocalName(int index) const { return at(index).localName; }
std::string Attributes::getQName(int index) const {
  const auto& e = at(index);
  return qualified(e.ns.prefix(), e.localName);
}

int Attributes::getIndex(const std::string& qName) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (qualified(entries[i].ns.prefix(), entries[i].localName) == qName) return static_cast<int>(i);
  return -1;
}

int Attributes::getIndex(const std::string& uri, const std::string& localName) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].localName == localName && entries[i].ns.uri() == uri) return static_cast<int>(i);
  return -1;
}

std::string Attributes::getValue(const std::string& qName) const {
  const int i = getIndex(qName);
  // Unlike getIndex, which reports a missing attribute as -1, the lookup by name throws.
  if (i < 0) throw std::out_of_range("No attribute " + qName);
  return entries[static_cast<size_t>(i)].value;
}

std::string Attributes::getValue(const std::string& uri, const std::string& localName) const {
  const int i = getIndex(uri, localName);
  if (i < 0) throw std::out_of_range("No attribute " + localName);
  return entries[static_cast<size_t>(i)].value;
}

std::string Attributes::getValue(int index) const { return at(index).value; }

// The count of exceptions in flight is saved so that the destructor can tell whether a new one is
// unwinding this scope, even if the object was itself created during unwinding.
Document::Document(ContentHandler& h) : handler(&h), uncaught(std::uncaught_exceptions()) {
  handler->startDocument();
}

Document::~Document() noexcept(false) {
  // An exception thrown inside the scope raises the count, say from 0 to 1. The end event is still
  // sent, but its errors are swallowed, as a second exception leaving a destructor during
  // unwinding would terminate the program. In the normal case errors reach the caller, hence
  // noexcept(false).
  if (std::uncaught_exceptions() > uncaught) {
    try {
      handler->endDocument();
    } catch (...) {
    }
    return;
  }
  handler->endDocument();
}

Element::Element(ContentHandler& h, Namespace n, std::string name, const XML::Attributes& attributes)
    : handler(&h), ns(std::move(n)), localName(std::move(name)), uncaught(std::uncaught_exceptions()) {
  // The empty qName leaves the prefix to the handler; XMLWriter looks for one by URI or makes one
  // up. If this call throws, the destructor does not run and no end event follows.
  handler->startElement(ns.uri(), localName, std::string(), attributes);
}

Element::Element(ContentHandler& h, Namespace n, std::string name, const std::vector<AttributeItem>& items)
    : handler(&h), ns(std::move(n)), localName(std::move(name)), uncaught(std::uncaught_exceptions()) {
  // Lives only until the constructor returns, so a handler must copy what it wants to keep, as
  // XMLWriter does into pending.
  const Attributes attributes(ns, items);
  handler->startElement(ns.uri(), localName, std::string(), attributes);
}

Element::~Element() noexcept(false) {
  const std::string qName = qualified(ns.prefix(), localName);
  // Same unwinding rule as in Document. Elements must be destroyed innermost first, since
  // XMLWriter ignores the names passed and closes the top frame.
  if (std::uncaught_exceptions() > uncaught) {
    try {
      handler->endElement(ns.uri(), localName, qName);
    } catch (...) {
    }
    return;
  }
  handler->endElement(ns.uri(), localName, qName);
}

} // namespace Gen
} // namespace KVLib::XML
