/*
 * Records a known signal through the capture and its on-disk journal and checks what comes back.
 * Each sample's value follows from its frame and channel, so results are checked by arithmetic
 * alone. A take goes through begin, append and close, and is then polled for until it is finished.
 * Journals are read while still open by running sndfile-info and sox, so both tools must be
 * installed.
 */
#include <om/sampler/capture.h>
#include <om/sampler/journal.h>
#include <om/settings/settings.h>

#include "alloccount.h"
#include "datahome.h"
#include "tempfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using OM::Sampling::Capture;
using OM::Sampling::Journal;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command) {
  std::string out;
  // Error output is joined in, so a tool that fails to start gives text without a frame count and
  // sndfileFrames returns -1.
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The frame count sndfile-info reports for a file, or -1 when it cannot read it.
long long sndfileFrames(const std::string& path) {
  const std::string info = run("sndfile-info '" + path + "'");
  std::smatch m;
  if (!std::regex_search(info, m, std::regex(R"(Frames\s*:\s*(\d+))"))) return -1;
  return std::stoll(m[1]);
}

unsigned mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A block of a test signal: channel c, frame f of the whole take holds (f + 1) * (c ? -1 : 1)
// scaled into range, so any lost, doubled or swapped frame shows.
struct Signal {
  std::vector<float> left, right;
  // Points into left and right, so it holds only until the next fill. A moved Signal keeps valid
  // pointers because the vectors keep their buffers; a copied one would point at the source's
  // data.
  const float* ch[2];
  void fill(std::int64_t start, int frames) {
    left.resize(std::size_t(frames));
    right.resize(std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
      left[std::size_t(i)] = value(start + i, 0);
      right[std::size_t(i)] = value(start + i, 1);
    }
    ch[0] = left.data();
    ch[1] = right.data();
  }
  // Runs from 0.00001 at frame 0 to 1.0 at frame 99,999, then starts again at frame 100,000. It is
  // never zero, so silence cannot pass for signal.
  static float value(std::int64_t frame, int c) { return float((frame % 100000) + 1) / 100000.0f * (c ? -1.0f : 1.0f); }
};

// Loops without a time limit, so the take must have been begun and closed before the call, or the
// test hangs.
Capture::Take waitForTake(Capture& capture) {
  for (;;) {
    if (auto t = capture.takeFinished()) return std::move(*t);
    std::this_thread::yield();
  }
}

} // namespace

TEST(SamplerJournal, GrowsAsAValidFloatWavThatAnEndRemovesAndThatIsPrivate) {
  KVTest::TempFolder home("omjournal");
  const auto folder = Journal::recordingsFolder(KVLib::FS::Filename(home.string()));
  EXPECT_EQ(mode(folder.str()), 0700u);
  ::chmod(folder.c_str(), 0755);  // a folder widened since is narrowed again
  Journal::recordingsFolder(KVLib::FS::Filename(home.string()));
  EXPECT_EQ(mode(folder.str()), 0700u);

  Journal a(folder, 2, 48000), b(folder, 2, 48000);
  EXPECT_NE(a.path().str(), b.path().str());
  EXPECT_EQ(mode(a.path().str()), 0600u);
  EXPECT_EQ(sndfileFrames(a.path().str()), 0);

  Signal s;
  s.fill(0, 1000);
  a.append(s.ch, 1000);
  EXPECT_EQ(sndfileFrames(a.path().str()), 1000);
  // Continues the signal at frame 1000, so the file must read as one unbroken take, with its frame
  // count kept up to date by each append while the journal is still open.
  s.fill(1000, 234);
  a.append(s.ch, 234);
  EXPECT_EQ(a.frames(), 1234);
  EXPECT_EQ(sndfileFrames(a.path().str()), 1234);
  EXPECT_NE(run("sox --i '" + a.path().str() + "'").find("32-bit Floating Point"), std::string::npos);

  // The samples, interleaved after the 44-byte header.
  std::ifstream in(a.path().str(), std::ios::binary);
  std::vector<float> data(1234 * 2);
  in.seekg(44);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size() * sizeof(float)));
  ASSERT_TRUE(in);
  // Frames 999 and 1000 lie on either side of the join between the two appends; 0 and 1233 are the
  // ends.
  for (std::size_t f : {std::size_t(0), std::size_t(999), std::size_t(1000), std::size_t(1233)}) {
    EXPECT_EQ(data[2 * f], Signal::value(std::int64_t(f), 0)) << f;
    EXPECT_EQ(data[2 * f + 1], Signal::value(std::int64_t(f), 1)) << f;
  }

  // b is never finished, so it stands for an interrupted recording: once finish has removed a's
  // file, b's is the only leftover.
  const std::string kept = b.path().str();
  a.finish();
  EXPECT_FALSE(fs::exists(a.path().str()));
  const auto left = Journal::leftovers(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].str(), kept);
}

