// The table of the lead group's regions: one row per region, twenty-one columns of its key and
// velocity bounds, fades, tuning, source, storage mode, segments, level, pan and transposition.
// A cell shows its own row; the column's editor widget reads the lead selected region (the none
// region without a selection) and writes every selected region, each gesture one undo step of
// the selected regions' settings, the writes under the plug-in mutex. The rows and their
// selection are the slot editor's own. Regions travel by drag and drop and the clipboard
// (RegionTransferHandler); the table's view state is saved under 'RLST'. UI thread only; the
// slot editor outlives the list.
#pragma once

#include <om/ui/core/sloteditor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/widgets/previewpainter.h>

#include <kvui/models/listmodel.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OM::Ui {

class RegionList : public KVUi::ScrollPane {
public:
  static constexpr int componentId = 0x524C5354;  // 'RLST'

  class RegionModel;
  class RegionTable;
  explicit RegionList(SlotEditor& editor);
  ~RegionList() override;

  static KVLib::Logger& logger();
  KVUi::Table& table() const noexcept;
  const std::shared_ptr<RegionModel>& model() const noexcept { return m_model; }

private:
  struct Parts {
    std::shared_ptr<RegionModel> model;
    KVLib::Ref<RegionTable> table;
  };
  static Parts build(SlotEditor& editor);
  explicit RegionList(Parts parts);

  std::shared_ptr<RegionModel> m_model;
  KVLib::Ref<RegionTable> m_table;
};

class RegionList::RegionModel : public SlotEditTableModel<KVLib::Ref<Region>, SlotEditor::Regions> {
  using Base = SlotEditTableModel<KVLib::Ref<Region>, SlotEditor::Regions>;

public:
  enum Col : std::uint64_t {
    Mute, LoKey, HiKey, LoVel, HiVel, LoFadeKey, HiFadeKey, LoFadeVel, HiFadeVel, Root, Fine, Source, Mode, Reverse,
    Range, Sustain, Release, Attenuation, Pan, Shift, Tune, Count
  };

  explicit RegionModel(SlotEditor& editor);
  ~RegionModel() override;

  bool isCellEditable(KVUi::TableCell cell) override;
  bool shouldEdit(KVUi::Table& table, KVUi::TableCell cell, KVUi::ButtonState buttons) override;
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;
  // The waves' root and tuning edited elsewhere: every cell is read again.
  void onEditorEvent(std::uint64_t tag, State state) override;

  // The drop-downs' lists: the built-in waves, the bank's matrices, then its waves; the lead
  // region's segments after "<none>".
  const std::shared_ptr<KVUi::ListModel>& soundItems() const noexcept { return m_items; }
  const std::shared_ptr<KVUi::ListModel>& segments() const noexcept { return m_segments; }
  const KVLib::Ref<KVUi::Button>& muteHeader() const noexcept { return m_muteHeader; }

  struct Parts;

private:
  RegionModel(SlotEditor& editor, Parts parts);

  std::shared_ptr<KVUi::ListModel> m_items;
  std::shared_ptr<KVUi::ListModel> m_segments;
  KVLib::Ref<KVUi::Button> m_muteHeader;
  KVLib::Ref<KVUi::Button> m_muteCell;
};

// The table itself: frames the lead row while the selected regions are previewed.
class RegionList::RegionTable : public KVUi::Table {
public:
  using KVUi::Table::Table;
  void setPreview(SlotEditor& editor);
  void paintComponent(KVUi::Graphics& g) override;
  void applyStyle(const KVUi::Style& style) override;

private:
  SlotEditor* m_editor = nullptr;
  std::unique_ptr<PreviewPainter> m_painter;
};

} // namespace OM::Ui
