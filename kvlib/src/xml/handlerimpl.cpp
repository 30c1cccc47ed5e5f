#include <kvlib/xml/handlerimpl.h>

#include "xml/attribute_names.h"

#include <kvlib/text/lexical.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KVLib::XML {

namespace {

// Every step and attribute name of the registered paths gets a small number once, so that
// matching looks a name up once per element or attribute and compares numbers after that.
using NameId = int;
constexpr NameId kEmptyStep = 0; // "//"
constexpr NameId kStarStep = 1;  // "*"
constexpr NameId kUnknown = -1;  // a name no path mentions

struct PathNode {
  std::vector<std::pair<NameId, std::unique_ptr<PathNode>>> children; // sorted by step
  std::vector<HandlerImpl::StartCallback> start;
  std::vector<HandlerImpl::EndCallback> end;
  std::vector<HandlerImpl::TextCallback> text;
  std::vector<std::pair<NameId, HandlerImpl::TextCallback>> attributes; // one per attribute name

  PathNode() = default;
  PathNode(const PathNode& o) : start(o.start), end(o.end), text(o.text), attributes(o.attributes) {
    children.reserve(o.children.size());
    for (const auto& [id, child] : o.children) children.emplace_back(id, std::make_unique<PathNode>(*child));
  }
  PathNode& operator=(const PathNode&) = delete;

  PathNode* child(NameId id) const {
    const auto it = std::lower_bound(children.begin(), children.end(), id,
                                     [](const auto& entry, NameId k) { return entry.first < k; });
    return it != children.end() && it->first == id ? it->second.get() : nullptr;
  }
  PathNode& childOrNew(NameId id) {
    auto it = std::lower_bound(children.begin(), children.end(), id,
                               [](const auto& entry, NameId k) { return entry.first < k; });
    if (it == children.end() || it->first != id) it = children.emplace(it, id, std::make_unique<PathNode>());
    return *it->second;
  }
  HandlerImpl::TextCallback& attributeSlot(NameId id) {
    for (auto& [n, cb] : attributes)
      if (n == id) return cb;
    return attributes.emplace_back(id, nullptr).second;
  }
  const HandlerImpl::TextCallback* attributeHandler(NameId id) const {
    for (const auto& [n, cb] : attributes)
      if (n == id) return cb ? &cb : nullptr;
    return nullptr;
  }
};

using Slot = std::variant<PathNode*, HandlerImpl::TextCallback*>;

[[noreturn]] void malformed() { throw std::invalid_argument("Malformed xpath"); }

// One open element (or the document): the nodes it matched and those its children are
// matched against. Children of the parent's empty-step candidates are candidates too; they
// are looked up in those nodes instead of being copied into every frame.
struct Frame {
  std::vector<PathNode*> nameMatches;
  std::vector<PathNode*> wildcardMatches;
  std::vector<std::pair<NameId, PathNode*>> named; // candidates under a non-empty step
  std::vector<PathNode*> empties;                  // candidates under the empty step
  size_t parent = 0;
  bool hasParent = false;

  void clear() {
    nameMatches.clear();
    wildcardMatches.clear();
    named.clear();
    empties.clear();
    hasParent = false;
  }
  void addEmpty(PathNode* n) {
    if (std::find(empties.begin(), empties.end(), n) == empties.end()) empties.push_back(n);
  }
  void addChildren(const PathNode* n) {
    for (const auto& [id, child] : n->children) {
      if (id == kEmptyStep)
        addEmpty(child.get());
      else
        named.emplace_back(id, child.get());
    }
  }
};

struct TransparentHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

// Name to number, looked up once per element and attribute: open addressing over a power of
// two with a byte-wise hash, which for names of a few bytes costs far less than the standard
// table's hash and modulo.
class NameTable {
public:
  NameTable() : slots(64) {
    intern("");
    intern("*");
  }

  NameId find(std::string_view name) const {
    const uint64_t h = hashOf(name);
    for (size_t i = h & (slots.size() - 1);; i = (i + 1) & (slots.size() - 1)) {
      const Slot& s = slots[i];
      if (s.id == kUnknown) return kUnknown;
      if (s.hash == h && s.key == name) return s.id;
    }
  }

