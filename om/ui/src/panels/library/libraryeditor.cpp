/*
 * Builds a tabbed browser over the library, with one page each for programs, samples and matrices
 * and a last page for categories. Each page is put together in a fixed order: buildPage makes the
 * table, search and enabling rule, the button methods add actions, and finishPage sets the initial
 * button state and adds the tab. During that sequence m_rows carries the unfinished panels from
 * one step to the next. Buttons, context menu and double clicks share actions stored in the Page,
 * and these read the table's selection when they run. Destructive actions first ask through
 * confirmLibraryAction.
 */
#include <om/ui/panels/library/libraryeditor.h>

#include <om/ui/commands/head.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/picker.h>
#include <om/ui/widgets/menus.h>

#include <kvplug/uix/flavours.h>
#include <kvplug/uix/searchfield.h>
#include <kvui/transfer/transferable.h>
#include <kvui/components/layouts.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/tablemodels.h>

#include <algorithm>

namespace OM::Ui {

namespace {

constexpr std::uint32_t buttonFlags = 0x101000;

// Packs four characters into one id, the first in the top byte: 'P' gives 0x504C5354. The three
// entry kinds begin with different letters, so their tables get different ids.
std::uint32_t tableId(char first) {
  return (std::uint32_t(std::uint8_t(first)) << 24) | (std::uint32_t('L') << 16) | (std::uint32_t('S') << 8) | 'T';
}

std::vector<std::uint64_t> selectedRows(const KVUi::Table& table) { return table.selectionModel()->selectedIndices(); }

} // namespace

std::unique_ptr<KVUi::Transferable> LibraryTransferHandler::create(KVUi::Component& component) {
  auto* table = dynamic_cast<KVUi::Table*>(&component);
  // Null means there is nothing to transfer: the component is not a table, or no row is selected.
  if (!table || table->selectionModel()->isEmpty()) return nullptr;
  std::vector<std::uint64_t> rows = selectedRows(*table);
  // Sorting puts the URLs in table order, whatever order the selection reports its rows in.
  std::sort(rows.begin(), rows.end());
  return std::make_unique<KVUi::SimpleSelection<std::vector<KVLib::URL>>>(KVPlug::Uix::URLListFlavour::instance(),
                                                                        m_operations->urls(rows));
}

// Returns true only for the first button, OK at index 0. Cancel at index 1 and an answer without a
// button both count as a refusal. The check box state is written to checked in either case, so a
// caller should look at it only after true.
bool confirmLibraryAction(const Editor& editor, const std::string& title, const std::string& text,
                          std::optional<std::string> checkBox, bool* checked) {
  WindowServices::Question q;
  q.title = title;
  q.text = text;
  q.icon = WindowServices::Icon::warning;
  q.buttons = {"OK", "Cancel"};
  q.checkBox = std::move(checkBox);
  const WindowServices::Answer a = editor.window().ask(q);
  if (checked) *checked = a.checked;
  return a.button && *a.button == 0;
}

LibraryEditor::LibraryEditor(const Editor& editor)
    : KVUi::TabbedPane(KVLib::Ref<KVUi::Panel>(), 32), m_editor(editor), m_library(editor.library()) {
  addStyleClass("library-editor");
  // Without a library the editor stays an empty tabbed pane, and m_pages stays empty too.
  if (!m_library) return;
  struct Kind {
    const char* name;
    Library::ItemModel model;
  };
  const Kind kinds[] = {{"Program", m_library->programModel()},
                        {"Sample", m_library->sampleModel()},
                        {"Matrice", m_library->matrixModel()}};
  for (const Kind& k : kinds) {
    // The third element serves as both the page's search and its operations, so the row numbers of
    // a filtered table are resolved by the object that did the filtering.
    auto& [model, sorter, ops] = k.model;
    Page& page = buildPage(k.name, model, sorter, ops, tableId(k.name[0]));
    page.operations = ops;
    page.table->setTransferHandler(KVLib::makeRef<LibraryTransferHandler>(ops));
    KVUi::TransferHandler::installClipboardKeys(*page.table);
    entryButtons(page);
    // The kind is the tab title without its "s": "Matrice" becomes "Matrices", and the bare form
    // goes into the delete prompt.
    finishPage(page, std::string(k.name) + "s");
  }
  // No operations are set for this page, so the entry actions can't be used on it. Its buttons
  // work from the category names in column 0.
  auto [model, sorter, search] = m_library->categoryModel();
  Page& cats = buildPage("", model, sorter, search, (std::uint32_t('C') << 24) | (std::uint32_t('A') << 16) | (std::uint32_t('T') << 8) | 'S');
  categoryButtons(cats);
  finishPage(cats, "Categories");
  // A page switch re-evaluates every page's buttons.
  m_registrations.push_back(selectionModel()->addListener([this](const KVUi::ListSelectionEvent&) {
    for (const auto& p : m_pages) p->enabling->changed();
  }));
}

LibraryEditor::~LibraryEditor() {
  // The listeners go first because the page-switch handler calls enabling->changed() on the pages,
  // which would fail once the bindings are reset below.
  m_registrations.clear();
  for (auto& p : m_pages) p->enabling.reset();
}

// The search stays within one page because ids such as "library-delete" occur on several. Returns
// null when the page has no such button.
KVUi::Button* LibraryEditor::button(const Page& page, const std::string& styleId) {
  for (const auto& [id, b] : page.buttons)
    if (id == styleId) return b;
  return nullptr;
}

LibraryEditor::Page& LibraryEditor::buildPage(const std::string& kind, std::shared_ptr<KVUi::TableModel> model,
                                             std::shared_ptr<KVUi::RowSorter> sorter,
                                             std::shared_ptr<Library::Search> search, std::uint32_t id) {
  auto page = std::make_unique<Page>();
  page->kind = kind;
  page->search = search;
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  auto table = KVLib::makeRef<KVUi::Table>(model, std::move(columns), std::make_shared<KVUi::ListSelectionT<>>(), nullptr,
                                           nullptr, 0x4023);
  table->uniformRows = true;
  table->rowSelectionAllowed = true;
  table->columnSelectionAllowed = false;
  table->setDragEnabled(true);
  table->setComponentId(int(id));
  table->setSavesViewState(true);
  table->sorter(std::move(sorter));
  page->table = table.get();

  // A search keeps the lead entry selected, alone, while it is still listed.
  KVUi::Table* t = page->table;
  page->runSearch = [t, search](const std::string& text) {
    const std::uint64_t lead = t->selectionModel()->lead();
    if (lead == KVUi::NoRow) {
      search->setSearchText(text);
      return;
    }
    // The id has to be read before the new text is set, since filtering can move the rows. If row
    // 7 holds id 42 and id 42 is at row 2 afterwards, row 2 is selected. A negative position means
    // the entry was filtered out, and the selection is then left alone.
    const std::int64_t id = search->idAt(std::int64_t(lead));
    search->setSearchText(text);
    if (id == 0) return;
    const std::int64_t row = search->positionOf(id);
    if (row >= 0) t->selectionModel()->select(std::uint64_t(row), KVUi::ListSelectionModel::Replace);
  };
  auto run = page->runSearch;
  // Clearing the field runs the same function with an empty text, so the lead entry is kept there
  // as well.
  auto field = KVLib::makeRef<KVPlug::Uix::SearchField>([run](const std::string& text) { run(text); },
                                                        [run] { run(std::string()); }, std::function<void()>());
  auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(9, 5.0, KVUi::Size(0.0, 0.0)));
  row->add(KVLib::Ref<KVUi::Component>(std::move(field)));
  row->add(KVLib::makeRef<KVUi::HSpacer>(1));
  // addButton() finds this row as the second to last element of m_rows, so nothing but the page
  // content may be pushed after it.
  m_rows.push_back(row);
  auto content = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::StackLayout>(9, 5.0, KVUi::Size(5.0, 5.0)), 3);
  content->add(KVLib::Ref<KVUi::Component>(row));
  content->add(KVLib::makeRef<KVUi::ScrollPane>(KVLib::Ref<KVUi::Component>(std::move(table)), 2));
  m_rows.push_back(content);  // the page itself, last

  // True while at least one row is selected. It must exist before addButton() runs, which binds
  // the buttons that need a selection to it.
  page->enabling = std::make_unique<KVUi::ChangeBinding<bool>>([t] { return !t->selectionModel()->isEmpty(); });
  page->enabling->on(*t->selectionModel());
  // Pages are held by pointer, so the returned reference and the Page pointers captured in
  // listeners stay valid when m_pages grows.
  m_pages.push_back(std::move(page));
  return *m_pages.back();
}

