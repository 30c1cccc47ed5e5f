#include <kvlib/xml/handlerimpl.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace KVLib::XML {

namespace {

struct PathNode {
  std::unordered_map<std::string, std::unique_ptr<PathNode>> children; // by step name: a name, "*" or ""
  std::vector<HandlerImpl::StartCallback> start;
  std::vector<HandlerImpl::EndCallback> end;
  std::vector<HandlerImpl::TextCallback> text;
  std::unordered_map<std::string, HandlerImpl::TextCallback> attributes;

  PathNode() = default;
  PathNode(const PathNode& o) : start(o.start), end(o.end), text(o.text), attributes(o.attributes) {
    for (const auto& [name, child] : o.children) children.emplace(name, std::make_unique<PathNode>(*child));
  }
  PathNode& operator=(const PathNode&) = delete;
};

using Slot = std::variant<PathNode*, HandlerImpl::TextCallback*>;

const std::string kStar = "*";
const std::string kEmpty;

[[noreturn]] void malformed() { throw std::invalid_argument("Malformed xpath"); }

// One open element (or the document): the nodes it matched and those its children are
// matched against. Children of the parent's empty-step candidates are candidates too; they
// are looked up in those nodes instead of being copied into every frame.
struct Frame {
  std::vector<PathNode*> nameMatches;
  std::vector<PathNode*> wildcardMatches;
  std::vector<std::pair<const std::string*, PathNode*>> named; // candidates under a non-empty step name
  std::vector<PathNode*> empties;                              // candidates under the empty step name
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
  void addChildren(PathNode* n) {
    for (const auto& [name, child] : n->children) {
      if (name.empty())
        addEmpty(child.get());
      else
        named.emplace_back(&name, child.get());
    }
  }
};

template <class T> bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

struct HandlerImpl::Impl {
  PathNode absolute;
  PathNode relative;
  std::unordered_map<std::string, std::string> namespaces; // URI -> prefix
  bool anyAttributeHandlers = false;

  // frames[0 .. depth) are open; the vector keeps the rest for reuse.
  std::vector<Frame> frames;
  size_t depth = 0;
  std::vector<PathNode*> called;
  std::vector<std::pair<std::vector<Frame>, size_t>> saved;
  std::string nameBuffer;

  Impl() = default;
  Impl(const Impl& o)
      : absolute(o.absolute), relative(o.relative), namespaces(o.namespaces),
        anyAttributeHandlers(o.anyAttributeHandlers) {}

