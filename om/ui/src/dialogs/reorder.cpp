#include <om/ui/dialogs/reorder.h>

#include <om/ui/commands/wavelist.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/undo/presetswrapper.h>

#include <om/presets/presetstores.h>

#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>

#include <any>
#include <functional>
#include <vector>

namespace OM::Ui {

namespace {

struct LevelRef {
  std::reference_wrapper<WaveSort> level;
  WaveSort get() const { return level.get(); }
  void set(WaveSort s) const { level.get() = s; }
};

using LevelModel = KVPlug::Uix::ParamModel<WaveSortParam, LevelRef>;

int kind(WaveSort s) {
  const int v = int(s);
  return v > 3 ? v - 3 : v;
}

} // namespace

std::shared_ptr<KVUi::NumberModel> makeSortLevelModel(WaveSort& level) {
  return std::make_shared<LevelModel>(LevelRef{level});
}

bool sortChoiceEnabled(const WaveSorts& sorts, std::size_t level, WaveSort choice) {
  if (choice == WaveSort::None) return true;
  for (std::size_t i = 0; i < sorts.order.size(); ++i)
    if (i != level && sorts.order[i] != WaveSort::None && kind(sorts.order[i]) == kind(choice)) return false;
  return true;
}

bool ReorderDialog::run(KVUi::Frame* parent) {
  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(KVLib::makeRef<KVUi::Label>("Re-order by:", 0, 0));

  auto menus = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  std::vector<std::shared_ptr<KVUi::NumberModel>> models;
  for (std::size_t level = 0; level < 3; ++level) {
    auto model = makeSortLevelModel(m_sorts.order[level]);
    models.push_back(model);
    KVUi::Menu::Items items;
    for (WaveSort s : WaveSortIndex::values) {
      auto item = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(KVPlug::Uix::TypedValue<WaveSortParam>{s}), int(s));
      item->setEnabledTest([this, level, s] { return sortChoiceEnabled(m_sorts, level, s); });
      items.push_back(std::move(item));
    }
    auto menu = KVLib::makeRef<KVUi::Menu>(model, items, 0, 0);
    menu->setComponentId(menuIds[level]);
    menus->add(std::move(menu));
  }
  content->add(std::move(menus));

  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  auto wrapper = EditorPresetsWrapper::create(m_editor, m_editor.presets().get<WaveSorts>());
  KVPlug::Uix::PresetActions actions = KVPlug::Uix::presetActions<WaveSorts>(
      wrapper, [this] { return std::any(m_sorts); },
      [this, models](const WaveSorts& s) {
        m_sorts = s;
        // The keys changed behind the menus' models.
        for (const auto& m : models) m->fireValueChanged();
      },
      [this] { return m_sorts; });
  buttons->add(KVLib::Ref<KVPlug::Uix::PresetBrowser>(
      new KVPlug::Uix::PresetBrowser(wrapper, wrapper->listModel(), std::move(actions), &m_editor.events(), 16)));
  content->add(std::move(buttons));

  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"reorder-dialog", "ui-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Wave re-ordering");
  dialog->close();
  return ok;
}

std::optional<WaveSorts> runReorderDialog(SlotEditor& editor, const WaveSorts& current) {
  ReorderDialog dialog(editor, current);
  if (!dialog.run(editorFrame(editor))) return std::nullopt;
  return dialog.sorts();
}

bool sortByContent(SlotEditor& editor, WaveSorts& kept) {
  const std::optional<WaveSorts> chosen = runReorderDialog(editor, kept);
  if (!chosen) return false;
  sortWaves(editor, *chosen);
  kept = *chosen;
  return true;
}

} // namespace OM::Ui