  NameId intern(std::string_view name) {
    if (const NameId id = find(name); id != kUnknown) return id;
    if ((count + 1) * 2 > slots.size()) grow();
    const NameId id = static_cast<NameId>(count++);
    place(Slot{std::string(name), id, hashOf(name)});
    return id;
  }

private:
  struct Slot {
    std::string key;
    NameId id = kUnknown;
    uint64_t hash = 0;
  };
  static uint64_t hashOf(std::string_view s) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h ^ (h >> 29);
  }
  void place(Slot slot) {
    size_t i = slot.hash & (slots.size() - 1);
    while (slots[i].id != kUnknown) i = (i + 1) & (slots.size() - 1);
    slots[i] = std::move(slot);
  }
  void grow() {
    std::vector<Slot> old(slots.size() * 2);
    old.swap(slots);
    for (auto& s : old)
      if (s.id != kUnknown) place(std::move(s));
  }

  std::vector<Slot> slots;
  size_t count = 0;
};

bool sameName(const std::string& uri, const std::string& localName, const std::string& qName, const char* kUri,
              const char* kPrefix, const char* kLocal) {
  const std::string_view u = kUri ? kUri : "", p = kPrefix ? kPrefix : "", l = kLocal ? kLocal : "";
  if (localName != l || uri != u) return false;
  if (p.empty()) return qName == l;
  return qName.size() == p.size() + 1 + l.size() && qName.compare(0, p.size(), p) == 0 && qName[p.size()] == ':';
}

template <class T> bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

struct HandlerImpl::Impl {
  PathNode absolute;
  PathNode relative;
  NameTable names; // "" is kEmptyStep, "*" is kStarStep
  std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> namespaces; // URI -> prefix
  bool anyAttributeHandlers = false;
  const Locator* locator = nullptr;

  // frames[0 .. depth) are open; the vector keeps the rest for reuse.
  std::vector<Frame> frames;
  size_t depth = 0;
  std::vector<PathNode*> called;
  std::vector<std::pair<std::vector<Frame>, size_t>> saved;
  std::vector<PathNode*> attributeNodes; // of the element being started, once each
  std::string nameBuffer, attrUri, attrLocal, attrQName, attrName, attrValue;
  // Ids of the names of this document by the parser's interned pointers; cleared whenever a
  // document starts or ends, as the pointers are good only for one document.
  struct CachedName {
    const char* uri = nullptr;
    const char* prefix = nullptr;
    const char* local = nullptr;
    NameId id = kUnknown;
    bool used = false;
  };
  std::array<CachedName, 512> nameCache;
  void clearNameCache() {
    for (auto& c : nameCache) c.used = false;
  }
  NameId cachedId(const char* uri, const char* prefix, const char* local) {
    const auto p = [](const char* v) { return reinterpret_cast<uintptr_t>(v); };
    // Interned names lie a few bytes apart, so the low bits of the pointers are mixed in.
    const uint64_t mix = (p(local) * 0x9E3779B97F4A7C15ull) ^ (p(prefix) * 0xC2B2AE3D27D4EB4Full) ^
                         (p(uri) * 0x165667B19E3779F9ull);
    CachedName& c = nameCache[static_cast<size_t>(mix >> 55) & (nameCache.size() - 1)];
    if (c.used && c.local == local && c.prefix == prefix && c.uri == uri) return c.id;
    c.uri = uri;
    c.prefix = prefix;
    c.local = local;
    c.used = true;
    const auto view = [](const char* v) { return v ? std::string_view(v) : std::string_view(); };
    std::string_view name = view(local);
    std::string_view pre = view(prefix);
    if (const std::string* declared = declaredPrefix(view(uri))) pre = *declared;
    if (!pre.empty()) {
      attrName.assign(pre).append(":").append(name);
      name = attrName;
    }
    c.id = idOf(name);
    return c.id;
  }
  // The last URI looked up in the namespace table: documents repeat one or two URIs.
  std::string lastUri;
  const std::string* lastPrefix = nullptr;
  bool lastValid = false;

  Impl() = default;
  Impl(const Impl& o)
      : absolute(o.absolute), relative(o.relative), names(o.names), namespaces(o.namespaces),
        anyAttributeHandlers(o.anyAttributeHandlers) {}

  NameId intern(std::string_view name) { return names.intern(name); }
  NameId idOf(std::string_view name) const { return names.find(name); }

