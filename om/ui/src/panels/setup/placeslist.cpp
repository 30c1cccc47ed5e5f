/*
 * Shows the places from the settings as a table with remove and browse buttons, a path and an
 * alias that can be edited. Button actions and alias edits apply to the selected rows; removals
 * and replacements are posted to the run loop and run only if the page's alive token still exists.
 * After a change to the list, onEditorEvent points the selection at it, clears it and rebuilds the
 * table. Drops go through a chain of handlers: places first, then a single folder, then whatever
 * handler the table had before.
 */
#include <om/ui/panels/setup/placeslist.h>

#include <om/ui/panels/setup/itemtransfer.h>

#include <om/ui/commands/places.h>

#include <kvlib/url/url.h>
#include <kvplug/uix/flavours.h>
#include <kvlib/vfs/item.h>
#include <kvui/files/fileselector.h>
#include <kvui/loop/runloop.h>
#include <kvui/widgets/textfield.h>

#include <stdexcept>
#include <utility>

namespace OM::Ui::SetupPanel {

namespace {

using Model = PlacesList::PlacesModel;
using Row = KVLib::Ref<Place>;
using Column = EditTableModel<Editor, Row>::Column;

const ItemList<Place>& placesOf(Editor& editor) { return editor.settings().places; }

// The pointer leads into the list itself and is good only until the list changes. Null means that
// there is no lead; a lead past the end throws instead.
const Row* leadOf(Editor& editor, const ItemSelection<Place>& sel) {
  const auto& list = placesOf(editor);
  if (sel.empty() || sel.lead() == ItemSelection<Place>::none) return nullptr;
  if (sel.lead() >= list.size()) throw std::out_of_range("invalid vector subscript");
  return &list[sel.lead()];
}

// The selected rows' places, ascending; std::out_of_range past the list.
std::vector<Row> selectedOf(Editor& editor, const ItemSelection<Place>& sel) {
  const auto& list = placesOf(editor);
  // The result holds its own references, so a caller can walk it even if the list changes
  // meanwhile.
  std::vector<Row> out;
  for (std::size_t i : sel.indices()) {
    if (i >= list.size()) throw std::out_of_range("invalid vector subscript");
    out.push_back(list[i]);
  }
  return out;
}

// A missing row and a row holding a null reference both read as empty text.
std::string textOf(const Row* r, bool alias) {
  if (!r || !*r) return {};
  return alias ? (*r)->alias() : (*r)->path();
}

// The press that asked is still being handled: the list changes after it, while the page lives.
void removeLater(Editor& editor, const std::weak_ptr<int>& alive, const Row& place) {
  if (!place) return;
  // The posted function owns a reference to the place, so the object still exists when it runs,
  // even if it has left the list by then. The weak token is what tells it that the page is gone.
  KVUi::RunLoop::instance().post([&editor, alive, place] {
    if (alive.lock()) removePlace(editor, place);
  });
}

void browseFor(Editor& editor, const std::weak_ptr<int>& alive, const Row& place) {
  if (!place) return;
  KVUi::FileSelector::Options options(2);
  // The dialog starts in the place's present folder. Cancelling it, or getting no result, leaves
  // the place as it is.
  options.folder = place->path();
  if (!KVUi::FileSelector::run(options, nullptr) || options.results.empty()) return;
  KVLib::VFS::ItemRef chosen = KVLib::VFS::Item::forURL(KVLib::URL::fromPath(std::string_view(options.results.front())));
  // The dialog has already closed at this point; just the replacement waits for the run loop,
  // under the same token as a removal.
  KVUi::RunLoop::instance().post([&editor, alive, place, chosen] {
    if (alive.lock()) replacePlace(editor, place, chosen);
  });
}

// Written into the listed places themselves: the list of references stays as it was, so the
// places' edit leaves no undo step.
void aliasAll(Editor& editor, const ItemSelection<Place>& sel, const std::string& alias) {
  for (const Row& p : selectedOf(editor, sel)) p->setAlias(alias);
}

std::vector<Column> placeColumns(Editor& editor, detail::SelectionHolder<Place>& ground) {
  // The listeners and the alias model below capture this selection by reference, so ground has to
  // outlive the columns.
  const ItemSelection<Place>& sel = ground.pageSelection;
  std::weak_ptr<int> alive = ground.alive;
  std::vector<Column> cols;
  using Action = void (*)(Editor&, const std::weak_ptr<int>&, const Row&);
  auto buttonColumn = [&](const char* id, Action action) {
    auto b = rowButton(id, 0x100000);
    // The registration is stored in ground.actions, which ties the listener's life to the holder
    // of the selection it reads.
    ground.actions.push_back(b->addActionListener([&editor, &sel, alive, action] {
      // The action runs once per selected row: with three places selected, browse opens three
      // dialogs one after another.
      for (const Row& p : selectedOf(editor, sel)) action(editor, alive, p);
    }));
    return Model::column(KVUi::Value(std::string()), [](const Row&) { return KVUi::Value(false); }, b, State::All,
                         Tables::less<bool>());
  };
  cols.push_back(buttonColumn("remove", &removeLater));
  cols.push_back(buttonColumn("browse", &browseFor));
  // The path column has no widget, in line with shouldEdit, which refuses to edit it.
  cols.push_back(Model::column(KVUi::Value(std::string("Path")), [](const Row& r) { return KVUi::Value(textOf(&r, false)); },
                               KVLib::Ref<KVUi::TextField>(), State::Places, Tables::less<std::string>()));
  // The field shows the lead's alias, but a commit writes the text to the selected places
  // together.
  auto alias = KVLib::makeRef<KVUi::TextField>(
      std::make_shared<Tables::RowsModel>([&editor, &sel] { return KVUi::Value(textOf(leadOf(editor, sel), true)); },
                                          [&editor, &sel](const KVUi::Value& v) { aliasAll(editor, sel, v.toString()); },
                                          KVUi::Value(std::string())),
      0, 0);
  cols.push_back(Model::column(KVUi::Value(std::string("Alias")), [](const Row& r) { return KVUi::Value(textOf(&r, true)); },
                               alias, State::Places, Tables::less<std::string>(), showModelText));
  return cols;
}

} // namespace

// The renderer buttons are separate from those made in placeColumns: these are for rows that are
// not being edited and have no action here, while the others carry the listeners.
Model::PlacesListModel(Editor& editor)
    : ItemTableModel(editor, &placesOf, &placeColumns, State::Places, State::Places),
      m_removeRenderer(rowButton("remove", 0x1000)), m_browseRenderer(rowButton("browse", 0x1000)) {}

bool Model::shouldEdit(KVUi::Table&, KVUi::TableCell cell, KVUi::ButtonState buttons) {
  // The view's cell is translated first, so the tests hold for the model's own columns and rows.
  const KVUi::TableCell mc = modelCell(cell);
  if (mc.x == Path || !buttons.test(KVUi::ButtonState::Left)) return false;
  return std::int64_t(mc.y) < rowCount();
}

void Model::prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) {
  // The cast relies on placeColumns having given these two columns a widget from rowButton.
  if (cell.x == Remove || cell.x == Browse) Tables::pressButton(table, static_cast<KVUi::Button&>(widget));
}

