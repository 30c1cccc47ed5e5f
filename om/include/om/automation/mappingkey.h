// A mapping key names one automatable parameter of one model object: an automation key of a
// sound or a program slot, or a parameter number of an effect unit, together with the object
// itself or with something that stands for whichever object is being edited. The factory turns
// a key into the host parameter object that reads and writes that field.
#pragma once

#include <om/automation/automationkeys.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/param/parameter.h>

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace OMEngine {
class Effect;
}

namespace OM {

class SoundParams;
class ProgramSlot;

// Stands for the object of its kind that is current now (the sound the editor shows); asked
// anew at every use. A null answer means there is none.
template <typename T>
class Indirect {
public:
  virtual ~Indirect() = default;
  virtual T* get() = 0;
};

struct mapping_key {
  using Target = std::variant<SoundParams*, ProgramSlot*, OMEngine::Effect*, Indirect<SoundParams>*,
                              Indirect<ProgramSlot>*, Indirect<OMEngine::Effect>*>;
  // An automation key, or the number of an effect's parameter.
  using Key = std::variant<Mapped, std::int32_t>;

  Target target;
  Key key;

  // Indirect targets replaced by what they stand for now (3 becomes 0, 4 becomes 1, 5
  // becomes 2). std::bad_variant_access for a valueless target.
  mapping_key resolved() const;
  bool isIndirect() const noexcept { return target.index() >= 3 && target.index() <= 5; }

  // Same resolved address (whatever the alternative) and the same key. Both sides resolve
  // now, so an indirect key equals the direct key of the object it stands for at this moment.
  friend bool operator==(const mapping_key& a, const mapping_key& b);
};

// The address a target designates now; std::bad_variant_access for a valueless target.
const void* resolvedAddress(const mapping_key::Target& target);

// FNV-1a, 64 bits, over the bytes as given.
std::uint64_t fnv1a64(const void* data, std::size_t size) noexcept;

// h + (c << 6) + (c >> 2) + 0x9e3779b9, with h the FNV-1a of the resolved address's eight bytes
// and c that of the key's four, lowest byte first.
std::uint64_t hashOf(const mapping_key& key);

struct mapping_key_hash {
  std::size_t operator()(const mapping_key& key) const { return std::size_t(hashOf(key)); }
};

// Whether events of the channel may act on the key's parameter: always without a channel;
// else a program slot answers for its channel (an indirect slot for the slot it stands for),
// and any other target that is itself a MIDI destination (the slot editor) answers for itself;
// the rest accept every channel. std::bad_any_cast when the key holds no mapping_key.
bool acceptsChannel(const std::any& key, std::optional<Midi::Channel> channel);

// A new host parameter for the field the key names; never empty. Direct parameters keep their
// sound or slot alive, and effect and insert parameters find the effect's parameter at every
// access, so no parameter reaches a freed object. std::out_of_range for a key outside 0..156,
// std::bad_variant_access for a target of the wrong kind or a valueless variant.
KVPlug::ParameterPtr key_to_parameter(const mapping_key& key);

} // namespace OM
