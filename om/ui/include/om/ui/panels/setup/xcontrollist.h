// The setup tab of the current bank's 16 external controllers: the entry's index ("0" to "15",
// never edited), the MIDI controller it follows ("007: Main volume", a drop-down that also picks
// a controller moved on the MIDI input) and its bias (0..127). A value picked or typed goes to
// every selected row, in the bank and in the settings' copy; one gesture is one undo step over
// the bank's entries (the settings keep what was last written). UI thread only.
#pragma once

#include <om/model/bank.h>
#include <om/ui/core/editor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <memory>

namespace OM::Ui::SetupPanel {

class XControlListModel;

class XControlList : public Tables::ListPane<XControlListModel> {
public:
  using XControlModel = XControlListModel;
  explicit XControlList(Editor& editor);
  ~XControlList() override;

private:
  static Parts build(Editor& editor);
};

class XControlListModel : public KVUi::ListSelectionT<>, public EditTableModel<Editor, XCtrl> {
  using Base = EditTableModel<Editor, XCtrl>;

public:
  using Controller = KVPlug::ParamTypes::MidiCtrl;
  using Bias = KVPlug::ParamTypes::Velocity_0_127;
  enum Col : std::uint64_t { Index, Control, BiasColumn, Count };
  static constexpr std::size_t rows = 16;

  explicit XControlListModel(Editor& editor);
  ~XControlListModel() override;

  std::int64_t rowCount() override { return std::int64_t(rows); }
  XCtrl& row(std::uint64_t i) override;
  const XCtrl& row(std::uint64_t i) const override;
  // The index column is never edited.
  bool isCellEditable(KVUi::TableCell cell) override { return cell.x != Index; }
  KVLib::Ref<KVUi::Component> cellComponent(KVUi::Table& table, const KVUi::Value& value, KVUi::TableCell cell,
                                            bool editing) override;

  // The row the cell editors show: the lead, row 0 without one; std::out_of_range past 15.
  std::size_t currentRow() const;
  // Into the bank's and the settings' entry of every selected row.
  void storeController(std::uint8_t ctrl);
  void storeBias(std::int8_t bias);
  // "007: Main volume".
  static std::string controllerText(std::uint8_t ctrl);

private:
  KVLib::Ref<KVUi::Label> m_cellLabel;
};

} // namespace OM::Ui::SetupPanel
