/*
 * Adds, copies, merges, replaces and removes the items of a bank: programs, performances, slots,
 * matrices, sounds and icons. Deleting and merging programs or performances both come down to
 * replaceProgram and replacePerformance, which exchange the list entry and move its users to the
 * replacement in one hold. Larger commands open an outer Edit on State::All around the smaller
 * ones they call. Pure removals go through Erase, and changes that a list's own record does not
 * cover are added as separate undo actions.
 */
#include <om/ui/commands/items.h>

#include <om/ui/commands/newitems.h>
#include <om/ui/core/adding.h>
#include <om/ui/core/preview.h>
#include <om/ui/core/selection.h>
#include <om/ui/core/sloteditor.h>
#include <om/ui/core/windowservices.h>
#include <om/ui/undo/copyitems.h>
#include <om/ui/undo/lambdaaction.h>

#include <om/ui/commands/erase.h>

#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/wavematrix.h>
#include <om/settings/settings.h>

#include <kvplug/core/editor.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_set>
#include <utility>

namespace OM::Ui {

namespace {

// The one before it, else the one after it, else the fallback.
template <class T> KVLib::Ref<T> neighbour(const std::vector<KVLib::Ref<T>>& list, const T* item, T* fallback) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const KVLib::Ref<T>& e) { return e.get() == item; });
  // An item that is not listed gets the fallback too. In a list of A, B, C, removing B yields A
  // and removing A yields B.
  if (it == list.end() || list.size() < 2) return KVLib::Ref<T>(fallback);
  return it == list.begin() ? *std::next(it) : *std::prev(it);
}

// Takes `before` out of the list and puts `after` in its place, unless `after` is the
// placeholder or listed already.
template <class T> void exchange(std::vector<KVLib::Ref<T>>& list, const T* before, const KVLib::Ref<T>& after, const T* none) {
  const auto it = std::find_if(list.begin(), list.end(), [&](const KVLib::Ref<T>& e) { return e.get() == before; });
  // The erase invalidates the found iterator, so its return value marks the place. An item that
  // was not listed has its replacement appended at the end.
  const auto at = it == list.end() ? list.end() : list.erase(it);
  // Searched after the erase, so replacing an item with itself puts it back where it was. When the
  // replacement is listed elsewhere, the list just gets one shorter.
  const bool listed = std::any_of(list.begin(), list.end(), [&](const KVLib::Ref<T>& e) { return e.get() == after.get(); });
  if (after && after.get() != none && !listed) list.insert(at, after);
}


// The selected slot of the active performance, null without one.
KVLib::Ref<ProgramSlot> selectedSlot(Editor& editor) {
  auto& selection = editor.slotSelection();
  const auto& slots = editor.activePerformance().slots;
  // A lead index beyond the slots, as after the list has shrunk, counts as no selection.
  if (selection.empty() || selection.lead() >= slots.size()) return {};
  return slots[selection.lead()];
}

} // namespace

bool confirm(Editor& editor, const char* title, const char* text) {
  WindowServices::Question q;
  q.title = title;
  q.text = text;
  q.icon = WindowServices::Icon::warning;
  q.buttons = {"OK", "Cancel"};
  const WindowServices::Answer a = editor.window().ask(q);
  // The index refers to the order of the buttons above, where 0 is OK. A dialog closed without a
  // button counts as a refusal.
  return a.button && *a.button == 0;
}

