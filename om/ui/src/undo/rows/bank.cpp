// The bank's own lists and values, the global settings and the places.
#include "rows.h"

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

namespace OM::Ui::UndoRows {

namespace {

void performanceList(Editor& editor, State state) {
  Ombrix& plugin = editor.plugin();
  Bank& bank = plugin.editedBank();
  addList(editor, state, bank.performances, bank);
  addNew<SetParamAction<KVLib::Ref<Performance>>>(editor, "Active performance", plugin, &bank.currentPerformance,
                                                   bank.currentPerformance, State::SlotList);
}

void programList(Editor& editor, State state) {
  Bank& bank = editor.plugin().editedBank();
  addList(editor, state, bank.programs, bank);
  addNew<CopyMappings>(editor, editor);
}

void settings(Editor& editor, State state) {
  addItems<SettingsBase>(editor, state, std::vector<SettingsBase*>{&editor.settings()});
}

void bankParams(Editor& editor, State state) {
  addItems<BankParams>(editor, state, std::vector<BankParams*>{&editor.plugin().editedBank()});
}

void autoParams(Editor& editor, State state) {
  Bank& bank = editor.plugin().editedBank();
  std::vector<float*> values;
  values.reserve(bank.automationOffsets.size());
  for (float& v : bank.automationOffsets) values.push_back(&v);
  addItems<float>(editor, state, values);
}

void externalControllers(Editor& editor, State state) {
  Bank& bank = editor.plugin().editedBank();
  std::vector<XCtrl*> controls;
  controls.reserve(bank.xctrls.size());
  for (XCtrl& c : bank.xctrls) controls.push_back(&c);
  addItems<XCtrl>(editor, state, controls);
}

void places(Editor& editor, State state) { addList(editor, state, editor.settings().places, editor.settings()); }

const UndoRow rows[] = {
    {State::PerformanceList, nullptr, &performanceList},
    {State::ProgramList, nullptr, &programList},
    {State::Settings, nullptr, &settings},
    {State::BankParams, nullptr, &bankParams},
    {State::AutoParams, nullptr, &autoParams},
    {State::ExternalControllers, nullptr, &externalControllers},
    {State::Places, nullptr, &places},
    // A bank installation is no step: replacing the bank clears the history, a merge is recorded
    // by the lists it changes.
    {State::Bank},
    // Announced after a save, which changes nothing of the model.
    {State::Saved},
};

} // namespace

std::span<const UndoRow> bank() { return rows; }

} // namespace OM::Ui::UndoRows
