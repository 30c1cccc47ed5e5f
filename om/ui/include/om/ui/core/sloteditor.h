// The editor of one program slot of the active performance: the slot's program and the current
// group, sound, region, wave, loop, wave matrix, matrix cell and modulation row, each the lead of
// a selection over the list the model owns, kept consistent with each other while the user
// clicks (a program change selects group 0 and sound 0, a group its own sound and regions, a
// region its wave, loop and matrix, a wave its loops) and resynchronised when the model changes
// under them (the editor's events). Empty selections read as the model's placeholders, never
// null. It is itself an editor handle: its edits carry it as sender and take its snapshots.
// Several may exist at once; the shared state knows the one shown. UI thread only.
#pragma once

#include <om/ui/core/editor.h>
#include <om/ui/core/selection.h>

#include <om/automation/automation.h>
#include <om/model/bank.h>
#include <om/model/program.h>
#include <om/model/programslot.h>
#include <om/model/soundshape.h>

#include <kvplug/wave/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace OM::Ui {

class SlotEditor : public Editor, public AutomationSlotEditor {
public:
  using Programs = Selection<std::vector<KVLib::Ref<Program>>>;
  using Groups = Selection<Program::Groups>;
  using Sounds = Selection<Program::Shapes>;
  using Regions = Selection<Group::Regions>;
  using Waves = Selection<std::vector<KVLib::Ref<Wave>>>;
  using Loops = Selection<std::vector<KVPlug::Wave::Segment>>;
  using Matrices = Selection<std::vector<KVLib::Ref<WaveMatrix>>>;
  using Cells = CellSelection;
  using ModEntries = Selection<SoundParams::Matrix>;

  // Becomes the current slot editor.
  SlotEditor(const Editor& editor, KVLib::Ref<ProgramSlot> slot);
  // The shared state forgets it when it is the current one.
  ~SlotEditor() override;
  SlotEditor(const SlotEditor&) = delete;
  SlotEditor& operator=(const SlotEditor&) = delete;

  // The slot's part of a state's snapshots comes first; none yet.
  void createUndo(State state) override;

  ProgramSlot& slot() const noexcept { return *m_slot; }
  // The slot's program, as the slot holds it.
  Program& program() const;
  Group& group() const;
  SoundParams& sound() const;
  Region& region() const;
  Wave& wave() const;
  WaveMatrix& matrix() const;
  // The lead modulation row, null when none is selected.
  OMEngine::Modulation::Entry* modEntry() const;
  // The unit of the slot: its position in the active performance, -1 when not there.
  int unit() const;

  Programs& programs() noexcept { return m_programs; }
  Groups& groups() noexcept { return m_groups; }
  Sounds& sounds() noexcept { return m_sounds; }
  Regions& regions() noexcept { return m_regions; }
  Waves& waves() noexcept { return m_waves; }
  Loops& loops() noexcept { return m_loops; }
  Matrices& matrices() noexcept { return m_matrices; }
  Cells& cells() noexcept { return m_cells; }
  ModEntries& modEntries() noexcept { return m_modEntries; }

  void makeCurrent();

  // Auditions a wave through the plug-in (a range of it, or one of its segments; a level and a
  // balance): without a loop index no segment plays, whatever loops are selected. The change
  // counter moves when it starts and when it ends; done is called then.
  void begin_preview(KVLib::Ref<Wave> wave, std::function<void()> done = {},
                     std::optional<KVPlug::Wave::Range> range = std::nullopt,
                     std::optional<std::size_t> loop = std::nullopt, std::optional<float> gain = std::nullopt,
                     std::optional<float> pan = std::nullopt);
  bool previewing() const noexcept { return m_previewing; }
  // While previewing: the wave the previewer holds (null when none).
  KVLib::Ref<Wave> previewWave() const;

  // --- automation's view ---
  SoundParams* get() override { return &sound(); }
  bool acceptsChannel(Midi::Channel channel) const override { return m_slot->acceptsChannel(channel); }
  ProgramSlot* editedSlot() override { return m_slot.get(); }
  KVLib::NotificationBinder& soundSelection() override { return m_sounds.listeners(); }

private:
  void onPrograms();
  void onGroups();
  void onSounds();
  void onRegions();
  void onWaves();
  void onMatrices();
  void onCells();
  void onEvent(const Event& event);
  void resyncPrograms();
  void unitProgramChanged();
  void unitProgramsChanged();
  std::uint64_t generation() const;

  KVLib::Ref<ProgramSlot> m_slot;
  Programs m_programs;
  Groups m_groups;
  Sounds m_sounds;
  Regions m_regions;
  Waves m_waves;
  Loops m_loops;
  Matrices m_matrices;
  Cells m_cells;
  ModEntries m_modEntries;
  bool m_previewing = false;
  // Tells a preview's end that this editor still exists.
  std::shared_ptr<SlotEditor*> m_alive;
  std::vector<KVLib::NotificationBinder::Handle> m_listeners;
};

} // namespace OM::Ui