// The shared renderers stand in for the button columns only outside editing; while editing, the
// base answers, so the button with the listener is used. The alias column goes to the base in both
// cases.
KVLib::Ref<KVUi::Component> Model::cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                                 bool editing) {
  if (!editing && cell.x == Remove) return m_removeRenderer;
  if (!editing && cell.x == Browse) return m_browseRenderer;
  if (!editing && cell.x == Path) return nullptr;
  return Base::cellComponent(table, value, cell, editing);
}

void Model::onEditorEvent(std::uint64_t tag, State state) {
  // An editEdit counts only while no gesture is open; during a gesture the table is not rebuilt
  // for it.
  const bool listChanged = tag == EditorTags::editEnd || tag == EditorTags::editChange ||
                           (tag == EditorTags::editEdit && !gestureOpen());
  if (state == State::Places && listChanged) {
    // The selection is given the list first and then cleared, because its old indices could now
    // name other places. The rebuild follows when no stale row is selected any more.
    this->pageSelection.setList(&list());
    this->pageSelection.clearAndNotify();
    fireStructure();
  }
  Base::onEditorEvent(tag, state);
  // An undo or redo reported for State::All fires a cell change that names no particular row or
  // column.
  if (state == State::All && editor().undoQueue().isApplying()) fireCell({KVUi::RowSorter::none, KVUi::RowSorter::none});
}