// Works only between buildPage() and finishPage(), while m_rows holds the page's button row and
// content. With needsSelection false the button is not tied to the selection.
void LibraryEditor::addButton(Page& page, const char* styleId, const char* tooltip, bool needsSelection,
                              std::function<void()> action) {
  auto b = KVLib::makeRef<KVUi::Button>(nullptr, KVLib::Ref<KVUi::Component>(), buttonFlags);
  b->setStyleId(styleId);
  b->setTooltip(tooltipOf(tooltip));
  m_registrations.push_back(b->addActionListener(std::move(action)));
  if (needsSelection) page.enabling->bindSetter(*b, KVUi::ChangeBinding<bool>::enabling());
  // The plain pointer is taken before the reference is moved into the row, which then owns the
  // button.
  page.buttons.emplace_back(styleId, b.get());
  m_rows[m_rows.size() - 2]->add(KVLib::Ref<KVUi::Component>(std::move(b)));
}

void LibraryEditor::finishPage(Page& page, const std::string& title) {
  // Must come after the buttons have been added, so that those needing a selection start out
  // disabled while no row is selected.
  page.enabling->update();
  addTab(m_rows.back(), title, nullptr, tabCount());
  // Cleared for the next page, whose row and content must again be the last two elements.
  m_rows.clear();
}

