// The setup tab of the 128 automation parameters: one row each, in index order, with the name of
// what the parameter drives and its offset (its rest value, 0..1, "50%"). An offset typed or
// dragged goes to every selected row, in the current bank and in the settings' defaults; one
// gesture is one undo step over the bank's offsets (the defaults keep what was last written).
// Rows are read from the current bank on every call. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/tables/edittable.h>
#include <om/ui/tables/listpane.h>

#include <kvplug/param/typed/catalogue.h>
#include <kvui/models/listmodel.h>
#include <kvui/widgets/table.h>

#include <cstdint>
#include <memory>

namespace OM::Ui::SetupPanel {

class AutoListModel;

class AutoList : public Tables::ListPane<AutoListModel> {
public:
  using AutoModel = AutoListModel;
  explicit AutoList(Editor& editor);
  ~AutoList() override;

private:
  static Parts build(Editor& editor);
};

class AutoListModel : public KVUi::ListSelectionT<>, public EditTableModel<Editor, float> {
  using Base = EditTableModel<Editor, float>;

public:
  using Offset = KVPlug::ParamTypes::Level_0_1;
  enum Col : std::uint64_t { Parameter, OffsetColumn, Count };
  static constexpr std::size_t rows = 128;

  explicit AutoListModel(Editor& editor);
  ~AutoListModel() override;

  std::int64_t rowCount() override { return std::int64_t(rows); }
  float& row(std::uint64_t i) override;
  const float& row(std::uint64_t i) const override;

  // The row the cell editors show: the lead, row 0 without one; std::out_of_range past 127.
  std::size_t currentRow() const;
  // The host's full name of the automation parameter.
  std::string parameterName(std::size_t i) const;
  // x limited to 0..1 into the bank's and the settings' offset of every selected row.
  void storeOffset(float x);
};

} // namespace OM::Ui::SetupPanel
