/*
 * Builds and runs the modal dialog that creates or edits a library category, and writes the result
 * to the library. The dialog works on the caller's name and alias list directly through two small
 * models, while the chosen parents are copied back only after OK. The add and edit commands
 * therefore hand in local copies, drop them on cancel, and otherwise pass all three to
 * defineCategory inside an undo scope.
 */
#include <om/ui/panels/library/libraryeditor.h>

#include <om/ui/dialogs/modal.h>

#include <kvlib/text/numbered.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/picklist.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/textfield.h>

#include <algorithm>

namespace OM::Ui {

namespace {

// The caller's string as a text model.
class NameModel : public KVUi::ValueModel {
public:
  // Holds a reference, so the string must live as long as the model; runCategoryDialog passes its
  // own parameter.
  explicit NameModel(std::string& name) : m_name(name) {}
  KVUi::Value value() const override { return KVUi::Value(m_name); }
  KVUi::Value defaultValue() const override { return KVUi::Value(std::string()); }
  void store(const KVUi::Value& v) override {
    const std::string* s = v.get<std::string>();
    // A value that is not a string is stored as its text form.
    m_name = s ? *s : v.toString();
  }

private:
  std::string& m_name;
};

// The caller's aliases as an editable list: a cell's text replaces its alias.
class AliasModel : public KVUi::ListModel {
public:
  // Keeps a reference to the same vector the "+" and "-" handlers change. The model can't notice
  // those changes, so the handlers have to call fireStructureChanged() themselves.
  explicit AliasModel(std::vector<std::string>& aliases) : m_aliases(aliases) {}
  KVUi::Value valueAt(std::uint64_t i) const override {
    if (i >= m_aliases.size()) throw std::out_of_range("invalid vector subscript");
    return KVUi::Value(m_aliases[std::size_t(i)]);
  }
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  std::uint64_t size() const override { return m_aliases.size(); }
  bool isEditable(std::uint64_t i) const override { return i < m_aliases.size(); }
  void store(const KVUi::Value& v, std::uint64_t i) override {
    // An index past the end is ignored here, whereas valueAt() throws for it.
    if (i < m_aliases.size()) m_aliases[std::size_t(i)] = v.toString();
  }

private:
  std::vector<std::string>& m_aliases;
};

} // namespace

// Returns true only on OK. On cancel, parents keeps its entries, though it may have been
// reordered, but name and aliases can already hold edits, so a caller must discard them.
bool LibraryEditor::runCategoryDialog(std::string& name, std::vector<std::string>& aliases,
                                      std::vector<std::string>& parents, bool existing) {
  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)));
  content->add(KVLib::makeRef<KVUi::Label>(existing ? "Edit Category" : "New Category", 0, 0));
  auto inner = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)), 3);
  inner->add(KVLib::makeRef<KVUi::TextField>(std::make_shared<NameModel>(name), 0, existing ? 0x10000u : 0u));
  inner->add(KVLib::makeRef<KVUi::Label>("Parents", 0, 0));

  std::vector<std::string> all = m_library->categoryNames();
  // std::set_difference needs both ranges sorted by the same order. With all = Bass, Lead, Pad and
  // parents = Lead, the left side gets Bass and Pad and the right side gets Lead.
  std::sort(all.begin(), all.end());
  std::sort(parents.begin(), parents.end());
  std::vector<std::string> available;
  std::set_difference(all.begin(), all.end(), parents.begin(), parents.end(), std::back_inserter(available));
  std::vector<KVUi::Value> left, right;
  for (const std::string& n : available) left.emplace_back(n);
  for (const std::string& n : parents) right.emplace_back(n);
  auto pick = KVLib::makeRef<KVUi::PickList>(std::move(left), std::move(right), 12, 8);
  // The reference is moved into the panel on the next line, so a plain pointer is kept for reading
  // the choice later. The local content still owns the panel tree when that happens.
  KVUi::PickList* picks = pick.get();
  inner->add(std::move(pick));

  auto model = std::make_shared<AliasModel>(aliases);
  auto selection = std::make_shared<KVUi::ListSelectionT<>>();
  auto list = KVLib::makeRef<KVUi::List>(model, selection, nullptr, 12, 0x4000);
  KVUi::List* aliasList = list.get();
  inner->add(KVLib::makeRef<KVUi::ScrollPane>(KVLib::Ref<KVUi::Component>(std::move(list)), 2));
  auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)), 1);
  row->add(KVLib::makeRef<KVUi::Label>("Aliases", 0, 0));
  row->add(KVLib::makeRef<KVUi::HSpacer>(1));
  auto plus = KVLib::makeRef<KVUi::Button>("+", 0, 0x100000);
  plus->setStyleId("add-alias");
  auto minus = KVLib::makeRef<KVUi::Button>("-", 0, 0x100000);
  minus->setStyleId("delete-alias");
  // Holds the button listeners for the length of this call. They capture aliases by reference and
  // must not fire after it returns.
  std::vector<KVUi::Event::Registration> keep;
  keep.push_back(plus->addActionListener([&aliases, model, selection, aliasList] {
    std::string candidate = "NEW ALIAS";
    // Repeats until the name is unused, so pressing "+" several times doesn't add duplicates.
    while (std::find(aliases.begin(), aliases.end(), candidate) != aliases.end())
      candidate = KVLib::nextNumberedName("NEW ALIAS", candidate);
    aliases.push_back(candidate);
    model->fireStructureChanged();
    // The new alias is the last element, hence size() - 1. The structure change comes first so
    // that the list knows this row before it is selected.
    selection->select(aliases.size() - 1, KVUi::ListSelectionModel::Replace);
    aliasList->requestFocus();
  }));
  keep.push_back(minus->addActionListener([&aliases, model, selection] {
    const std::uint64_t lead = selection->lead();
    // Covers a lead that no longer points at an alias, which would make the erase below invalid.
    if (lead >= aliases.size()) return;
    aliases.erase(aliases.begin() + std::ptrdiff_t(lead));
    model->fireStructureChanged();
  }));
  KVUi::ChangeBinding<bool> removable([selection] { return !selection->isEmpty(); });
  removable.on(*selection);
  removable.bindSetter(*minus, KVUi::ChangeBinding<bool>::enabling());
  // Sets the initial state of the "-" button; later selection changes re-evaluate it. It has to
  // follow bindSetter() to reach the button.
  removable.update();
  row->add(std::move(plus));
  row->add(std::move(minus));
  inner->add(std::move(row));
  content->add(std::move(inner));

  auto buttons = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)), 1);
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  buttons->add(okButton());
  buttons->add(cancelButton());
  buttons->add(KVLib::makeRef<KVUi::HSpacer>(6));
  content->add(std::move(buttons));

  KVUi::Frame* parent = editorFrame(m_editor);
  auto dialog = makeDialog(content, parent);
  dialog->setStyleClasses({"ui-dialog", "category-dialog"});
  const bool ok = runModalDialog(parent, *dialog, "Tag/Untag categories");
  dialog->close();
  if (!ok) return false;
  parents.clear();
  // Takes the whole right-hand side as the new parent list, which is why parents is cleared first.
  for (const KVUi::Value& v : picks->right()) parents.push_back(v.toString());
  return true;
}

void LibraryEditor::addCategory() {
  if (!m_library) return;
  std::string name;
  std::vector<std::string> aliases, parents;
  if (!runCategoryDialog(name, aliases, parents, false)) return;
  // Opened only after OK, so a cancelled dialog never starts an undo scope.
  Library::UndoState scope(*m_library, m_editor.undoQueue());
  m_library->defineCategory(name, parents, aliases);
}

void LibraryEditor::editCategory() {
  if (!m_library || m_pages.empty()) return;
  // The constructor builds the categories page after the entry pages, so it is the last one. A
  // page appended behind it would break this lookup.
  const Page& cats = *m_pages.back();
  const std::uint64_t lead = cats.table->selectionModel()->lead();
  // Without a lead row there is no name to read from column 0.
  if (lead == KVUi::NoRow) return;
  std::string name = cats.table->model()->valueAt(KVUi::TableCell{0, lead}).toString();
  std::vector<std::string> aliases = m_library->aliases(name);
  std::vector<std::string> parents = m_library->parentCategories(name);
  if (!runCategoryDialog(name, aliases, parents, true)) return;
  Library::UndoState scope(*m_library, m_editor.undoQueue());
  m_library->defineCategory(name, parents, aliases);
}

} // namespace OM::Ui