// The actions capture references to the editor's members and a pointer to the page, so they must
// not run after this object is gone.
void LibraryEditor::entryButtons(Page& page) {
  Editor& e = m_editor;
  Library& lib = *m_library;
  Page* p = &page;
  page.tag = [&e, &lib, p] {
    const auto rows = selectedRows(*p->table);
    if (!rows.empty()) tagItems<std::uint64_t>(e, lib, *p->operations, editorFrame(e), rows);
  };
  page.gotoFile = [&e, p] {
    const auto rows = selectedRows(*p->table);
    if (rows.empty()) return;
    const auto urls = p->operations->urls(rows);
    // Only the first URL is followed when several rows are selected.
    if (!urls.empty()) e.notifyUrl(urls.front());
  };
  // Takes the row as an argument because the callers differ: the button passes the current lead,
  // the menu the lead at the time it opened, and a double click the clicked row.
  page.gotoContainer = [&e, p](std::uint64_t row) {
    if (row == KVUi::NoRow) return;
    const auto urls = p->operations->containers({row});
    if (!urls.empty()) e.notifyUrl(urls.front());
  };
  page.remove = [&e, &lib, p] {
    const auto rows = selectedRows(*p->table);
    if (rows.empty() || !confirmLibraryAction(e, "Delete " + p->kind + " library entry?", "Really delete library entry?"))
      return;
    // Opened after the confirmation, so a refused prompt creates no undo scope.
    Library::UndoState scope(lib, e.undoQueue());
    p->operations->remove(rows);
  };
  page.removeContainers = [&e, &lib, p] {
    const auto rows = selectedRows(*p->table);
    if (rows.empty() ||
        !confirmLibraryAction(e, "Delete container(s)", "Really delete container(s) and all contained entries?"))
      return;
    // Acts on the containers of the selected rows, not on the rows themselves.
    const auto containers = p->operations->containers(rows);
    Library::UndoState scope(lib, e.undoQueue());
    lib.removeContainers(containers);
  };
  addButton(page, "library-edit", "Tag/untag categories", true, page.tag);
  addButton(page, "library-goto", "Go to file", true, page.gotoFile);
  addButton(page, "library-goto-container", "Go to container", true,
            [p] { p->gotoContainer(p->table->selectionModel()->lead()); });
  addButton(page, "library-delete", "Remove library entry", true, page.remove);
  addButton(page, "container-delete", "Remove library container", true, page.removeContainers);
  addButton(page, "library-rescan", "Rescan library", false, [&e] {
    if (confirmLibraryAction(e, "Rescan library", "Rescan library? This can take some time...")) rescanLibrary(e);
  });
  // Clears without an UndoState scope, in keeping with the prompt, which says the step can't be
  // undone.
  addButton(page, "db-delete", "Clear library", false, [&e, &lib] {
    if (confirmLibraryAction(e, "Clear library",
                             "Clear library database? This will remove all entries and cannot be undone..."))
      lib.clear();
  });

  // A right press opens the item menu, a left one previews the entry when browsing auditions;
  // a left double click acts by column.
  KVUi::Table* t = page.table;
  m_registrations.push_back(t->mouseEvents().addListener(KVUi::MouseEvent::Pressed, [this, p, t](const KVUi::MouseEvent& ev) {
    if (t->selectionModel()->isEmpty()) return;
    if (ev.button == 3) {
      auto menu = KVLib::makeRef<ActionMenu>(entryMenuItems(*p));
      menu->showAt({t, ev.point});
      // Marked as handled only in the branches that act; with no selection the press passes on
      // untouched.
      ev.handled = true;
    } else if (ev.button == 1 && !ev.state.test(KVUi::ButtonState::DoubleClick) &&
               m_editor.settings().autoplayWavesInBrowser) {
      // The preview takes the entry under the pointer, which need not be the lead of the
      // selection.
      const KVUi::TableCell cell = t->keyAt(ev.point);
      if (cell.y != KVUi::NoRow) {
        const auto urls = p->operations->urls({cell.y});
        if (!urls.empty()) m_editor.preview().select(urls.front());
      }
      ev.handled = true;
    }
  }));
  m_registrations.push_back(t->mouseEvents().addListener(KVUi::MouseEvent::Clicked, [this, p, t](const KVUi::MouseEvent& ev) {
    if (ev.button != 1 || !ev.state.test(KVUi::ButtonState::DoubleClick) || t->selectionModel()->isEmpty()) return;
    doubleClicked(*p, t->keyAt(ev.point));
    ev.handled = true;
  }));
}

