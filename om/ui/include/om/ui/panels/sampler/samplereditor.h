// The "Sampler" page of the wave tab: every sampler setting, switch and trigger on one grid
// (mode, test-sequence generator, after-recording options, input and triggers), each control
// bound to the sampler it owns; its idle tick tops the sampler up and brings finished takes into
// the bank. The generator's controls are enabled only in the generating modes. Writes go to the
// sampler and make no undo step. UI thread only.
#pragma once

#include <om/sampler/sampler.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/panels/editing.h>
#include <om/ui/panels/sampler/harvest.h>
#include <om/ui/panels/sampler/models.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace OM::Ui {

class SamplerEditor : public KVUi::Panel, public WidgetController<Sampler, SlotEditor> {
public:
  explicit SamplerEditor(SlotEditor& editor);
  ~SamplerEditor() override;

  // The harvest, the sampler's own polls and its upkeep.
  void idle() override;

  Sampler& sampler() const noexcept { return *m_sampler; }
  // A control by its four-character id (0: none), for the frame's state and the tests.
  KVUi::Component* control(std::uint32_t id) const;
  // A sampler preset applied: every setting copied in (as one edit of any state), the switches
  // and MIDI triggers left as they are; every control re-reads its value.
  void applyPreset(const SamplerPreset& preset);

  // The generator's controls and the velocity slider, which only the generating modes enable.
  const std::vector<KVUi::Component*>& generatorControls() const noexcept { return m_generator; }

  static constexpr std::uint32_t fourCC(const char (&s)[5]) noexcept {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
  }

private:
  template <class C> C* add(KVLib::Ref<C> c, std::optional<KVUi::GridBagContraints> at, std::uint32_t id = 0);
  void buildGenerator();
  void buildAfterRecording();
  void buildInput();
  void buildTriggers();
  KVUi::Component* toggle(SamplerModels::Number model, const char* styleId, const char* tooltip,
                          std::optional<KVUi::GridBagContraints> at, std::uint32_t id);

  std::shared_ptr<Sampler> m_sampler;
  std::unique_ptr<SamplerModels::SamplerPolls> m_polls;
  std::unique_ptr<SamplerHarvest> m_harvest;
  std::unique_ptr<KVUi::ChangeBinding<bool>> m_generating;
  std::vector<KVUi::Component*> m_generator;
  std::vector<std::pair<std::uint32_t, KVUi::Component*>> m_ids;
};

} // namespace OM::Ui
