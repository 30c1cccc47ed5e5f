// The sound editor: the page of a slot on which the selected sound is shaped. It builds every
// page (amplitude envelope, the two filters, send and insert, unison, LFOs, envelopes and step
// sequencers, modulation) in folding sections and tabbed panes whose fold and tab survive with
// the editor state, binds the filter routing and balance itself, and owns what every page's
// bindings rely on: the poll source of all their models (polled on the editor's idle tick and at
// once when the sound or region selection changes), and the Alt and Ctrl flags taken when a
// selection-wide control's gesture begins (Alt: the gesture edits the selected regions' offsets;
// Alt with Ctrl: resets them). UI thread only.
#pragma once

#include <om/ui/core/soundbindings.h>
#include <om/ui/panels/editing.h>
#include <om/ui/widgets/ovdial.h>
#include <om/ui/widgets/menus.h>
#include <om/ui/widgets/ovpainter.h>

#include <om/automation/mappingkey.h>

#include <kvplug/uix/automated.h>
#include <kvui/components/events.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/menu.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace KVUi {
class TabbedPane;
}

namespace OM::Ui {

// A component id of four characters, the first in the highest byte.
constexpr int fourCharId(const char (&s)[5]) {
  return int((std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
             (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3])));
}

class SoundEditor : public KVPlug::PolledModel,
                    public WidgetController<SoundParams, SlotEditor>,
                    public KVUi::Panel,
                    public SoundBindings {
public:
  class AegPanel;
  class EnvPanel;
  class FilterPanel;
  class FxPanel;
  class ModPanel;
  class ModParam;
  class LfoPanel;
  class OEnvView;
  class SeqPanel;
  class UnisonPanel;

  // The ids under which the sections and tabbed panes keep their state.
  static constexpr int aegId = fourCharId("AEG\0"), filtId = fourCharId("FILT"), fitaId = fourCharId("FITA"), lfoId = fourCharId("LFO\0"),
                       lftaId = fourCharId("LFTA"), envId = fourCharId("ENV\0"), entaId = fourCharId("ENTA"), modId = fourCharId("MOD\0"),
                       modpId = fourCharId("MODP");
  // The edit state of sound parameters: its undo record covers the sound and the regions.
  static constexpr State soundState = State(6);

  explicit SoundEditor(SlotEditor& editor);
  ~SoundEditor() override;

  // The slot editor's idle tick.
  void poll() override { pollSource().poll(); }
  KVPlug::BasicPollSource& pollSourceOf() noexcept { return pollSource(); }

  // Selection-wide controls are watched with this: the gesture's start takes Alt and Ctrl
  // from the keyboard as it is now (a key held before the pointer came in sent no event), a
  // change counts on the sound, the end clears both; then the gesture becomes an edit.
  void handleWidgetEvent(KVUi::Component* widget, std::uint64_t tag, State state);
  using WidgetEvents = KVUi::Event::Source<KVUi::Event::Object<KVUi::Component>>;
  template <class W>
  W& watchSelectionWide(W& widget, State state = soundState) {
    KVUi::Component* component = &widget;
    keep(static_cast<WidgetEvents&>(widget).addListener(
        [this, component, state](const auto& e) { handleWidgetEvent(component, e.tag, state); }));
    return widget;
  }
  // Only forwarded: Alt and Ctrl play no part.
  template <class W>
  W& watchPlain(W& widget, State state = soundState) {
    KVUi::Component* component = &widget;
    keep(static_cast<WidgetEvents&>(widget).addListener(
        [this, component, state](const auto& e) { editing().handleEvent(editor(), component, e.tag, state); }));
    return widget;
  }

  // Binds a fresh control to a sound parameter's automation key (host slots and MIDI
  // controllers reach the same field of whichever sound is selected).
  // Without a key the widget takes part in no automation.
  void automate(KVUi::Component& widget, std::optional<Mapped> key);
  mapping_key keyOf(Mapped key) { return mapping_key{static_cast<Indirect<SoundParams>*>(&slotEditor()), key}; }

  // The widget factories of the pages: made, automated, watched (selection-wide unless told:
  // then Alt and Ctrl play no part and the write goes to the sound).
  KVLib::Ref<OvDial> dial(const SoundModels& models, std::optional<Mapped> key, bool selectionWide = true);
  KVLib::Ref<OvPainter<KVUi::TextSlider>> slider(const SoundModels& models, Mapped key, int textWidth = 5,
                                                 bool selectionWide = true);
  // A menu of every value of an enumeration model, in list order; watched without Alt.
  KVLib::Ref<KVUi::Menu> enumMenu(const std::shared_ptr<KVUi::NumberModel>& model, std::optional<Mapped> key,
                                  int textWidth = 5);

  // The sections, for the tests and the skins.
  KVUi::TabbedPane* filterTabs() const noexcept { return m_filterTabs; }
  KVUi::TabbedPane* lfoTabs() const noexcept { return m_lfoTabs; }
  KVUi::TabbedPane* envTabs() const noexcept { return m_envTabs; }

  // A right press on the component (an LFO, envelope or sequencer tab) offers "Effect to" and
  // every destination, those the source modulates already ticked; a choice fills the first empty
  // row with the source and destination, as one undo step. With no empty row nothing shows.
  void addModMenu(KVUi::Component& component, OMEngine::Modulation::Source source);
  void showModMenu(const KVUi::MouseEvent& e, OMEngine::Modulation::Source source);
  KVUi::Menu& modMenu() const noexcept { return *m_modMenu; }
  ModPanel* modPanel() const noexcept { return m_modPanel; }

  // The models of its own controls.
  const std::shared_ptr<KVUi::NumberModel>& routingModel() const noexcept { return m_routing; }
  const SoundModels& balanceModels() const noexcept { return m_balance; }

private:
  // The tab menu, and its listeners on the LFO, envelope and sequencer tabs.
  void attachModMenus();

  KVLib::Ref<KVUi::Menu> m_modMenu;
  std::optional<OMEngine::Modulation::Dest> m_modChoice;
  ModPanel* m_modPanel = nullptr;
  std::shared_ptr<KVUi::NumberModel> m_routing;
  SoundModels m_balance;
  KVUi::TabbedPane* m_filterTabs = nullptr;
  KVUi::TabbedPane* m_lfoTabs = nullptr;
  KVUi::TabbedPane* m_envTabs = nullptr;
  KVLib::NotificationBinder::Handle m_soundListener, m_regionListener;
};

} // namespace OM::Ui
