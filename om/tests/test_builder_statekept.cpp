// States the host kept, with their waves beside the project: each still loads after later
// saves, after a save that fails under a file-size limit and after saves killed at random
// moments; unchanged waves are written once; the leftovers of killed saves go with the next
// save.
#include "modeltest.h"
#include "testutil.h"

#include <om/model/bank.h>
#include <om/files/statechunk.h>

#include <kvlib/fs/tempfile.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder's files, but for the list of the files that saved states name.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != ".saved-waves") names.insert(e.path().filename().string());
  return names;
}

void age(const fs::path& file) {
  const struct timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), old, AT_SYMLINK_NOFOLLOW);
}

std::size_t temporaries(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& name : listing(folder)) n += KVLib::FS::TempFile::isSaveName(name);
  return n;
}

// Ages the temporary files of saves in the folder by two minutes.
void ageTemporaries(const fs::path& folder) {
  const struct timespec old[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
  for (const auto& name : listing(folder))
    if (KVLib::FS::TempFile::isSaveName(name)) ::utimensat(AT_FDCWD, (folder / name).c_str(), old, 0);
}

struct Kept {
  std::string stream;
  std::vector<std::uint32_t> frames;  // of each wave when the state was saved
};

class StateKept : public ::testing::Test {
protected:
  void SetUp() override {
    settings.saveAllWavesInFXB = true;
    settings.saveWavesInProject = true;
    bank->addWave(build.wave("small:200"));
    bank->addWave(build.wave("large:20000"));
    save.settings = &settings;
    save.instanceId = "0123456789abcdef0123456789abcdef";
    save.productName = "Ombrix";
    save.hostDirectory = (build.dir / "project").string();
    save.projectWaves = &waves;
    folder = OM::instanceFolder(save);
  }

  Kept saveNow() {
    KVLib::IO::ByteStream out;
    OM::saveState(out, *bank, true, save);
    Kept kept{std::string(out.data().begin(), out.data().end()), {}};
    for (const auto& w : bank->waves) kept.frames.push_back(w->info().frames);
    return kept;
  }

  // A save in a child process whose files may not pass 16 KiB: 0 when it failed for that, 1 when
  // it did not fail, 2 when it failed for another cause.
  int saveUnderTheLimit() {
    return KVTest::inChildWithFileSizeLimit(16384, [&] {
      try {
        saveNow();
      } catch (const std::exception& e) {
        return std::string(e.what()).find("File too large") != std::string::npos ? 0 : 2;
      }
      return 1;
    });
  }

  // Every wave of the kept state comes back with the frames it had.
  void expectLoads(const Kept& kept) {
    OM::StateLoad load;
    load.settings = &settings;
    load.hostDirectory = save.hostDirectory;
    load.productName = save.productName;
    load.waveContext = build.context.get();
    OM::Bank loaded;
    KVLib::IO::ByteInStream in(kept.stream.data(), std::int64_t(kept.stream.size()));
    ASSERT_NO_THROW(OM::loadState(in, loaded, load));
    ASSERT_EQ(loaded.waves.size(), kept.frames.size());
    for (std::size_t i = 0; i < kept.frames.size(); ++i) {
      EXPECT_FALSE(loaded.waves[i]->isBuiltinOrNone()) << i;
      EXPECT_EQ(loaded.waves[i]->info().frames, kept.frames[i]) << i;
    }
  }

  // Other sample data for a wave (one of a few made once), so that its file beside the project
  // must be another one as well.
  void change(std::size_t wave, std::size_t variant) {
    while (variants.size() < 6)
      variants.push_back(build.wave("v" + std::to_string(variants.size()) + ":" + std::to_string(300 + 4000 * variants.size())));
    bank->waves[wave]->replaceData(variants[variant % variants.size()]->source());
  }

  ModelTest::ProductBuses buses;
  ModelTest::Builder build;
  OM::SettingsBase settings;
  OM::ProjectWaves waves;
  OM::StateSave save;
  KVLib::Ref<OM::Bank> bank = KVLib::makeRef<OM::Bank>();
  fs::path folder;
  std::vector<KVLib::Ref<OM::Wave>> variants;
};

TEST_F(StateKept, EarlierStatesLoadAfterLaterSavesAndUnchangedWavesAreWrittenOnce) {
  const Kept first = saveNow();
  const auto afterFirst = listing(folder);
  EXPECT_EQ(afterFirst.size(), 2u);
  for (const auto& name : afterFirst) EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}-(small|large)\\.wav"))) << name;

  EXPECT_EQ(saveNow().stream, first.stream) << "unchanged: the same files, the same state";
  EXPECT_EQ(listing(folder), afterFirst);
  // Another instance (the same project loaded again) finds them by their content.
  {
    OM::ProjectWaves none;
    save.projectWaves = &none;
    EXPECT_EQ(saveNow().stream, first.stream);
    save.projectWaves = &waves;
  }
  EXPECT_EQ(listing(folder), afterFirst);

  change(0, 0);
  const Kept second = saveNow();
  EXPECT_EQ(listing(folder).size(), 3u) << "only the changed wave is written";
  expectLoads(first);
  expectLoads(second);
  EXPECT_EQ(temporaries(folder), 0u);
}