KVUi::Menu::Items LibraryEditor::entryMenuItems(const Page& page) {
  // Read while the menu is being built, so "Go to container" keeps to this row even if the lead
  // moves. The other items read the selection when they are chosen.
  const std::uint64_t lead = page.table->selectionModel()->lead();
  KVUi::Menu::Items items;
  auto item = [&items](const char* text, std::function<void()> action) {
    auto i = KVLib::makeRef<KVUi::Menu::Item>(KVUi::Value(std::string(text)));
    i->setAction(std::move(action));
    items.push_back(std::move(i));
  };
  item("Tag/untag", page.tag);
  item("Delete from library", page.remove);
  item("Delete container from library", page.removeContainers);
  item("Go to file", page.gotoFile);
  auto gotoContainer = page.gotoContainer;
  item("Go to container", [gotoContainer, lead] { gotoContainer(lead); });
  return items;
}

void LibraryEditor::doubleClicked(const Page& page, KVUi::TableCell cell) {
  if (page.table->selectionModel()->isEmpty()) return;
  // Column 0 loads the entry into the preview and column 1 goes to its container, so cell {1, 5}
  // calls gotoContainer(5). Other columns, and a click outside the rows, open tagging for the
  // whole selection.
  if (cell.y != KVUi::NoRow && cell.x == 0) {
    const auto urls = page.operations->urls({cell.y});
    if (!urls.empty()) m_editor.preview().load(urls.front());
  } else if (cell.y != KVUi::NoRow && cell.x == 1) {
    page.gotoContainer(cell.y);
  } else {
    page.tag();
  }
}

void LibraryEditor::categoryButtons(Page& page) {
  Editor& e = m_editor;
  Library& lib = *m_library;
  Page* p = &page;
  addButton(page, "category-edit", "Edit category", true, [this] { editCategory(); });
  addButton(page, "category-add", "Add category", false, [this] { addCategory(); });
  KVUi::Table* t = page.table;
  m_registrations.push_back(t->mouseEvents().addListener(KVUi::MouseEvent::Clicked, [this, t](const KVUi::MouseEvent& ev) {
    if (ev.button != 1 || !ev.state.test(KVUi::ButtonState::DoubleClick) || t->selectionModel()->isEmpty()) return;
    // Edits the lead row, not the cell under the pointer, because editCategory() reads the
    // selection.
    editCategory();
    ev.handled = true;
  }));
  addButton(page, "library-delete", "Remove category", true, [&e, &lib, p] {
    const auto rows = selectedRows(*p->table);
    if (rows.empty() || !confirmLibraryAction(e, "Delete categories?", "Really delete categories? This cannot be undone."))
      return;
    std::vector<std::string> names;
    // The names are collected before the deletion, as row numbers may no longer match once
    // categories are gone.
    for (std::uint64_t r : rows) names.push_back(p->table->model()->valueAt(KVUi::TableCell{0, r}).toString());
    Library::UndoState scope(lib, e.undoQueue());
    lib.deleteCategories(names);
  });
  addButton(page, "library-rescan", "Rescan library", false, [&e] {
    if (confirmLibraryAction(e, "Rescan library", "Rescan library? This will clear library undo and can take some time..."))
      rescanLibrary(e);
  });
  addButton(page, "category-reset", "Reset categories", false, [&e, &lib] {
    bool all = false;
    // The check box result lands in all, which is used only after OK. Unticked, it passes false to
    // resetCategories().
    if (!confirmLibraryAction(e, "Reset categories", "Reset categories to system default? This cannot be undone...",
                              "Remove all user categories and aliases", &all))
      return;
    {
      // The enclosing block ends the undo scope before the settings notification goes out.
      Library::UndoState scope(lib, e.undoQueue());
      lib.resetCategories(all);
    }
    e.notify(State::Settings, EditorTags::editChange);
  });
  addButton(page, "db-delete", "Clear library", false, [&e, &lib] {
    if (confirmLibraryAction(e, "Clear library",
                             "Clear library database? This will remove all entries and cannot be undone..."))
      lib.clear();
  });
}

} // namespace OM::Ui
