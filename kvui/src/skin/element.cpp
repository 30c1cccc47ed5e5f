/*
 * Keeps the use counts behind an element's type, id and class set in step with its lifetime. An
 * element built by copying takes one use of each name through takeUses(), while a move passes on
 * the uses the source had. m_owning records whether there are uses to give back, so drop() can run
 * twice without releasing twice.
 */
#include <kvui/skin/skin.h>

namespace KVUi {

Skin::Element Skin::Element::fromNames(std::string_view type, std::string_view id,
                                       const std::vector<std::string>& classes, std::uint8_t pseudo) {
  StyleSelector s;
  s.setType(type);
  s.setId(id);
  if (!classes.empty()) s.addClasses(classes);
  auto t = s.type();
  auto i = s.idName();
  auto c = s.classSet();
  return Element(std::move(t), std::move(i), std::move(c), false, pseudo);
}

void Skin::Element::takeUses() noexcept {
  StyleNames::addUse(StyleNames::TypeTable, m_type);
  StyleNames::addUse(StyleNames::IdTable, m_id);
  StyleNames::addClassSetUse(m_classes);
  m_owning = true;
}

void Skin::Element::drop() noexcept {
  if (!m_owning) return;
  StyleNames::release(StyleNames::TypeTable, m_type);
  StyleNames::release(StyleNames::IdTable, m_id);
  StyleNames::releaseClassSet(m_classes);
  m_owning = false;
}

Skin::Element::Element(const Element& o) noexcept
    : m_type(o.m_type), m_id(o.m_id), m_classes(o.m_classes), m_pseudo(o.m_pseudo), m_anchored(o.m_anchored) {
  takeUses();
}

Skin::Element::Element(Element&& o) noexcept
    : m_type(o.m_type), m_id(o.m_id), m_classes(o.m_classes), m_pseudo(o.m_pseudo), m_anchored(o.m_anchored),
      m_owning(o.m_owning) {
  o.m_owning = false;
  o.m_type = o.m_id = o.m_classes = 0;
}

// The copy takes its uses before the move assignment drops the old ones, so a name held by both
// sides keeps a use throughout.
Skin::Element& Skin::Element::operator=(const Element& o) noexcept {
  if (this == &o) return *this;
  Element copy(o);
  return *this = std::move(copy);
}

Skin::Element& Skin::Element::operator=(Element&& o) noexcept {
  // Without this test, drop() would release the very names being assigned and the clearing below
  // would zero them.
  if (this == &o) return *this;
  drop();
  m_type = o.m_type;
  m_id = o.m_id;
  m_classes = o.m_classes;
  m_pseudo = o.m_pseudo;
  m_anchored = o.m_anchored;
  m_owning = o.m_owning;
  o.m_owning = false;
  o.m_type = o.m_id = o.m_classes = 0;
  return *this;
}

} // namespace KVUi
