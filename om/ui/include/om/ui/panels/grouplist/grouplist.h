// The table of the edited program's groups: mute and solo at one click, name, volume, pan,
// tuning, sound shape, colour, modes, choke and output edited in place. Every edit shows the lead
// selected group and writes every selected group (ascending), one gesture one undo step: the
// settings under GroupParams, names under GroupName, colours under GroupColor. Solo silences the
// groups without solo (mute state "by solo") and gives them back when no solo remains; a mute set
// by the user stays. A group that becomes muted stops the notes it plays. A press held still for
// a second on a cell of a selected row edits it with the held button. Delete removes the selected
// groups (one undo step). The table state is saved under 'GLST'. UI thread only; the slot editor
// outlives the list.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>
#include <om/ui/transfer/handlers.h>

#include <kvui/components/transferhandler.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/colorswatch.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace KVLib {
class Logger;
}

namespace OM::Ui {

class GroupListModel;

class GroupList : public Tables::ListPane<GroupListModel> {
public:
  static constexpr int componentId = 0x474C5354;  // 'GLST'

  using GroupModel = GroupListModel;
  class GroupListTransferHandler;
  class GroupTransferHandler;
  explicit GroupList(SlotEditor& editor);
  ~GroupList() override;

  // "Group List": the deferred edits' messages.
  static KVLib::Logger& logger();

private:
  // The pane's parts and the solo gesture's registration, which repaints the table.
  struct Built {
    Parts parts;
    KVUi::Event::Registration soloEnd;
  };
  static Built build(SlotEditor& editor);
  explicit GroupList(Built built);

  KVUi::Event::Registration m_soloEnd;
};

class GroupListModel : public SlotEditTableModel<KVLib::Ref<Group>, SlotEditor::Groups> {
  using Base = SlotEditTableModel<KVLib::Ref<Group>, SlotEditor::Groups>;

public:
  enum Col : std::uint64_t {
    Mute, Solo, Name, Vol, Pan, Shift, Tune, Sound, Colour, KsCt, Mode, Poly, Engine, Prio, Chrd, Chk, Cfd, Sc, Out, Q,
    Count
  };
  class SoundParamModel;
  class SoundParamSelection;

  explicit GroupListModel(SlotEditor& editor);
  ~GroupListModel() override;

  // A column outside the twenty throws std::out_of_range.
  bool isCellEditable(KVUi::TableCell cell) override;
  // Mute and solo at the press itself; the others as the table template decides.
  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override;
  void prepareEditor(KVUi::Table& table, KVUi::TableCell cell, KVUi::Component& widget) override;
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;
  // Name and colour edits repaint the selected rows too (the other views of those rows show them).
  void onEditorEvent(std::uint64_t tag, State state) override;

  // Sets g's solo flag and re-derives the solo muting of every group of the list; user mutes stay.
  static void setSolo(Program::Groups& groups, Group& g, bool on);
  // The same for several groups at once (what setting them one after the other ends in).
  static void setSolo(Program::Groups& groups, const std::vector<Group*>& chosen, bool on);

  KVUi::Button& muteRenderer() const noexcept { return *m_mute; }
  KVUi::Button& soloRenderer() const noexcept { return *m_solo; }

private:
  KVLib::Ref<KVUi::Button> m_mute, m_solo;
  KVLib::Ref<KVUi::ColorSwatch> m_swatch;
};

// The "Sound" column's entries: "<none>" (the shared default shape), then the program's shapes.
class GroupListModel::SoundParamModel : public KVUi::ListModel {
public:
  explicit SoundParamModel(SlotEditor& editor) : m_editor(editor) {}
  // A Value holding a KVLib::Ref<SoundParams>; std::out_of_range past the entries; NoRow: empty.
  KVUi::Value valueAt(std::uint64_t index) const override;
  KVUi::Value noneValue() const override { return KVUi::Value(); }
  std::uint64_t size() const override;
  bool isEditable(std::uint64_t) const override { return false; }
  void store(const KVUi::Value&, std::uint64_t) override {}

private:
  SlotEditor& m_editor;
};

// The entry of the lead group's shape (0 when the program does not hold it; none without a
// selected group); choosing an entry gives it to the lead group alone.
class GroupListModel::SoundParamSelection : public KVUi::AbstractListSelectionModel {
public:
  explicit SoundParamSelection(SlotEditor& editor) : m_editor(editor) {}
  std::uint64_t lead() const override;
  std::uint64_t first() const override { return lead(); }
  std::uint64_t last() const override { return lead(); }
  bool isSelected(std::uint64_t index) const override { return index != KVUi::NoRow && index == lead(); }
  // std::out_of_range for an index that names no entry (NoRow too) while a group is selected.
  void select(std::uint64_t index, Mode mode) override;

private:
  SlotEditor& m_editor;
};

// Regions dropped or pasted on a group's row are appended to that group as copies ("Copy
// regions"); the slot editor's selected regions dragged (in their order) onto another group move
// there (refused on the lead group's own row), Ctrl held copies. One undo step each.
// The lead group's sliced waves leave as Standard MIDI Files, one per wave (in the order of the
// regions that first play them), each with a note per region of the group on a slice of it.
// Nothing without a selected group or without a sliced wave; the rest of the chain still exports.
class GroupList::GroupListTransferHandler : public TableTransferHandler {
public:
  explicit GroupListTransferHandler(SlotEditor& editor) : m_editor(editor) {}
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override { return canImport(support); }
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;

private:
  // The offered regions, whether they are the selected ones in order, the target row.
  struct Offer {
    std::vector<KVLib::Ref<Region>> regions;
    bool selected = false;
    std::size_t row = noIndex;
  };
  Offer offer(const KVUi::TransferSupport& support);

  SlotEditor& m_editor;
};

// The selected groups leave in the order the table shows them; a cut then removes them. Groups
// of this program dropped on a row move there (refused on the first one's own row); groups from
// elsewhere, and pasted ones, are inserted there as copies (with Alt held on a drop, the program
// they came from loses them). Without a row they go to the end; afterwards the row at the
// insertion place is selected. One undo step each.
class GroupList::GroupTransferHandler : public TableTransferHandler {
public:
  GroupTransferHandler(SlotEditor& editor, std::shared_ptr<KVUi::RowSorter> sorter)
      : m_editor(editor), m_sorter(std::move(sorter)) {}
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer dropAction(KVUi::TransferSupport& support) override { return canImport(support); }
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  std::unique_ptr<KVUi::Transferable> create(KVUi::Component& component) override;
  void exportDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

private:
  std::vector<KVLib::Ref<Group>> offered(const KVUi::TransferSupport& support) const;
  bool ours(const std::vector<KVLib::Ref<Group>>& groups) const;

  SlotEditor& m_editor;
  std::shared_ptr<KVUi::RowSorter> m_sorter;
};

// Removes the selected groups in one undo step of the group list; the group then at the old lead
// position (else the last one) is selected. Nothing without a selection or while undoing.
void deleteSelectedGroups(SlotEditor& editor);

} // namespace OM::Ui