  Slot enter(std::string_view alternative);
  template <class F> void forEachAlternative(const std::string& path, F&& registerOne);
  void lookup(const Frame& f, NameId id, std::vector<PathNode*>& out) const;

  const std::string* declaredPrefix(std::string_view uri) {
    if (namespaces.empty()) return nullptr;
    if (!lastValid || uri != lastUri) {
      const auto it = namespaces.find(uri);
      lastUri.assign(uri);
      lastPrefix = it == namespaces.end() ? nullptr : &it->second;
      lastValid = true;
    }
    return lastPrefix;
  }
  // The name a path step must have to match: the declared prefix and the local name when the
  // URI is declared, else the qualified name as written.
  std::string_view matchName(std::string_view uri, std::string_view localName, std::string_view qName,
                             std::string& buffer) {
    const std::string* prefix = declaredPrefix(uri);
    if (!prefix) return qName;
    if (prefix->empty()) return localName;
    buffer.assign(*prefix).append(":").append(localName);
    return buffer;
  }

  Frame& push() {
    if (depth == frames.size()) frames.emplace_back();
    Frame& f = frames[depth++];
    f.clear();
    return f;
  }
};

Slot HandlerImpl::Impl::enter(std::string_view rest) {
  PathNode* node = rest.empty() || rest[0] != '/' ? &relative : &absolute;
  for (;;) {
    if (rest.empty()) malformed();
    if (rest[0] == '/') {
      rest.remove_prefix(1);
      if (rest.empty()) malformed();
    }
    const size_t slash = rest.find('/');
    const std::string_view step = rest.substr(0, slash);
    if (!step.empty() && step[0] == '@') {
      if (slash != std::string_view::npos) malformed();
      anyAttributeHandlers = true;
      return &node->attributeSlot(intern(step.substr(1)));
    }
    if (!step.empty() && step[0] == '*' && step.size() != 1) malformed();
    node = &node->childOrNew(intern(step));
    if (slash == std::string_view::npos) return node;
    rest.remove_prefix(slash);
  }
}

template <class F> void HandlerImpl::Impl::forEachAlternative(const std::string& path, F&& registerOne) {
  const std::string_view p(path);
  size_t begin = 0;
  while (begin < p.size()) {
    const size_t bar = p.find('|', begin);
    const std::string_view alternative = p.substr(begin, bar == std::string_view::npos ? p.npos : bar - begin);
    if (alternative.empty()) malformed();
    registerOne(enter(alternative));
    if (bar == std::string_view::npos) break;
    begin = bar + 1; // a single trailing "|" ends the loop here
  }
}

void HandlerImpl::Impl::lookup(const Frame& f, NameId id, std::vector<PathNode*>& out) const {
  if (id == kUnknown) return;
  for (const auto& [key, node] : f.named)
    if (key == id) out.push_back(node);
  if (f.hasParent)
    for (const PathNode* e : frames[f.parent].empties)
      if (PathNode* c = e->child(id)) out.push_back(c);
}

// ---------------------------------------------------------------------------------------------

HandlerImpl::HandlerImpl() : impl(std::make_unique<Impl>()) {}
// A copy is handed no parser's place: the original's ends with its parse.
HandlerImpl::HandlerImpl(const HandlerImpl& other) : impl(std::make_unique<Impl>(*other.impl)) { impl->locator = nullptr; }
HandlerImpl& HandlerImpl::operator=(const HandlerImpl& other) {
  if (this != &other) {
    impl = std::make_unique<Impl>(*other.impl);
    impl->locator = nullptr;
  }
  return *this;
}
HandlerImpl::~HandlerImpl() = default;

void HandlerImpl::addNamespace(const std::string& prefix, const std::string& uri) {
  impl->namespaces.emplace(uri, prefix);
  impl->lastValid = false;
}

