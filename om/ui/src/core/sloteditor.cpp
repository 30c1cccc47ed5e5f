#include <om/ui/core/sloteditor.h>
#include <om/ui/core/undotable.h>

#include <om/ui/core/product.h>
#include <om/ui/core/sharedstate.h>

#include <om/plugin/ombrix.h>

namespace OM::Ui {

namespace {

template <class T> T& orNone(T* item, T* none) { return item ? *item : *none; }

} // namespace

SlotEditor::SlotEditor(const Editor& editor, KVLib::Ref<ProgramSlot> slot)
    : Editor(editor), m_slot(slot ? std::move(slot) : KVLib::Ref<ProgramSlot>(ProgramSlot::none())),
      m_programs(&bank().programs, true, generation()), m_groups(&program().groups),
      m_sounds(&program().soundShapes, true),
      m_regions(program().groups.empty() ? &Group::none()->regions : &program().groups.front()->regions),
      m_waves(&bank().waves, false, generation()), m_loops(&Wave::none()->info().loops),
      m_matrices(&bank().waveMatrices, false, generation()), m_cells(WaveMatrix::none()),
      m_modEntries(&SoundParams::none()->modulation, true), m_alive(std::make_shared<SlotEditor*>(this)) {
  m_listeners.emplace_back(m_programs.listeners().bind([this](auto&) { onPrograms(); }));
  m_listeners.emplace_back(m_groups.listeners().bind([this](auto&) { onGroups(); }));
  m_listeners.emplace_back(m_sounds.listeners().bind([this](auto&) { onSounds(); }));
  m_listeners.emplace_back(m_regions.listeners().bind([this](auto&) { onRegions(); }));
  m_listeners.emplace_back(m_waves.listeners().bind([this](auto&) { onWaves(); }));
  m_listeners.emplace_back(m_matrices.listeners().bind([this](auto&) { onMatrices(); }));
  m_listeners.emplace_back(m_cells.listeners().bind([this](auto&) { onCells(); }));
  m_listeners.emplace_back(events().addListener([this](const Event& e) { onEvent(e); }));
  m_cells.selectAndNotify(CellSelection::Cell{0, 0}, true);
  // Told even when the slot plays no program of the bank: the cascade picks group 0 and sound 0.
  m_programs.select(m_programs.indexOf(m_slot->program.get()), true);
  m_programs.notify(true);
  makeCurrent();
}

SlotEditor::~SlotEditor() {
  *m_alive = nullptr;
  if (sharedState(*this).slotEditor() == this) sharedState(*this).setSlotEditor(nullptr);
}

void SlotEditor::createUndo(State state) {
  if (const UndoRow* row = undoTable().row(state); row && row->slot) row->slot(*this, state);
  Editor::createUndo(state);
}

std::uint64_t SlotEditor::generation() const { return sharedState(*this).bankGeneration(); }

Program& SlotEditor::program() const { return orNone(m_slot->program.get(), Program::none()); }
Group& SlotEditor::group() const { return orNone(m_groups.leadItem(), Group::none()); }
SoundParams& SlotEditor::sound() const { return orNone(m_sounds.leadItem(), SoundParams::none()); }
Region& SlotEditor::region() const { return orNone(m_regions.leadItem(), Region::none()); }
Wave& SlotEditor::wave() const { return orNone(m_waves.leadItem(), Wave::none()); }
WaveMatrix& SlotEditor::matrix() const { return orNone(m_matrices.leadItem(), WaveMatrix::none()); }
OMEngine::Modulation::Entry* SlotEditor::modEntry() const { return m_modEntries.leadItem(); }

int SlotEditor::unit() const {
  const auto& slots = activePerformance().slots;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i].get() == m_slot.get()) return int(i);
  return -1;
}

void SlotEditor::makeCurrent() { sharedState(*this).setSlotEditor(this); }

void SlotEditor::onPrograms() {
  Program* selected = m_programs.empty() ? Program::none() : m_programs.leadItem();
  if (m_slot->program.get() != selected) {
    // The audio thread plays the slot's program.
    ProductLock lock(root());
    m_slot->program = selected;
  }
  m_groups.setListAndSelectIndex(&program().groups, 0);
  m_sounds.setListAndSelectIndex(&program().soundShapes, 0);
}

