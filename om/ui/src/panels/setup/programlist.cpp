/*
 * Builds the setup pages for performances and programs from one template, with Traits<T> supplying
 * the lists, states and commands that differ. The table offers remove and duplicate buttons, a
 * position and a name that can be edited, and below it stands a Merge button. A committed name
 * runs from NameModel through renameOne to an undoable RenameAction. When a command changes the
 * list, onEditorEvent gives the selection the new list before the table rebuilds. The column
 * callbacks refer to the editor and to the model's selection, so both must outlive them.
 */
#include <om/ui/panels/setup/programlist.h>
#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/panels/setup/lists.h>

#include <om/model/bank.h>
#include <om/ui/commands/items.h>
#include <om/ui/undo/actions.h>

#include <kvui/widgets/scrollpane.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace OM::Ui::SetupPanel {

namespace {

// What differs between the two lists.
template <class T> struct Traits;
// The state named list stands for changes to the list, item for changes to a single entry. A
// rename reports item, so it does not make the table rebuild.
template <> struct Traits<Performance> {
  static constexpr State list = State::PerformanceList;
  static constexpr State item = State::Performance;
  static constexpr const char* renameLabel = "Rename class OM::Performance";
  static const ItemList<Performance>& of(const Bank& bank) { return bank.performances; }
  static Performance* none() { return Performance::none(); }
  static void remove(Editor& e, KVLib::Ref<Performance> p) { deletePerformance(e, std::move(p)); }
  static void duplicate(Editor& e, KVLib::Ref<Performance> p) { duplicatePerformance(e, std::move(p)); }
  static void merge(Editor& e, const ItemList<Performance>& l) { mergePerformances(e, l); }
};
template <> struct Traits<Program> {
  static constexpr State list = State::ProgramList;
  static constexpr State item = State::Program;
  static constexpr const char* renameLabel = "Rename class OM::Program";
  static const ItemList<Program>& of(const Bank& bank) { return bank.programs; }
  static Program* none() { return Program::none(); }
  static void remove(Editor& e, KVLib::Ref<Program> p) { deleteProgram(e, std::move(p)); }
  static void duplicate(Editor& e, KVLib::Ref<Program> p) { duplicateProgram(e, std::move(p)); }
  static void merge(Editor& e, const ItemList<Program>& l) { mergePrograms(e, l); }
};

[[noreturn]] void throwSubscript() { throw std::out_of_range("invalid vector subscript"); }

// A name and its change counters, traded with the item's on every undo and redo. The counters
// are read by playing voices: they change under the plug-in mutex.
template <class T> class RenameAction final : public Editor::Action {
public:
  // The action owns a reference to the item, so undo and redo still have a valid object after the
  // item has been deleted from its list.
  RenameAction(EditorRoot& root, KVLib::Ref<T> item, std::string name)
      : m_root(root), m_item(std::move(item)), m_name(std::move(name)) {
    // The count goes up by one and the saved count stays: an item at 3 with 3 saved goes to 4 with
    // 3 saved, and undo puts back 3 and 3. The constructor only prepares this; the item changes in
    // swap.
    m_counts.setCounts(m_item->modCount() + 1, m_item->savedCount());
  }
  // Redo and undo are the same exchange, since m_name and m_counts hold whatever the item does not
  // have at the moment. They must therefore alternate, starting with redo.
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return Traits<T>::renameLabel; }
  void notify(Editor& editor) override { editor.notify(Traits<T>::item, EditorTags::editChange); }

private:
  void swap() {
    // The old name is copied before the store, so this allocation does not happen while the mutex
    // is held. Inside, the new name is moved in, which leaves m_name without a defined value until
    // it is refilled below.
    std::string name = m_item->name();
    Editor::store(m_root, [&] {
      m_item->setName(std::move(m_name));
      m_item->exchangeCounts(m_counts);
    });
    // The name it had goes after the mutex.
    m_name = std::move(name);
  }

  EditorRoot& m_root;
  KVLib::Ref<T> m_item;
  std::string m_name;
  KVLib::ModCounted m_counts;
};

