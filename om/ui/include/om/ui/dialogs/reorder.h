// The "Wave re-ordering" dialog: three sort keys by priority, each "None" or one of Root, Peak
// and RMS rising or falling, with the editor's presets of sort orders. Root, Peak and RMS each
// serve one key only. UI thread only.
#pragma once

#include <om/presets/wavesort.h>

#include <kvplug/param/typed/values.h>
#include <kvui/models/valuemodel.h>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

namespace KVUi {
class Frame;
class Menu;
} // namespace KVUi

namespace OM::Ui {

class SlotEditor;

using WaveSortParam = KVPlug::EnumParam<WaveSortIndex>;

// One level of keys: integer view 0..6 (the value's position), typed values printing the
// names; a position of 7 or more throws std::out_of_range. Writes announce nothing.
std::shared_ptr<KVUi::NumberModel> makeSortLevelModel(WaveSort& level);

// Whether level may take choice while the other levels hold theirs: None always; a key whose
// kind (Root, Peak, RMS in either direction) another level holds, never.
bool sortChoiceEnabled(const WaveSorts& sorts, std::size_t level, WaveSort choice);

class ReorderDialog {
public:
  ReorderDialog(SlotEditor& editor, const WaveSorts& sorts) : m_editor(editor), m_sorts(sorts) {}

  // Shows the dialog modally over parent; the keys change as they are picked, also when the
  // dialog is then cancelled. True for OK.
  bool run(KVUi::Frame* parent);
  const WaveSorts& sorts() const noexcept { return m_sorts; }

  // The level menus' component ids, first key first.
  static constexpr std::array<int, 3> menuIds{0x4F524430, 0x4F524431, 0x4F524432};  // "ORD0".."ORD2"

private:
  SlotEditor& m_editor;
  WaveSorts m_sorts;
};

// The dialog over a copy of current, on the editor's window: the keys chosen, none on Cancel.
std::optional<WaveSorts> runReorderDialog(SlotEditor& editor, const WaveSorts& current);

// "Sort by content": asks, then sorts the selected waves and keeps the keys for the next time;
// a sort that throws leaves kept as it was. True when sorted.
bool sortByContent(SlotEditor& editor, WaveSorts& kept);

} // namespace OM::Ui
