// The "Wave pitch shift" dialog: a shift in semitones (-127..127) and cents (-50..50), offered
// from the amount used last. The amount changes only on OK. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace KVUi {
class Frame;
}

namespace OM::Ui {

class SlotEditor;

class PitchShiftDialog {
public:
  // Cents: semitones × 100 + cents.
  PitchShiftDialog(SlotEditor& editor, std::int32_t amount) : m_editor(editor), m_amount(amount) {}

  // Modal over parent; true and the new amount on OK, the amount unchanged otherwise.
  bool run(KVUi::Frame* parent);
  std::int32_t amount() const noexcept { return m_amount; }

  // The dialog over the editor's window: the new amount, none when cancelled.
  static std::optional<std::int32_t> ask(SlotEditor& editor, std::int32_t amount);

  static constexpr int semitonesId = 0x53454D49;  // 'SEMI'
  static constexpr int centsId = 0x46494E45;      // 'FINE'

private:
  SlotEditor& m_editor;
  std::int32_t m_amount;
};

} // namespace OM::Ui