// The name cell's model: a commit equal to the lead's name changes nothing, whatever the other
// selected items are called.
class NameModel : public Tables::RowsModel {
public:
  using Tables::RowsModel::RowsModel;
  void setValue(const KVUi::Value& v) override {
    // value() is the lead's name. With "Bass" as lead and "Strings" also selected, committing
    // "Bass" renames nothing, while "Pad" renames both.
    if (v.toString() == value().toString()) return;
    Tables::RowsModel::setValue(v);
  }
};

// Paints a modified item's name with the row's background showing through.
class NameRenderer : public KVUi::PrefixTextField {
public:
  NameRenderer() { setFlag(NoBackground, true); }
};



template <class T> const ItemList<T>& listOf(Editor& editor) { return Traits<T>::of(editor.bank()); }

// With no usable lead, a stale index included, this answers the type's none() object. The name
// field relies on it and calls name() on the result without a check.
template <class T> T* leadOf(Editor& editor, const ItemSelection<T>& sel) {
  const auto& list = listOf<T>(editor);
  if (sel.empty() || sel.lead() == ItemSelection<T>::none || sel.lead() >= list.size()) return Traits<T>::none();
  return list[sel.lead()].get();
}

// Stricter than leadOf: an index past the end throws. The references are copied out, so renaming
// or merging does not depend on the list staying unchanged.
template <class T> std::vector<KVLib::Ref<T>> selectedOf(Editor& editor, const ItemSelection<T>& sel) {
  const auto& list = listOf<T>(editor);
  std::vector<KVLib::Ref<T>> out;
  for (std::size_t i : sel.indices()) {
    if (i >= list.size()) throwSubscript();
    out.push_back(list[i]);
  }
  return out;
}

template <class T> void renameOne(Editor& editor, T* item, const std::string& name) {
  // A null item or an unchanged name creates no action, so the undo queue gets no step without
  // effect.
  if (!item || item->name() == name) return;
  // The name is changed by the action, not here. Three selected items with other names make three
  // actions, one per item.
  editor.execute(std::make_unique<RenameAction<T>>(editor.root(), KVLib::Ref<T>(item), name));
}

// Finds the item by identity and counts from 1: index 0 gives "001", index 11 gives "012" and
// index 999 gives "1000". Nothing is stored, so the number follows a reordering at the cost of a
// search per call. The padding keeps text order equal to number order up to 999. An item that is
// not listed gives "-1".
template <class T> std::string positionOf(Editor& editor, const T* item) {
  const auto& list = listOf<T>(editor);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() != item) continue;
    char buf[24];
    // Even the largest 64-bit index has 20 digits, which fits the buffer with its ending zero.
    std::snprintf(buf, sizeof buf, "%03zu", i + 1);
    return buf;
  }
  return "-1";
}

template <class T>
std::vector<typename EditTableModel<Editor, KVLib::Ref<T>>::Column>
columnsOf(Editor& editor, detail::SelectionHolder<T>& ground) {
  using Base = EditTableModel<Editor, KVLib::Ref<T>>;
  using Row = KVLib::Ref<T>;
  ItemSelection<T>& sel = ground.pageSelection;
  std::vector<typename Base::Column> cols;
  auto remove = rowButton("remove", 0x100000);
  ground.actions.push_back(remove->addActionListener([&editor, &sel] {
    // The button acts on the lead alone, even when more rows are selected. The test for an empty
    // selection comes first because leadOf would otherwise hand the none() object to the command.
    if (!sel.empty()) Traits<T>::remove(editor, KVLib::Ref<T>(leadOf(editor, sel)));
  }));
  cols.push_back(Base::column(KVUi::Value(std::string()), [](const Row&) { return KVUi::Value(false); }, remove,
                              State::All, Tables::less<bool>()));
  auto duplicate = rowButton("duplicate", 0x100000);
  ground.actions.push_back(duplicate->addActionListener([&editor, &sel] {
    if (!sel.empty()) Traits<T>::duplicate(editor, KVLib::Ref<T>(leadOf(editor, sel)));
  }));
  cols.push_back(Base::column(KVUi::Value(std::string()), [](const Row&) { return KVUi::Value(false); }, duplicate,
                              State::All, Tables::less<bool>()));
  // The position is never edited: no widget.
  cols.push_back(Base::column(KVUi::Value(std::string("#")),
                              [&editor](const Row& r) { return KVUi::Value(positionOf(editor, r.get())); },
                              KVLib::Ref<KVUi::TextField>(), State::All, Tables::less<std::string>()));
  auto name = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<NameModel>([&editor, &sel] { return KVUi::Value(leadOf(editor, sel)->name()); },
                                  [&editor, &sel](const KVUi::Value& v) {
                                    const std::string text = v.toString();
                                    // Goes through selectedOf, so a new name reaches the selected
                                    // items and not just the lead shown in the field.
                                    for (const auto& item : selectedOf(editor, sel)) renameOne(editor, item.get(), text);
                                  },
                                  KVUi::Value(std::string())),
      0, 0);
  cols.push_back(Base::column(KVUi::Value(std::string("Name")), [](const Row& r) { return KVUi::Value(r->name()); },
                              name, State::All, Tables::less<std::string>(), showModelText));
  return cols;
}

} // namespace

