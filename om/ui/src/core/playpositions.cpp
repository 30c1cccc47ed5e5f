#include <om/ui/core/playpositions.h>

#include <om/ui/core/sloteditor.h>

#include <om/plugin/ombrix.h>

#include <omengine/voice.h>

namespace OM::Ui {

std::vector<std::uint32_t> wavePlayPositions(const SlotEditor& editor, const Wave& wave) {
  std::vector<std::uint32_t> out;
  out.reserve(16);
  const Ombrix& plugin = editor.plugin();
  const auto& table = plugin.voiceTable();
  const OMEngine::ChannelStrip* strip = &editor.slot();
  for (const auto& v : plugin.voices()) {
    if (!v.isActive() || v.source().strip != strip) continue;
    const auto i = static_cast<std::size_t>(v.index());
    if (i >= table.size() || table[i].wave != &wave) continue;
    const double p = v.playPosition(0);
    if (p >= 0) out.push_back(static_cast<std::uint32_t>(p));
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
  for (const auto& v : editor.plugin().voices())
    if (v.isActive() && v.source().strip == strip) out.push_back(v.source().source);
  return out;
}

} // namespace OM::Ui
