#include <om/ui/dialogs/picker.h>

#include <om/ui/dialogs/modal.h>

#include <kvui/components/layouts.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/picklist.h>

#include <algorithm>

namespace OM::Ui {

std::optional<std::vector<std::string>> runPickerDialog(KVUi::Frame* parent, const std::string& heading,
                                                        std::vector<std::string>& chosen, std::vector<std::string>& all,
                                                        bool* propagate) {
  std::sort(all.begin(), all.end());
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::string> available;
  std::set_difference(all.begin(), all.end(), chosen.begin(), chosen.end(), std::back_inserter(available));

  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(KVLib::makeRef<KVUi::Label>(heading, 0, 0));
  std::vector<KVUi::Value> left, right;
  for (const std::string& n : available) left.emplace_back(n);
  for (const std::string& n : chosen) right.emplace_back(n);
  auto pick = KVLib::makeRef<KVUi::PickList>(std::move(left), std::move(right), 20, 12);
  KVUi::PickList* picks = pick.get();
  content->add(std::move(pick));
  if (propagate) {
    auto model = KVUi::make_number_model([propagate] { return *propagate ? 1 : 0; },
                                         [propagate](std::int64_t n) { *propagate = n != 0; }, 0, 1);
    content->add(KVLib::makeRef<KVUi::Checkbox>(std::move(model), "Propagate to samples", 0, KVUi::StyleFlags{}));
  }
  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  content->add(std::move(buttons));

  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"ui-dialog", "picker-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Tag/Untag categories");
  dialog->close();
  if (!ok) return std::nullopt;
  std::vector<std::string> out;
  for (const KVUi::Value& v : picks->right()) out.push_back(v.toString());
  return out;
}

} // namespace OM::Ui
