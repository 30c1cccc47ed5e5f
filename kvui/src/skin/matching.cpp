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

namespace {

constexpr std::uint32_t idKey(std::uint16_t h) noexcept { return 0x10000u | h; }
constexpr std::uint32_t classKey(std::uint16_t h) noexcept { return 0x20000u | h; }
constexpr std::uint32_t typeKey(std::uint16_t h) noexcept { return 0x30000u | h; }

const Skin::Context::SelectorIndex& indexOf(const Skin::Context& context) {
  auto& index = context.selectorIndex;
  if (index.rules == context.rules.size()) return index;
  index.buckets.clear();
  index.universal.clear();
  for (std::uint32_t r = 0; r < context.rules.size(); ++r) {
    const auto& selectors = context.rules[r].selectors;
    for (std::uint32_t s = 0; s < selectors.size(); ++s) {
      const Skin::Context::SelectorIndex::Entry e{r, s};
      if (selectors[s].elements.empty()) {
        index.universal.push_back(e);
        continue;
      }
      const auto& subject = selectors[s].elements.front();
      const auto& classes = StyleSelector::classList(subject.classes());
      if (subject.id()) index.buckets[idKey(subject.id())].push_back(e);
      else if (!classes.empty()) index.buckets[classKey(classes.front())].push_back(e);
      else if (subject.type()) index.buckets[typeKey(subject.type())].push_back(e);
      else index.universal.push_back(e);
    }
  }
  index.rules = context.rules.size();
  return index;
}

} // namespace

void Skin::Context::collectMatches(const Context& context, const Path& path, Matches& out) {
  if (path.empty()) {
    for (auto rule = context.rules.rbegin(); rule != context.rules.rend(); ++rule)
      for (const auto& selector : rule->selectors)
        if (matches(selector, path)) out.push_back({selector.priority, &*rule});
    return;
  }
  const auto& index = indexOf(context);
  const Element& last = path.back();
  std::vector<SelectorIndex::Entry> candidates(index.universal);
  auto take = [&](std::uint32_t key) {
    if (auto it = index.buckets.find(key); it != index.buckets.end())
      candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  if (last.id()) take(idKey(last.id()));
  for (auto h : StyleSelector::classList(last.classes())) take(classKey(h));
  if (last.type()) take(typeKey(last.type()));
  // The order of a full visit: rules from the last, selectors in order.
  std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  for (const auto& [r, s] : candidates) {
    const Rule& rule = context.rules[r];
    if (matches(rule.selectors[s], path)) out.push_back({rule.selectors[s].priority, &rule});
  }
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
