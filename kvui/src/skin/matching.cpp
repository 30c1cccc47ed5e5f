// Rule matching: selectors against selector paths, and the cascade-ordered rule list of a path.
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <algorithm>

namespace KVUi {
namespace {

bool elementMatches(const Skin::Element& sel, const Skin::Element& at) noexcept {
  if (sel.type() && sel.type() != at.type()) return false;
  if (sel.id() && sel.id() != at.id()) return false;
  if (sel.classes() && sel.classes() != at.classes()) {
    const auto& want = StyleSelector::classList(sel.classes());
    const auto& have = StyleSelector::classList(at.classes());
    if (!std::includes(have.begin(), have.end(), want.begin(), want.end())) return false;
  }
  const std::uint8_t pseudo = sel.pseudo() & ~0x03u;
  return (at.pseudo() & pseudo) == pseudo;
}

bool before(const Skin::Match& a, const Skin::Match& b) noexcept {
  const auto sa = a.priority & 0xFFFFFFu, sb = b.priority & 0xFFFFFFu;
  if (sa != sb) return sa > sb;
  return (a.priority >> 24) > (b.priority >> 24);
}

} // namespace

bool Skin::matches(const Selector& selector, const Path& path) noexcept {
  std::size_t level = path.size();
  for (const auto& element : selector.elements) {
    for (;;) {
      if (level == 0) return false;
      if (elementMatches(element, path[level - 1])) {
        --level;
        break;
      }
      if (element.anchored()) return false;
      --level;
    }
  }
  return true;
}

void Skin::Context::collectMatches(const Context& context, const Path& path, Matches& out) {
  for (auto rule = context.rules.rbegin(); rule != context.rules.rend(); ++rule)
    for (const auto& selector : rule->selectors)
      if (matches(selector, path)) out.push_back({selector.priority, &*rule});
}

std::size_t Skin::Context::PathHash::operator()(const Path& path) const noexcept {
  std::uint64_t h = 0;
  for (const auto& e : path) {
    const std::uint64_t fields = (std::uint64_t(e.type()) << 48) | (std::uint64_t(e.classes()) << 32) |
                                 (std::uint64_t(e.id()) << 16) | (std::uint64_t(e.pseudo()) << 1) | e.anchored();
    h = h * 31 + fields;
  }
  return std::size_t(h ^ (h >> 29));
}

const Skin::Matches& Skin::Context::matchRules(const Path& path, Matches& own) {
  if (matchCacheEnabled)
    if (auto it = matchCache.find(path); it != matchCache.end()) return it->second;
  Matches found;
  collectMatches(*this, path, found);
  for (auto it = imports.rbegin(); it != imports.rend(); ++it)
    if ((*it)->context().get() != this) collectMatches(*(*it)->context(), path, found);
  std::stable_sort(found.begin(), found.end(), before);
  if (matchCacheEnabled) return matchCache.emplace(path, std::move(found)).first->second;
  own = std::move(found);
  return own;
}

} // namespace KVUi
