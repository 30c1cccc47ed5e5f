// A send effect slot of a performance's effect bus: its effect type, routing and identifier.
#pragma once

#include <kvlib/core/uuid.h>
#include <omengine/fxtype.h>
#include <omengine/fxwrapper.h>

#include <cstdint>

namespace OMEngine {

struct EffectRouting {
  bool bypass = false;
  bool mute = false;
  std::int32_t output = 0;

  friend bool operator==(const EffectRouting&, const EffectRouting&) = default;
};

// The unit kind a slot of the type holds; std::invalid_argument "Bad fx type" outside the list.
std::int32_t fxTypeKind(FxType type);

class Effect : public FXWrapper, public EffectRouting {
public:
  // A new unit of the type's kind, fully wet (Dry 0), with a fresh id. "Bad fx type" comes
  // before anything is built.
  explicit Effect(FxType type);
  Effect(Effect&& o) noexcept;
  Effect(const Effect& o);
  Effect& operator=(Effect&& o) noexcept;
  Effect& operator=(const Effect& o);
  ~Effect() override = default;

  // A new unit of the type's kind that keeps the user's Wet and Dry; from "<none>" it starts
  // as a new effect does (Wet 1, Dry 0). Routing and id stay.
  void setType(FxType type);

  FxType type() const noexcept { return m_type; }
  const KVLib::UUID& id() const noexcept { return m_id; }

  // The type follows from the unit's kind and is not compared on its own.
  friend bool operator==(const Effect& a, const Effect& b);

private:
  FxType m_type;
  KVLib::UUID m_id;
};

} // namespace OMEngine
