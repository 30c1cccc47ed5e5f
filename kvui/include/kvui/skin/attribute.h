// The typed values of skin declarations: 27 attribute types in six classes, the per-state maps
// widgets keep, and the text of a queried value for the diagnostic reports.
#pragma once

#include <kvui/graphics/align.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/font.h>
#include <kvui/models/styleflags.h>
#include <kvui/skin/skin.h>
#include <kvui/types/color.h>
#include <kvui/types/geometry.h>

#include <kvlib/core/enumindex.h>
#include <kvlib/core/refcount.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace KVUi {

class Style;

class Skin::Attribute {
public:
  enum Type : std::uint8_t {
    fontName = 0, fontSize, fontColor, fontBrush, fontFace, fontVariations,
    color, colorBrush, fillColor, fillBrush, lineWidth, lineStyle,
    background, outline, layer, backgroundSize, vslide, hslide, inverse,
    alignment, spacing, inset, offset, weight, borderRadius, styleFlags,
    inherit,
  };
  enum class Klass : std::uint8_t { font = 0, frame, fill, background, position, other };

  // std::invalid_argument "type" for 26 and anything beyond 25.
  static Klass kindOf(std::uint8_t type);

  // One declaration: appends what the property's tokens produce. Variables: "--name: token;"
  // defines (std::runtime_error "Syntax error: variable must be singular: <name>" unless one
  // token); var(--name) in a token is replaced (std::runtime_error "Unknown variable:<name>").
  static void parse(Skin::Context& context, const std::string& property, std::vector<std::string> tokens,
                    std::vector<std::unique_ptr<Attribute>>& out);
  // Alignment words of one token (split at single blanks), applied in order from no bits.
  static Align parseAlign(const std::string& token);
  // The token with every var(--name) replaced, looked up here first, then in the imports.
  static std::string resolveVariable(const std::string& token, const Skin::Context& context);

  explicit Attribute(std::uint8_t t) noexcept : type(t) {}
  virtual ~Attribute() = default;
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;

  std::uint8_t type;

  class CoordAttribute;
  class BackgroundAttribute;
};

// A generator makes a background for the style being resolved, each time backgrounds are collected.
class Skin::BackgroundGenerator : public BaseObject {
public:
  virtual KVLib::Ref<Background> generate(const Skin::StyleImpl& style) const = 0;
  virtual std::string describe() const = 0;
};

template <typename T>
class Skin::AttributeImpl : public Skin::Attribute {
public:
  AttributeImpl(std::uint8_t t, T v) : Attribute(t), value(std::move(v)) {}
  T value;
};

class Skin::Attribute::CoordAttribute : public Skin::AttributeImpl<double> {
public:
  CoordAttribute(std::uint8_t t, double v, bool rel) : AttributeImpl<double>(t, v), relative(rel) {}
  bool relative;   // added to the value found further up
};

using BackgroundValue = std::variant<KVLib::Ref<Skin::BackgroundGenerator>, KVLib::Ref<Background>>;

class Skin::Attribute::BackgroundAttribute : public Skin::AttributeImpl<BackgroundValue> {
public:
  BackgroundAttribute(BackgroundValue v) : AttributeImpl<BackgroundValue>(Attribute::background, std::move(v)) {}
};

// The style states (0 normal, 1 over, 2 active) and all pseudo-class values.
using StyleStates = KVLib::enum_index<PsuedoClass, PsuedoClass(0), Over, Active>;
using PseudoClasses = KVLib::enum_index<PsuedoClass, PsuedoClass(0), Over, Active, FirstChild, LastChild,
                                        Bidirectional, Horizontal, Vertical>;
using PseudoClassSet = KVLib::enum_set<PseudoClasses>;

// The value a state map fills an absent slot with, and its fallback default.
template <typename T>
T stateFallback() { return T{}; }
template <>
inline Color stateFallback<Color>() { return Color(255, 255, 255, 255); }

template <typename T>
class StateMap : public KVLib::enum_map<StyleStates, T> {
public:
  StateMap() : KVLib::enum_map<StyleStates, T>(stateFallback<T>()) {}
};

// The per-state table over a Style reader bool(T& out, const T& def, std::uint16_t state): each
// state takes its own default, else the normal state's, else the fallback. singleState adds 256
// to the state (brushes, backgrounds, pens). True when any state's value changed.
template <typename T, typename Reader>
bool updateStates(Reader&& reader, StateMap<T>& values, const StateMap<T>& defaults, bool singleState) {
  bool changed = false;
  for (auto s : StyleStates::values) {
    T def = defaults.contains(s) ? defaults.at(s)
            : defaults.contains(PsuedoClass(0)) ? defaults.at(PsuedoClass(0)) : stateFallback<T>();
    T& target = values[s];
    const std::uint16_t state = static_cast<std::uint16_t>(s) | (singleState ? 256u : 0u);
    if (reader(target, def, state)) changed = true;
  }
  return changed;
}
template <typename T, typename Reader>
StateMap<T> makeStates(Reader&& reader, const StateMap<T>& defaults, bool singleState) {
  StateMap<T> values;
  updateStates(std::forward<Reader>(reader), values, defaults, singleState);
  return values;
}

// What a diagnostic style records of one reader call.
struct TextAlignment {
  std::uint8_t vertical = 0;
  std::uint8_t horizontal = 0;
};
using QueriedValue = std::variant<double, LineStyle, KVLib::Ref<Background>, KVLib::Ref<Brush>, Color,
                                  KVLib::Ref<Font>, Point, Align, int, TextAlignment, StyleFlags>;

// std::bad_variant_access for a variant without a value.
std::string toString(const QueriedValue& v);
// "x/y" with each as "%f".
std::string pointText(const Point& p);
Align toAlign(const TextAlignment& t) noexcept;
// The names of the set bits in table order joined by ":"; empty for 0.
std::string pseudoClassText(std::uint8_t set);
// "lowercase uppercase doubleclick shift", those present.
std::ostream& operator<<(std::ostream& os, const StyleFlags& f);
std::string describe(const Background* b);
std::string describe(const Font* f);

} // namespace KVUi
