// What the LFO and step-sequencer pages share: the five timing controls of one modulator (rate
// and fade-in on power-law curves, the beat length overridden per region, depth and start
// phase), the beat-length menu, and the search for the voice that plays the shown sound.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/enummenu.h>
#include <kvui/models/remapwrapper.h>

#include <omengine/voicedisplay.h>

#include <cstdint>
#include <optional>
#include <utility>

namespace OM::Ui::Timing {

namespace T = KVPlug::ParamTypes;
using Sound = OMEngine::SoundParameters;
using Offsets = OMEngine::SoundParameterOffsets;
using BeatLength = KVPlug::BeatTraits::Length;

struct Models {
  SoundModels rate, beat, amp, fadeIn, pos;
};

template <class C>
SoundModels remapped(SoundModels m) {
  return {KVUi::remapped<C>(std::move(m.value)), KVUi::remapped<C>(std::move(m.overlay))};
}

// params(Sound&) yields the modulator's settings, offsets(Offsets&) its region offsets.
template <class P, class O>
Models models(SoundEditor& editor, P params, O offsets) {
  Models m;
  // Rates up to 500 Hz: the slow ones get most of the travel (62.5 Hz at a quarter).
  m.rate = remapped<KVLib::Math::RemapExpFixed<3>>(editor.owrap<T::Freq_0_500_d500>(
      [params](Sound& s) -> float& { return params(s).rate; }, [offsets](Offsets& o) -> float& { return offsets(o).timing.rate; }));
  m.beat = editor.owrapBeat<T::Beat>([params](Sound& s) -> BeatLength& { return params(s).beat; },
                                     [offsets](Offsets& o) -> std::uint16_t& { return offsets(o).timing.beatChange; });
  m.amp = editor.owrap<T::Level_m1_1>([params](Sound& s) -> float& { return params(s).depth; },
                                      [offsets](Offsets& o) -> float& { return offsets(o).amp; });
  m.fadeIn = remapped<KVLib::Math::RemapExpFixed<5>>(editor.owrap<T::Time_0_100000>(
      [params](Sound& s) -> float& { return params(s).fadeIn; }, [offsets](Offsets& o) -> float& { return offsets(o).timing.fadeIn; }));
  m.pos = editor.owrap<T::Level_0_1_d1>([params](Sound& s) -> float& { return params(s).pos; },
                                        [offsets](Offsets& o) -> float& { return offsets(o).timing.pos; });
  return m;
}

// The 45 lengths by thirds: every dotted length, then the plain, then the triplets.
inline KVLib::Ref<OvPainter<KVUi::Menu>> beatMenu(SoundEditor& editor, const SoundModels& models, Mapped key) {
  auto menu = KVLib::makeRef<OvPainter<KVUi::Menu>>(OvModels{models.value, models.overlay}, 5, 0x400);
  for (std::size_t first = 0; first < 3; ++first)
    for (std::size_t i = first; i < KVPlug::BeatTraits::lengthCount; i += 3)
      menu->add(KVUi::Menu::Item(KVUi::Value(BeatLength(i)), int(i)));
  menu->setColumnLength(KVPlug::BeatTraits::lengthCount / 3);
  editor.automate(*menu, key);
  editor.watchSelectionWide(*menu);
  return menu;
}

// The first voice that played the sound at the end of the last block, none when none did: the
// voice display's, read at idle without a lock.
inline std::optional<OMEngine::VoiceView> voiceOf(const Editor& editor, const Sound& sound) {
  for (const OMEngine::VoiceView& v : editor.soundingVoices())
    if (v.sound == &sound) return v;
  return std::nullopt;
}

inline Mapped after(Mapped key, int by) { return Mapped(int(key) + by); }

} // namespace OM::Ui::Timing
