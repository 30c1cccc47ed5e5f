/*
 * Runs a modal dialog in which the user assigns an action to the tokens of a name, through one
 * template shared by two kinds of options. A pass splits the name, fits the list of actions to the
 * tokens, builds the widgets and blocks until the dialog ends. A change that alters the splitting
 * raises a flag and ends the loop, and the outer function then starts another pass over the same
 * options. Widgets write straight into the caller's options, so edits are there whether the result
 * is true or false.
 */
#include <om/ui/dialogs/tokenmap.h>

#include <om/ui/core/editor.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/undo/presetswrapper.h>
#include <om/ui/widgets/tokenmodels.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvplug/uix/parammodel.h>
#include <kvplug/uix/polling.h>
#include <kvplug/uix/presetbrowser.h>
#include <kvui/components/layouts.h>
#include <kvui/components/messageloop.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>

#include <algorithm>
#include <any>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace OM::Ui {

namespace {

// Points at a flag inside the caller's options, so it must not outlive them. The setter can be
// const because it changes the flag and not the pointer.
struct BoolField {
  bool* field;
  bool get() const { return *field; }
  void set(bool v) const { *field = v; }
};

// The pointer stays good when a preset is applied, because applyTokenPreset swaps the contents of
// the options and leaves the object where it is.
struct Switch {
  const char* text;
  bool* field;
  // Changing it cuts the name differently.
  bool rebuilds;
};

// The order matters: runPass numbers the checkboxes from tokenSwitchFirst in this order, so "Fill
// note range" gets tokenSwitchFirst + 2.
std::vector<Switch> switches(AutoMapperOptions& o) {
  return {{"Use wave root when available", &o.useWaveRoot, false},
          {"Distinguish MIDI note names", &o.detectMidiNoteNames, true},
          {"Fill note range", &o.fillKeyRange, false},
          {"Remove overlaps", &o.removeOverlaps, false}};
}

// The note name switch comes first here but second in the other overload, so its component id
// depends on the type of the options.
std::vector<Switch> switches(MatrixGenOptions& o) {
  return {{"Distinguish MIDI note names", &o.detectMidiNoteNames, true},
          {"Use current matrix as template", &o.useTemplateMatrix, false}};
}

// The argument serves only to choose the overload by type, which lets runPass stay generic.
std::shared_ptr<KVUi::ListModel> actionList(const AutoMapperOptions&) { return autoMapActions(); }
std::shared_ptr<KVUi::ListModel> actionList(const MatrixGenOptions&) { return matrixGenActions(); }

KVLib::Ref<KVUi::Label> label(const std::string& text) { return KVLib::makeRef<KVUi::Label>(text, 0, 0); }

// Asks for the dialog to be built again: its loop ends as if cancelled.
void requestRebuild(bool& rebuild) {
  // Set before the loop is told to exit, so run_token_dialog finds it once the pass returns. With
  // no current loop the flag stays set and takes effect when the pass ends.
  rebuild = true;
  if (KVUi::MessageLoop* loop = KVUi::MessageLoop::current()) loop->exit(KVUi::MessageLoop::cancel);
}

// One pass: builds the dialog over the options as they stand and runs it.
template <class Options>
bool runPass(Editor& editor, Options& options, KVUi::Frame* parent, const std::string& name, KVPlug::Presets& presets,
             KVPlug::BasicPollSource& poll, bool& rebuild) {
  using Action = typename decltype(Options::tokenActions)::value_type;
  // Must come first: it leaves at least one action per token, which the indexing by token position
  // below relies on.
  const std::vector<std::string> tokens = fitTokenActions(options, name);
  std::vector<std::shared_ptr<KVUi::ListSelectionModel>> selections;
  std::vector<std::shared_ptr<KVUi::ValueModel>> models;
  // After what they listen to, so that they go first also when building throws.
  std::vector<KVUi::Event::Registration> registrations;

  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(label("Mapping structure will be based on the tokens in the file:"));
  content->add(label(name));

  auto grid = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::GridBagLayout2>(9, 5.0, KVUi::Size(5.0, 5.0)));
  grid->addStyleClass("token-selectors");
  // Without tokens the heading is left out, since its span is the number of tokens and would be
  // zero.
  if (!tokens.empty())
    grid->insert(label("All tokens found in wave name (from left to right)"),
                 KVUi::GridBagContraints{}.at(-1, -1).span(int(tokens.size()), 1), nullptr, true);
  const std::shared_ptr<KVUi::ListModel> actions = actionList(options);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    grid->insert(label(tokens[i]), KVUi::GridBagContraints{}.at(int(i), 1), nullptr, true);
    auto selection = KVUi::makeListSelection();
    // The number of the action serves as the row, so the rows of the action list must follow the
    // values of the enum. Selecting before the listener is added keeps this first selection from
    // being written back.
    selection->select(std::uint64_t(options.tokenActions[i]), KVUi::ListSelectionModel::Replace);
    registrations.push_back(selection->addListener(
        KVUi::ListSelectionTag, [&options, i, s = selection.get()](const KVUi::ListSelectionEvent&) {
          // The selection is captured as a raw pointer so that its own listener does not own it.
          // The selections vector keeps it alive for the pass.
          const std::uint64_t chosen = s->lead();
          // NoRow means that nothing is chosen, and the stored action then stays as it was.
          if (chosen != KVUi::NoRow && i < options.tokenActions.size()) options.tokenActions[i] = Action(chosen);
        }));
    auto selector = KVLib::makeRef<KVUi::Dropdown>(actions, selection, nullptr, 10, KVUi::StyleFlags{});
    selector->setComponentId(tokenSelectorFirst + int(i));
    grid->insert(std::move(selector), KVUi::GridBagContraints{}.at(int(i), 2), nullptr, true);
    selections.push_back(std::move(selection));
  }
  content->add(std::move(grid));

  // Counts up over the switches in list order, separately from the ids of the token selectors.
  int id = tokenSwitchFirst;
  for (const Switch& s : switches(options)) {
    auto model = std::make_shared<KVPlug::PollingValueModel<KVPlug::Uix::ParamModel<KVPlug::ParamTypes::Bool, BoolField>>>(
        &poll, BoolField{s.field});
    models.push_back(model);
    auto box = KVLib::makeRef<KVUi::Checkbox>(model, std::string(s.text), 0, KVUi::StyleFlags{});
    box->setComponentId(id++);
    // Only the user's own change: a poll after a preset decides for itself.
    if (s.rebuilds)
      registrations.push_back(model->addChangeListener([&rebuild, b = box.get()](const KVUi::ValueModelEvent& e) {
        if (b->isActionTrigger(e)) requestRebuild(rebuild);
      }));
    content->add(std::move(box));
  }

  auto separators = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  separators->addStyleClass("name-separators");
  separators->add(label("Generated name separator"));
  auto separator = separatorModel(&poll, options.separator);
  models.push_back(separator);
  KVUi::Menu::Items items;
  // An item carries the separator itself as its value, while its number is the position in the
  // type list.
  for (std::size_t i = 0; i < ParamTypes::TokenSeparator::list_type::size; ++i)
    items.push_back(KVLib::makeRef<KVUi::Menu::Item>(
        KVUi::Value(KVPlug::Uix::TypedValue<ParamTypes::TokenSeparator>{ParamTypes::TokenSeparator::list_type::values[i]}),
        int(i)));
  auto menu = KVLib::makeRef<KVUi::Menu>(separator, items, 9, 0);
  menu->setComponentId(tokenSeparatorMenu);
  separators->add(std::move(menu));
  content->add(std::move(separators));

  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  auto wrapper = EditorPresetsWrapper::create(editor, presets);
  KVPlug::Uix::PresetActions presetActions = KVPlug::Uix::presetActions<Options>(
      wrapper, [&options] { return std::any(options); },
      [&options, &selections, &poll, &rebuild](const Options& preset) {
        // A rebuild request only marks the pass as ending. The refresh below still runs, on
        // widgets that live until runPass returns.
        if (applyTokenPreset(options, preset)) requestRebuild(rebuild);
        // Selectors do not poll, so they are set by hand from the new actions. Their listeners can
        // at most write the same values back.
        for (std::size_t i = 0; i < selections.size() && i < options.tokenActions.size(); ++i)
          selections[i]->select(std::uint64_t(options.tokenActions[i]), KVUi::ListSelectionModel::Replace);
        // Brings the checkboxes and the separator menu up to date at once, as their models read
        // the options through this poll source.
        poll.poll();
      },
      [&options] { return options; });
  // The records' equality looks only at the fields that make a preset what it is.
  presetActions.modified = [wrapper, &options](std::size_t i, bool selected) {
    // Gives true for a changed or unloaded preset before its value is touched, so the cast below
    // works on loaded values. The comparison with the current options is made just for the
    // selected preset.
    const KVPlug::Preset& p = *wrapper->preset(i);
    if (p.isModified() || !p.isLoaded()) return true;
    if (!selected) return false;
    return std::any_cast<const Options&>(p.value()) != options;
  };
  buttons->add(KVLib::Ref<KVPlug::Uix::PresetBrowser>(
      new KVPlug::Uix::PresetBrowser(wrapper, wrapper->listModel(), std::move(presetActions), &editor.events(), 12)));
  content->add(std::move(buttons));

  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"auto-map-dialog", "ui-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Token mapper");
  dialog->close();
  // The listeners go before the models and selectors they reach.
  registrations.clear();
  return ok;
}

} // namespace

