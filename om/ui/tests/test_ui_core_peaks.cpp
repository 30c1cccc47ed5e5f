// Peaks of waves: read from a peak file only when it is not older than the sample on disk,
// else computed on a worker and saved where "peaksInFolder" and "peaksFolder" say; the cache
// name tells apart samples whose names differ only in case.
#include "editortest.h"

#include <om/ui/core/wavecontext.h>

#include <kvlib/fs/file.h>
#include <kvlib/url/url.h>
#include <kvplug/wave/formats/peaks.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace EditorTest;
using Where = OM::SettingsBase::PeaksInFolder;
namespace fs = std::filesystem;

namespace {

// Keeps samples and cache in separate folders, so that counting the files in each shows where the
// peaks went.
class Peaks : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    samples = dir / "samples";
    cache = dir / "cache";
    fs::create_directories(samples);
    fs::create_directories(cache);
  }
  void TearDown() override {
    // Some tests take the write permission away, and files cannot be deleted from such a folder.
    // This also runs after a skipped test.
    fs::permissions(samples, fs::perms::owner_all, fs::perm_options::add);
    Fixture::TearDown();
  }

  // A sox sine of the frames in the samples folder, as a wave of the editor's context.
  KVLib::Ref<OM::Wave> sample(const std::string& name, std::uint32_t frames = 1000) {
    const fs::path file = samples / name;
    // An existing file is kept, so the frame count matters only for the first call with a name.
    // The Wave is new each time and starts without the peaks of an earlier one.
    if (!fs::exists(file)) ModelTest::soxSine(file.string(), frames);
    return KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file.string()), editor().waveContext());
  }
  static KVLib::URL url(const KVLib::Ref<OM::Wave>& wave) { return wave->url(); }
  void configure(Where where, bool withCache = true) {
    editor().settings().peaksInFolder = where;
    editor().settings().peaksFolder = withCache ? cache.string() : std::string();
  }
  // Builds the wave's peaks and runs the editor's tasks until the completion came.
  int build(const KVLib::Ref<OM::Wave>& wave) {
    // Returns how often the completion came, so a result of 1 rules out both a lost and a doubled
    // call. The tasks are drained before returning because the callback refers to this local
    // counter.
    int done = 0;
    editor().build_peaks(wave, [&](const KVLib::Ref<OM::Wave>& w) {
      EXPECT_EQ(w.get(), wave.get());
      ++done;
    });
    drainTasks();
    return done;
  }
  static std::size_t filesIn(const fs::path& folder) {
    std::size_t n = 0;
    // Recursive, because cached peaks lie in a subfolder of the cache. Every regular file counts,
    // so a leftover temporary file would be noticed too.
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) ++n;
    return n;
  }
  // Shifts the file's own time back, which makes it stale without waiting for the clock.
  static void age(const fs::path& file, std::chrono::seconds by) {
    fs::last_write_time(file, fs::last_write_time(file) - by);
  }

  fs::path samples, cache;
};

TEST_F(Peaks, WhereThePeakFileGoesByTheSetting) {
  const auto wave = sample("kick.wav");
  const std::string beside = (samples / "kick.wav.reapeaks").string();
  struct Case {
    Where where;
    bool withCache;
    bool besideSample;
  };
  // The samples folder is writable here, so WhenWriteProtected stays beside the sample. Always
  // needs a cache folder, and without one it also falls back to the sample's side.
  for (const Case& c : {Case{Where::Never, true, true}, Case{Where::WhenWriteProtected, true, true},
                        Case{Where::Always, true, false}, Case{Where::Always, false, true}}) {
    // The trace shows the setting in the tens and, in the units, 1 when a cache folder is set.
    SCOPED_TRACE(int(c.where) * 10 + c.withCache);
    configure(c.where, c.withCache);
    const KVLib::FS::Filename written = editor().peakFilePath(url(wave), true);
    if (c.besideSample) {
      EXPECT_EQ(written.str(), beside);
    } else {
      // The cached file sits one folder below the cache, hence two steps up.
      EXPECT_EQ(fs::path(written.str()).parent_path().parent_path(), cache);
      EXPECT_NE(written.str().find(".reapeaks"), std::string::npos);
    }
  }
  configure(Where::Always);
  EXPECT_TRUE(editor().peakFilePath(KVLib::URL("http://example.org/x.wav"), true).empty()) << "only files have peaks";
}

TEST_F(Peaks, ACaseTwinGetsACacheFileOfItsOwn) {
  configure(Where::Always);
  const auto lower = sample("kick.wav", 1000);
  // Three times the frames, so that the recorded sizes differ and a mix-up would show. The file
  // system has to tell the two names apart; otherwise sample() would find the first file and make
  // no second one.
  const auto upper = sample("Kick.wav", 3000);
  const std::string a = editor().peakFilePath(url(lower), true).str();
  const std::string b = editor().peakFilePath(url(upper), true).str();
  EXPECT_NE(a, b);
  EXPECT_EQ(build(lower), 1);
  EXPECT_EQ(build(upper), 1);
  EXPECT_EQ(filesIn(cache), 2u);
  const auto readLower = editor().loadPeaks(url(lower), 0);
  const auto readUpper = editor().loadPeaks(url(upper), 0);
  ASSERT_TRUE(readLower && readUpper);
  // Each file describes its own sample: the files record their sizes.
  EXPECT_EQ(readLower->fileInfo().size, lower->peaks()->fileInfo().size);
  EXPECT_EQ(readUpper->fileInfo().size, upper->peaks()->fileInfo().size);
  EXPECT_NE(readLower->fileInfo().size, readUpper->fileInfo().size);
}

