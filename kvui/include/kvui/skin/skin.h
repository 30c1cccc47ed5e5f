// The skin engine: a parsed style sheet, its rules, and the selector elements they are matched
// against. One level of a selector, or of a component's selector path, is an Element.
#pragma once

#include <kvui/graphics/baseobject.h>
#include <kvui/skin/styleselector.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KVUi {

class Skin : public BaseObject {
public:
  class Attribute;
  template <typename T>
  class AttributeImpl;
  class BackgroundGenerator;

  // One level of a selector or of a path. An owning Element holds a use of each of its three
  // handles; a borrowed one (a path level made from a component) takes none and must not outlive
  // the component it was made from. Copies always own.
  class Element {
  public:
    Element() noexcept = default;
    // Names are interned; the classes are combined as StyleSelector::addClasses does.
    static Element fromNames(std::string_view type, std::string_view id,
                             const std::vector<std::string>& classes, std::uint8_t pseudo);
    Element(StyleSelector::TypeName&& type, StyleSelector::IdName&& id, StyleSelector::ClassSet&& classes,
            bool anchored, std::uint8_t pseudo) noexcept
        : m_type(type.detach()), m_id(id.detach()), m_classes(classes.detach()), m_pseudo(pseudo),
          m_anchored(anchored), m_owning(true) {}
    static Element borrow(const StyleSelector& s, std::uint8_t pseudo) noexcept {
      Element e;
      e.m_type = s.type().handle();
      e.m_id = s.idName().handle();
      e.m_classes = s.classSet().handle();
      e.m_pseudo = pseudo;
      return e;
    }
    Element(const Element& o) noexcept;
    Element(Element&& o) noexcept;
    Element& operator=(const Element& o) noexcept;
    Element& operator=(Element&& o) noexcept;
    ~Element() { drop(); }

    std::uint16_t type() const noexcept { return m_type; }
    std::uint16_t id() const noexcept { return m_id; }
    std::uint16_t classes() const noexcept { return m_classes; }
    std::uint8_t pseudo() const noexcept { return m_pseudo; }
    bool anchored() const noexcept { return m_anchored; }
    void setAnchored(bool a) noexcept { m_anchored = a; }
    void setPseudo(std::uint8_t p) noexcept { m_pseudo = p; }

    friend bool operator==(const Element& a, const Element& b) noexcept {
      return a.m_type == b.m_type && a.m_id == b.m_id && a.m_classes == b.m_classes &&
             a.m_pseudo == b.m_pseudo && a.m_anchored == b.m_anchored;
    }

  private:
    void drop() noexcept;
    void takeUses() noexcept;

    std::uint16_t m_type = 0;
    std::uint16_t m_id = 0;
    std::uint16_t m_classes = 0;
    std::uint8_t m_pseudo = 0;
    bool m_anchored = false;
    bool m_owning = false;
  };

  // Root first, the styled component last.
  using Path = std::vector<Element>;
};

} // namespace KVUi
