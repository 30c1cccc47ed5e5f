// The modulation matrix of the selected sound: four tab pages of four rows each (source, curve,
// destination, amount, enable; then the via source's mode, curve, source, amount and the freeze
// switch), and a preset row in the tab header that stores and recalls all sixteen rows at once.
// Every control reads and writes the sound selected now. A control's gesture is one undo step
// of its row (the row whose control has the focus, or the one the gesture started on); a preset
// recall is one step of the whole matrix. The amounts show in their destination's unit, so a new
// destination changes their text and range but not the stored number. Each store is made under
// the plug-in mutex and counted on the sound: playing voices read the rows.
#pragma once

#include <om/ui/panels/soundeditor/soundeditor.h>

#include <omengine/modentry.h>
#include <omengine/modpreset.h>

#include <kvplug/uix/presetbrowser.h>
#include <kvui/widgets/tabbedpane.h>

#include <array>
#include <cstddef>
#include <memory>

namespace OM::Ui {

// One amount of one row of the selected sound, in its destination's unit (the insert's first or
// second parameter for "Insert Par 1" and "Insert Par 2").
class SoundEditor::ModParam final : public OMEngine::Modulation::ModParam {
public:
  ModParam(SlotEditor& editor, std::size_t row, std::int32_t member) noexcept
      : OMEngine::Modulation::ModParam(row, member), m_editor(editor) {}
  OMEngine::SoundParameters* soundParameters() const override { return &m_editor.sound(); }
  OMEngine::Modulation::Entry* entries() const override { return m_editor.sound().modulation.data(); }

private:
  SlotEditor& m_editor;
};

class SoundEditor::ModPanel : public KVUi::TabbedPane {
public:
  static constexpr std::size_t rowsPerPage = 4;
  // The edit states: one row, the whole matrix.
  static constexpr State rowState = State::ModEntry;
  static constexpr State matrixState = State::SoundModulation;

  // std::out_of_range when the editor has no store of matrix presets.
  explicit ModPanel(SoundEditor& editor);
  ~ModPanel() override;

  // The models of one row, for the tests.
  struct Row {
    std::shared_ptr<KVUi::NumberModel> source, destination, via, enabled, additive, frozen, amount, amountVia;
  };
  const Row& row(std::size_t n) const { return m_rows.at(n); }
  KVPlug::Uix::PresetBrowser& presets() const noexcept { return *m_presets; }

  // All sixteen rows of the selected sound become the given ones, as one undo step.
  static void recall(SlotEditor& editor, const OMEngine::Modulation::Matrix& rows);
  // Whether a preset row carries the mark (unsaved, not loaded, or, when compared, unlike the
  // selected sound's rows).
  static bool differs(const KVPlug::Preset& preset, bool compare, const OMEngine::Modulation::Matrix& rows);

private:
  std::array<Row, OMEngine::Modulation::matrixSize> m_rows;
  KVPlug::Uix::PresetBrowser* m_presets = nullptr;
  std::vector<KVUi::Event::Registration> m_registrations;
};

} // namespace OM::Ui
