// The sound editor's menu on the modulation source tabs.
#include <om/ui/panels/soundeditor/soundeditor.h>


#include <omengine/modentry.h>
#include <omengine/paramtypes.h>

#include <kvplug/uix/parammodel.h>

#include <kvui/components/frame.h>
#include <kvui/widgets/tabbedpane.h>


namespace OM::Ui {

namespace {

using OMEngine::Modulation::Dest;
using OMEngine::Modulation::Source;
constexpr std::uint16_t destinationCount = 46;

} // namespace

// Builds one menu for all the tabs; each tab's listener brings its own source. An item's action
// only notes the destination in m_modChoice, and showModMenu does the rest.
void SoundEditor::attachModMenus() {
  // Ticks show in a toggle menu.
  m_modMenu = KVLib::makeRef<KVUi::Menu>(0x400);
  m_modMenu->add(KVUi::Menu::Item(KVUi::Value(std::string("Effect to")), 0, {KVUi::Menu::Item::Disabled}));
  m_modMenu->addSeparator();
  for (std::uint16_t d = 1; d < destinationCount; ++d) {
    KVUi::Menu::Item item(KVUi::Value(KVPlug::Uix::TypedValue<OMEngine::ParamTypes::ModDest>{Dest(d)}), int(d));
    item.setAction([this, d] { m_modChoice = Dest(d); });
    m_modMenu->add(item);
  }
  // LFO 1 and 2 are sources 4 and 5; ENV 1 and 2 are 2 and 3, SEQ 1 to 3 are 6 to 8.
  if (m_lfoTabs)
    for (std::uint64_t i = 0; i < m_lfoTabs->tabCount(); ++i) addModMenu(*m_lfoTabs->tabButton(i), Source(4 + i));
  // The sources of envelopes and sequencers are not contiguous: tab 1 gives 2 + 1 = 3, tab 2 gives
  // 4 + 2 = 6, past the two LFOs.
  if (m_envTabs)
    for (std::uint64_t i = 0; i < m_envTabs->tabCount(); ++i) addModMenu(*m_envTabs->tabButton(i), Source(i < 2 ? 2 + i : 4 + i));
}

void SoundEditor::addModMenu(KVUi::Component& component, Source source) {
  keep(component.mouseEvents().addListener([this, source](const KVUi::MouseEvent& e) {
    if (e.tag == KVUi::MouseEvent::Pressed) showModMenu(e, source);
  }));
}

void SoundEditor::showModMenu(const KVUi::MouseEvent& e, Source source) {
  if (e.button != 3 || !e.source) return;
  m_modMenu->deselectAll();
  SoundParams& sound = slotEditor().sound();
  OMEngine::Modulation::Entry* empty = nullptr;
  // Ticks the destinations this source already has and finds the first unused row on the way;
  // without one there is nowhere to put a new entry, and the menu stays closed.
  for (auto& entry : sound.modulation) {
    if (entry.source == source && entry.destination != Dest::None)
      if (KVUi::Menu::Item* item = m_modMenu->itemById(int(entry.destination))) item->set(KVUi::Menu::Item::Selected, true);
    if (!empty && entry.isDefault()) empty = &entry;
  }
  if (!empty) return;
  KVUi::Frame* frame = e.source->frame();
  if (!frame) return;
  // A choice left from an earlier popup would otherwise be taken for this one.
  m_modChoice.reset();
  // Every choosable entry's action names its destination.
  if (!m_modMenu->popup(frame, e.source->pointToRoot(e.point)) || !m_modChoice) return;
  const std::size_t row = std::size_t(empty - sound.modulation.data());
  // Opened only now, so that a dismissed menu leaves no edit behind, and before the row changes.
  Editor::Edit edit(slotEditor(), State::SoundModulation);
  {
    slotEditor().store([&] {
      sound.modulation[row].source = source;
      sound.modulation[row].destination = *m_modChoice;
      sound.touch();
    });
  }
}

} // namespace OM::Ui