// Takes the same posted route as the button, and a call with on set to false does nothing.
void Model::remove(const Row& place, bool on) {
  if (on) removeLater(editor(), this->alive, place);
}

void Model::browse(const Row& place, bool on) {
  if (on) browseFor(editor(), this->alive, place);
}

void Model::setAlias(const std::string& alias) {
  // The edit stays open until the aliases are written.
  Editor::Edit edit(editor(), State::Places);
  aliasAll(editor(), this->pageSelection, alias);
}

namespace {
// The one folder a drop carries, else null.
KVLib::VFS::ItemRef droppedFolder(const KVUi::TransferSupport& support) {
  if (!support.transferable) return {};
  const std::vector<KVLib::URL> urls = droppedUrls(*support.transferable);
  // Two dropped folders are refused as a whole; neither is picked.
  if (urls.size() != 1) return {};
  KVLib::VFS::ItemRef item = KVLib::VFS::Item::forURL(urls.front());
  KVLib::VFS::ItemRef target = item ? item->linkTarget() : nullptr;
  // A link is followed just to test its type. The item returned is the link itself, so a dropped
  // link to a folder becomes a place for the link, not for its target.
  const KVLib::VFS::Item* seen = target ? target.get() : item.get();
  if (!seen || !KVLib::VFS::isContainerType(seen->type())) return {};
  return item;
}
} // namespace

KVUi::Transfer FolderDropHandler::canImport(KVUi::TransferSupport& support) {
  // The handler for std::invalid_argument must come first: it derives from std::exception, and the
  // general one would otherwise turn a drag with unread URLs into a refusal.
  try {
    return droppedFolder(support) ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  } catch (const std::invalid_argument&) {
    // Another program's drag names its URLs only with the drop: import decides then.
    const bool urls = support.transferable && support.transferable->isDataFlavourSupported(KVPlug::Uix::URLListFlavour::instance());
    return urls ? KVUi::Transfer::Copy : KVUi::Transfer::None;
  } catch (const std::exception&) {
    return KVUi::Transfer::None;
  }
}

// Checks the payload again, because canImport may have accepted it on its flavour alone. An
// exception from here on counts as a refused drop.
KVUi::Transfer FolderDropHandler::import(KVUi::TransferSupport& support) {
  try {
    KVLib::VFS::ItemRef folder = droppedFolder(support);
    const std::size_t row = insertIndex(support, true);
    if (!folder || row == noIndex) return KVUi::Transfer::None;
    setPlaceAt(m_editor, row, folder);
    return KVUi::Transfer::Copy;
  } catch (const std::exception&) {
    return KVUi::Transfer::None;
  }
}

PlacesList::Parts PlacesList::build(Editor& editor) {
  // The model must exist first: the column adaptor is built from it, and the table needs both.
  auto model = std::make_shared<PlacesModel>(editor);
  auto columns = std::make_shared<KVUi::TableColumnModelAdaptor>(*model);
  fixedColumns(*columns, {PlacesModel::Remove, PlacesModel::Browse});
  auto table = makeListTable(model, columns);
  // Places move within the list and come from other lists; one dropped folder becomes a place.
  std::vector<KVLib::Ref<KVUi::TransferHandler>> chain{
      KVLib::makeRef<ItemTransferHandler<Place>>(editor, model->itemSelection()), KVLib::makeRef<FolderDropHandler>(editor)};
  // The chain takes its own reference to the table's present handler before setTransferHandler
  // replaces it.
  if (KVUi::TransferHandler* previous = table->transferHandler()) chain.emplace_back(previous);
  table->setTransferHandler(KVLib::makeRef<KVUi::ChainedTransferHandler>(std::move(chain)));
  KVUi::TransferHandler::installClipboardKeys(*table);
  table->setDragEnabled(true);
  return {std::move(model), std::move(table)};
}
PlacesList::PlacesList(Editor& editor) : ListPane(build(editor)) {
  setStyleId("places");
  setStyleClasses({"setup-panel"});
}

PlacesList::~PlacesList() { removeAll(); }

} // namespace OM::Ui::SetupPanel