// The base gets different states for an item and for the list. As in the places table, the
// renderer buttons are separate from the column widgets that carry the listeners.
template <class T>
ProgramList<T>::Model::Model(Editor& editor)
    : Base(editor, &listOf<T>, &columnsOf<T>, Traits<T>::item, Traits<T>::list),
      m_removeRenderer(rowButton("remove", 0x400)), m_duplicateRenderer(rowButton("duplicate", 0x400)),
      m_modifiedNameRenderer(KVLib::makeRef<NameRenderer>()) {}

template <class T>
bool ProgramList<T>::Model::shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) {
  // Columns are compared in the model's numbering. The buttons need the left mouse button and an
  // existing row, the position is refused, and for the name the base decides.
  const KVUi::TableCell mc = this->modelCell(cell);
  if (mc.x == Remove || mc.x == Duplicate)
    return buttons.test(KVUi::ButtonState::Left) && std::int64_t(mc.y) < rowCount();
  if (mc.x == Position) return false;
  return Base::shouldEdit(table, cell, buttons);
}

template <class T>
void ProgramList<T>::Model::prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) {
  // One click presses the button: its release is the activation.
  if (cell.x == Remove || cell.x == Duplicate) Tables::pressButton(table, static_cast<KVUi::Button&>(widget));
}

template <class T>
KVLib::Ref<KVUi::Component> ProgramList<T>::Model::cellComponent(KVUi::Table& table, const KVUi::Value& value,
                                                                 KVUi::TableCell cell, bool editing) {
  if (!editing) {
    if (cell.x == Remove) return m_removeRenderer;
    if (cell.x == Duplicate) return m_duplicateRenderer;
    if (cell.x == Position) return nullptr;
    if (cell.x == Name) {
      // The view's row is translated to the model's before the list is read, or the modified state
      // of another item would be shown. A row past the end is treated as unmodified.
      const std::uint64_t r = this->toModel(cell.y);
      if (r < list().size() && list()[std::size_t(r)]->isModified()) {
        // One renderer serves the modified rows in turn. It is switched to modified the first time
        // and keeps that state, so later calls change just its text.
        if (!m_modifiedNameRenderer->modified()) {
          m_modifiedNameRenderer->setModified(true);
          m_modifiedNameRenderer->repaint();
        }
        m_modifiedNameRenderer->setText(value.toString());
        return m_modifiedNameRenderer;
      }
      return nullptr;
    }
  }
  return Base::cellComponent(table, value, cell, editing);
}

// The rebuild happens only for editChange on the list's own state. The base sees the event in any
// case, after the selection and table are up to date.
template <class T> void ProgramList<T>::Model::onEditorEvent(std::uint64_t tag, State state) {
  if (state == Traits<T>::list && tag == EditorTags::editChange) {
    // The table hears of the new selection before it rebuilds.
    this->pageSelection.notify(this->pageSelection.setList(&list()));
    this->fireStructure();
  }
  Base::onEditorEvent(tag, state);
  // Undo and redo reported for State::All refresh the cells without a rebuild, so the selection is
  // kept.
  if (state == State::All && this->editor().undoQueue().isApplying())
    this->fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
}

