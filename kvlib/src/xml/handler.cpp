#include <kvlib/xml/handler.h>

#include <algorithm>
#include <new>

namespace KVLib::XML {

namespace {

// A snapshot of a handler list: on the stack for up to six handlers, so that the common
// delivery allocates nothing; the snapshot keeps removed handlers alive until it ends.
template <class H> class Snapshot {
public:
  explicit Snapshot(const std::vector<std::shared_ptr<H>>& list) : n(list.size()) {
    if (n <= kInline) {
      items = reinterpret_cast<std::shared_ptr<H>*>(inlineStorage);
    } else {
      heap = std::make_unique<std::shared_ptr<H>[]>(n);
      items = heap.get();
    }
    for (size_t i = 0; i < n; ++i) {
      if (heap)
        items[i] = list[i];
      else
        new (&items[i]) std::shared_ptr<H>(list[i]);
    }
  }
  ~Snapshot() {
    if (!heap)
      for (size_t i = 0; i < n; ++i) items[i].~shared_ptr<H>();
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  std::shared_ptr<H>* begin() const { return items; }
  std::shared_ptr<H>* end() const { return items + n; }

private:
  static constexpr size_t kInline = 6;
  size_t n;
  std::shared_ptr<H>* items = nullptr;
  std::unique_ptr<std::shared_ptr<H>[]> heap;
  alignas(std::shared_ptr<H>) unsigned char inlineStorage[kInline * sizeof(std::shared_ptr<H>)];
};

template <class H> std::shared_ptr<H> popLast(std::vector<std::shared_ptr<H>>& list) {
  if (list.empty()) return nullptr;
  std::shared_ptr<H> last = std::move(list.back());
  list.pop_back();
  return last;
}

template <class H> void removeFirst(std::vector<std::shared_ptr<H>>& list, const std::shared_ptr<H>& handler) {
  auto it = std::find(list.begin(), list.end(), handler);
  if (it != list.end()) list.erase(it);
}

} // namespace

template <class H, class F> void HandlerProxy::deliver(const std::vector<std::shared_ptr<H>>& list, F&& call) {
  if (list.empty()) return;
  Snapshot<H> copy(list);
  for (auto& h : copy) call(*h);
}

void HandlerProxy::addContentHandler(std::shared_ptr<ContentHandler> handler) {
  // One added while a document is read learns where the parser stands, as the others did.
  if (handler && locator) handler->setDocumentLocator(locator);
  contentHandlers.push_back(std::move(handler));
}
void HandlerProxy::addLexicalHandler(std::shared_ptr<LexicalHandler> handler) {
  lexicalHandlers.push_back(std::move(handler));
}
std::shared_ptr<ContentHandler> HandlerProxy::popContentHandler() { return popLast(contentHandlers); }
std::shared_ptr<LexicalHandler> HandlerProxy::popLexicalHandler() { return popLast(lexicalHandlers); }
void HandlerProxy::removeContentHandler(const std::shared_ptr<ContentHandler>& handler) {
  removeFirst(contentHandlers, handler);
}
void HandlerProxy::removeLexicalHandler(const std::shared_ptr<LexicalHandler>& handler) {
  removeFirst(lexicalHandlers, handler);
}

void HandlerProxy::setDocumentLocator(const Locator* l) {
  locator = l;
  deliver(contentHandlers, [&](ContentHandler& h) { h.setDocumentLocator(l); });
}
void HandlerProxy::startDocument() {
  deliver(contentHandlers, [&](ContentHandler& h) { h.startDocument(); });
}
void HandlerProxy::endDocument() {
  deliver(contentHandlers, [&](ContentHandler& h) { h.endDocument(); });
}
void HandlerProxy::startPrefixMapping(const std::string& prefix, const std::string& uri) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.startPrefixMapping(prefix, uri); });
}
void HandlerProxy::endPrefixMapping(const std::string& prefix) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.endPrefixMapping(prefix); });
}
void HandlerProxy::startElement(const std::string& uri, const std::string& localName, const std::string& qName,
                                const Attributes& attributes) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.startElement(uri, localName, qName, attributes); });
}
void HandlerProxy::endElement(const std::string& uri, const std::string& localName, const std::string& qName) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.endElement(uri, localName, qName); });
}
void HandlerProxy::characters(const std::string& text) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.characters(text); });
}
void HandlerProxy::ignorableWhitespace(const std::string& text) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.ignorableWhitespace(text); });
}
void HandlerProxy::processingInstruction(const std::string& target, const std::string& data) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.processingInstruction(target, data); });
}
void HandlerProxy::skippedEntity(const std::string& name) {
  deliver(contentHandlers, [&](ContentHandler& h) { h.skippedEntity(name); });
}

void HandlerProxy::startDTD(const std::string& name, const std::string& publicId, const std::string& systemId) {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.startDTD(name, publicId, systemId); });
}
void HandlerProxy::endDTD() {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.endDTD(); });
}
void HandlerProxy::startEntity(const std::string& name) {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.startEntity(name); });
}
void HandlerProxy::endEntity(const std::string& name) {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.endEntity(name); });
}
void HandlerProxy::startCDATA() {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.startCDATA(); });
}
void HandlerProxy::endCDATA() {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.endCDATA(); });
}
void HandlerProxy::comment(const std::string& text) {
  deliver(lexicalHandlers, [&](LexicalHandler& h) { h.comment(text); });
}

} // namespace KVLib::XML
