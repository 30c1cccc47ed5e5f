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

#include <map>
#include <memory>
#include <unordered_map>

namespace KVUi {

class Skin::StyleImpl {
public:
  // level: how many path Elements this style stands for (its component's is the last of them).
  StyleImpl(const StyleImpl* parent, std::shared_ptr<Context> context, const Path& path, std::size_t level);
  virtual ~StyleImpl() = default;
  StyleImpl(const StyleImpl&) = delete;
  StyleImpl& operator=(const StyleImpl&) = delete;

  const StyleImpl* parent() const noexcept { return m_parent; }
  const std::shared_ptr<Context>& context() const noexcept { return m_context; }
  const Path& path() const noexcept { return *m_path; }
  std::size_t level() const noexcept { return m_level; }
  const Matches& matches() const noexcept { return *m_matches; }
  bool multiState() const noexcept { return true; }

  // Called with the rule that answered a reader; the details report records it.
  virtual void found(const Rule& rule, const Attribute& attribute, std::uint8_t state) const {
    (void)rule; (void)attribute; (void)state;
  }

  // The state set of a reader's 16-bit state argument: single-state when the high byte is set and
  // the low byte has no bit above the two lowest ({low byte}), else {0, 1, 2}.
  PseudoClassSet stateSet(std::uint16_t state) const;

  // Readers: the out value takes the rule's value or the default; true when it changed.
  bool spacing(double& out, double def, std::uint16_t state = 0);
  bool weight(int& out, int def, std::uint16_t state = 0);
  bool alignment(Align& out, Align def, std::uint16_t state = 0);
  // Only the bits with a skin word (lowercase, uppercase... 0x2c000) come from the skin.
  bool styleFlags(StyleFlags& out, StyleFlags def, std::uint16_t state = 0);
  // The pair read as alignment bits and back; false, the pair untouched, when nothing changed.
  bool textAlign(TextAlignment& value, std::uint16_t state = 0);
  bool changed() const noexcept { return m_changed; }

private:
  const StyleImpl* m_parent;
  std::shared_ptr<Context> m_context;
  const Path* m_path;
  std::size_t m_level;
  Matches m_own;
  const Matches* m_matches;
  bool m_changed = false;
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