// Grows the list of actions but does not shrink it: 3 actions and 5 tokens give 5, the new ones
// value-initialized, while 5 actions and 3 tokens stay 5. Choices for later positions thus survive
// a shorter name.
template <class Options> std::vector<std::string> fitTokenActions(Options& options, const std::string& name) {
  std::vector<std::string> tokens = options.tokenize(name);
  const std::size_t known = options.tokenActions.size();
  if (known < tokens.size()) options.tokenActions.resize(tokens.size());
  if constexpr (std::is_same_v<Options, AutoMapperOptions>) {
    // Names that carry their notes (piano_C3) lay out on them as they stand: the first note
    // name among the new positions sets the root, unless a known position already does.
    using A = AutoMapperOptions::TokenAction;
    // Bound after the resize, which may move the elements. The search for a root stops at the old
    // count, so it sees earlier choices and not the fresh entries.
    const auto& actions = options.tokenActions;
    const bool rooted = std::any_of(actions.begin(), actions.begin() + std::ptrdiff_t(known),
                                    [](A a) { return a == A::SetRootKey || a == A::SetSingleKey; });
    // With no known actions and the tokens piano and C3, position 1 becomes the root. If the list
    // was already long enough, the loop has nothing to visit and user choices stay untouched.
    if (options.detectMidiNoteNames && !rooted)
      for (std::size_t i = known; i < tokens.size(); ++i)
        if (isMidiNoteName(tokens[i])) {
          options.tokenActions[i] = A::SetRootKey;
          break;
        }
  }
  return tokens;
}