TEST(SamplerJournal, TheProductsRecordingsStayUnderTheSettingsFolder) {
  const auto folder = Journal::recordingsFolder();
  EXPECT_EQ(fs::path(folder.str()), fs::path(OM::Settings::folder().str()) / "recordings");
  EXPECT_EQ(fs::path(folder.str()).parent_path().parent_path(), OMTest::dataHome());
  EXPECT_EQ(mode(folder.str()), 0700u);
}

TEST(SamplerJournal, BadFormatsAndUnwritableFoldersFailClearly) {
  KVTest::TempFolder home("omjournal");
  const KVLib::FS::Filename folder(home.string());
  EXPECT_THROW(Journal(folder, 0, 48000), std::invalid_argument);
  EXPECT_THROW(Journal(folder, 2, 0), std::invalid_argument);
  EXPECT_THROW(Journal(folder / "missing", 2, 48000), std::runtime_error);
  // The temporary stream closes at the end of this statement, so the plain file exists before
  // recordingsFolder needs a directory of that name.
  std::ofstream(home / "recordings") << "a file in the way";
  EXPECT_THROW(Journal::recordingsFolder(folder), std::runtime_error);
}

TEST(SamplerCapture, ATakeArrivesWholeAndTheAudioSideAllocatesNothing) {
  KVTest::TempFolder home("omcapture");
  const auto folder = Journal::recordingsFolder(KVLib::FS::Filename(home.string()));
  // One Capture serves all the cases, so each take must also leave it ready for the next begin.
  Capture capture(folder);
  struct Case {
    int channels;
    std::int64_t frames;
  };
  // Under a chunk, exactly two chunks (the close carries no samples), and a few with a rest.
  for (const Case c : {Case{1, 300}, Case{2, 2 * Capture::chunkFrames}, Case{2, 3 * Capture::chunkFrames + 777}}) {
    const int block = 512;
    std::vector<Signal> blocks;
    // The signal is prepared ahead because fill allocates, which would spoil the count below. The
    // last block takes the rest: 300 frames make a single block of 300.
    for (std::int64_t at = 0; at < c.frames; at += block) {
      blocks.emplace_back();
      blocks.back().fill(at, int(std::min<std::int64_t>(block, c.frames - at)));
    }
    const int allocs = AllocationCount::allocationsDuring([&] {
      EXPECT_TRUE(capture.begin(c.channels, 44100));
      for (auto& b : blocks) capture.append(b.ch, int(b.left.size()));
      capture.close();
    });
    EXPECT_EQ(allocs, 0) << c.frames;
    const Capture::Take t = waitForTake(capture);
    EXPECT_EQ(t.channels, c.channels);
    EXPECT_EQ(t.sampleRate, 44100u);
    EXPECT_EQ(t.dropped, 0);
    EXPECT_EQ(t.error, "");
    ASSERT_EQ(std::int64_t(t.samples[0].size()), c.frames);
    for (int ch = 0; ch < c.channels; ++ch)
      for (std::int64_t f = 0; f < c.frames; f += 997)
        ASSERT_EQ(t.samples[std::size_t(ch)][std::size_t(f)], Signal::value(f, ch)) << ch << " " << f;
    EXPECT_TRUE(t.samples[1].empty() || c.channels == 2);
  }
  EXPECT_TRUE(Journal::leftovers(folder).empty());  // ended takes leave no journal
}

