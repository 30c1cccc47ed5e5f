// The setup tab of the settings' places (bookmarked folders): per row a remove and a browse
// button, the place's path (never edited) and its alias (typed over). Every change replaces the
// list as one undo step "bookmark", an alias too (a new place under the same folder). Removing and
// replacing run after the press that asked for them was handled, and only while the page lives.
// The rows' selection is cleared whenever the list changed. UI thread only.
#pragma once

#include <om/settings/settings.h>
#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>
#include <om/ui/panels/setup/lists.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>
#include <om/ui/transfer/handlers.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <memory>
#include <string>

namespace OM::Ui::SetupPanel {

class PlacesListModel;

class PlacesList : public Tables::ListPane<PlacesListModel> {
public:
  using PlacesModel = PlacesListModel;
  explicit PlacesList(Editor& editor);
  ~PlacesList() override;

private:
  static Parts build(Editor& editor);
};

// Takes exactly one dropped folder (a URL list of one whose item is a container; a link counts as
// its target): dropped on a row it replaces that place, past the last one it is added unless it
// is a place already; one undo step "bookmark". Anything it cannot read is refused.
class FolderDropHandler : public TableTransferHandler {
public:
  explicit FolderDropHandler(Editor& editor) : m_editor(editor) {}
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component&) override { return nullptr; }

private:
  Editor& m_editor;
};

class PlacesListModel : public ItemTableModel<Place> {
public:
  enum Col : std::uint64_t { Remove, Browse, Path, Alias, Count };

  explicit PlacesListModel(Editor& editor);

  bool isCellEditable(KVUi::TableCell cell) override { return cell.x != Path; }
  // No held-press edit: a left press on any cell but a path edits at once.
  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override;
  void prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) override;
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;
  void onEditorEvent(std::uint64_t tag, State state) override;

  // With on: the place (and every place of its folder) goes, once the current event is handled.
  void remove(const KVLib::Ref<Place>& place, bool on);
  // The listeners' removal by id, of the selection's and the table's, stays in reach beside it.
  using KVLib::Notifications<const KVUi::ListSelectionEvent&>::remove;
  using KVLib::Notifications<const KVUi::TableModelEvent&>::remove;
  // With on: a folder dialog starting at the place's path; a folder chosen replaces the place
  // (with no alias) once the current event is handled, or is added when the place went meanwhile.
  void browse(const KVLib::Ref<Place>& place, bool on);
  // Every selected place takes the alias, in an edit of the places that leaves no undo step (the
  // list keeps its places). std::out_of_range past the list.
  void setAlias(const std::string& alias);

  KVUi::Button& removeRenderer() const noexcept { return *m_removeRenderer; }
  KVUi::Button& browseRenderer() const noexcept { return *m_browseRenderer; }

private:
  KVLib::Ref<KVUi::Button> m_removeRenderer, m_browseRenderer;
};

} // namespace OM::Ui::SetupPanel
