// The owner of one effect unit, for a send effect slot or a sound's insert. A wrapper always
// holds a unit: without an effect it holds the shared empty unit, never a null pointer. Copies
// clone the unit, so editing a copy never reaches the source's values.
#pragma once

#include <kvlib/core/refcount.h>
#include <kvplug/fx/effect.h>
#include <kvplug/fx/unit.h>
#include <kvplug/param/vparam.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace OMEngine {

class FXWrapper : public KVLib::ModCounted {
public:
  using Unit = KVPlug::FX::Unit;

  // A new unit of the kind from the factory (23: the shared empty unit).
  explicit FXWrapper(std::int32_t kind);
  // A null unit stands for the shared empty unit.
  explicit FXWrapper(std::shared_ptr<Unit> unit);
  // The other is left holding the shared empty unit.
  FXWrapper(FXWrapper&& o) noexcept;
  FXWrapper(const FXWrapper& o);
  FXWrapper& operator=(FXWrapper&& o) noexcept;
  FXWrapper& operator=(const FXWrapper& o);
  ~FXWrapper() override = default;

  // A unit of the new kind that takes over the current Wet and Dry; nothing for the same kind.
  void setKind(std::int32_t kind);

  bool isEmpty() const noexcept { return m_unit->kind() == Unit::emptyKind; }
  std::int32_t kind() const noexcept { return m_unit->kind(); }
  std::string_view name() const noexcept;

  KVPlug::VParam& param(std::size_t i) { return m_unit->param(i); }
  const KVPlug::VParam& param(std::size_t i) const { return std::as_const(*m_unit).param(i); }
  KVPlug::VParam& param(std::string_view name) { return m_unit->param(name); }
  const std::string& paramDescription(std::size_t i) const { return m_unit->paramDescription(i); }
  std::size_t paramCount() const noexcept { return m_unit->paramCount(); }

  // Owned by the caller. Whoever renders through it keeps unit() alive beside it, since a
  // setKind or an assignment lets go of this wrapper's unit.
  KVPlug::FX::ProcessorPtr createProcessor(double sampleRate) { return m_unit->effect().createProcessor(sampleRate); }
  const std::shared_ptr<Unit>& unit() const noexcept { return m_unit; }

  friend bool operator==(const FXWrapper& a, const FXWrapper& b);

  // The unit's parameters in order.
  struct ParamPosition {
    Unit* unit;
    std::size_t index;
    KVPlug::VParam& operator*() const { return unit->param(index); }
    ParamPosition& operator++() noexcept {
      ++index;
      return *this;
    }
    friend bool operator==(const ParamPosition&, const ParamPosition&) = default;
  };
  std::pair<ParamPosition, ParamPosition> params() const noexcept {
    return {{m_unit.get(), 0}, {m_unit.get(), m_unit->paramCount()}};
  }

protected:
  static std::shared_ptr<Unit> emptyUnit() { return Unit::create(Unit::emptyKind); }
  // Wet and Dry of `from` into `to`, unless either is the shared empty unit.
  static void carryMix(const Unit& from, Unit& to);

  std::shared_ptr<Unit> m_unit;
};

} // namespace OMEngine
