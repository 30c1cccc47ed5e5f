#include <om/ui/core/adding.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>
#include <om/ui/core/sloteditor.h>

#include <om/model/autocolours.h>
#include <om/model/bank.h>
#include <om/plugin/ombrix.h>

#include <optional>
#include <stdexcept>
#include <utility>

namespace OM::Ui {

namespace {

// Makes a performance the active one; undone by making the one before active again.
class ActivePerformanceAction final : public Editor::Action {
public:
  ActivePerformanceAction(Ombrix& plugin, KVLib::Ref<Performance> performance)
      : m_plugin(plugin), m_other(std::move(performance)) {}
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return "Active performance"; }
  void notify(Editor& editor) override { editor.notify(State::ActivePerformance, EditorTags::editChange); }

private:
  void swap() {
    KVLib::Ref<Performance> before = m_plugin.bank().currentPerformance;
    m_plugin.selectPerformance(m_other);
    m_other = std::move(before);
  }
  Ombrix& m_plugin;
  KVLib::Ref<Performance> m_other;
};

// Groups carry their name as a field, the saved items behind an accessor.
const std::string& nameOf(const Group& group) { return group.name; }
template <typename Item> const std::string& nameOf(const Item& item) { return item.name(); }

template <typename List>
std::string uniqueIn(const std::string& name, const List& list) {
  return uniqueName(name, list, [](const auto& item) -> const std::string& { return nameOf(*item); });
}

// Only an item that joins the list is named and touched: the shared placeholders stay as they
// are, and a listed item keeps its name (it would clash with itself).
template <typename Item>
bool joins(const Item* item, const Item* placeholder, const std::vector<KVLib::Ref<Item>>& list) {
  if (item == placeholder) return false;
  for (const auto& listed : list)
    if (listed.get() == item) return false;
  return true;
}

template <typename Item>
std::optional<KVUi::Color> lastColour(const std::vector<KVLib::Ref<Item>>& list) {
  return list.empty() ? std::nullopt : std::optional<KVUi::Color>(list.back()->color);
}

} // namespace

void addGroup(SlotEditor& editor, KVLib::Ref<Group> group, State state, bool clearSelection) {
  Program& program = editor.program();
  // The placeholders are shared by every slot: nothing is added to them.
  if (&program == Program::none()) throw std::invalid_argument("No program to add a group to");
  std::string name = uniqueIn(group->name, program.groups);
  group->color = automaticColour(lastColour(program.groups), editor.settings().alternateGroupPalette());
  Editor::Edit edit(editor, state);
  group->name = std::move(name);
  group->touch();
  {
    ProductLock lock(editor.root());
    program.groups.push_back(group);
  }
  editor.groups().selectItem(group.get(), clearSelection);
}

void addWaveMatrix(SlotEditor& editor, KVLib::Ref<WaveMatrix> matrix, State state, bool clearSelection) {
  Bank& bank = pluginOf(editor).editedBank();
  Editor::Edit edit(editor, state);
  if (joins(matrix.get(), WaveMatrix::none(), bank.waveMatrices)) {
    matrix->setName(uniqueIn(matrix->name(), bank.waveMatrices));
    matrix->touch();
    // The audio thread resolves matrices by index.
    ProductLock lock(editor.root());
    bank.insertWaveMatrix(matrix);
  }
  editor.matrices().selectItem(matrix.get(), clearSelection);
}

void addPerformance(Editor& editor, KVLib::Ref<Performance> performance) {
  Bank& bank = pluginOf(editor).editedBank();
  if (joins(performance.get(), Performance::none(), bank.performances)) {
    performance->setName(uniqueIn(performance->name(), bank.performances));
    performance->touch();
  }
  Editor::Edit edit(editor, State::PerformanceList);
  {
    ProductLock lock(editor.root());
    bank.insertPerformance(performance);
  }
  editor.execute(std::make_unique<ActivePerformanceAction>(pluginOf(editor), performance));
  // The selection re-binds by itself only on undo and redo: the selector would keep showing the
  // performance that played before.
  editor.performanceSelection().setListAndSelect(&bank.performances, performance.get(), editor.bankGeneration());
}

void addProgram(Editor& editor, KVLib::Ref<Program> program) {
  Bank& bank = pluginOf(editor).editedBank();
  Editor::Edit edit(editor, State::ProgramList);
  if (!joins(program.get(), Program::none(), bank.programs)) return;
  program->setName(uniqueIn(program->name(), bank.programs));
  program->touch();
  // A program change indexes this list on the audio thread.
  ProductLock lock(editor.root());
  bank.insertProgram(program);
}

void setProgram(SlotEditor& editor, KVLib::Ref<Program> program) {
  Editor::Edit all(editor, State::All);
  addProgram(editor, program);
  Editor::Edit slot(editor, State::ProgramSlot);
  if (editor.slot().program.get() != program.get()) {
    ProductLock lock(editor.root());
    editor.slot().program = program;
  }
  editor.programs().selectItem(program.get(), true);
}

void addRegion(SlotEditor& editor, KVLib::Ref<Region> region, State state, bool clearSelection) {
  Group& group = editor.group();
  if (&group == Group::none()) throw std::invalid_argument("No group to add a region to");
  Editor::Edit edit(editor, state);
  {
    ProductLock lock(editor.root());
    group.regions.push_back(region);
  }
  editor.regions().selectItem(region.get(), clearSelection);
}

void addSlot(Editor& editor, KVLib::Ref<ProgramSlot> slot) {
  Editor::Edit all(editor, State::All);
  if (&editor.activePerformance() == Performance::none() && editor.canEdit()) {
    auto performance = KVLib::makeRef<Performance>();
    performance->setName("New Performance");
    addPerformance(editor, std::move(performance));
  }
  Performance& performance = editor.activePerformance();
  if (&performance == Performance::none()) return;
  slot->color = automaticColour(lastColour(performance.slots), editor.settings().alternateGroupPalette());
  Editor::Edit list(editor, State::SlotList);
  {
    ProductLock lock(editor.root());
    performance.slots.push_back(slot);
  }
  sharedState(editor).slotSelection().setListAndSelectIndex(&performance.slots, performance.slots.size() - 1);
}

} // namespace OM::Ui
