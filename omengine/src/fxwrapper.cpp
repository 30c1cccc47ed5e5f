/*
 * Owns an effect unit by shared pointer and gives the wrapper value semantics: copies clone the
 * unit, moves hand it over. No operation here leaves m_unit null, since emptyUnit() stands in for
 * a missing or moved-out unit, and the other methods dereference it without a test.
 */
#include <omengine/fxwrapper.h>

#include <utility>

namespace OMEngine {

FXWrapper::FXWrapper(std::int32_t kind) : m_unit(Unit::create(std::uint32_t(kind))) {}

// The caller's unit is taken as it is, not cloned, so changes made through either holder show in
// both.
FXWrapper::FXWrapper(std::shared_ptr<Unit> unit) : m_unit(unit ? std::move(unit) : emptyUnit()) {}

// The empty unit exists once the first wrapper was built, so the move cannot throw.
FXWrapper::FXWrapper(FXWrapper&& o) noexcept : KVLib::ModCounted(std::move(o)), m_unit(std::move(o.m_unit)) {
  o.m_unit = emptyUnit();
}

FXWrapper::FXWrapper(const FXWrapper& o)
    : KVLib::ModCounted(o), m_unit(o.isEmpty() ? emptyUnit() : o.m_unit->clone()) {}

FXWrapper& FXWrapper::operator=(FXWrapper&& o) noexcept {
  if (this != &o) {
    KVLib::ModCounted::operator=(std::move(o));
    m_unit = std::move(o.m_unit);
    o.m_unit = emptyUnit();
  }
  return *this;
}

FXWrapper& FXWrapper::operator=(const FXWrapper& o) {
  if (this != &o) {
    // Cloned before anything is assigned, so a clone that throws leaves this wrapper as it was.
    auto unit = o.isEmpty() ? emptyUnit() : o.m_unit->clone();
    KVLib::ModCounted::operator=(o);
    m_unit = std::move(unit);
  }
  return *this;
}

// Parameters 0 and 1 are addressed by position, so both units need them in the same places. With
// an empty unit on either side, the target keeps its own values.
void FXWrapper::carryMix(const Unit& from, Unit& to) {
  if (from.kind() == Unit::emptyKind || to.kind() == Unit::emptyKind) return;
  to.param(std::size_t(0)).set(from.param(std::size_t(0)).get());
  to.param(std::size_t(1)).set(from.param(std::size_t(1)).get());
}

void FXWrapper::setKind(std::int32_t kind) {
  if (m_unit->kind() == kind) return;
  auto unit = Unit::create(std::uint32_t(kind));
  carryMix(*m_unit, *unit);
  m_unit = std::move(unit);
}

std::string_view FXWrapper::name() const noexcept {
  return isEmpty() ? std::string_view("<none>") : std::string_view(m_unit->name());
}

bool operator==(const FXWrapper& a, const FXWrapper& b) {
  if (a.isEmpty() || b.isEmpty()) return a.isEmpty() == b.isEmpty();
  return *a.m_unit == *b.m_unit;
}

} // namespace OMEngine