TEST_F(StateKept, ASaveFailingUnderAFileSizeLimitLeavesNoNewFile) {
  const Kept first = saveNow();
  const auto before = listing(folder);
  // Both waves change; the small one's file fits under the limit, the large one's does not, so
  // the save fails after it created a file.
  change(0, 0);
  change(1, 5);
  EXPECT_EQ(saveUnderTheLimit(), 0) << "1: the save did not fail; 2: it failed for another cause";
  EXPECT_EQ(listing(folder), before) << "the failed save's own files are gone, the kept state's stay";
  expectLoads(first);
}

// The small wave's file is found again, either in this instance's record of its saves or, for
// another instance saving the same project, by its content; the large wave changed and fails
// under the limit. The failed save takes away only what it made: the file it found stays, and
// the state that named it first still loads.
TEST_F(StateKept, ASaveFailingAfterItFoundAFileKeepsThatFile) {
  const Kept first = saveNow();
  const auto before = listing(folder);
  change(1, 5);
  OM::ProjectWaves other;
  const struct {
    const char* found;
    OM::ProjectWaves* record;
  } cases[] = {{"in the instance's record", &waves}, {"by its content", &other}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    save.projectWaves = c.record;
    const int failed = saveUnderTheLimit();
    save.projectWaves = &waves;
    EXPECT_EQ(failed, 0) << "1: the save did not fail; 2: it failed for another cause";
    EXPECT_EQ(listing(folder), before) << "the small wave's file stays, the large one's new file went";
    expectLoads(first);
  }
}

// A host that saves and keeps states in a loop is killed at random moments. The state it kept
// last always loads, and the next save collects what the killed ones left.
TEST_F(StateKept, SavesKilledAtRandomMomentsLeaveTheKeptStateLoadable) {
  const fs::path project = build.dir / "project";
  const fs::path keptFile = project / "kept.state";
  change(0, 0);  // the variants are made before the children run
  std::mt19937 random(4711);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        change(std::size_t(i % 2), std::size_t(i + round));
        const Kept kept = saveNow();
        // The host keeps the state as hosts do: written whole, then put in place.
        KVLib::IO::SafeFileOutStream out(keptFile.string());
        std::uint32_t n = std::uint32_t(kept.frames.size());
        out.write(&n, sizeof n);
        out.write(kept.frames.data(), kept.frames.size() * sizeof(std::uint32_t));
        out.write(kept.stream.data(), kept.stream.size());
        out.commit();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 60000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!fs::exists(keptFile)) continue;  // killed before it kept anything
    std::ifstream in(keptFile, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::uint32_t n = 0;
    ASSERT_GE(bytes.size(), sizeof n);
    std::memcpy(&n, bytes.data(), sizeof n);
    Kept kept;
    kept.frames.resize(n);
    ASSERT_GE(bytes.size(), sizeof n + n * sizeof(std::uint32_t));
    std::memcpy(kept.frames.data(), bytes.data() + sizeof n, n * sizeof(std::uint32_t));
    kept.stream = bytes.substr(sizeof n + n * sizeof(std::uint32_t));
    expectLoads(kept);
  }
  // The next save into each folder collects the leftovers once they are a minute old, and
  // leaves every state that was kept loadable.
  // However many saves ran, a wave's content is one file: the two first ones and six variants
  // of each wave at most.
  EXPECT_LE(listing(folder).size() - temporaries(folder), 2u + 2u * variants.size());
  ageTemporaries(folder);
  ageTemporaries(project);
  saveNow();
  KVLib::IO::SafeFileOutStream(keptFile.string() + ".other").commit();
  EXPECT_EQ(temporaries(folder), 0u);
  EXPECT_EQ(temporaries(project), 0u);
}

