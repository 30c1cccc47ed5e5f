// Indexing real files through the product's loader: sox-made waves and an SFZ program in a folder.
#include <om/library/productloader.h>

#include "modeltest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Takes every progress message without acting on it; as it does not throw, a run that uses it is
// not cancelled from here.
struct Quiet : OM::ProcessCallbacks {
  void progress(const Message&) override {}
};

class LibraryProductLoader : public KVTest::TempDir {
protected:
  void SetUp() override {
    KVTest::TempDir::SetUp();
    // The database folder lies beside "lib", not in it, so adding "lib" does not walk over the
    // library's own files.
    for (const char* d : {"db", "lib/Strings", "lib/Drums"}) std::filesystem::create_directories(dir / d);
    for (const char* w : {"lib/Strings/violin_c4.wav", "lib/Strings/cello_long.wav", "lib/Drums/snare_tight.wav"})
      ModelTest::soxSine(path(w), 2000);
    writeFile("lib/Strings/orchestra.sfz", "<region> sample=violin_c4.wav lokey=60 hikey=60\n"
                                           "<region> sample=cello_long.wav lokey=36 hikey=59\n");
    writeFile("lib/Drums/readme.txt", "not a sound");
    lib = std::make_unique<OM::Library>(KVLib::FS::Filename(path("db")));
  }
  // The search text stays set on the model after the call, so each count passes its own text; an
  // empty one lifts the last search and counts all rows.
  std::int64_t found(const OM::Library::ItemModel& m, const std::string& text) {
    auto& [model, sorter, search] = m;
    search->setSearchText(text);
    return model->rowCount();
  }
  std::unique_ptr<OM::Library> lib;
};

} // namespace

TEST_F(LibraryProductLoader, KindsAreTheLoadersOwn) {
  OM::LibraryLoader loader;
  struct Case {
    const char* file;
    std::optional<int> kind;
  };
  for (const Case c : {Case{"lib/Strings/violin_c4.wav", 4}, Case{"lib/Strings/orchestra.sfz", 2},
                       Case{"lib/Drums/readme.txt", std::nullopt}})
    EXPECT_EQ(loader.detectKind(KVLib::URL::fromPath(path(c.file))), c.kind) << c.file;
}

TEST_F(LibraryProductLoader, AnAddedFolderIsFoundByAWord) {
  OM::LibraryLoader loader;
  Quiet quiet;
  lib->add(loader, {KVLib::URL::fromPath(path("lib"))}, quiet);

  const auto samples = lib->sampleModel();
  // Two of the three waves are reached twice, as files and through orchestra.sfz, yet each counts
  // once.
  EXPECT_EQ(found(samples, ""), 3);
  EXPECT_EQ(found(samples, "cello"), 1);
  EXPECT_EQ(found(samples, "SNARE"), 1);
  EXPECT_EQ(found(samples, "readme"), 0);

  const auto programs = lib->programModel();
  EXPECT_EQ(found(programs, "orchestra"), 1);

  // Indexing again finds the same files, no more.
  lib->rescanAll(loader, quiet);
  // The models made before the rescan are used again, so they must show the library's present
  // state.
  EXPECT_EQ(found(samples, ""), 3);
  EXPECT_EQ(found(programs, ""), 1);
}

TEST_F(LibraryProductLoader, AFileTheLoaderCannotReadIsNamedAndTheRestKept) {
  // The extension makes the loader claim the file and only its contents fail; readme.txt, which
  // has no kind, is passed over without an error.
  writeFile("lib/Drums/broken.wav", "RIFF....WAVEnot really");
  OM::LibraryLoader loader;
  Quiet quiet;
  try {
    lib->add(loader, {KVLib::URL::fromPath(path("lib"))}, quiet);
    ADD_FAILURE() << "the broken wave was not reported";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("broken.wav"), std::string::npos) << e.what();
  }
  // The error is thrown although the good files were indexed: the three waves stay, and the broken
  // one adds no row.
  EXPECT_EQ(found(lib->sampleModel(), ""), 3);
}