template <class T> T* ProgramList<T>::Model::leadItem() const { return leadOf(this->editor(), this->pageSelection); }

// The reference made here holds the item for the command, which takes it out of the list. A call
// with on set to false is ignored.
template <class T> void ProgramList<T>::Model::remove(T* item, bool on) {
  if (on) Traits<T>::remove(this->editor(), KVLib::Ref<T>(item));
}
template <class T> void ProgramList<T>::Model::duplicate(T* item, bool on) {
  if (on) Traits<T>::duplicate(this->editor(), KVLib::Ref<T>(item));
}
// Renames the given item whatever is selected, and leaves an undoable action like an edit in the
// table.
template <class T> void ProgramList<T>::Model::rename(T* item, const std::string& name) {
  renameOne(this->editor(), item, name);
}
template <class T> std::vector<KVLib::Ref<T>> ProgramList<T>::Model::selectedItems() const {
  return selectedOf(this->editor(), this->pageSelection);
}
template <class T> std::string ProgramList<T>::Model::positionText(const T* item) const {
  return positionOf(this->editor(), item);
}

template <class T> void ProgramList<T>::mergeSelection(Model& model) {
  ItemSelection<T>& sel = model.itemSelection();
  if (sel.empty()) return;
  // Read before the merge, because the merge can change the list and with it the selection. The
  // row is then selected again by its index.
  const std::size_t first = sel.first();
  // selectedItems returns references of its own, so the command is not reading from the list it
  // changes.
  Traits<T>::merge(model.editor(), model.selectedItems());
  sel.selectAndNotify(first, true);
}

template <class T>
ProgramList<T>::ProgramList(Editor& editor)
    : KVUi::Panel(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5, 5)), 3),
      m_model(std::make_shared<Model>(editor)) {
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*m_model);
  // The buttons and the position share the fixed width, which leaves the name column to take up
  // the rest.
  fixedColumns(*columns, {Model::Remove, Model::Duplicate, Model::Position});
  m_table = makeListTable(m_model, columns);
  // The items' own transfers first, then the table's text export.
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{
      KVLib::makeRef<ItemTransferHandler<T>>(editor, m_model->itemSelection())};
  // Takes a reference to the table's earlier handler while the table still holds it; the call that
  // follows replaces it.
  if (KVUi::TransferHandler* previous = m_table->transferHandler()) chain.emplace_back(previous);
  m_table->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  KVUi::TransferHandler::installClipboardKeys(*m_table);
  m_table->setDragEnabled(true);
  add(KVLib::makeRef<KVUi::ScrollPane>(m_table, 0x2003));
  auto buttons = KVLib::makeRef<KVUi::Panel>(nullptr, 1);
  m_merge = KVLib::makeRef<KVUi::Button>(std::string("Merge"), 0, 0x100000);
  m_merge->setStyleId("merge-items");
  // The action holds the model weakly: the page owns it.
  std::weak_ptr<Model> weak = m_model;
  // Captures only the weak pointer, so the button, its listener and the model do not keep one
  // another alive. If the model is gone, a press does nothing.
  m_mergeReg = m_merge->addActionListener([weak] {
    if (auto m = weak.lock()) mergeSelection(*m);
  });
  buttons->add(m_merge);
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(100));
  add(buttons);
  setStyleClasses({"setup-panel"});
}

template <class T> ProgramList<T>::~ProgramList() {
  // Drops the Merge listener before the button leaves the panel, so no press is handled during
  // teardown.
  m_mergeReg = {};
  removeAll();
}

// The members are defined in this source file, so the types in use are instantiated here; another
// type would first need its own Traits.
template class ProgramList<Performance>;
template class ProgramList<Program>;

} // namespace OM::Ui::SetupPanel
