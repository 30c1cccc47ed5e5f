// The snapshots of data that is neither a list nor an item value: a slot's arpeggiator (the
// pattern selected when the edit began, the pattern number, the on switch), the selected effect
// unit's parameters and texts, the current performance's automation assignments, and rows of a
// shape's modulation matrix. Each trades its copy and the parent's counter pair with the live
// data under the plug-in mutex (the engine and automation read all of it while a block renders);
// the copies that can throw are made before the lock.
#pragma once

#include <om/ui/undo/actions.h>

#include <om/model/performance.h>
#include <om/model/programslot.h>
#include <om/model/soundshape.h>

#include <kvplug/param/vparam.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OM::Ui {

class SlotEditor;

class CopyArp final : public ModCountParentAction {
public:
  explicit CopyArp(SlotEditor& editor);
  std::string name() const override { return "Arpeggiator settings"; }
  void notify(Editor& editor) override { editor.notify(State::Arpeggiator, EditorTags::editChange); }
  bool isEmpty() const override;
  void swap() override;

private:
  Ombrix* m_plugin;
  ProgramSlot* m_slot;
  KVPlug::FX::Arpeggiator::Params m_snapshot;
  std::uint8_t m_pattern;
  bool m_enabled;
  KVPlug::FX::Arpeggiator::Params* m_liveParams;
};

// std::out_of_range "invalid array<T, N> subscript" without a selected unit.
class CopyEffectParams final : public ModCountParentAction {
public:
  explicit CopyEffectParams(Editor& editor);
  std::string name() const override { return "Effect parameters"; }
  void notify(Editor& editor) override { editor.notify(State::EffectParams, EditorTags::editChange); }
  bool isEmpty() const override;
  // The counts are checked first: a unit that gained parameters or texts since throws and nothing
  // is exchanged.
  void swap() override;

private:
  Ombrix* m_plugin;
  OMEngine::Effect* m_effect;
  std::vector<KVPlug::Value> m_values;
  std::vector<std::string> m_texts;
};

// The switch of the current performance's effect unit at `index` to the replacement's type, as
// an undo step "FX type": the stored effect and the live one trade places (the live effect's
// counter pair stays with it and trades with the step's), and the send's processor, made for the
// incoming effect outside the mutex, goes in with it under the mutex; the one it replaces goes
// after it.
std::unique_ptr<Editor::Action> makeEffectSwitch(Editor& editor, OMEngine::Effect& live, OMEngine::Effect replacement,
                                                 std::size_t index);

// The whole mapper, both tables, kept as it is: nothing is pruned from the copy, so an undo puts
// back every assignment it had.
class CopyMappings final : public ModCountParentAction {
public:
  explicit CopyMappings(Editor& editor);
  std::string name() const override { return "Automation Mapping"; }
  void notify(Editor& editor) override { editor.notify(State::AutomationMapping, EditorTags::editChange); }
  // Ends a pending learn first, whatever the answer.
  bool isEmpty() const override;
  void swap() override;

private:
  Ombrix* m_plugin;
  Editor* m_editor;
  Performance* m_performance;
  AutomationMapper m_mapper;
};

class CopyModEntry final : public ModCountParentAction {
public:
  // All sixteen rows of the shape, or the one at the index (std::out_of_range past 15).
  CopyModEntry(Editor& editor, State state, SoundParams& shape);
  CopyModEntry(Editor& editor, State state, SoundParams& shape, std::size_t row);
  std::string name() const override { return "Modulation parameters"; }
  void notify(Editor& editor) override;
  // Drops the unchanged rows; shares a curve with the live row where their contents are equal.
  bool isEmpty() const override;
  void swap() override;

  std::size_t rows() const noexcept { return m_entries.size(); }

private:
  struct Record {
    OMEngine::Modulation::Entry* entry;
    OMEngine::Modulation::Entry copy;
  };
  Ombrix* m_plugin;
  State m_state;
  mutable std::vector<Record> m_entries;
};

} // namespace OM::Ui
