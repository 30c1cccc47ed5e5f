// The library tab of the setup panel: one page per kind of entry (programs, samples, wave
// matrices) and one for the categories, each with a search field, its buttons and a sortable
// table over the library's own models. Every change that can be undone is one undo step; the
// destructive ones ask first. UI thread only.
#pragma once

#include <om/library/library.h>
#include <om/ui/core/editor.h>

#include <kvui/components/changebinding.h>
#include <kvui/components/transferhandler.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/tabbedpane.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace OM::Ui {

class LibraryEditor : public KVUi::TabbedPane {
public:
  explicit LibraryEditor(const Editor& editor);
  ~LibraryEditor() override;

  struct Page {
    std::string kind;  // "Program", "Sample", "Matrice"; empty for the categories
    KVUi::Table* table = nullptr;
    std::shared_ptr<Library::Search> search;
    std::shared_ptr<Library::ModelSearchOps> operations;  // entry pages only
    std::vector<std::pair<std::string, KVUi::Button*>> buttons;  // by style id, in order
    std::function<void(const std::string&)> runSearch;
    std::unique_ptr<KVUi::ChangeBinding<bool>> enabling;
    // The entry commands the buttons, the item menu and double clicks share: on the selected
    // rows, the container one on a given row.
    std::function<void()> tag, remove, removeContainers, gotoFile;
    std::function<void(std::uint64_t)> gotoContainer;
  };
  // The item menu of an entry page: "Tag/untag", "Delete from library", "Delete container from
  // library", "Go to file", "Go to container" (the lead row as the menu opens).
  static KVUi::Menu::Items entryMenuItems(const Page& page);
  // A left double click on an entry table's cell: the name loads the entry, the container goes
  // there, any other cell (or none) tags the selection. Nothing without a selection.
  void doubleClicked(const Page& page, KVUi::TableCell cell);

  // The category dialog over the caller's values: the name (read-only when `existing`), the
  // aliases (edited in place, "+" adding "NEW ALIAS", "NEW ALIAS (1)", ...), the parents (sorted,
  // replaced by the chosen ones on "Ok"). True on "Ok".
  bool runCategoryDialog(std::string& name, std::vector<std::string>& aliases, std::vector<std::string>& parents,
                         bool existing);
  // A new category, or the categories page's lead one, stored as one undo step on "Ok".
  void addCategory();
  void editCategory();
  // Programs, samples, matrices, categories; none while the library is unavailable.
  const std::vector<std::unique_ptr<Page>>& pages() const noexcept { return m_pages; }
  static KVUi::Button* button(const Page& page, const std::string& styleId);

private:
  Page& buildPage(const std::string& kind, std::shared_ptr<KVUi::TableModel> model,
                  std::shared_ptr<KVUi::RowSorter> sorter, std::shared_ptr<Library::Search> search, std::uint32_t id);
  void addButton(Page& page, const char* styleId, const char* tooltip, bool needsSelection, std::function<void()> action);
  void finishPage(Page& page, const std::string& title);
  void entryButtons(Page& page);
  void categoryButtons(Page& page);

  Editor m_editor;
  std::shared_ptr<Library> m_library;
  std::vector<std::unique_ptr<Page>> m_pages;
  std::vector<KVLib::Ref<KVUi::Component>> m_rows;  // each page's search row while it is built
  std::vector<KVUi::Event::Registration> m_registrations;
};

// Entries dragged or copied out of an entry table: the selected rows' files, in row order, as a
// URL list (other programs see "text/uri-list"); nothing without a selection.
class LibraryTransferHandler : public KVUi::TransferHandler {
public:
  explicit LibraryTransferHandler(std::shared_ptr<Library::ModelSearchOps> operations)
      : m_operations(std::move(operations)) {}
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;

private:
  std::shared_ptr<Library::ModelSearchOps> m_operations;
};

// The tab's confirmations through the editor's window services: "OK" goes on. With a check box,
// its final state lands in `checked`.
bool confirmLibraryAction(const Editor& editor, const std::string& title, const std::string& text,
                          std::optional<std::string> checkBox = std::nullopt, bool* checked = nullptr);

} // namespace OM::Ui
