// The settings of a group that two groups can share or compare: the engine's layer settings,
// how its voices follow pitch, its sound shape and the chord every incoming note becomes.
#pragma once

#include <om/model/soundshape.h>

#include <omengine/layer.h>

#include <kvlib/core/refcount.h>
#include <kvplug/fx/chordizer.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace OM {

struct GroupParams : public OMEngine::Layer, public OMEngine::NoteTransform {
  // Resampling changes length with pitch; the others keep time and pitch apart.
  enum class Transposer : std::uint8_t { Resample = 0, Pitchshift = 1, Timestretch = 2, Timeshift = 3 };

  // std::out_of_range for a value outside the list.
  static std::string_view transposerName(Transposer transposer);

  explicit GroupParams(KVLib::Ref<SoundParams> sound = {}) : sound(std::move(sound)) {}
  GroupParams(const GroupParams&) = default;
  GroupParams& operator=(const GroupParams&) = default;
  ~GroupParams() override = default;

  // Layer settings (not the round-robin counter), transposer, the same shape object, chord.
  friend bool operator==(const GroupParams& a, const GroupParams& b) {
    return static_cast<const OMEngine::Layer&>(a) == static_cast<const OMEngine::Layer&>(b) &&
           a.transposer == b.transposer && a.sound.get() == b.sound.get() && a.chord == b.chord;
  }

  // The key, then up to three keys at the chord's intervals, ending at the first key above 127;
  // each with the incoming velocity (a negative one as 0).
  void transform(Midi::Note note, std::vector<Midi::Note>& out) const override;
  const OMEngine::NoteTransform* noteTransform() const override { return this; }

  Transposer transposer = Transposer::Resample;
  KVLib::Ref<SoundParams> sound;
  KVPlug::FX::Chordizer::Type chord = KVPlug::FX::Chordizer::Type::Note;
};

} // namespace OM

// Program files store these texts, and read exactly these.
template <>
struct KVPlug::enum_names<OM::GroupParams::Transposer> {
  static constexpr std::array<std::string_view, 4> names = {"Resample", "Pitchshift", "Timestretch", "Timeshift"};
};

inline std::string_view OM::GroupParams::transposerName(Transposer transposer) {
  return KVPlug::enumName(std::size_t(transposer), KVPlug::enum_names<Transposer>::names);
}
