#include <kvui/models/value.h>

#include <locale>
#include <sstream>

namespace KVUi {

namespace {

// A string stream costs a locale and its buffers to build, once per cell on every repaint: each
// thread keeps one, reset to a new stream's state before each use. A print that prints another
// value while the stream is busy gets a stream of its own.
struct ReusedStream {
  std::ostringstream out;
  bool busy = false;
};

} // namespace

std::string Value::Content::toString() const {
  // Rows of text are printed on every search and sort: no stream for a string.
  if (const void* s = pointer(typeid(std::string))) return *static_cast<const std::string*>(s);
  thread_local ReusedStream reused;
  if (reused.busy) {
    std::ostringstream out;
    print(out);
    return std::move(out).str();
  }
  std::ostringstream& out = reused.out;
  reused.busy = true;
  struct Release {
    ReusedStream& r;
    ~Release() {
      r.out.str(std::string());
      r.busy = false;
    }
  } release{reused};
  out.clear();
  out.exceptions(std::ios_base::goodbit);
  out.flags(std::ios_base::skipws | std::ios_base::dec);
  out.precision(6);
  out.width(0);
  out.fill(' ');
  if (const std::locale now; out.getloc() != now) out.imbue(now);
  print(out);
  return std::move(out).str();
}

const Value::Content* Value::content() const noexcept {
  if (isInlineState()) return inlineContent();
  return heap();
}

void Value::destroy() noexcept {
  if (isInlineState()) inlineContent()->~Content();
  else delete heap();
  std::memset(m_words, 0, sizeof m_words);
}

// Moves other's content into our (empty) words; a heap source is left empty, an inline source
// keeps its moved-from content.
void Value::takeFrom(Value& other) noexcept {
  if (other.isInlineState()) {
    other.inlineContent()->moveTo(m_words);
  } else if (Content* c = other.heap()) {
    setHeap(c);
    std::memset(other.m_words, 0, sizeof other.m_words);
  }
}

Value::Value(const Value& other) {
  if (other.isInlineState()) other.inlineContent()->clone(m_words);
  else if (const Content* c = other.heap()) setHeap(c->clone(nullptr));
}

Value::Value(Value&& other) noexcept { takeFrom(other); }

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  Value copy(other);  // a failing clone leaves this value as it was
  destroy();
  takeFrom(copy);
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  destroy();
  takeFrom(other);
  return *this;
}

void Value::swap(Value& other) noexcept {
  Value temp;
  temp.takeFrom(*this);
  if (this != &other) {
    destroy();
    takeFrom(other);
  }
  other.destroy();
  other.takeFrom(temp);
}

bool operator==(const Value& a, const Value& b) {
  const Value::Content* ca = a.content();
  const Value::Content* cb = b.content();
  if (!ca) return !cb;
  if (!cb) return false;
  return ca->equals(*cb);
}

bool Value::matches(const Value& other) const {
  if (*this == other) return true;
  if (type() == other.type()) return false;
  return toString() == other.toString();
}

std::string Value::toString() const {
  const Content* c = content();
  return c ? c->toString() : std::string();
}

void Value::formatInto(std::string& out) const { out = toString(); }

template <>
bool lexicalCast<bool>(const Value& v) {
  std::string text;
  v.formatInto(text);
  std::istringstream in(text);
  bool value = false;
  if (!KVLib::readBool(in, value)) throw KVLib::bad_lexical_cast(text);
  return value;
}

} // namespace KVUi
