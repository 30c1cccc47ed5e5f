#include <om/ui/core/rootkeymodel.h>

#include <om/ui/core/sloteditor.h>

namespace OM::Ui {

std::shared_ptr<KVUi::NumberModel> makeRootKeyModel(SlotEditor& editor) {
  CellSelection& cells = editor.cells();
  auto wrapper = wrap_selection(
      editor, cells,
      [](const Mapping& c) {
        const int key = c.rootKey();
        return RootKeyOverride(key < 0 || key > 127 ? -1 : key, c.overridesRoot());
      },
      [](Mapping& c, RootKeyOverride v) { c.setRootKey(v.key < 0 ? std::uint8_t(255) : std::uint8_t(v.key)); });
  using Model = WithOverrideMark<
      SModel<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<RootKeyOverrideParam, decltype(wrapper)>>, CellSelection>>;
  return std::make_shared<Model>(editor, Trigger::Poll, cells, std::move(wrapper));
}

} // namespace OM::Ui
