/*
 * Brings sound objects into an editor's bank as copies, working down from slot, program, group and
 * region to the waves they play. The import functions return an object for the caller to place,
 * while the ensure functions also append a new wave or matrix to the bank's list, and the outer
 * imports go through them for what lies below. Null and the shared none object both come back as
 * none, so a caller gets a reference it can follow. Whether something already belongs here is
 * decided by address, not by content.
 */
#include <om/ui/transfer/importing.h>

#include <om/ui/core/sloteditor.h>
#include <om/ui/core/wavecontext.h>

#include <om/model/bank.h>

#include <algorithm>
#include <map>

namespace OM::Ui {

namespace {

// Identity is what counts: an equal copy of a listed object is not itself listed.
template <class T> bool lists(const std::vector<KVLib::Ref<T>>& list, const T* item) {
  return std::any_of(list.begin(), list.end(), [item](const KVLib::Ref<T>& r) { return r.get() == item; });
}

// The bank's own lists change under the plug-in mutex, in an edit of the list's state, so that
// the addition is undone with the drop.
template <class F> void changeBank(Editor& editor, State state, F&& change) {
  Editor::Edit edit(editor, state);
  editor.store([&] { change(editor.editedBank()); });
}

} // namespace

KVLib::Ref<Wave> importWave(Editor& editor, Wave* wave) {
  if (!wave || wave == Wave::none()) return KVLib::Ref<Wave>(Wave::none());
  // A built-in wave is shared as it is, with no copy.
  if (wave->builtinType().kind != 0) return KVLib::Ref<Wave>(wave);
  // A wave of this bank, or one with no source to read from, is copied from the object itself.
  if (lists(editor.bank().waves, static_cast<const Wave*>(wave)) || !wave->source())
    return KVLib::makeRef<Wave>(*wave);
  // A wave from elsewhere is built anew on the same source but tied to this editor's wave context.
  // The constructor gets no name or info, so both are carried over by hand.
  auto copy = KVLib::makeRef<Wave>(wave->url(), wave->source(), &editor.waveContext());
  copy->setName(std::string(wave->name()));
  copy->info() = wave->info();
  return copy;
}

// A listed wave is returned itself, so regions go on sharing it. Any other is imported and listed
// under the copy's address, so a second call with the same foreign wave adds another copy.
Mapping::Source ensureWave(Editor& editor, Wave* wave) {
  if (wave && lists(editor.bank().waves, static_cast<const Wave*>(wave)))
    return Mapping::Source(std::in_place_index<0>, KVLib::Ref<Wave>(wave));
  KVLib::Ref<Wave> imported = importWave(editor, wave);
  // Built-in waves and none are used without an entry in the bank's list.
  if (!imported->isBuiltinOrNone()) changeBank(editor, State::WaveList, [&](Bank& bank) { bank.addWave(imported); });
  return Mapping::Source(std::in_place_index<0>, imported);
}

KVLib::Ref<WaveMatrix> importMatrix(Editor& editor, WaveMatrix* matrix) {
  if (!matrix || matrix == WaveMatrix::none()) return KVLib::Ref<WaveMatrix>(WaveMatrix::none());
  auto copy = KVLib::makeRef<WaveMatrix>(*matrix);
  // Cells of a matrix from this bank keep the waves they have; only a foreign matrix needs its
  // waves imported.
  if (lists(editor.bank().waveMatrices, static_cast<const WaveMatrix*>(matrix))) return copy;
  for (Mapping& cell : copy->cells())
    if (Wave* w = cell.wave()) cell.setWave(importWave(editor, w));
  return copy;
}

// Works as ensureWave does, with the matrix in alternative 1 of the source where a wave sits in
// alternative 0.
Mapping::Source ensureMatrix(Editor& editor, WaveMatrix* matrix) {
  if (matrix && lists(editor.bank().waveMatrices, static_cast<const WaveMatrix*>(matrix)))
    return Mapping::Source(std::in_place_index<1>, KVLib::Ref<WaveMatrix>(matrix));
  KVLib::Ref<WaveMatrix> imported = importMatrix(editor, matrix);
  if (imported.get() != WaveMatrix::none() && !lists(editor.bank().waveMatrices, imported.get()))
    changeBank(editor, State::MatrixList, [&](Bank& bank) { bank.waveMatrices.push_back(imported); });
  return Mapping::Source(std::in_place_index<1>, imported);
}

KVLib::Ref<SoundParams> importSoundParams(SoundParams* sound) {
  if (!sound || sound == SoundParams::none()) return KVLib::Ref<SoundParams>(SoundParams::none());
  return KVLib::makeRef<SoundParams>(*sound);
}

KVLib::Ref<Region> importRegion(Editor& editor, Region* region) {
  if (!region || region == Region::none()) return KVLib::Ref<Region>(Region::none());
  auto copy = KVLib::makeRef<Region>(*region);
  // The source is read from the original region through its const accessor, and the copy then gets
  // the wave or matrix that stands for it in this bank.
  const Mapping::Source& source = static_cast<const Mapping&>(*region).source();
  if (source.index() == 0) copy->setSource(ensureWave(editor, std::get<0>(source).get()));
  else copy->setSource(ensureMatrix(editor, std::get<1>(source).get()));
  return copy;
}

namespace {

// Replaces each region reference in the new group with an imported one. The sound set is left as
// copied, since the two callers treat it differently.
KVLib::Ref<Group> copyGroup(Editor& editor, const Group& group) {
  auto copy = KVLib::makeRef<Group>(group);
  for (KVLib::Ref<Region>& r : copy->regions) r = importRegion(editor, r.get());
  return copy;
}

} // namespace

KVLib::Ref<Group> importGroup(SlotEditor& editor, Group* group) {
  if (!group || group == Group::none()) return KVLib::Ref<Group>(Group::none());
  KVLib::Ref<Group> copy = copyGroup(editor, *group);
  if (!group->sound) return copy;
  Program& program = editor.program();
  // A set that the edited program already lists stays shared with the group's copy.
  if (lists(program.soundShapes, static_cast<const SoundParams*>(group->sound.get()))) return copy;
  copy->sound = importSoundParams(group->sound.get());
  // None is not a set to list, so the program gains an entry just for a real one.
  if (copy->sound.get() != SoundParams::none()) {
    Editor::Edit edit(editor, State::SoundList);
    editor.store([&] { program.soundShapes.push_back(copy->sound); });
  }
  return copy;
}

// Copies the sound sets first and the groups second, because a group's copy can be pointed at its
// new set only once that set exists.
KVLib::Ref<Program> importProgram(Editor& editor, Program* program) {
  if (!program || program == Program::none()) return KVLib::Ref<Program>(Program::none());
  auto copy = KVLib::makeRef<Program>(*program);
  // Old set to new set, so that sharing survives: if two groups both use A, both find the same
  // copy of A here. A set listed twice keeps its first copy in the map.
  std::map<const SoundParams*, KVLib::Ref<SoundParams>> copies;
  for (KVLib::Ref<SoundParams>& s : copy->soundShapes) {
    KVLib::Ref<SoundParams> fresh = importSoundParams(s.get());
    // The old address must be taken as the key before the next line overwrites the reference.
    copies.emplace(s.get(), fresh);
    s = std::move(fresh);
  }
  for (KVLib::Ref<Group>& g : copy->groups) {
    const SoundParams* had = g->sound.get();
    // copyGroup and not importGroup, which would append the set to the program being edited
    // instead of this copy.
    KVLib::Ref<Group> fresh = copyGroup(editor, *g);
    // A set the program does not list (none, or one of another program) stays as it was.
    if (auto it = copies.find(had); it != copies.end()) fresh->sound = it->second;
    g = std::move(fresh);
  }
  return copy;
}

KVLib::Ref<ProgramSlot> importProgramSlot(Editor& editor, ProgramSlot* slot) {
  if (!slot || slot == ProgramSlot::none()) return KVLib::Ref<ProgramSlot>(ProgramSlot::none());
  auto copy = KVLib::makeRef<ProgramSlot>(*slot);
  // The slot is a new object either way, but a program that the bank lists stays shared between
  // the old slot and the new.
  if (lists(editor.bank().programs, static_cast<const Program*>(slot->program.get()))) return copy;
  copy->program = importProgram(editor, slot->program.get());
  if (copy->program.get() != Program::none() && !lists(editor.bank().programs, copy->program.get()))
    changeBank(editor, State::ProgramList, [&](Bank& bank) { bank.programs.push_back(copy->program); });
  return copy;
}

} // namespace OM::Ui
