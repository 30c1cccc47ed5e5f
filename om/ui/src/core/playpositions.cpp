#include <om/ui/core/playpositions.h>

#include <om/ui/core/sloteditor.h>

#include <om/plugin/ombrix.h>

#include <omengine/voicedisplay.h>

namespace OM::Ui {

std::vector<std::uint32_t> wavePlayPositions(const SlotEditor& editor, const Wave& wave) {
  std::vector<std::uint32_t> out;
  out.reserve(16);
  const OMEngine::ChannelStrip* strip = &editor.slot();
  for (const OMEngine::VoiceView& v : editor.soundingVoices()) {
    if (v.strip != strip || Ombrix::shownWave(v) != &wave) continue;
    if (v.position >= 0) out.push_back(static_cast<std::uint32_t>(v.position));
  }
  if (editor.previewWave().get() == &wave) {
    const std::int64_t p = editor.previewPosition();
    if (p >= 0) out.push_back(static_cast<std::uint32_t>(p));
  }
  return out;
}

std::vector<const OMEngine::OscillatorSource*> playingSources(const SlotEditor& editor) {
  std::vector<const OMEngine::OscillatorSource*> out;
  const OMEngine::ChannelStrip* strip = &editor.slot();
  for (const OMEngine::VoiceView& v : editor.soundingVoices())
    if (v.strip == strip) out.push_back(v.source);
  return out;
}

} // namespace OM::Ui