void HandlerImpl::onElementStart(const std::string& path, StartCallback callback) {
  impl->forEachAlternative(path, [&](Slot s) { std::get<PathNode*>(s)->start.push_back(callback); });
}
void HandlerImpl::onElementEnd(const std::string& path, EndCallback callback) {
  impl->forEachAlternative(path, [&](Slot s) { std::get<PathNode*>(s)->end.push_back(callback); });
}
void HandlerImpl::onText(const std::string& path, TextCallback callback) {
  impl->forEachAlternative(path, [&](Slot s) { std::get<PathNode*>(s)->text.push_back(callback); });
}
void HandlerImpl::onAttribute(const std::string& path, TextCallback callback) {
  impl->forEachAlternative(path, [&](Slot s) { *std::get<TextCallback*>(s) = callback; });
}
void HandlerImpl::onElementStart(std::initializer_list<std::pair<std::string, StartCallback>> list) {
  for (const auto& [path, callback] : list) onElementStart(path, callback);
}
void HandlerImpl::onElementEnd(std::initializer_list<std::pair<std::string, EndCallback>> list) {
  for (const auto& [path, callback] : list) onElementEnd(path, callback);
}
void HandlerImpl::onText(std::initializer_list<std::pair<std::string, TextCallback>> list) {
  for (const auto& [path, callback] : list) onText(path, callback);
}
void HandlerImpl::onAttribute(std::initializer_list<std::pair<std::string, TextCallback>> list) {
  for (const auto& [path, callback] : list) onAttribute(path, callback);
}

void HandlerImpl::startDocument() {
  Impl& d = *impl;
  d.clearNameCache();
  if (d.depth > 0) {
    // A document inside an open one: keep the outer state for its endDocument.
    d.saved.emplace_back(std::move(d.frames), d.depth);
    d.frames.clear();
    d.depth = 0;
  }
  Frame& f = d.push();
  for (PathNode* root : {&d.absolute, &d.relative}) f.addChildren(root);
  f.addEmpty(&d.relative);
}

void HandlerImpl::endDocument() {
  Impl& d = *impl;
  d.clearNameCache();
  if (d.depth > 0) --d.depth;
  if (d.depth == 0 && !d.saved.empty()) {
    d.frames = std::move(d.saved.back().first);
    d.depth = d.saved.back().second;
    d.saved.pop_back();
  }
}

namespace {

// The kinds of a value that did not convert, once they name where it stands; so marked, they
// are not named again by a handler further out.
class PlacedCast final : public bad_lexical_cast {
public:
  using bad_lexical_cast::bad_lexical_cast;
};
class PlacedArgument final : public std::invalid_argument {
public:
  using std::invalid_argument::invalid_argument;
};

// A message that is the bad text itself, or a word of it.
bool partOf(const std::string& what, const std::string& value) {
  return what == value || (!what.empty() && value.find(what) != std::string::npos);
}

// Rethrows the exception in flight; a value that did not convert (the conversions'
// bad_lexical_cast, std::invalid_argument with the bad text or a word of it, as a value with a
// unit gives for its number, an enumeration's "Could not match input: " or a bad unit) comes
// back of the same kind, naming the attribute, its element and the line. Anything else passes
// as it was.
[[noreturn]] void rethrowPlaced(const std::string& element, const std::string* attribute, const std::string* value,
                                const Locator* where) {
  const auto place = [&] {
    std::string p = attribute ? "attribute " + *attribute + " of element " + element : "element " + element;
    if (where) p += ", line " + std::to_string(where->lineNumber());
    return p;
  };
  try {
    throw;
  } catch (const bad_lexical_cast& e) {
    if (typeid(e) != typeid(bad_lexical_cast)) throw;
    const std::string what = e.what();
    if (value && partOf(what, *value)) throw PlacedCast("Bad value \"" + *value + "\" for " + place());
    throw PlacedCast(what + " (" + place() + ")");
  } catch (const std::invalid_argument& e) {
    if (typeid(e) != typeid(std::invalid_argument)) throw;
    const std::string what = e.what();
    if (value && partOf(what, *value)) throw PlacedArgument("Bad value \"" + *value + "\" for " + place());
    if (what.rfind("Could not match input: ", 0) != 0 && what.rfind("Bad time unit: ", 0) != 0) throw;
    throw PlacedArgument(what + " (" + place() + ")");
  }
}

} // namespace

void HandlerImpl::setDocumentLocator(const Locator* locator) { impl->locator = locator; }

