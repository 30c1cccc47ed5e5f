// The save walk: an item's dependents first (documents beside it, waves as sample files), each
// planned, confirmed and saved once per saver, then the item itself; locations, names and saved
// marks follow what was written, and users of a moved item are marked changed.
#include <om/files/saver.h>

#include <om/io/filetypes.h>
#include <om/io/loadfilter.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/model/wave.h>
#include <om/model/wavematrix.h>

#include <kvlib/fs/file.h>
#include <kvplug/wave/file.h>

#include <algorithm>

namespace OM {

namespace {

// The previous planner and its document come back on every way out.
template <typename T>
struct Restore {
  T& at;
  T saved;
  ~Restore() { at = saved; }
};

// Every step begun is ended, also when the save fails.
struct Step {
  Step(ProcessCallbacks& callbacks, const std::string& text) : callbacks(callbacks) {
    // If progress throws, the object was never fully built and its destructor does not run, so no
    // endStep is sent for a step that did not begin.
    callbacks.progress(ProcessCallbacks::Message(text));
  }
  ~Step() {
    // A destructor is noexcept by default, so an exception leaving endStep here would end the
    // program; it is dropped instead.
    try {
      callbacks.endStep();
    } catch (...) {
    }
  }
  ProcessCallbacks& callbacks;
};

template <typename T>
KVLib::Ref<T> ref(T* item) {
  return KVLib::Ref<T>(item);
}

// The match is by address, not by name or location. The caller must pass the source's own pointer
// type: a base class pointer turned into a void pointer could hold another address and match
// nothing.
bool plays(const Mapping& m, const void* item) {
  const Mapping::Source& s = m.source();
  return s.index() == 0 ? static_cast<const void*>(std::get<0>(s).get()) == item
                        : static_cast<const void*>(std::get<1>(s).get()) == item;
}

} // namespace

Saver::Saver(const SettingsBase& settings, std::deque<KVLib::FS::Filename> places, Bank* referrers,
             SaveFilter& filter, bool copyContent)
    : Saver(settings, std::move(places), copyContent) {
  // Bank and filter are kept as plain pointers, so both must outlive the saver.
  m_referrers = referrers;
  m_filter = &filter;
}

// Returns whether to write, and may replace target. A path with no file needs no question. The
// item's own file is overwritten silently unless it is newer than the item's record: recorded time
// 100 and disk time 100 passes, disk time 120 asks ModifiedOnDisk. Any other existing file asks
// Exists.
bool Saver::confirmTarget(const KVPlug::SoundItem& item, KVLib::FS::Filename& target) {
  if (mayWrite && !mayWrite(target)) return false;
  if (!KVLib::FS::isFile(target.str())) return true;
  SaveFilter& filter = m_filter ? *m_filter : *SaveFilter::overwriteAll;
  SaveFilter::What question = SaveFilter::What::Exists;
  if (KVLib::URL::fromPath(target).text() == item.url().text()) {
    const std::int64_t onDisk = KVLib::FS::stat(target.str()).time;
    if (onDisk <= item.fileInfo().time) return true;
    question = SaveFilter::What::ModifiedOnDisk;
  }
  auto [write, path] = filter.overwrite(target.str(), question);
  if (write && !path.empty() && path != target.str()) {
    KVLib::FS::Filename other(path);
    // A path the filter chose instead must pass mayWrite as well, and target changes only after
    // that.
    if (mayWrite && !mayWrite(other)) return false;
    target = std::move(other);
  }
  return write;
}

// Each accepted item goes through save, which walks that item's own dependents before writing it.
// A refused target skips the item and the loop goes on.
template <typename T>
void Saver::dependents(const std::vector<KVLib::Ref<T>>& list, const void* self, MyPathInfo& planner,
                       std::string_view extension) {
  // Saving a dependent may add to the scratch bank's lists; walk a copy.
  const std::vector<KVLib::Ref<T>> items = list;
  for (const auto& ref : items) {
    T& item = *ref;
    // Unless a bank is being saved, the scratch bank holds the saved item itself; without this
    // test it would be planned as its own dependent.
    if (&item == self || &item == T::none()) continue;
    KVLib::FS::Filename target;
    if constexpr (std::is_same_v<T, Wave>) {
      if (item.isBuiltinOrNone()) continue;
      const Plan p = plan(item);
      if (p == Plan::Keep) {
        // The document records what it last saw of a wave it refers to.
        if (auto* program = dynamic_cast<const Program*>(m_planned)) program->waveRecord().record(item, item.info());
        else if (auto* matrix = dynamic_cast<const WaveMatrix*>(m_planned))
          matrix->waveRecord().record(item, item.info());
        continue;
      }
      if (p == Plan::Done) continue;
      target = p == Plan::Rewrite ? KVLib::FS::Filename(item.url()) : planner.samplePath(item);
      if (!confirmTarget(item, target)) continue;
      // The variant index must match the cases in save: 0 bank, 1 performance, 2 program, 3 wave,
      // 4 wave matrix.
      save(Item(std::in_place_index<3>, &item), target);
    } else {
      const Plan p = plan(item, item.isModified(), extension);
      if (p == Plan::Done || p == Plan::Keep) continue;
      target = p == Plan::Rewrite ? KVLib::FS::Filename(item.url()) : planner.documentPath(item, extension);
      if (!confirmTarget(item, target)) continue;
      if constexpr (std::is_same_v<T, WaveMatrix>) save(Item(std::in_place_index<4>, &item), target);
      else if constexpr (std::is_same_v<T, Program>) save(Item(std::in_place_index<2>, &item), target);
      else save(Item(std::in_place_index<1>, &item), target);
    }
  }
}

// Touches what refers to a moved item: performance slots for a program, region groups and matrices
// for a wave, region groups for a matrix. Users this saver has already saved are passed over.
// Banks and performances fall to the default case and mark nothing.
void Saver::markUsers(const Item& item) {
  if (!m_referrers) return;
  Bank& bank = *m_referrers;
  const auto touchGroups = [&](const void* source) {
    for (const auto& program : bank.programs) {
      if (saved(program.get())) continue;
      for (const auto& group : program->groups)
        if (std::any_of(group->regions.begin(), group->regions.end(),
                        [&](const auto& r) { return plays(*r, source); }))
          group->touch();
    }
  };
  switch (item.index()) {
    case 2: {
      const Program* program = std::get<2>(item);
      for (const auto& perf : bank.performances) {
        if (saved(perf.get())) continue;
        for (const auto& slot : perf->slots)
          if (slot->program.get() == program) {
            slot->touch();
            // One touched slot per performance is enough here, so the search stops at the first
            // match.
            break;
          }
      }
      break;
    }
    case 3: {
      const Wave* wave = std::get<3>(item);
      touchGroups(wave);
      for (const auto& matrix : bank.waveMatrices)
        if (!saved(matrix.get()) &&
            std::any_of(matrix->cells().begin(), matrix->cells().end(), [&](const Mapping& m) { return plays(m, wave); }))
          matrix->touch();
      break;
    }
    case 4: touchGroups(std::get<4>(item)); break;
    default: break;
  }
}

template <typename T>
void Saver::saveDocument(T& item, const KVLib::FS::Filename& target) {
  // Relies on m_current, which save sets to the planner of the document being written, so this
  // must be called from inside save.
  writeDocument(item, target, *m_current);
}

void Saver::saveWave(Wave& wave, const KVLib::FS::Filename& target) {
  writeSampleFile(wave, target);
  // Parsing needs the finished file, so it follows the write. The wave's source then becomes the
  // file just written.
  std::shared_ptr<KVPlug::Wave::Source> source = KVPlug::Wave::File::parse(target.str());
  if (installSource) installSource(wave, std::move(source));
  else wave.setSource(std::move(source));
}

void Saver::save(Item item, KVLib::FS::Filename target) {
  if (item.valueless_by_exception()) throw std::bad_variant_access();
  // A shortcut is followed to the file it points at; a path that does not resolve as one is used
  // as given.
  target = KVLib::FS::Filename(KVLib::resolveShortcut(target.str()).value_or(target.str()));
  const KVPlug::SoundItem* self = std::visit([](auto* p) -> const KVPlug::SoundItem* { return p; }, item);
  if (!self) throw std::invalid_argument("Nothing to save");

  Bank scratch;
  switch (item.index()) {
    case 0: scratch.mergeFrom(*std::get<0>(item)); break;
    case 1: scratch.addPerformance(ref(std::get<1>(item))); break;
    case 2: scratch.addProgram(ref(std::get<2>(item))); break;
    case 3: scratch.addWave(ref(std::get<3>(item))); break;
    case 4: scratch.addWaveMatrix(ref(std::get<4>(item))); break;
  }

  MyPathInfo planner(*this, target);
  // The first initialiser binds the member, the second copies its present value. A nested save
  // puts its own stack planner into m_current; without the restore the outer save would go on with
  // a dangling pointer.
  const Restore<MyPathInfo*> restorePlanner{m_current, m_current};
  const Restore<const KVPlug::SoundItem*> restorePlanned{m_planned, m_planned};
  m_current = &planner;
  m_planned = self;

  // Matrices, programs and performances go before the waves, and each nested save plans its own
  // waves with its own planner first. The waves left over are planned here; their branch never
  // reads the extension, hence the empty one.
  dependents(scratch.waveMatrices, self, planner, waveMatrixFileFilter.extensions.front());
  dependents(scratch.programs, self, planner, programFileFilter.extensions.front());
  dependents(scratch.performances, self, planner, performanceFileFilter.extensions.front());
  dependents(scratch.waves, self, planner, "");

  // Must run before setLocation below: after it the two URLs would agree and no user would be
  // marked.
  if (self->url().text() != KVLib::URL::fromPath(target).text()) markUsers(item);

  const std::string_view folder = target.directory();
  if (!folder.empty() && folder != target.str()) KVLib::FS::createDirectory(folder);

  SaveFilter& filter = m_filter ? *m_filter : *SaveFilter::overwriteAll;
  // Begun after the dependents are finished, so their steps are not nested inside this one.
  const Step step(filter, target.str());
  switch (item.index()) {
    case 0: saveDocument(*std::get<0>(item), target); break;
    case 1: saveDocument(*std::get<1>(item), target); break;
    case 2: saveDocument(*std::get<2>(item), target); break;
    case 3: saveWave(*std::get<3>(item), target); break;
    case 4: saveDocument(*std::get<4>(item), target); break;
  }
  // Not reached when writing throws, so a failed save leaves this item's location, name and saved
  // mark as they were.
  std::visit(
      [&](auto* p) {
        p->setLocation(target, std::string(target.stem()));
        p->markSaved();
      },
      item);
  markSaved(self);
}

} // namespace OM
