// The dialogs' groups of file types (the product's own types first, the import formats' after,
// in registry order) and the file names items get from their display names.
#include <om/ui/commands/filegroups.h>

#include <om/import/format.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace OM::Ui;

// Keeps the group's own order, because the order of the types is part of what the tests compare.
std::vector<std::string> names(const KVUi::FilterGroup& g) {
  std::vector<std::string> out;
  for (const auto& t : g.types) out.push_back(t.get().name);
  return out;
}

// Asked of the registry at run time, so the expected lists follow the import formats linked in and
// need no change when one is added.
std::vector<std::string> kindNames(OM::Bank::Item kind) {
  std::vector<std::string> out;
  for (const auto& t : OM::Import::Format::kindFileTypes(kind)) out.push_back(t.name);
  return out;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FileGroups, OwnTypesFirstThenEachImportFormatsOfTheKind) {
  // The wave types in the order the filter must list them. A new type has to be entered here at
  // its right place.
  const std::vector<std::string> nine{"Wave Files",       "AIFF Files",       "Legacy Sample Files",
                                      "Legacy AIFF Sample Files", "REX Files", "Ogg Vorbis Files",
                                      "FLAC Files",       "Mp3 Files",        "Caf Files"};
  // The types of every import format whatever its kind, in registry order. The bank filter takes
  // this whole list, where the other filters take just those of their kind.
  std::vector<std::string> general;
  for (const OM::Import::Format* f : OM::Import::Format::formats())
    for (const auto& t : f->fileTypes()) general.push_back(t.name);
  // With no format registered the expected lists would shrink to the own types, and the rows would
  // say nothing about the order of the two parts.
  ASSERT_FALSE(kindNames(OM::Bank::Item::Wave).empty()) << "the test binary carries the import formats";

  struct Row {
    // A reference, so the filter functions must return objects that outlive the table.
    const KVUi::FilterGroup& group;
    std::string name;
    std::vector<std::string> types;
  };
  const Row rows[] = {
      {waveFileFilter(), "Wave Files", cat(nine, kindNames(OM::Bank::Item::Wave))},
      {saveableWaveFileFilter(), "Saveable Wave Files", cat({"Wave Files", "FLAC Files"}, kindNames(OM::Bank::Item::Wave))},
      {programFileFilter(), "Program Files", cat({"Program Files"}, kindNames(OM::Bank::Item::Program))},
      {performanceFileFilter(), "Performance Files", cat({"Performance Files"}, kindNames(OM::Bank::Item::Performance))},
      {waveMatrixFileFilter(), "Wave Matrix Files", cat({"Wave Matrix Files"}, kindNames(OM::Bank::Item::WaveMatrix))},
      {bankFileFilter(), "Bank Files", cat({"Bank Files"}, general)},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.group.name, r.name);
    EXPECT_EQ(names(r.group), r.types) << r.name;
  }
  // Built in the order in which the combined filter must join the groups. Nothing drops repeats,
  // so a type found in two groups is expected twice.
  std::vector<std::string> all;
  for (const KVUi::FilterGroup* g :
       {&waveFileFilter(), &waveMatrixFileFilter(), &programFileFilter(), &performanceFileFilter(), &bankFileFilter()})
    all = cat(all, names(*g));
  EXPECT_EQ(allLoadableFileFilter().name, "All Loadable Files");
  EXPECT_EQ(names(allLoadableFileFilter()), all);
  EXPECT_EQ(names(allLoadableFileFilter()).front(), "Wave Files");
}

TEST(FileGroups, MatchPathsByExtensionWithoutCase) {
  struct Row {
    const KVUi::FilterGroup& group;
    std::string path;
    bool matches;
  };
  // Upper-case endings must match like lower-case ones. An mp3 can be loaded but is not among the
  // saveable types, and a program file is no wave.
  const Row rows[] = {
      {waveFileFilter(), "/a/Kick.WAV", true},       {waveFileFilter(), "/a/old.w01", true},
      {waveFileFilter(), "/a/old.c2x", true},        {waveFileFilter(), "/a/loop.RX2", true},
      {waveFileFilter(), "/a/p.omprog", false},      {saveableWaveFileFilter(), "/a/x.flac", true},
      {saveableWaveFileFilter(), "/a/x.mp3", false}, {programFileFilter(), "/a/p.OMPROG", true},
      {bankFileFilter(), "/a/b.ombank", true},       {allLoadableFileFilter(), "/a/m.ommatrix", true},
      {allLoadableFileFilter(), "/a/notes.txt", false},
  };
  for (const Row& r : rows) EXPECT_EQ(r.group.matches(r.path), r.matches) << r.path;
}

TEST(FileGroups, LoadableOnlyForFileAndVfsUrls) {
  // Scheme and extension must both fit: the http address fails with a wave's ending, and the
  // program file fails with a good scheme.
  const std::vector<const KVUi::FilterGroup*> waves{&waveFileFilter()};
  EXPECT_TRUE(isLoadable("file", "/a/k.wav", waves));
  EXPECT_TRUE(isLoadable("vfs", "/img/k.wav", waves));
  EXPECT_FALSE(isLoadable("http", "/a/k.wav", waves));
  EXPECT_FALSE(isLoadable("file", "/a/p.omprog", waves));
}

TEST(SafeFileName, ReplacesWhatNoNameMayHoldAndNamesNoFolderOfItsOwn) {
  // Each forbidden byte becomes one underscore, while colons and UTF-8 bytes stay. Empty, "." and
  // ".." are replaced as whole names only, so "..." and ".hidden" pass. The zero byte needs the
  // explicit length 3, or the string would end at "a".
  const std::pair<std::string, std::string> rows[] = {
      {"Bass/Lead", "Bass_Lead"},
      {"a:b", "a:b"},
      {"a\\b|c?d*e\"f<g>h", "a_b_c_d_e_f_g_h"},
      {"Caf\xC3\xA9 \xE4\xB8\xAD", "Caf\xC3\xA9 \xE4\xB8\xAD"},
      {std::string("a\0b", 3), "a_b"},
      {"", "_"},
      {".", "_"},
      {"..", "_"},
      {"...", "..."},
      {".hidden", ".hidden"},
      {"../x", ".._x"},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(safeFileName(in), out) << in;
}

} // namespace
