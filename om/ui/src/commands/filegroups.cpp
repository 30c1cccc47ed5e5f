/*
 * Builds the file dialogs' filter groups once, from fixed types and those the import formats
 * report, and answers whether a path matches any of them. The accessors return references into one
 * shared table, built on the first call and kept until exit. safeFileName stands apart: it turns
 * an item's name into one usable as a file name.
 */
#include <om/ui/commands/filegroups.h>

#include <om/import/format.h>
#include <om/io/filetypes.h>

#include <kvlib/fs/filename.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace OM::Ui {

namespace {

// The groups refer to elements of types in the same object, so a copy would still point into the
// original. That is why the table is built in place and handed out by reference.
struct Groups {
  // A deque keeps the types where the groups' references point while it grows.
  std::deque<KVUi::FileTypes> types;
  using Types = KVUi::FilterGroup::Types;
  KVUi::FilterGroup waves{"Wave Files", Types{}}, saveable{"Saveable Wave Files", Types{}},
      programs{"Program Files", Types{}}, performances{"Performance Files", Types{}},
      matrices{"Wave Matrix Files", Types{}}, banks{"Bank Files", Types{}}, loadable{"All Loadable Files", Types{}};

  // The type is copied into the deque first, since callers pass temporaries; a reference to t
  // itself would dangle.
  void add(KVUi::FilterGroup& group, const KVUi::FileTypes& t) {
    types.push_back(t);
    group.types.emplace_back(std::cref(types.back()));
  }
  void addKind(KVUi::FilterGroup& group, Bank::Item kind) {
    for (const KVUi::FileTypes& t : Import::Format::kindFileTypes(kind)) add(group, t);
  }

  Groups() {
    const KVUi::FileTypes wav{"Wave Files", {"wav"}}, flac{"FLAC Files", {"flac"}};
    for (const KVUi::FileTypes& t : {wav,
                                     KVUi::FileTypes{"AIFF Files", {"aif", "aiff", "aifc"}},
                                     KVUi::FileTypes{"Legacy Sample Files", {"w0?", "w1?", "w2?"}},
                                     KVUi::FileTypes{"Legacy AIFF Sample Files", {"c0?", "c1?", "c2?"}},
                                     KVUi::FileTypes{"REX Files", {"rx2", "rex"}},
                                     KVUi::FileTypes{"Ogg Vorbis Files", {"ogg"}}, flac,
                                     KVUi::FileTypes{"Mp3 Files", {"mp3"}}, KVUi::FileTypes{"Caf Files", {"caf"}}})
      add(waves, t);
    addKind(waves, Bank::Item::Wave);
    add(saveable, wav);
    add(saveable, flac);
    addKind(saveable, Bank::Item::Wave);
    add(programs, OM::programFileFilter);
    addKind(programs, Bank::Item::Program);
    add(performances, OM::performanceFileFilter);
    addKind(performances, Bank::Item::Performance);
    add(matrices, OM::waveMatrixFileFilter);
    addKind(matrices, Bank::Item::WaveMatrix);
    add(banks, OM::bankFileFilter);
    // Every type of every import format counts as a bank file, so a type can also be in another
    // group and appear more than once in loadable.
    for (const Import::Format* f : Import::Format::formats())
      for (const KVUi::FileTypes& t : f->fileTypes()) add(banks, t);
    // This must stay last, as it copies the references the groups hold at that moment. The
    // saveable group is left out because its types are all among the wave types already.
    for (const KVUi::FilterGroup* g : {&waves, &matrices, &programs, &performances, &banks})
      loadable.types.insert(loadable.types.end(), g->types.begin(), g->types.end());
  }
};

const Groups& groups() {
  static std::once_flag once;
  // Destroyed at exit with the other statics.
  static std::unique_ptr<const Groups> built;
  // Threads that arrive together wait for a single build. If it throws, the next call tries again.
  // The import formats are read only here, so later changes to them do not show.
  std::call_once(once, [] { built = std::make_unique<const Groups>(); });
  return *built;
}

} // namespace

const KVUi::FilterGroup& waveFileFilter() { return groups().waves; }
const KVUi::FilterGroup& saveableWaveFileFilter() { return groups().saveable; }
const KVUi::FilterGroup& programFileFilter() { return groups().programs; }
const KVUi::FilterGroup& performanceFileFilter() { return groups().performances; }
const KVUi::FilterGroup& waveMatrixFileFilter() { return groups().matrices; }
const KVUi::FilterGroup& bankFileFilter() { return groups().banks; }
const KVUi::FilterGroup& allLoadableFileFilter() { return groups().loadable; }

// Other schemes are refused before the path is looked at. An empty list of groups matches nothing,
// and the pointers in it must not be null.
bool isLoadable(const std::string& scheme, const std::string& path, const std::vector<const KVUi::FilterGroup*>& groups) {
  if (scheme != "file" && scheme != "vfs") return false;
  for (const KVUi::FilterGroup* g : groups)
    if (g->matches(path)) return true;
  return false;
}

std::string safeFileName(std::string name) {
  // "." and ".." consist of characters that may pass the test below but name directories, so they
  // are replaced as a whole. The result is never empty.
  if (name.empty() || name == "." || name == "..") return "_";
  // Bytes of multi-byte sequences are all >= 0x80, which the test lets through.
  for (char& c : name)
    if (!KVLib::FS::isValidNameChar(char32_t(static_cast<unsigned char>(c)))) c = '_';
  return name;
}

} // namespace OM::Ui