// Puts one program in the place of another, in the bank's list and in the slots of all
// performances, not just the active one. The refs come by value, so the old program survives its
// removal even if the caller's ref sat in that list.
void replaceProgram(Editor& editor, KVLib::Ref<Program> before, KVLib::Ref<Program> after) {
  if (!editor.canEdit() || !before || before.get() == Program::none()) return;
  // Slots are given the placeholder rather than null, so code that reads a slot's program need not
  // expect null here.
  if (!after) after = KVLib::Ref<Program>(Program::none());
  Bank& bank = editor.editedBank();
  Editor::Edit all(editor, State::All);
  std::vector<KVLib::Ref<ProgramSlot>> slots;
  for (const auto& p : bank.performances)
    for (const auto& s : p->slots)
      if (s->program.get() == before.get()) slots.push_back(s);
  // The list's record does not cover the slots, so they are recorded on their own, before the
  // store changes them.
  editor.addAction(std::make_unique<CopyItems<ProgramSlot, KVLib::Ref<ProgramSlot>>>(editor, State::ProgramSlot,
                                                                                    slots.begin(), slots.end()));
  Editor::Edit list(editor, State::ProgramList);
  // A program change indexes the list, and every block plays the slots' programs.
  editor.store([&] {
    exchange(bank.programs, before.get(), after, Program::none());
    for (const auto& s : slots) {
      // Skips a slot that already has the new program, be it because two performances list the
      // same slot or because old and new are the same.
      if (s->program.get() == after.get()) continue;
      s->program = after;
      s->touch();
    }
  });
}

void replacePerformance(Editor& editor, KVLib::Ref<Performance> before, KVLib::Ref<Performance> after) {
  if (!editor.canEdit() || !before || before.get() == Performance::none()) return;
  if (!after) after = KVLib::Ref<Performance>(Performance::none());
  Bank& bank = editor.editedBank();
  // The list's record also takes back the active performance.
  Editor::Edit edit(editor, State::PerformanceList);
  editor.store([&] {
    exchange(bank.performances, before.get(), after, Performance::none());
    // Makes the replacement active whether or not the old performance was, in the same hold as the
    // list change.
    editor.selectPerformance(after);
  });
}

void mergePerformances(Editor& editor, const std::vector<KVLib::Ref<Performance>>& given) {
  if (!editor.canEdit() || given.size() < 2) return;
  // The caller's list may be the bank's own, which the replacing changes.
  const std::vector<KVLib::Ref<Performance>> performances = given;
  // Starts from a copy of the first and appends the others' slots in the given order. The slots
  // are the same objects, not duplicates, which fits because the originals leave the bank below.
  auto merged = KVLib::makeRef<Performance>(*performances.front());
  for (std::size_t i = 1; i < performances.size(); ++i)
    merged->slots.insert(merged->slots.end(), performances[i]->slots.begin(), performances[i]->slots.end());
  merged->touch();
  Editor::Edit all(editor, State::All);
  // The first pass puts the merged performance in the place of the first original; later passes
  // find it listed and only remove. Merging P1 and P3 of P1, P2, P3 leaves the merged one followed
  // by P2.
  for (const auto& p : performances) replacePerformance(editor, p, merged);
}

void mergePrograms(Editor& editor, const std::vector<KVLib::Ref<Program>>& given) {
  if (!editor.canEdit() || given.size() < 2) return;
  const std::vector<KVLib::Ref<Program>> programs = given;
  // Clones, unlike the slots in mergePerformances, so that the merged program shares no groups or
  // sounds with the originals.
  auto merged = KVLib::makeRef<Program>(programs.front()->clone());
  for (std::size_t i = 1; i < programs.size(); ++i) {
    Program copy = programs[i]->clone();
    merged->groups.insert(merged->groups.end(), copy.groups.begin(), copy.groups.end());
    merged->soundShapes.insert(merged->soundShapes.end(), copy.soundShapes.begin(), copy.soundShapes.end());
    // Runs after each program is appended, so the next one is added to an already reduced list.
    merged->mergeDuplicates(false);
  }
  merged->touch();
  Editor::Edit all(editor, State::All);
  // Slots that played one of the originals all end up on the merged program.
  for (const auto& p : programs) replaceProgram(editor, p, merged);
}