TEST_F(Peaks, AStalePeakFileIsComputedAgainWhateverTimeTheWaveRecorded) {
  configure(Where::Never);
  const auto wave = sample("kick.wav");
  ASSERT_EQ(build(wave), 1);
  const fs::path file = samples / "kick.wav.reapeaks";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(editor().loadPeaks(url(wave), 0)) << "up to date";

  // The peaks were written just after the sample, so a minute back puts them clearly before it.
  age(file, std::chrono::seconds(60));
  // The second argument is the time the wave recorded. Neither value may rescue the stale file,
  // since the sample's time on disk decides.
  for (std::int64_t recorded : {std::int64_t(0), std::int64_t(1)}) {
    SCOPED_TRACE(recorded);
    EXPECT_FALSE(editor().loadPeaks(url(wave), recorded)) << "older than the sample on disk";
  }
  // A new wave of the same file computes its peaks and writes the file again.
  const auto again = KVLib::makeRef<OM::Wave>(url(wave), editor().waveContext());
  EXPECT_EQ(build(again), 1);
  EXPECT_TRUE(again->peaks());
  // Equal times are accepted, because both files may be written within one tick of the file
  // system's clock.
  EXPECT_GE(fs::last_write_time(file), fs::last_write_time(samples / "kick.wav"));
  EXPECT_TRUE(editor().loadPeaks(url(wave), 0));
}

TEST_F(Peaks, AnUpToDateFileIsReadNotComputed) {
  configure(Where::Never);
  const auto first = sample("kick.wav");
  ASSERT_EQ(build(first), 1);
  const auto before = fs::last_write_time(samples / "kick.wav.reapeaks");
  const auto second = KVLib::makeRef<OM::Wave>(url(first), editor().waveContext());
  int done = 0;
  editor().build_peaks(second, [&](const KVLib::Ref<OM::Wave>&) { ++done; });
  // Checked without draining any tasks: the completion has to come from inside build_peaks()
  // itself when a current file exists.
  EXPECT_EQ(done, 1) << "at once, from the file";
  EXPECT_TRUE(editor().asyncTasks().empty());
  EXPECT_EQ(fs::last_write_time(samples / "kick.wav.reapeaks"), before);
  ASSERT_TRUE(second->peaks());
  EXPECT_EQ(second->peaks()->peaks().size(), first->peaks()->peaks().size());
}

TEST_F(Peaks, AWriteProtectedFolderSendsThePeaksToTheCache) {
  configure(Where::WhenWriteProtected);
  // Made before the folder is protected, since the sample could not be written afterwards.
  const auto wave = sample("kick.wav");
  fs::permissions(samples, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // A privileged user such as root can write despite the missing permission bits, so the case
  // cannot be set up and the test is skipped.
  if (::access(samples.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes into protected folders";
  EXPECT_EQ(build(wave), 1);
  EXPECT_EQ(filesIn(samples), 1u) << "the sample alone";
  EXPECT_EQ(filesIn(cache), 1u);
  EXPECT_TRUE(editor().loadPeaks(url(wave), 0)) << "read back from the cache";
}

TEST_F(Peaks, AnUnwritablePlaceKeepsThePeaksInMemory) {
  configure(Where::Always);
  // This folder is never created, and the samples folder is locked below, so neither place can
  // take the file. The build must still complete once and leave the peaks on the wave.
  editor().settings().peaksFolder = (dir / "missing").string();
  fs::remove_all(samples / "kick.wav.reapeaks");
  const auto wave = sample("kick.wav");
  fs::permissions(samples, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (::access(samples.c_str(), W_OK) == 0) GTEST_SKIP() << "this user writes into protected folders";
  EXPECT_EQ(build(wave), 1);
  EXPECT_TRUE(wave->peaks());
  EXPECT_EQ(filesIn(samples), 1u);
}

TEST_F(Peaks, TwoWavesOfOneFileBuildAtOnce) {
  configure(Where::Always);
  const auto a = sample("kick.wav", 20000);
  // A second Wave object for the same file, so two builds aim at one cache path. Both are
  // requested before the tasks are drained, and each has to report its own completion.
  const auto b = KVLib::makeRef<OM::Wave>(url(a), editor().waveContext());
  int done = 0;
  editor().build_peaks(a, [&](const KVLib::Ref<OM::Wave>&) { ++done; });
  editor().build_peaks(b, [&](const KVLib::Ref<OM::Wave>&) { ++done; });
  drainTasks();
  EXPECT_EQ(done, 2);
  EXPECT_EQ(filesIn(cache), 1u) << "one file, whole; no temporary left";
  const auto read = editor().loadPeaks(url(a), 0);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->fileInfo().size, a->peaks()->fileInfo().size);
  EXPECT_EQ(read->peaks().size(), a->peaks()->peaks().size());
}

TEST_F(Peaks, ACacheThatCannotTakeTheFileSendsItBesideTheSample) {
  configure(Where::Always);
  const auto wave = sample("kick.wav");
  // Where the cached file would go, a file stands in the way of its folder.
  const fs::path cached = editor().peakFilePath(url(wave), false).str();
  ASSERT_EQ(cached.parent_path().parent_path(), cache);
  // The temporary stream creates a regular file and closes it at the end of the statement. With
  // that name taken the folder cannot be made, so the path for writing has to fall back to the
  // sample's side.
  std::ofstream(cached.parent_path().string()) << "in the way";
  EXPECT_EQ(editor().peakFilePath(url(wave), true).str(), (samples / "kick.wav.reapeaks").string());
  EXPECT_EQ(build(wave), 1);
  EXPECT_TRUE(fs::exists(samples / "kick.wav.reapeaks"));
  EXPECT_TRUE(editor().loadPeaks(url(wave), 0)) << "and read back from there";
}

} // namespace
