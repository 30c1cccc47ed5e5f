// The effects page: six effect unit editors of the current performance in two columns. Each
// editor shows its unit's switches, destination, type and presets in a header row, the unit's
// parameter controls below; every gesture on a control is one undo step of the effect
// parameters, a type switch the step "FX type". The header models look the unit up in the
// current performance at every read and write, so a change of performance needs no rebinding;
// the parameter controls and presets follow the unit object and are rebuilt when it changes.
// UI thread only; every store the audio thread reads is made under the plug-in mutex.
#pragma once

#include <om/ui/panels/editing.h>

#include <omengine/effectslot.h>
#include <omengine/fxtype.h>
#include <omengine/ui/effectcontrols.h>

#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace KVPlug::FX {
class Unit;
}

namespace OM::Ui {

// Component ids of the editor's parts.
namespace FXIds {
using OMEngine::Ui::fourCC;
inline constexpr std::int32_t head = fourCC("HEAD");
inline constexpr std::int32_t bypass = fourCC("BYPA");
inline constexpr std::int32_t mute = fourCC("MUTE");
inline constexpr std::int32_t output = fourCC("OUT\0");
inline constexpr std::int32_t type = fourCC("FXTY");
inline constexpr std::int32_t presetToggle = fourCC("PRTG");
inline constexpr std::int32_t wet = fourCC("WET\0");
inline constexpr std::int32_t dry = fourCC("DRY\0");
inline constexpr std::int32_t controls = fourCC("FXCT");
} // namespace FXIds

// Effect unit `index` of the editor's current performance; null when there is no performance.
OMEngine::Effect* currentEffect(const Editor& editor, std::size_t index);

// Switches effect unit `index` of the current performance to the type as the undo step
// "FX type": the new unit keeps the old unit's parameters 0 and 1 (wet, dry) and the bypass and
// mute switches, its destination is 0. Its processor is made outside the plug-in mutex and
// installed with the unit under it, made again when the rate changed meanwhile; the old pair
// dies after the unlock. False when the unit already has the type or there is no performance.
// std::out_of_range for a type outside the list.
bool switchEffectType(Editor& editor, std::size_t index, OMEngine::FxType type);

class FXEditor : public KVUi::Panel, public WidgetController<OMEngine::Effect, Editor> {
public:
  FXEditor(Editor& editor, int index);
  ~FXEditor() override;

  int index() const noexcept { return m_index; }
  KVUi::Panel& header() const noexcept { return *m_header; }
  KVUi::TabbedPane& tabs() const noexcept { return *m_tabs; }
  KVUi::Menu& typeMenu() const noexcept { return *m_typeMenu; }
  KVUi::Menu& outputMenu() const noexcept { return *m_outputMenu; }
  KVUi::Button& presetToggle() const noexcept { return *m_presetToggle; }
  // The 'FXCT' panel of the parameter controls.
  KVUi::Component* controls() const;

  // (Re)builds the parameter controls and the presets tab over the unit's present object.
  void rebuildParameters();
  void rebuildPresets();
  // Parameter i of the unit from a text, inside one edit of the effect parameters.
  void setParameterText(KVPlug::FX::Unit& unit, std::size_t i, const std::string& text);
  // A file slot's path (the convolution's impulse file), dropped or chosen: one edit of the effect
  // parameters, so that undo gives the file before back.
  void setFile(KVPlug::FX::Unit& unit, std::size_t slot, const std::string& path);

  void notify(const KVUi::Event::Object<KVUi::Component>& event) override;

private:
  void refresh();
  // Makes the unit current before a gesture opens its edit: the edit's undo record snapshots
  // the current effect. False when there is no effect to edit.
  bool makeCurrent(bool exclusive);
  template <class W> KVUi::Event::Registration watchParameter(W& widget);

  int m_index;
  KVUi::Panel* m_header = nullptr;
  KVUi::TabbedPane* m_tabs = nullptr;
  KVUi::Menu* m_typeMenu = nullptr;
  KVUi::Menu* m_outputMenu = nullptr;
  KVUi::Button* m_presetToggle = nullptr;
  std::shared_ptr<KVUi::ValueModel> m_typeModel;
  std::shared_ptr<void> m_unit;  // the unit object the controls were built for
  std::vector<KVUi::Event::Registration> m_controlRegistrations;  // of the present controls
  KVUi::Event::Registration m_effectChanges;
};

class FXPanel : public KVUi::Panel {
public:
  explicit FXPanel(Editor& editor);
  ~FXPanel() override;

  FXEditor& editor(std::size_t index) const;
  // The panel's full minimal width and half its minimal height: a scroll pane may be lower.
  KVUi::Size minimumViewportSize();
};

} // namespace OM::Ui
