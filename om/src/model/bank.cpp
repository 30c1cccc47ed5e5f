/*
 * Holds the items of a bank in four lists of shared references and keeps them free of null,
 * placeholder and duplicate entries as they are added. The insert methods list just the item
 * given, while the add methods first walk down from performance to program to mapping and list
 * what the item uses. Merging copies references between banks and then repairs the current
 * performance. Both the modified state and its reset cover the bank and everything listed.
 */
#include <om/model/bank.h>

#include <algorithm>
#include <stdexcept>

namespace OM {

namespace {

template <typename T>
bool listed(const std::vector<KVLib::Ref<T>>& list, const T* item) {
  return std::any_of(list.begin(), list.end(), [item](const KVLib::Ref<T>& r) { return r.get() == item; });
}

// Two entries are the same when they point at the same object. Two items loaded separately from
// one URL are both kept.
template <typename T>
void append(std::vector<KVLib::Ref<T>>& list, KVLib::Ref<T> item, const T* placeholder) {
  if (!item || item.get() == placeholder || listed(list, item.get())) return;
  list.push_back(std::move(item));
}

// Compares the text of the URLs and returns the first match, so two spellings of one location
// count as different items.
template <typename T>
LoadResult findIn(const std::vector<KVLib::Ref<T>>& list, const KVLib::URL& url) {
  for (const KVLib::Ref<T>& r : list)
    if (r->url().text() == url.text()) return r;
  return {};
}

// Removes every entry for the item. This matters for placeholders, since one object may be listed
// once for each ignored file.
template <typename T>
void removeFrom(std::vector<KVLib::Ref<T>>& list, const T* item) {
  std::erase_if(list, [item](const KVLib::Ref<T>& r) { return r.get() == item; });
}

} // namespace

Bank::Bank() : currentPerformance(Performance::none()) { setName("New Bank"); }

Bank::Bank(KVPlug::SoundItem&& item) : KVPlug::SoundItem(std::move(item)) {}

// Moving the base class takes only that part of the other bank, so the members named after it are
// still intact when they are moved.
Bank::Bank(Bank&& other) noexcept
    : KVPlug::SoundItem(std::move(other)), BankParams(other), currentPerformance(std::move(other.currentPerformance)),
      programs(std::move(other.programs)), performances(std::move(other.performances)), waves(std::move(other.waves)),
      waveMatrices(std::move(other.waveMatrices)), xctrls(other.xctrls), automationOffsets(other.automationOffsets),
      outputs(std::move(other.outputs)) {
  other.programs.clear();
  other.performances.clear();
  other.waves.clear();
  other.waveMatrices.clear();
}

Bank& Bank::operator=(Bank&& other) noexcept {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(std::move(other));
  static_cast<BankParams&>(*this) = other;
  currentPerformance = std::move(other.currentPerformance);
  programs = std::move(other.programs);
  performances = std::move(other.performances);
  waves = std::move(other.waves);
  waveMatrices = std::move(other.waveMatrices);
  xctrls = other.xctrls;
  automationOffsets = other.automationOffsets;
  outputs = std::move(other.outputs);
  return *this;
}

Bank::~Bank() = default;

// Copies the references, not the items: afterwards both banks share the same programs and waves,
// and a change to one of these shows in both.
Bank& Bank::assign(const Bank& other) {
  if (this == &other) return *this;
  KVPlug::SoundItem::operator=(other);
  static_cast<BankParams&>(*this) = other;
  currentPerformance = other.currentPerformance;
  programs = other.programs;
  performances = other.performances;
  waves = other.waves;
  waveMatrices = other.waveMatrices;
  xctrls = other.xctrls;
  automationOffsets = other.automationOffsets;
  outputs = other.outputs;
  return *this;
}

void Bank::clear() {
  KVPlug::SoundItem::operator=(KVPlug::SoundItem());
  currentPerformance = Performance::none();
  performances.clear();
  programs.clear();
  waves.clear();
  waveMatrices.clear();
  xctrls.fill(XCtrl{});
  automationOffsets.fill(0.0f);
  outputs.clear();
}

LoadResult Bank::find(Item kind, const KVLib::URL& url) const {
  switch (kind) {
  case Item::Performance: return findIn(performances, url);
  case Item::Program: return findIn(programs, url);
  case Item::WaveMatrix: return findIn(waveMatrices, url);
  case Item::Wave: return findIn(waves, url);
  default: return {};
  }
}

void Bank::insertPerformance(KVLib::Ref<Performance> performance) {
  append(performances, std::move(performance), Performance::none());
}

void Bank::insertProgram(KVLib::Ref<Program> program) { append(programs, std::move(program), Program::none()); }

void Bank::insertWaveMatrix(KVLib::Ref<WaveMatrix> matrix) {
  append(waveMatrices, std::move(matrix), WaveMatrix::none());
}

// Built-in waves are refused besides null, so they do not appear among the bank's waves even when
// a region uses them.
void Bank::addWave(KVLib::Ref<Wave> wave) {
  if (!wave || wave->isBuiltinOrNone()) return;
  append(waves, std::move(wave), Wave::none());
}

// Lists the item alone, without what it refers to; addItem() is the call that adds that too. A
// bank has no list of its own here and is merged, and an empty result is an error.
void Bank::insert(const LoadResult& item) {
  switch (item.index()) {
  case 0: throw std::invalid_argument("Missing item");
  case 1: mergeFrom(*std::get<1>(item)); break;
  case 2: insertPerformance(std::get<2>(item)); break;
  case 3: insertProgram(std::get<3>(item)); break;
  case 4: insertWaveMatrix(std::get<4>(item)); break;
  case 5: addWave(std::get<5>(item)); break;
  default: throw std::bad_variant_access();
  }
}

// Both parts are passed on unchecked, because addWave() and addWaveMatrix() ignore null and the
// placeholders.
void Bank::addMapping(const Mapping& mapping) {
  addWave(mapping.wave());
  addWaveMatrix(mapping.matrix());
}

void Bank::addWaveMatrix(KVLib::Ref<WaveMatrix> matrix) {
  // An item that is already listed ends the walk here, so what was added to it since is not picked
  // up by a second call.
  if (!matrix || matrix.get() == WaveMatrix::none() || listed(waveMatrices, matrix.get())) return;
  for (const Mapping& cell : matrix->cells()) addMapping(cell);
  insertWaveMatrix(std::move(matrix));
}

void Bank::addProgram(KVLib::Ref<Program> program) {
  if (!program || program.get() == Program::none() || listed(programs, program.get())) return;
  // The waves and matrices of the regions go in first and the program last. If the walk throws,
  // the program is not yet listed and can be added again.
  for (const KVLib::Ref<Group>& g : program->groups)
    for (const KVLib::Ref<Region>& r : g->regions) addMapping(*r);
  insertProgram(std::move(program));
}

void Bank::addPerformance(KVLib::Ref<Performance> performance) {
  if (!performance || performance.get() == Performance::none() || listed(performances, performance.get())) return;
  for (const KVLib::Ref<ProgramSlot>& s : performance->slots) addProgram(s->program);
  insertPerformance(std::move(performance));
}

void Bank::addItem(const LoadResult& item) {
  switch (item.index()) {
  case 0: throw std::invalid_argument("Missing item");
  case 1: mergeFrom(*std::get<1>(item)); break;
  case 2: addPerformance(std::get<2>(item)); break;
  case 3: addProgram(std::get<3>(item)); break;
  case 4: addWaveMatrix(std::get<4>(item)); break;
  case 5: addWave(std::get<5>(item)); break;
  default: throw std::bad_variant_access();
  }
}

// Keeps the current performance as long as it is listed. Otherwise the first one takes its place,
// or the placeholder if the list is empty.
void Bank::fixCurrentPerformance() {
  if (currentPerformance && listed(performances, currentPerformance.get())) return;
  currentPerformance = performances.empty() ? KVLib::Ref<Performance>(Performance::none()) : performances.front();
}

void Bank::addAll(const Bank& other) {
  // Copies of the lists: the other bank may be this one.
  const auto perfs = other.performances;
  const auto progs = other.programs;
  const auto matrices = other.waveMatrices;
  const auto ws = other.waves;
  // The plain inserts are enough, as the other bank's own lists supply the waves and matrices its
  // programs use.
  for (const auto& p : perfs) insertPerformance(p);
  for (const auto& p : progs) insertProgram(p);
  for (const auto& m : matrices) insertWaveMatrix(m);
  for (const auto& w : ws) addWave(w);
  fixCurrentPerformance();
}

// Leaves both banks as they are. This bank's items come first and its settings are kept: programs
// A, B merged with B, C give A, B, C.
Bank Bank::merged(const Bank& other) const {
  Bank copy(*this);
  copy.addAll(other);
  return copy;
}

// Unlike merged(), the other bank leads: its settings, name and order are taken over, and the
// former items follow. A bank with programs A, B that merges B, C ends with B, C, A. The former
// state is copied first because assign() overwrites it.
void Bank::mergeFrom(const Bank& other) {
  if (this == &other) return;
  Bank former(*this);
  assign(other);
  addAll(former);
}

// These take the item out of the bank's own list only. A performance that uses the program, or a
// region that uses the wave, keeps its reference.
void Bank::removeProgram(const KVLib::Ref<Program>& program) { removeFrom(programs, program.get()); }
void Bank::removeWave(const KVLib::Ref<Wave>& wave) { removeFrom(waves, wave.get()); }
void Bank::removeWaveMatrix(const KVLib::Ref<WaveMatrix>& matrix) { removeFrom(waveMatrices, matrix.get()); }

// Clears the entries the loader lists for ignored missing files. The current performance is not
// touched and may still be the placeholder.
void Bank::removeNone() {
  removeFrom(waves, static_cast<const Wave*>(Wave::none()));
  removeFrom(programs, static_cast<const Program*>(Program::none()));
  removeFrom(performances, static_cast<const Performance*>(Performance::none()));
  removeFrom(waveMatrices, static_cast<const WaveMatrix*>(WaveMatrix::none()));
}

// A bank counts as modified when it or any listed item is, so editing a program is enough.
bool Bank::isModified() const {
  if (KVLib::ModCounted::isModified()) return true;
  for (const auto& p : performances)
    if (p->isModified()) return true;
  for (const auto& p : programs)
    if (p->isModified()) return true;
  for (const auto& w : waves)
    if (w->isModified()) return true;
  for (const auto& m : waveMatrices)
    if (m->isModified()) return true;
  return false;
}

// Has to cover the same four lists as isModified(), or the bank would still count as modified
// after being saved.
void Bank::markSaved() {
  KVLib::ModCounted::markSaved();
  for (const auto& p : performances) p->markSaved();
  for (const auto& p : programs) p->markSaved();
  for (const auto& w : waves) w->markSaved();
  for (const auto& m : waveMatrices) m->markSaved();
}

} // namespace OM