void clearBank(Editor& editor) {
  if (!confirm(editor, "Clear bank", "Really clear bank? This cannot be undone.")) return;
  // The recorded actions concern items of the bank about to go, so the queue is emptied before the
  // bank is replaced.
  editor.undoQueue().clear();
  editor.replaceBank(Bank(), true);
}

void clearUndoQueue(Editor& editor) {
  if (!confirm(editor, "Clear undo", "Really clear undo queue? This cannot be undone.")) return;
  editor.undoQueue().clear();
}

// Removes what nothing in the bank uses, for the lists named in states. The order is programs,
// matrices, waves: each step removes users that would otherwise keep items of the next alive.
void deleteUnused(Editor& editor, const StateSet& states) {
  Bank& bank = editor.editedBank();
  Editor::Edit all(editor, State::All);
  if (states.contains(State::ProgramList)) {
    std::unordered_set<const Program*> used;
    for (const auto& p : bank.performances)
      for (const auto& s : p->slots) used.insert(s->program.get());
    // Tested first, so that a list without unused entries gets no edit of its own.
    if (std::any_of(bank.programs.begin(), bank.programs.end(), [&](const auto& p) { return !used.contains(p.get()); })) {
      Editor::Edit edit(editor, State::ProgramList);
      Erase::keepOnly(editor, bank.programs, [&](const KVLib::Ref<Program>& p) { return used.contains(p.get()); });
    }
  }
  if (!states.contains(State::WaveList) && !states.contains(State::MatrixList)) return;
  std::unordered_set<const Wave*> waves;
  std::unordered_set<const WaveMatrix*> matrices;
  std::vector<const WaveMatrix*> open;
  // Notes the wave and matrix a mapping plays. The insert succeeds only once per matrix, so each
  // is opened once and matrices that refer to each other cannot keep the loop below running.
  auto take = [&](const Mapping& m) {
    waves.insert(m.wave());
    const WaveMatrix* matrix = m.matrix();
    if (matrix && matrix != WaveMatrix::none() && matrices.insert(matrix).second) open.push_back(matrix);
  };
  for (const auto& p : bank.programs)
    for (const auto& g : p->groups)
      for (const auto& r : g->regions) take(*r);
  // A matrix a kept matrix's cell plays is kept too, or that cell would name a matrix the bank
  // no longer holds.
  while (!open.empty()) {
    // A region that plays M1, whose cell plays M2, keeps both matrices and the waves of both.
    const WaveMatrix* m = open.back();
    open.pop_back();
    for (const Mapping& cell : m->cells()) take(cell);
  }
  if (states.contains(State::MatrixList) &&
      std::any_of(bank.waveMatrices.begin(), bank.waveMatrices.end(), [&](const auto& m) { return !matrices.contains(m.get()); })) {
    Editor::Edit edit(editor, State::MatrixList);
    Erase::keepOnly(editor, bank.waveMatrices, [&](const KVLib::Ref<WaveMatrix>& m) { return matrices.contains(m.get()); });
  }
  // The cells of the matrices left in the bank keep their waves.
  for (const auto& m : bank.waveMatrices)
    for (const Mapping& cell : m->cells()) waves.insert(cell.wave());
  // When the matrices were not to be cleaned up, unused ones are still in the bank here, and the
  // pass above has kept their waves as well.
  if (states.contains(State::WaveList) &&
      std::any_of(bank.waves.begin(), bank.waves.end(), [&](const auto& w) { return !waves.contains(w.get()); })) {
    Editor::Edit edit(editor, State::WaveList);
    Erase::keepOnly(editor, bank.waves, [&](const KVLib::Ref<Wave>& w) { return waves.contains(w.get()); });
  }
}

void deletePerformance(Editor& editor, KVLib::Ref<Performance> performance) {
  if (!editor.canEdit() || !performance || performance.get() == Performance::none()) return;
  // The neighbour becomes the active performance. It is listed already, so nothing is inserted;
  // the last performance gives way to the placeholder.
  replacePerformance(editor, performance,
                     neighbour(editor.bank().performances, performance.get(), Performance::none()));
}

