// Attribute lookup: the search of a style's matched rules, in precedence order, for one attribute
// type and a set of states, climbing to the parent levels where the class is inherited.
//
// StyleImpl here is the part of the skin's style that the search needs: its parent style, the
// shared context, the path with the level it stands for, and its matched rules. The readers of
// the Style interface build on it.
#pragma once

#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>
#include <kvui/skin/style.h>

#include <map>
#include <memory>
#include <unordered_map>

namespace KVUi {

class Skin::StyleImpl : public Style {
public:
  // level: how many path Elements this style stands for (its component's is the last of them).
  StyleImpl(const StyleImpl* parent, std::shared_ptr<Context> context, const Path& path, std::size_t level,
            Component* component = nullptr);
  ~StyleImpl() override = default;
  StyleImpl(const StyleImpl&) = delete;
  StyleImpl& operator=(const StyleImpl&) = delete;

  const StyleImpl* parent() const noexcept { return m_parent; }
  const std::shared_ptr<Context>& context() const noexcept { return m_context; }
  const Path& path() const noexcept { return *m_path; }
  std::size_t level() const noexcept { return m_level; }
  const Matches& matches() const noexcept { return *m_matches; }
  Component* component() const noexcept { return m_component; }
  // False while the background reader composes: brushes then resolve single states.
  bool multiState() const noexcept { return m_multiState; }
  void setMultiState(bool on) const noexcept { m_multiState = on; }
  // This level or one of the parent levels of the walk has a matching rule.
  bool anyMatches() const noexcept;

  // Called with the rule that answered a reader; the details report records it.
  virtual void found(const Rule& rule, const Attribute& attribute, std::uint8_t state) const {
    (void)rule; (void)attribute; (void)state;
  }

  // The state set of a reader's 16-bit state argument: single-state when the high byte is set and
  // the low byte has no bit above the two lowest. A multi-state style gives {low byte} for a single
  // state and {0, 1, 2} otherwise; else {0, low byte} or {0}. std::out_of_range for a state that
  // is no pseudo-class.
  PseudoClassSet stateSet(std::uint16_t state) const;


  using Style::element;
  bool color(Color& out, const Color& def, std::uint16_t state = 0) const override;
  bool colorBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const override;
  bool fillColor(Color& out, const Color& def, std::uint16_t state = 0) const override;
  bool fillBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const override;
  bool lineWidth(double& out, double def, std::uint16_t state = 0) const override;
  bool lineStyle(LineStyle& out, const LineStyle& def, std::uint16_t state = 0) const override;
  bool background(BackgroundRef& out, const BackgroundRef& def, std::uint16_t state = 0) const override;
  bool fontColor(Color& out, const Color& def, std::uint16_t state = 0) const override;
  bool fontBrush(BrushRef& out, const BrushRef& def, std::uint16_t state = 0) const override;
  bool font(FontRef& out, const FontRef& def, std::uint16_t state = 0) const override;
  bool inset(Point& out, const Point& def, std::uint16_t state = 0) const override;
  bool offset(Point& out, const Point& def, std::uint16_t state = 0) const override;
  bool alignment(Align& out, Align def, std::uint16_t state = 0) const override;
  bool spacing(double& out, double def, std::uint16_t state = 0) const override;
  bool styleFlags(StyleFlags& out, StyleFlags def, std::uint16_t state = 0) const override;
  bool weight(int& out, int def, std::uint16_t state = 0) const override;
  bool textAlign(TextAlignment& out, TextAlignment def, std::uint16_t state = 0) const override;

  void child(Component& c) const override;
  void with(const Callback& callback, Component& c) const override;
  void element(const Callback& callback, std::string_view type, std::string_view id,
               const std::vector<std::string>& classes, std::uint8_t pseudo = 0) const override;
  bool changed() const noexcept override { return m_changed; }

protected:
  // The style of one more level, whose Element the caller has appended to the path. Diagnostic
  // styles make children of their own kind.
  virtual std::unique_ptr<StyleImpl> makeChild(Component* component) const;
  // Stores v into out, marking the style changed, when they differ.
  template <typename T>
  bool store(T& out, const T& v) const {
    if (out == v) return false;
    out = v;
    m_changed = true;
    return true;
  }
  void markChanged() const noexcept { m_changed = true; }

private:
  const Attribute* plain(std::uint8_t type, std::uint16_t state, bool climb = false) const;
  bool colorOf(std::uint8_t colorType, std::uint8_t brushType, Color& out, const Color& def,
               std::uint16_t state) const;
  bool brushOf(std::uint8_t type, BrushRef& out, const BrushRef& def, std::uint16_t state) const;
  bool number(std::uint8_t type, double& out, double def, std::uint16_t state) const;
  bool point(std::uint8_t type, Point& out, const Point& def, std::uint16_t state) const;

  const StyleImpl* m_parent;
  std::shared_ptr<Context> m_context;
  const Path* m_path;
  std::size_t m_level;
  Matches m_own;
  const Matches* m_matches;
  Component* m_component;
  mutable bool m_multiState = true;
  mutable bool m_changed = false;
};

namespace SkinLookup {

using Klass = Skin::Attribute::Klass;

// The first attribute of the type that answers one of the states; null when none does.
const Skin::Attribute* find(const Skin::StyleImpl& start, std::uint8_t type, const PseudoClassSet& states, Klass klass,
                            bool climb = false);
// As find for CoordAttribute types: relative values met on the way are added to sum (each
// attribute once), and the absolute one that ends the search is returned.
const Skin::Attribute::CoordAttribute* findNumber(const Skin::StyleImpl& start, std::uint8_t type,
                                                  const PseudoClassSet& states, double& sum);

using BrushTable = std::unordered_map<std::uint8_t, KVLib::Ref<Brush>>;
// True when every state of the set received a brush.
bool collectBrushes(const Skin::StyleImpl& start, std::uint8_t type, const PseudoClassSet& states, BrushTable& table);

struct Backgrounds {
  std::multimap<std::uint8_t, KVLib::Ref<Background>> list;   // several per state, in the order found
  PseudoClassSet withBackground;
  KVLib::enum_map<PseudoClasses, Outline> outline;
  KVLib::enum_map<PseudoClasses, std::uint8_t> flags;   // layer 1, hslide 2, vslide 4, inverse 8
  KVLib::enum_map<PseudoClasses, Point> size;
};
void collectBackgrounds(const Skin::StyleImpl& start, const PseudoClassSet& states, Backgrounds& out);

// One reference for a per-state table: the default, the only entry, the single state's, the one
// shared object, or a mapper over the states.
KVLib::Ref<Brush> reduce(BrushTable table, const PseudoClassSet& states, const KVLib::Ref<Brush>& def);
KVLib::Ref<Background> reduce(std::unordered_map<std::uint8_t, KVLib::Ref<Background>> table,
                              const PseudoClassSet& states, const KVLib::Ref<Background>& def);

} // namespace SkinLookup
} // namespace KVUi
