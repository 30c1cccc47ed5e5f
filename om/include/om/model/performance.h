// A multitimbral set-up: program slots in display and file order, the six effect units their
// sends feed, and the automation assignments of this performance.
#pragma once

#include <om/model/automationmapper.h>
#include <om/model/programslot.h>
#include <om/model/soundshape.h>

#include <omengine/effectslot.h>

#include <kvlib/core/refcount.h>
#include <kvlib/core/uuid.h>
#include <kvplug/sounditem.h>

#include <array>
#include <vector>

namespace OM {

class Performance : public KVPlug::SoundItem {
public:
  using Slots = std::vector<KVLib::Ref<ProgramSlot>>;
  static constexpr std::size_t effectCount = 6;

  Performance();
  explicit Performance(KVPlug::SoundItem&& item);
  // Shares the slots; the effect units are copies.
  Performance(const Performance& other);
  Performance(Performance&& other) noexcept;
  Performance& operator=(Performance&& other) noexcept;
  ~Performance() override;

  // The placeholder "<none>": no slots, empty effects, saved and never modified.
  static Performance* none();

  // A copy with slots of its own (same programs and identifiers), saved.
  Performance duplicate() const;

  // Item parts, the same slot objects in order, equal effects and mappers.
  bool operator==(const Performance& other) const;

  // The shape with the identifier among the slots' programs, in slot order; the slot with it.
  // std::invalid_argument with the identifier's text when none carries it.
  KVLib::Ref<SoundParams> soundShape(const KVLib::UUID& id) const;
  KVLib::Ref<ProgramSlot> slot(const KVLib::UUID& id) const;

  bool isModified() const override;
  // Itself, each slot (not their programs) and each effect unit.
  void markSaved() override;
  std::uint64_t memUsage() const override;

  Slots slots;
  std::array<OMEngine::Effect, effectCount> effects;
  AutomationMapper mapper;
};

} // namespace OM