TEST(SamplerCapture, RefusedTakesRecordNothing) {
  KVTest::TempFolder home("omcapture");
  Capture capture(Journal::recordingsFolder(KVLib::FS::Filename(home.string())));
  Signal s;
  s.fill(0, 64);
  for (int channels : {0, 3, -1}) {
    EXPECT_FALSE(capture.begin(channels, 48000)) << channels;
    capture.append(s.ch, 64);
    capture.close();
  }
  EXPECT_FALSE(capture.begin(2, 0));
  EXPECT_FALSE(capture.recording());
  EXPECT_FALSE(capture.takeFinished());
}

// More than the pool holds in one burst: whatever the writer gave back in time is kept, the rest
// is counted, and nothing is made up.
TEST(SamplerCapture, ABurstBeyondThePoolKeepsWholeChunksAndCountsTheRest) {
  KVTest::TempFolder home("omcapture");
  Capture capture(Journal::recordingsFolder(KVLib::FS::Filename(home.string())), 8);
  const std::int64_t total = 40 * std::int64_t(Capture::chunkFrames);
  Signal s;
  s.fill(0, int(total));
  ASSERT_TRUE(capture.begin(2, 48000));
  capture.append(s.ch, int(total));
  capture.close();
  const Capture::Take t = waitForTake(capture);
  EXPECT_EQ(std::int64_t(t.samples[0].size()) + t.dropped, total);
  EXPECT_EQ(t.samples[0].size() % Capture::chunkFrames, 0u);
  // Each kept chunk is one whole stretch of the signal.
  for (std::size_t at = 0; at < t.samples[0].size(); at += Capture::chunkFrames) {
    const float first = t.samples[0][at];
    // Turns the first sample back into its frame: a chunk from frame 131,072 starts with 0.31073,
    // which gives 31,072. That is the frame modulo 100,000, which is enough because value repeats
    // with the same period.
    const auto frame = std::int64_t(std::lround(first * 100000.0f)) - 1;
    for (std::size_t i = 1; i < std::size_t(Capture::chunkFrames); i += 4099)
      ASSERT_EQ(t.samples[0][at + i], Signal::value(frame + std::int64_t(i), 0));
  }
  capture.topUp();
  EXPECT_GE(capture.freeBlocks(), 16u);
}

// A recording process killed mid-take leaves its journal behind, readable, with every chunk
// the writer synced; the next start finds and keeps it.
TEST(SamplerCapture, AKilledRecorderLeavesAReadableJournal) {
  KVTest::TempFolder home("omcapture");
  const auto folder = Journal::recordingsFolder(KVLib::FS::Filename(home.string()));
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Only the forking thread lives on in the child, so the child builds its own Capture after this
  // point instead of inheriting one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    Capture capture(folder);
    Signal s;
    const int frames = 3 * Capture::chunkFrames + 100;
    s.fill(0, frames);
    capture.begin(2, 48000);
    capture.append(s.ch, frames);
    while (capture.journaledFrames() < 3 * Capture::chunkFrames) std::this_thread::yield();
    const char c = 'x';
    (void)!::write(ready[1], &c, 1);
    // Waits to be killed: returning would run the destructors and the rest of the test in the
    // child as well.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char c = 0;
  // Blocks until the child has three chunks journaled. The parent has closed its own write end, so
  // a child that dies early gives 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  Capture next(folder);
  ASSERT_EQ(next.leftovers().size(), 1u);
  const std::string path = next.leftovers()[0].str();
  // A lower bound: the child waited for three chunks only, so its last 100 frames may or may not
  // be in the file.
  EXPECT_GE(sndfileFrames(path), 3 * Capture::chunkFrames);
  EXPECT_TRUE(fs::exists(path));
}