void duplicatePerformance(Editor& editor, KVLib::Ref<Performance> performance) {
  if (!editor.canEdit() || !performance || performance.get() == Performance::none()) return;
  // Slots of its own: a slot shared by two performances would change in both.
  addPerformance(editor, KVLib::makeRef<Performance>(performance->duplicate()));
}

void deleteProgram(Editor& editor, KVLib::Ref<Program> program) {
  if (!editor.canEdit() || !program || program.get() == Program::none()) return;
  Editor::Edit all(editor, State::All);
  // Slots that played the deleted program move on to this neighbour.
  KVLib::Ref<Program> after = neighbour(editor.bank().programs, program.get(), Program::none());
  // Only reached with the placeholder when no other program is listed. The new one is then made
  // before the old one leaves, so the slots can go straight to it.
  if (after.get() == Program::none() && editor.settings().autoCreateSoundItems) {
    newProgram(editor);
    // Checks that a program was really added: if the last entry is still the one being deleted,
    // the placeholder stays the replacement.
    if (!editor.bank().programs.empty() && editor.bank().programs.back().get() != program.get())
      after = editor.bank().programs.back();
  }
  replaceProgram(editor, program, after);
}

void duplicateProgram(Editor& editor, KVLib::Ref<Program> program) {
  if (!editor.canEdit() || !program || program.get() == Program::none()) return;
  // Groups and sounds of its own: a shared group would change in both programs.
  auto copy = KVLib::makeRef<Program>(program->clone());
  addProgram(editor, std::move(copy));
}

void duplicateSlotProgram(SlotEditor& editor) {
  Program& program = editor.program();
  if (!editor.canEdit() || &program == Program::none()) return;
  setProgram(editor, KVLib::makeRef<Program>(program.clone()));
}

void deleteSlot(Editor& editor) {
  // Serves only as a guard here: without a valid lead slot no edit is opened.
  if (!editor.canEdit() || !selectedSlot(editor)) return;
  Editor::Edit edit(editor, State::SlotList);
  Performance::Slots& slots = editor.activePerformance().slots;
  const Erase::Taken<Performance::Slots> taken = Erase::take(editor, editor.slotSelection(), slots);
  Erase::reselect(editor.slotSelection(), slots, taken);
}

void duplicateSlot(Editor& editor) {
  if (!editor.canEdit()) return;
  KVLib::Ref<ProgramSlot> slot = selectedSlot(editor);
  if (!slot) return;
  auto copy = KVLib::makeRef<ProgramSlot>(*slot);
  // Automation and saved states find slots by their identifier.
  copy->id = KVLib::UUID::create();
  addSlot(editor, std::move(copy));
}

void duplicateSlot(SlotEditor& editor) {
  // A negative unit() ends the command before slot() is read.
  if (!editor.canEdit() || editor.unit() < 0) return;
  auto copy = KVLib::makeRef<ProgramSlot>(editor.slot());
  copy->id = KVLib::UUID::create();
  addSlot(editor, std::move(copy));
}

void duplicateMatrices(SlotEditor& editor) {
  const auto& list = editor.editedBank().waveMatrices;
  // Gathered before the first is added, since adding changes the very list the indices refer to.
  std::vector<KVLib::Ref<WaveMatrix>> matrices;
  for (std::size_t i : editor.matrices().indices())
    if (i < list.size()) matrices.push_back(list[i]);
  if (matrices.empty()) return;
  Editor::Edit edit(editor, State::MatrixList);
  bool first = true;
  for (const auto& m : matrices) {
    addWaveMatrix(editor, KVLib::makeRef<WaveMatrix>(*m), State::All, first);
    first = false;
  }
}