// Wave files that no saved state names (those of saves that failed or were killed) go with the
// next successful save once a minute old, and so do the folders of instances whose every save
// was killed before the host had a state; nothing else, and no file a kept state names.
TEST_F(StateKept, WavesThatNoSavedStateNamesGoWithTheNextSave) {
  const Kept first = saveNow();
  const fs::path product = folder.parent_path();
  ASSERT_TRUE(fs::is_regular_file(folder / ".saved-waves"));
  const auto write = [](const fs::path& file, const std::string& bytes, bool old) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    if (old) age(file);
  };
  const std::string hex = "0123456789abcdef0123456789abcdef";
  write(folder / (std::string(32, 'a') + "-orphan.wav"), "RIFF", true);
  write(folder / (std::string(32, 'b') + "-fresh.wav"), "RIFF", false);
  write(folder / "notes.txt", "mine", true);
  write(folder / (std::string(31, 'a') + "-short.wav"), "RIFF", true);
  // Another instance's first save, killed before the host kept its state.
  write(product / std::string(32, 'f') / ".saved-waves", "", true);
  write(product / std::string(32, 'f') / (hex + "-x.wav"), "RIFF", true);
  // A folder of an older release (no list), one whose save is still running, one with a kept
  // state, and one holding something else of the user's.
  write(product / std::string(32, 'e') / (hex + "-x.wav"), "RIFF", true);
  write(product / std::string(32, 'd') / ".saved-waves", "", true);
  write(product / std::string(32, 'd') / (hex + "-x.wav"), "RIFF", false);
  write(product / std::string(32, 'c') / ".saved-waves", hex + "-x.wav\n", true);
  write(product / std::string(32, 'c') / (hex + "-x.wav"), "RIFF", true);
  write(product / std::string(32, '9') / ".saved-waves", "", true);
  write(product / std::string(32, '9') / "take.txt", "mine", true);

  change(0, 0);
  const Kept second = saveNow();
  const auto names = listing(folder);
  EXPECT_FALSE(names.contains(std::string(32, 'a') + "-orphan.wav"));
  for (const std::string& kept : {std::string(32, 'b') + "-fresh.wav", std::string("notes.txt"), std::string(31, 'a') + "-short.wav"})
    EXPECT_TRUE(names.contains(kept)) << kept;
  EXPECT_EQ(names.size(), 3u + 3u) << "the two waves of the first state, the changed one of the second";
  EXPECT_FALSE(fs::exists(product / std::string(32, 'f')));
  for (char c : {'e', 'd', 'c', '9'}) EXPECT_EQ(listing(product / std::string(32, c)).size(), 1u) << c;
  expectLoads(first);
  expectLoads(second);
  // A state made by a save that failed or was killed after writing its list still finds its
  // files; the list names every file of a kept state.
  std::ifstream in(folder / ".saved-waves");
  const std::string list(std::istreambuf_iterator<char>(in), {});
  for (const auto& name : names)
    if (std::regex_match(name, std::regex("[0-9a-f]{32}-(small|large)\\.wav"))) {
      EXPECT_NE(list.find(name), std::string::npos) << name;
    }
}

} // namespace