void HandlerImpl::startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                               const Attributes& attributes) {
  Impl& d = *impl;
  const size_t parentIndex = d.depth - 1;
  const auto* fast = dynamic_cast<const detail::AttributeNames*>(&attributes);
  NameId id;
  const char *eUri, *ePrefix, *eLocal;
  // The keys are those of the element the attributes came with, which a caller replaying
  // events may have renamed: use them only when they name this element.
  if (fast && fast->elementNameKeys(eUri, ePrefix, eLocal) && sameName(uri, localName, qName, eUri, ePrefix, eLocal))
    id = d.cachedId(eUri, ePrefix, eLocal);
  else
    id = d.idOf(d.matchName(uri, localName, qName, d.nameBuffer));

  const size_t index = d.depth;
  d.push(); // taken back below if a callback throws
  try {
    {
      Frame& f = d.frames[index];
      const Frame& parent = d.frames[parentIndex];
      f.parent = parentIndex;
      f.hasParent = true;
      d.lookup(parent, id, f.nameMatches);
      d.lookup(parent, kStarStep, f.wildcardMatches);

      for (auto* list : {&f.nameMatches, &f.wildcardMatches})
        for (PathNode* m : *list)
          for (const auto& [step, child] : m->children) {
            if (step != kEmptyStep) {
              f.named.emplace_back(step, child.get());
              continue;
            }
            f.addEmpty(child.get()); // an empty step also matches zero levels
            f.addChildren(child.get());
          }
      for (PathNode* e : parent.empties) {
        f.addEmpty(e);
        if (PathNode* c = e->child(kEmptyStep)) f.addEmpty(c);
      }
    }

    d.called.clear();
    for (auto* list : {&d.frames[index].nameMatches, &d.frames[index].wildcardMatches})
      for (PathNode* m : *list) {
        if (contains(d.called, m)) continue;
        d.called.push_back(m);
        try {
          for (const auto& cb : m->start) cb(attributes);
        } catch (...) {
          rethrowPlaced(qName.empty() ? localName : qName, nullptr, nullptr, d.locator);
        }
      }

    if (d.anyAttributeHandlers) {
      Frame& f = d.frames[index];
      // The nodes whose attribute handlers this element can reach; the called set of each
      // attribute is the same, so it is worked out once.
      d.attributeNodes.clear();
      for (auto* list : {&f.nameMatches, &f.wildcardMatches, &d.frames[parentIndex].empties})
        for (PathNode* n : *list)
          if (!n->attributes.empty() && !contains(d.attributeNodes, n)) d.attributeNodes.push_back(n);
      if (!d.attributeNodes.empty()) {
        const int count = attributes.getLength();
        for (int i = 0; i < count; ++i) {
          const char *aUri, *aPrefix, *aLocal;
          NameId aId;
          if (fast && fast->nameKeys(i, aUri, aPrefix, aLocal)) {
            aId = d.cachedId(aUri, aPrefix, aLocal);
          } else {
            d.attrUri = attributes.getURI(i);
            d.attrLocal = attributes.getLocalName(i);
            d.attrQName = attributes.getQName(i);
            aId = d.idOf(d.matchName(d.attrUri, d.attrLocal, d.attrQName, d.attrName));
          }
          if (aId == kUnknown) continue;
          bool haveValue = false;
          for (PathNode* n : d.attributeNodes) {
            const TextCallback* h = n->attributeHandler(aId);
            if (!h) continue;
            if (!haveValue) {
              if (fast)
                fast->valueInto(i, d.attrValue);
              else
                d.attrValue = attributes.getValue(i);
              haveValue = true;
            }
            try {
              (*h)(d.attrValue);
            } catch (...) {
              const std::string name = attributes.getQName(i);
              rethrowPlaced(qName.empty() ? localName : qName, &name, &d.attrValue, d.locator);
            }
          }
        }
      }
    }
  } catch (...) {
    --d.depth;
    throw;
  }
}

void HandlerImpl::endElement(const std::string&, const std::string&, const std::string&) {
  Impl& d = *impl;
  Frame& f = d.frames[d.depth - 1];
  d.called.clear();
  for (auto* list : {&f.nameMatches, &f.wildcardMatches})
    for (PathNode* m : *list) {
      if (contains(d.called, m)) continue;
      d.called.push_back(m);
      for (const auto& cb : m->end) cb();
    }
  --d.depth;
}

void HandlerImpl::characters(const std::string& text) {
  Impl& d = *impl;
  Frame& f = d.frames[d.depth - 1];
  d.called.clear();
  for (auto* list : {&f.nameMatches, &f.wildcardMatches})
    for (PathNode* m : *list) {
      if (contains(d.called, m)) continue;
      d.called.push_back(m);
      for (const auto& cb : m->text) cb(text);
    }
}

} // namespace KVLib::XML