  Slot enter(std::string_view alternative);
  template <class F> void forEachAlternative(const std::string& path, F&& registerOne);
  void lookup(const Frame& f, const std::string& name, std::vector<PathNode*>& out) const;
  const std::string& matchName(const std::string& uri, const std::string& localName, const std::string& qName,
                               std::string& buffer) const;
  Frame& top() { return frames[depth - 1]; }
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
      return &node->attributes[std::string(step.substr(1))];
    }
    if (!step.empty() && step[0] == '*' && step.size() != 1) malformed();
    auto& child = node->children[std::string(step)];
    if (!child) child = std::make_unique<PathNode>();
    node = child.get();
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

void HandlerImpl::Impl::lookup(const Frame& f, const std::string& name, std::vector<PathNode*>& out) const {
  for (const auto& [key, node] : f.named)
    if (*key == name) out.push_back(node);
  if (f.hasParent)
    for (PathNode* e : frames[f.parent].empties)
      if (auto c = e->children.find(name); c != e->children.end()) out.push_back(c->second.get());
}

const std::string& HandlerImpl::Impl::matchName(const std::string& uri, const std::string& localName,
                                                const std::string& qName, std::string& buffer) const {
  if (namespaces.empty()) return qName;
  const auto it = namespaces.find(uri);
  if (it == namespaces.end()) return qName;
  if (it->second.empty()) return localName;
  buffer.assign(it->second).append(":").append(localName);
  return buffer;
}

// ---------------------------------------------------------------------------------------------

HandlerImpl::HandlerImpl() : impl(std::make_unique<Impl>()) {}
HandlerImpl::HandlerImpl(const HandlerImpl& other) : impl(std::make_unique<Impl>(*other.impl)) {}
HandlerImpl& HandlerImpl::operator=(const HandlerImpl& other) {
  if (this != &other) impl = std::make_unique<Impl>(*other.impl);
  return *this;
}
HandlerImpl::~HandlerImpl() = default;

void HandlerImpl::addNamespace(const std::string& prefix, const std::string& uri) {
  impl->namespaces.emplace(uri, prefix);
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
  if (d.depth > 0) --d.depth;
  if (d.depth == 0 && !d.saved.empty()) {
    d.frames = std::move(d.saved.back().first);
    d.depth = d.saved.back().second;
    d.saved.pop_back();
  }
}

void HandlerImpl::startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                               const Attributes& attributes) {
  Impl& d = *impl;
  const size_t parentIndex = d.depth - 1;
  const std::string& name = d.matchName(uri, localName, qName, d.nameBuffer);

  const size_t index = d.depth;
  d.push(); // taken back below if a callback throws
  try {
    Frame& f = d.frames[index];
    const Frame& parent = d.frames[parentIndex];
    f.parent = parentIndex;
    f.hasParent = true;
    d.lookup(parent, name, f.nameMatches);
    d.lookup(parent, kStar, f.wildcardMatches);

    for (auto* list : {&f.nameMatches, &f.wildcardMatches})
      for (PathNode* m : *list)
        for (const auto& [step, child] : m->children) {
          if (!step.empty()) {
            f.named.emplace_back(&step, child.get());
            continue;
          }
          f.addEmpty(child.get()); // an empty step also matches zero levels
          f.addChildren(child.get());
        }
    for (PathNode* e : parent.empties) {
      f.addEmpty(e);
      if (auto c = e->children.find(kEmpty); c != e->children.end()) f.addEmpty(c->second.get());
    }

    d.called.clear();
    for (auto* list : {&f.nameMatches, &f.wildcardMatches})
      for (PathNode* m : *list) {
        if (contains(d.called, m)) continue;
        d.called.push_back(m);
        for (const auto& cb : m->start) cb(attributes);
      }

    if (d.anyAttributeHandlers) {
      Frame& f = d.frames[index];
      const int count = attributes.getLength();
      std::string buffer;
      for (int i = 0; i < count; ++i) {
        const std::string aUri = attributes.getURI(i);
        const std::string aLocal = attributes.getLocalName(i);
        const std::string aQName = attributes.getQName(i);
        const std::string& aName = d.matchName(aUri, aLocal, aQName, buffer);
        bool haveValue = false;
        std::string value;
        d.called.clear();
        const auto offer = [&](PathNode* n) {
          if (contains(d.called, n)) return;
          d.called.push_back(n);
          const auto h = n->attributes.find(aName);
          if (h == n->attributes.end() || !h->second) return;
          if (!haveValue) {
            value = attributes.getValue(i);
            haveValue = true;
          }
          h->second(value);
        };
        for (auto* list : {&f.nameMatches, &f.wildcardMatches})
          for (PathNode* m : *list) offer(m);
        for (PathNode* e : d.frames[parentIndex].empties) offer(e);
      }
    }
  } catch (...) {
    --d.depth;
    throw;
  }
}

void HandlerImpl::endElement(const std::string&, const std::string&, const std::string&) {
  Impl& d = *impl;
  Frame& f = d.top();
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
  Frame& f = d.top();
  d.called.clear();
  for (auto* list : {&f.nameMatches, &f.wildcardMatches})
    for (PathNode* m : *list) {
      if (contains(d.called, m)) continue;
      d.called.push_back(m);
      for (const auto& cb : m->text) cb(text);
    }
}

} // namespace KVLib::XML
