// Skin application: the selector path of a component, the walk that styles a subtree, the skin
// stamp, and the component's own reading of its style. These members of the skin walk component
// trees, so they live with the components: the skin below sees Component only declared.
#include <kvui/components/component.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include <kvlib/log/logger.h>

namespace KVUi {

Skin::Element Skin::Element::forComponent(const Component* parent, const Component& c) noexcept {
  std::uint8_t pseudo = const_cast<Component&>(c).styleFlags();
  if (parent) {
    if (parent->firstChild() == &c) pseudo |= FirstChild;
    if (parent->lastChild() == &c) pseudo |= LastChild;
  }
  if (const auto* axis = dynamic_cast<const UseStyleFlags*>(&c)) {
    if (axis->hasStyleFlag(UseStyleFlags::Horizontal)) pseudo |= Horizontal;
    if (axis->hasStyleFlag(UseStyleFlags::Vertical)) pseudo |= Vertical;
  }
  return borrow(c, pseudo);
}

Skin::Path Skin::buildSelectorPath(const Component* context) {
  Path path;
  path.reserve(40);
  const Component* c = context;
  int hops = 0;
  while (c) {
    const Component* last = c;
    for (; c; c = c->parent()) {
      path.push_back(Element::forComponent(c->parent(), *c));
      last = c;
    }
    // A popup's content continues below the component that opened it.
    Frame* frame = last->frame();
    const FrameOwner owner = frameOwner();
    if (!frame || !owner) break;
    c = owner(frame);
    if (c && ++hops > maxOwnerHops) {
      KVLib::Logger::root().log(KVLib::Logger::WARN, "Skin: popup owner chain longer than {} frames cut", maxOwnerHops);
      break;
    }
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::uint32_t Skin::stamp(const Component& root) const noexcept {
  const void* anchor = root.frame() ? static_cast<const void*>(root.frame()) : static_cast<const void*>(&root);
  return std::uint32_t(reinterpret_cast<std::uintptr_t>(anchor) << 13) | m_id;
}

bool Skin::isApplied(const Component& component, const Component& root) const noexcept {
  return component.skinStamp() == stamp(root);
}

struct Skin::Walk {
  Path path;
  Component* parent = nullptr;
  const StyleImpl* parentStyle = nullptr;
  std::uint32_t stamp = 0;
};

void Skin::styleSubtree(Component& component, Walk& walk) {
  const std::size_t size = walk.path.size();
  walk.path.push_back(Element::forComponent(walk.parent, component));
  struct Restore {
    Walk& w;
    std::size_t size;
    Component* parent;
    const StyleImpl* style;
    ~Restore() {
      w.path.erase(w.path.begin() + static_cast<std::ptrdiff_t>(size), w.path.end());
      w.parent = parent;
      w.parentStyle = style;
    }
  } restore{walk, size, walk.parent, walk.parentStyle};

  StyleImpl style(walk.parentStyle, m_context, walk.path, walk.path.size(), &component);
  if (style.anyMatches()) {
    component.applyStyle(style);
    component.setSkinStamp(walk.stamp);
  }
  walk.parent = &component;
  walk.parentStyle = &style;
  // Children may change while styled; walk over a copy of the list.
  const auto children = component.children();
  for (const auto& child : children) styleSubtree(*child, walk);
}

void Skin::apply(Component& component, Component* context, bool force) {
  const std::uint32_t s = stamp(component);
  if (!force && component.skinStamp() == s) return;
  KVLib::Logger::ScopedTimer timer(KVLib::Logger::root(), "Skin::apply", true, KVLib::Logger::DEBUG);
  auto& ctx = *m_context;
  ctx.fontLoadTime = 0;
  ctx.fontLoads = 0;
  ctx.fontFails = 0;
  const auto widths = Font::WidthCache::create();
  if (!context && component.isAttached()) context = component.parent();
  Walk walk;
  walk.path = buildSelectorPath(context);
  walk.parent = context;
  walk.stamp = s;
  styleSubtree(component, walk);
  auto& log = KVLib::Logger::root();
  if (log.admits(KVLib::Logger::DEBUG)) {
    log.log(KVLib::Logger::DEBUG, "Font loading time: {}ms", ctx.fontLoadTime / 1000000);
    log.log(KVLib::Logger::DEBUG, "Font loads: {}", ctx.fontLoads);
    log.log(KVLib::Logger::DEBUG, "Font fails: {}", ctx.fontFails);
  }
}

void Skin::StyleImpl::child(Component& c) const {
  with(
      [&c](const Style& style) {
        c.applyStyle(style);
        for (const auto& kid : c.children()) style.child(*kid);
      },
      c);
}

// The component's part of its style: its background, its weight, then its decorator's.
void Component::applyStyle(const Style& style) {
  KVLib::Ref<Background> b = m_background;
  if (style.background(b, m_background)) {
    m_background = std::move(b);
    send(Tags::recompute);
  }
  setFlag(NoBackground, !m_background);
  int w = m_weight;
  if (style.weight(w, m_weight)) setWeight(w);
  if (m_decorator) m_decorator->applyStyle(style);
}

} // namespace KVUi