// Takes over the preset but keeps the current number of actions: on 4 positions, a preset with 2
// gains two value-initialized ones and a preset with 6 loses its last two. Returns true if the
// name must be split anew.
template <class Options> bool applyTokenPreset(Options& options, const Options& preset) {
  Options copy = preset;
  copy.tokenActions.resize(options.tokenActions.size());
  // Read before the swap, which overwrites it.
  const bool detected = options.detectMidiNoteNames;
  // Copying and resizing happen on the copy, so if either throws, the options are still as they
  // were.
  std::swap(copy, options);
  return options.detectMidiNoteNames != detected;
}

template <class Options>
bool run_token_dialog(Editor& editor, Options& options, KVUi::Frame* parent, const std::string& name,
                      KVPlug::Presets& presets) {
  // Declared outside the loop so that it outlives the polling models of the passes, which hold its
  // address.
  KVPlug::BasicPollSource poll;
  for (;;) {
    bool rebuild = false;
    const bool ok = runPass(editor, options, parent, name, presets, poll, rebuild);
    // The result of a pass that ended for a rebuild is dropped, because its cancel did not come
    // from the user.
    if (!rebuild) return ok;
  }
}

// The template bodies are in a source file, so other translation units can link just the
// instantiations listed here, one set for each type of options.
template std::vector<std::string> fitTokenActions(AutoMapperOptions&, const std::string&);
template std::vector<std::string> fitTokenActions(MatrixGenOptions&, const std::string&);
template bool applyTokenPreset(AutoMapperOptions&, const AutoMapperOptions&);
template bool applyTokenPreset(MatrixGenOptions&, const MatrixGenOptions&);
template bool run_token_dialog(Editor&, AutoMapperOptions&, KVUi::Frame*, const std::string&, KVPlug::Presets&);
template bool run_token_dialog(Editor&, MatrixGenOptions&, KVUi::Frame*, const std::string&, KVPlug::Presets&);

} // namespace OM::Ui