void duplicateSound(SlotEditor& editor) {
  if (&editor.program() == Program::none()) return;
  auto copy = KVLib::makeRef<SoundParams>(editor.sound());
  // Gives the copy an identity of its own, so the two sounds can be told apart by id.
  copy->id = KVLib::UUID::create();
  addSound(editor, std::move(copy));
}

void deleteSound(SlotEditor& editor) {
  if (!editor.canEdit()) return;
  SlotEditor::Sounds& selection = editor.sounds();
  Program& program = editor.program();
  if (selection.empty() || selection.lead() >= program.soundShapes.size()) return;
  const SoundParams* sound = program.soundShapes[selection.lead()].get();
  // Found while the sound is still listed, because its position decides the neighbour.
  KVLib::Ref<SoundParams> after = neighbour(program.soundShapes, sound, SoundParams::none());
  std::vector<KVLib::Ref<Group>> groups;
  for (const auto& g : program.groups)
    if (g->sound.get() == sound) groups.push_back(g);
  Editor::Edit edit(editor, State::SoundList);
  // The groups change their sound along with the list, and that is recorded here separately from
  // the list's own edit.
  editor.addAction(std::make_unique<CopyItems<GroupParamsImpl, KVLib::Ref<Group>>>(editor, State::GroupParams,
                                                                                  groups.begin(), groups.end()));
  Erase::Prepared<Program::Shapes> out = Erase::prepare(selection, program.soundShapes);
  // Groups that played the lead sound switch in the same hold in which the list shrinks.
  editor.store([&] {
    for (const auto& g : groups) g->sound = after;
    out.swapInto(program.soundShapes);
  });
  Erase::reselect(selection, program.soundShapes, out.taken);
}

void assignIcon(SlotEditor& editor, KVLib::Ref<Icon> icon) {
  Program& program = editor.program();
  if (&program == Program::none()) return;
  KVLib::Ref<Program> target(&program);
  // Shared, because the action gets two copies of the lambda and both must work on the same held
  // icon.
  auto held = std::make_shared<KVLib::Ref<Icon>>(std::move(icon));
  // The action captures the root and a ref to the program, not the SlotEditor, so it does not
  // depend on that object living on.
  EditorRoot* root = &editor.root();
  // Both ways exchange the held icon with the program's.
  auto swap = [target, held, root] {
    Editor::store(*root, [&] { std::swap(target->icon, *held); });
    target->touch();
  };
  // One function serves both directions. With icon A on the program and B assigned, the first run
  // leaves B there and A held; the next puts A back and holds B again.
  editor.execute(std::make_unique<LambdaAction>("Assign Icon", State::Program, swap, swap));
}

void setDfdBufferSize(Editor& editor, std::uint64_t bytes) {
  if (!confirm(editor, "Change DFD buffer size", "Change DFD buffer size? This will clear undo queue and kill all sounds."))
    return;
  editor.undoQueue().clear();
  editor.store([&] {
    // Voices stop first, since the refresh below prepares again the mappings they play.
    editor.stopAllVoices();
    // Set before the refresh, so that the mappings are prepared under the new size.
    editor.settings().dfdBufferSize = bytes;
    // The first failure ends the refresh for the remaining items, and the new size stays set.
    try {
      Bank& bank = editor.editedBank();
      for (const auto& p : bank.programs)
        for (const auto& g : p->groups) g->refreshRegions();
      for (const auto& m : bank.waveMatrices) m->refreshCells();
    } catch (const std::exception&) {
      // A mapping that cannot be prepared again cannot play: the window goes, the plug-in stays.
      if (KVLib::Ref<KVPlug::PluginEditor> window = editor.root().pluginEditor()) window->close();
    }
  });
}

// The result is meant to be passed to restorePreview later, so the two calls form a pair.
bool suspendPreview(Editor& editor) { return editor.root().suspendPreview(); }

void restorePreview(Editor& editor, bool enabled) { editor.root().restorePreview(enabled); }

} // namespace OM::Ui
