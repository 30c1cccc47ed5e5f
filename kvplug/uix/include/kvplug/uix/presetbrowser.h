// The preset bar of the editor's panels: a drop-down of one store's presets and three buttons
// (create, save over, delete). Picking a row applies its preset at once; typing a name into the
// field saves the current settings under it; rows not in step with the settings carry a mark.
//
// The bar reaches the store only through a presets wrapper (virtual calls, so an undoable
// wrapper makes every change undoable) and gets each action as a callable, so one component
// serves every payload type. A delete that fails leaves the bar working and is logged (WARN) on
// the "Presets" category. UI thread only.
#pragma once

#include <kvplug/uix/presetswrapper.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/prefixcelleditor.h>

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace KVPlug::Uix {

// What the bar does with a row; every function but `enabled` and `current` must be set.
struct PresetActions {
  std::function<void(std::size_t)> load;    // apply the row's preset
  std::function<void()> create;             // a new preset of the current settings, at the end
  std::function<void(std::size_t)> save;    // the current settings into the row's preset
  std::function<void(std::size_t)> remove;  // delete the row's preset
  std::function<void(std::size_t, const std::string&)> rename;
  // Whether a row carries the mark; the flag says whether it is the selected row.
  std::function<bool(std::size_t, bool)> modified;
  std::function<bool()> enabled;                 // the whole bar; may be empty
  std::function<const Preset*()> current;        // the preset the settings came from; may be empty
};

// The actions of a panel whose settings are a T: `currentValue` gives them as a std::any holding
// a T, `apply` takes a T into the panel, `settings` gives the panel's T for comparison. A payload
// of another type (or none after loading) throws std::bad_any_cast when loaded or compared.
template <class T, class CurrentValue, class Apply, class Settings>
PresetActions presetActions(std::shared_ptr<PresetsWrapper> wrapper, CurrentValue currentValue, Apply apply,
                            Settings settings, std::function<bool()> enabled = {}) {
  const std::shared_ptr<PresetsWrapper>& w = wrapper;
  PresetActions a;
  a.load = [w, apply](std::size_t i) {
    Preset& p = *w->preset(i);
    p.ensureLoaded();
    apply(std::any_cast<const T&>(p.value()));
  };
  a.create = [w, currentValue] { w->newPreset(currentValue(), std::nullopt); };
  a.save = [w, currentValue](std::size_t i) { w->savePreset(currentValue(), i); };
  a.remove = [w, currentValue](std::size_t i) { w->removePreset(i, currentValue()); };
  a.rename = [w](std::size_t i, const std::string& name) { w->renamePreset(i, name); };
  a.modified = [w, settings](std::size_t i, bool selected) {
    const Preset& p = *w->preset(i);
    if (p.isModified() || !p.isLoaded()) return true;
    if (!selected) return false;
    return !(std::any_cast<const T&>(p.value()) == settings());
  };
  a.enabled = std::move(enabled);
  return a;
}

class PresetBrowser : public KVUi::Panel {
public:
  // The full form: the rows (normally the wrapper's list model), the actions, the source that
  // fires when the settings change (may be null) and the field's width in characters (0: its text).
  PresetBrowser(std::shared_ptr<PresetsWrapper> wrapper, std::shared_ptr<KVUi::ListModel> rows, PresetActions actions,
                KVLib::NotificationBinder* changes, std::size_t widthInChars);

  // A panel's form, over its payload type T (what `settings` returns).
  template <class CurrentValue, class Apply, class Settings>
  PresetBrowser(std::shared_ptr<PresetsWrapper> wrapper, CurrentValue currentValue, Apply apply, Settings settings,
                std::function<bool()> enabled, KVLib::NotificationBinder* changes, std::size_t widthInChars)
      : PresetBrowser(wrapper, wrapper->listModel(),
                      presetActions<std::remove_cvref_t<std::invoke_result_t<Settings&>>>(
                          wrapper, std::move(currentValue), std::move(apply), std::move(settings), std::move(enabled)),
                      changes, widthInChars) {}

  ~PresetBrowser() override;

  KVUi::Dropdown& dropdown() const noexcept { return *m_dropdown; }
  KVUi::Button& createButton() const noexcept { return *m_create; }
  KVUi::Button& saveButton() const noexcept { return *m_save; }
  KVUi::Button& deleteButton() const noexcept { return *m_delete; }
  KVUi::ListSelectionModel& selection() const noexcept { return *m_selection; }
  KVUi::PrefixCellEditor& cellEditor() const noexcept { return *m_cells; }
  const std::shared_ptr<PresetsWrapper>& wrapper() const noexcept { return m_wrapper; }

private:
  void textCommitted(const KVUi::ListModelEvent& e);
  void deleteSelected();

  std::shared_ptr<PresetsWrapper> m_wrapper;
  std::shared_ptr<KVUi::ListModel> m_rows;
  PresetActions m_actions;
  std::shared_ptr<KVUi::ListSelectionModel> m_selection;
  std::shared_ptr<KVUi::PrefixCellEditor> m_cells;
  KVUi::Dropdown* m_dropdown = nullptr;
  KVUi::Button* m_create = nullptr;
  KVUi::Button* m_save = nullptr;
  KVUi::Button* m_delete = nullptr;
  std::vector<KVUi::Event::Registration> m_registrations;
  // Last, so that they end first: their predicates read the members above.
  std::unique_ptr<KVUi::ChangeBinding<bool>> m_modified, m_hasSelection, m_enabled;
};

} // namespace KVPlug::Uix
