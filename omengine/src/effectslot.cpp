/*
 * Maps effect types to unit kinds and manages an effect's unit together with its type, id and
 * routing. The unit lives in the FXWrapper base, which clones it on copy and leaves an empty one
 * behind on move. The id is created with a new effect and goes along with copies and moves, so a
 * fresh copy can compare equal to its source.
 */
#include <omengine/effectslot.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace OMEngine {

namespace {

// Reverb is the second reverb unit, not the first.
constexpr std::array<std::int32_t, 19> fxKinds = {23, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 20, 22};

// An empty unit is skipped before its parameter 1 is touched.
void makeDry(FXWrapper::Unit& unit) {
  if (unit.kind() != FXWrapper::Unit::emptyKind) unit.param(std::size_t(1)).set(KVPlug::Value(0.0f));
}

} // namespace

std::int32_t fxTypeKind(FxType type) {
  const auto i = std::uint32_t(type);
  if (i >= fxKinds.size()) throw std::invalid_argument("Bad fx type");
  return fxKinds[i];
}

Effect::Effect(FxType type) : FXWrapper(fxTypeKind(type)), m_type(type), m_id(KVLib::UUID::create()) {
  makeDry(*m_unit);
}

// Just the wrapper part is moved. Routing, type and id are copied, so the source still reports its
// old type although its unit is now empty.
Effect::Effect(Effect&& o) noexcept
    : FXWrapper(std::move(static_cast<FXWrapper&>(o))), EffectRouting(o), m_type(o.m_type), m_id(o.m_id) {}

Effect::Effect(const Effect& o) : FXWrapper(o), EffectRouting(o), m_type(o.m_type), m_id(o.m_id) {}

Effect& Effect::operator=(Effect&& o) noexcept {
  if (this != &o) {
    FXWrapper::operator=(std::move(static_cast<FXWrapper&>(o)));
    m_type = o.m_type;
    m_id = o.m_id;
  }
  EffectRouting::operator=(o);
  return *this;
}

Effect& Effect::operator=(const Effect& o) {
  if (this != &o) {
    FXWrapper::operator=(o);
    EffectRouting::operator=(o);
    m_type = o.m_type;
    m_id = o.m_id;
  }
  return *this;
}

// The new unit is complete before the old one is replaced, so a bad type throws with the effect
// unchanged. Passing the present type still builds a fresh unit, which takes over parameters 0 and
// 1 alone.
void Effect::setType(FxType type) {
  auto unit = Unit::create(std::uint32_t(fxTypeKind(type)));
  if (isEmpty()) makeDry(*unit);
  else carryMix(*m_unit, *unit);
  m_unit = std::move(unit);
  m_type = type;
}

bool operator==(const Effect& a, const Effect& b) {
  return static_cast<const FXWrapper&>(a) == static_cast<const FXWrapper&>(b) &&
         static_cast<const EffectRouting&>(a) == static_cast<const EffectRouting&>(b) && a.m_id == b.m_id;
}

} // namespace OMEngine