void SlotEditor::onGroups() {
  m_regions.setListAndNotify(&group().regions);
  if (m_groups.empty()) return;
  if (const SoundParams* shape = group().sound.get())
    m_sounds.selectAndNotify(m_sounds.indexOf(shape), true);
}

void SlotEditor::onSounds() { m_modEntries.setListAndNotify(&sound().modulation); }

void SlotEditor::onRegions() {
  const Region& r = region();
  if (Wave* w = r.wave(); Wave::isNotNone(w)) m_waves.selectItem(w, true);
  m_loops.selectAndNotify(r.loop() == Mapping::noSegment ? Loops::none : r.loop(), true);
  if (WaveMatrix* m = r.matrix(); m && m != WaveMatrix::none()) m_matrices.selectItem(m, true);
}

void SlotEditor::onWaves() {
  m_loops.setListAndNotify(&wave().info().loops);
  if (m_loops.empty() && !wave().info().loops.empty()) m_loops.selectAndNotify(0, true);
}

void SlotEditor::onMatrices() {
  sharedState(*this).touch();
  bool changed = m_cells.setList(&matrix());
  const CellSelection::Cell origin{0, 0};
  if (!(m_cells.size() == 1 && m_cells.contains(origin) && m_cells.lead() == origin))
    changed = m_cells.select(origin, true) || changed;
  m_cells.notify(changed);
}

void SlotEditor::onCells() {
  if (m_cells.empty()) return;
  if (Wave* w = m_cells.leadCellMapping().wave(); Wave::isNotNone(w)) m_waves.selectItem(w, true);
}

void SlotEditor::resyncPrograms() { m_programs.setListAndSelect(&bank().programs, m_slot->program.get(), generation()); }

void SlotEditor::unitProgramChanged() { pluginOf(*this).reportUnitProgramChanged(unit()); }

void SlotEditor::unitProgramsChanged() {
  const int u = unit();
  pluginOf(*this).reportUnitProgramListChanged(u >= 0 ? pluginOf(*this).unitProgramList(u) : -1);
}

void SlotEditor::onEvent(const Event& e) {
  if (e.tag == EditorTags::editBegin || e.tag == EditorTags::editEdit) return;
  if (e.tag == EditorTags::editChange && e.state == State::Bank) {
    m_waves.setListAndNotify(&bank().waves, generation());
    m_matrices.setListAndNotify(&bank().waveMatrices, generation());
    resyncPrograms();
  }
  switch (e.state) {
  case State::ProgramSlot:
  case State::ProgramList:
    resyncPrograms();
    unitProgramChanged();
    break;
  case State::RegionMapping:
    unitProgramsChanged();
    break;
  case State::WaveInfo:
  case State::Wave:
  case State::SegmentList:
    m_loops.setListAndNotify(&wave().info().loops);
    break;
  case State::WaveMatrix:
    m_cells.setListAndNotify(&matrix());
    break;
  case State::GroupList:
    m_groups.setListAndNotify(&program().groups);
    unitProgramsChanged();
    break;
  case State::SoundList:
    m_sounds.setListAndNotify(&program().soundShapes);
    break;
  case State::RegionList:
    m_regions.setListAndNotify(&group().regions);
    unitProgramsChanged();
    break;
  case State::WaveList:
    m_waves.setListAndNotify(&bank().waves, generation());
    break;
  case State::MatrixList:
    m_matrices.setListAndNotify(&bank().waveMatrices, generation());
    break;
  default:
    break;
  }
}

void SlotEditor::begin_preview(KVLib::Ref<Wave> wave, std::function<void()> done,
                               std::optional<KVPlug::Wave::Range> range, std::optional<std::size_t> loop,
                               std::optional<float> gain, std::optional<float> pan) {
  std::weak_ptr<SlotEditor*> alive = m_alive;
  Impl* shared = &sharedState(*this);
  pluginOf(*this).preview(
      std::move(wave),
      [alive, shared, done = std::move(done)] {
        if (auto self = alive.lock(); self && *self) {
          (*self)->m_previewing = false;
          shared->touch();
        }
        if (done) done();
      },
      range, loop, gain, pan);
  m_previewing = true;
  sharedState(*this).touch();
}

KVLib::Ref<Wave> SlotEditor::previewWave() const { return m_previewing ? pluginOf(*this).previewedWave() : KVLib::Ref<Wave>(); }

} // namespace OM::Ui
