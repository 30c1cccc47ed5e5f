// One filter of the selected sound: cutoff, resonance and drive selection-wide (dials and text
// sliders, the cutoff on a cube curve so that half the dial covers up to about 2.5 kHz), type and
// slope for the sound alone. Built for filter 1 (the biquad, keys 8 to 12) and filter 2 (the
// state-variable filter, keys 13 to 17) from the same code; select picks the filter's record
// out of a sound.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvplug/filters/paramenums.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvui/models/remapwrapper.h>
#include <kvui/widgets/label.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace OM::Ui {

namespace FilterTypes {

namespace T = KVPlug::ParamTypes;

template <class Record>
struct Of;
template <>
struct Of<OMEngine::SoundParameters::Filter1> {
  using Type = T::BiquadType;
  using Slope = T::BiquadPoles;
};
// Filter 2's type names read the older shelf names too ("LoShelf", "HiShelf").
template <>
struct Of<OMEngine::SoundParameters::Filter2> {
  using Type = T::SvfType;
  using Slope = T::SvfSlope;
};

} // namespace FilterTypes

class SoundEditor::FilterPanel : public KVUi::Panel {
public:
  static constexpr const char* resonanceTip = "Filter resonance (Q).\nNote: In bandpass/notch mode this controls filter bandwidth.";

  template <class F>
  FilterPanel(SoundEditor& editor, Mapped key, F select);
  ~FilterPanel() override;

  // Its models, for the tests.
  SoundModels cutoff, resonance, drive;
  std::shared_ptr<KVUi::NumberModel> type, slope;

private:
  void build(SoundEditor& editor, Mapped key);
};

template <class F>
SoundEditor::FilterPanel::FilterPanel(SoundEditor& editor, Mapped key, F select)
    : KVUi::Panel(KVLib::makeRef<KVUi::GridBagLayout2>(10, 5.0, KVUi::Size(5.0, 5.0)), 3) {
  using Record = std::remove_cvref_t<decltype(select(std::declval<OMEngine::SoundParameters&>()))>;
  using Types = FilterTypes::Of<Record>;
  namespace T = KVPlug::ParamTypes;
  using Curve = KVLib::Math::RemapExpFixed<3>;
  // The offsets record holds filter 1's offsets before filter 2's.
  constexpr bool first = std::is_same_v<Record, OMEngine::SoundParameters::Filter1>;
  auto offsets = [](OMEngine::SoundParameterOffsets& o) -> OMEngine::SoundParameterOffsets::Filter& {
    if constexpr (first) return o.filter1;
    else return o.filter2;
  };
  auto c = editor.owrap<T::FreqI_20_20000_d20000>([select](OMEngine::SoundParameters& s) -> std::int32_t& { return select(s).cutoff; },
                                                  [offsets](OMEngine::SoundParameterOffsets& o) -> std::int32_t& { return offsets(o).cutoff; });
  cutoff = {KVUi::remapped<Curve>(c.value), KVUi::remapped<Curve>(c.overlay)};
  resonance = editor.owrap<T::Level_0_1>([select](OMEngine::SoundParameters& s) -> float& { return select(s).resonance; },
                                         [offsets](OMEngine::SoundParameterOffsets& o) -> float& { return offsets(o).resonance; });
  drive = editor.owrap<T::Level_m1_1>([select](OMEngine::SoundParameters& s) -> float& { return select(s).drive; },
                                      [offsets](OMEngine::SoundParameterOffsets& o) -> float& { return offsets(o).drive; });
  type = editor.wrap<typename Types::Type>([select](OMEngine::SoundParameters& s) -> auto& { return select(s).type; });
  slope = editor.wrap<typename Types::Slope>([select](OMEngine::SoundParameters& s) -> auto& { return select(s).slope; });
  build(editor, key);
}

} // namespace OM::Ui
