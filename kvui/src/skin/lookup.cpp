#include <kvui/skin/lookup.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace KVUi {

std::uint32_t Skin::Rule::declaredTypes() const noexcept {
  if (typesCounted != declarations.size()) {
    typesSeen = 0;
    for (const auto& d : declarations) typesSeen |= std::uint32_t(1) << (d->type & 31);
    typesCounted = declarations.size();
  }
  return typesSeen;
}

namespace SkinLookup {
namespace {

constexpr std::uint32_t bit(std::uint8_t type) noexcept { return type < 32 ? std::uint32_t(1) << type : 0; }

// The walk every search shares. visit(rule, attribute, state) returns true to end the search; it
// is shown only attributes whose type is in wanted, so rules holding none of them (and no inherit)
// are passed over whole.
template <typename Visit>
bool walk(const Skin::StyleImpl& start, const PseudoClassSet& states, Klass klass, bool climb, std::uint32_t wanted,
          Visit&& visit) {
  if (klass == Klass::font) climb = true;
  const std::uint32_t relevant = wanted | bit(Skin::Attribute::inherit);
  const Skin::StyleImpl* s = &start;
  for (;;) {
    bool restarted = false;
    for (const auto& match : s->matches()) {
      if (!(match.rule->declaredTypes() & relevant)) continue;
      const std::uint8_t level = match.priority >> 24;
      for (auto m : PseudoClasses::values) {
        if (!states.test(m)) continue;
        if (std::uint8_t(m) < level || level == 3) continue;
        const auto& decls = match.rule->declarations;
        for (auto d = decls.rbegin(); d != decls.rend(); ++d) {
          const auto& a = **d;
          if (a.type == Skin::Attribute::inherit) {
            if (static_cast<const Skin::AttributeImpl<Klass>&>(a).value == klass && s->parent()) {
              s = s->parent();
              climb = true;
              restarted = true;
              break;
            }
            continue;
          }
          if (!(bit(a.type) & wanted)) continue;
          if (visit(*match.rule, a, std::uint8_t(m))) return true;
        }
        if (restarted) break;
      }
      if (restarted) break;
    }
    if (restarted) continue;
    if (climb && s->parent()) {
      s = s->parent();
      continue;
    }
    if (climb && s->level() > 1) {
      // Above the walk: a style of its own for the level above, from the rule cache.
      Skin::StyleImpl above(nullptr, s->context(), s->path(), s->level() - 1);
      return walk(above, states, klass, true, wanted, visit);
    }
    return false;
  }
}

} // namespace

const Skin::Attribute* find(const Skin::StyleImpl& start, std::uint8_t type, const PseudoClassSet& states, Klass klass,
                            bool climb) {
  const Skin::Attribute* result = nullptr;
  walk(start, states, klass, climb, bit(type), [&](const Skin::Rule& rule, const Skin::Attribute& a, std::uint8_t m) {
    if (a.type != type) return false;
    start.found(rule, a, m);
    result = &a;
    return true;
  });
  return result;
}

const Skin::Attribute::CoordAttribute* findNumber(const Skin::StyleImpl& start, std::uint8_t type,
                                                  const PseudoClassSet& states, double& sum) {
  const auto klass = Skin::Attribute::kindOf(type);
  std::set<const Skin::Attribute*> seen;
  const Skin::Attribute::CoordAttribute* result = nullptr;
  walk(start, states, klass, false, bit(type), [&](const Skin::Rule& rule, const Skin::Attribute& a, std::uint8_t m) {
    if (a.type != type) return false;
    const auto& c = static_cast<const Skin::Attribute::CoordAttribute&>(a);
    if (c.relative) {
      if (seen.insert(&a).second) sum += c.value;
      return false;
    }
    start.found(rule, a, m);
    result = &c;
    return true;
  });
  return result;
}

bool collectBrushes(const Skin::StyleImpl& start, std::uint8_t type, const PseudoClassSet& states, BrushTable& table) {
  return walk(start, states, Skin::Attribute::kindOf(type), false, bit(type),
              [&](const Skin::Rule& rule, const Skin::Attribute& a, std::uint8_t m) {
                if (a.type != type) return false;
                table.try_emplace(m, static_cast<const Skin::AttributeImpl<KVLib::Ref<Brush>>&>(a).value);
                if (table.size() < states.size()) return false;
                start.found(rule, a, m);
                return true;
              });
}

void collectBackgrounds(const Skin::StyleImpl& start, const PseudoClassSet& states, Backgrounds& out) {
  using A = Skin::Attribute;
  constexpr std::uint32_t read = bit(A::background) | bit(A::outline) | bit(A::layer) | bit(A::hslide) |
                                 bit(A::vslide) | bit(A::inverse) | bit(A::backgroundSize);
  walk(start, states, Klass::background, false, read, [&](const Skin::Rule&, const Skin::Attribute& a, std::uint8_t m) {
    const auto state = static_cast<PsuedoClass>(m);
    switch (a.type) {
    case Skin::Attribute::background: {
      const auto& v = static_cast<const Skin::Attribute::BackgroundAttribute&>(a).value;
      KVLib::Ref<Background> b;
      if (v.index() == 0) {
        const auto& generator = std::get<0>(v);
        if (!generator) throw std::bad_variant_access();
        b = generator->generate(start);
      } else {
        b = std::get<1>(v);
        if (!b) throw std::bad_variant_access();
      }
      out.withBackground.set(state);
      out.list.emplace(m, std::move(b));
      break;
    }
    case Skin::Attribute::outline:
      if (!out.outline.contains(state)) out.outline[state] = static_cast<const Skin::AttributeImpl<Outline>&>(a).value;
      break;
    case Skin::Attribute::layer: out.flags[state] |= 1; break;
    case Skin::Attribute::hslide: out.flags[state] |= 2; break;
    case Skin::Attribute::vslide: out.flags[state] |= 4; break;
    case Skin::Attribute::inverse: out.flags[state] |= 8; break;
    case Skin::Attribute::backgroundSize:
      if (!out.size.contains(state)) out.size[state] = static_cast<const Skin::AttributeImpl<Point>&>(a).value;
      break;
    default: break;
    }
    return false;
  });
}

namespace {

template <typename T, typename Mapper>
KVLib::Ref<T> reduceTable(std::unordered_map<std::uint8_t, KVLib::Ref<T>> table, const PseudoClassSet& states,
                          const KVLib::Ref<T>& def) {
  if (table.empty()) return def;
  if (table.size() == 1) return table.begin()->second;
  if (states.size() == 1) {
    for (auto m : PseudoClasses::values)
      if (states.test(m)) {
        auto it = table.find(std::uint8_t(m));
        return it == table.end() ? def : it->second;
      }
  }
  const auto& first = table.begin()->second;
  if (std::all_of(table.begin(), table.end(), [&](const auto& e) { return e.second == first; })) return first;
  return KVLib::Ref<T>(new Mapper(std::move(table)));
}

} // namespace

KVLib::Ref<Brush> reduce(BrushTable table, const PseudoClassSet& states, const KVLib::Ref<Brush>& def) {
  return reduceTable<Brush, BrushMapper>(std::move(table), states, def);
}

KVLib::Ref<Background> reduce(std::unordered_map<std::uint8_t, KVLib::Ref<Background>> table,
                              const PseudoClassSet& states, const KVLib::Ref<Background>& def) {
  return reduceTable<Background, BackgroundMapper>(std::move(table), states, def);
}

} // namespace SkinLookup
} // namespace KVUi
