/*
 * Tests the peak cache: building min/max peaks from a source, choosing a level for a zoom, and
 * writing and reading the cache file. Sources are silent apart from a few placed samples, so the
 * peak entry that each one lands in can be worked out by hand. Files are either produced by the
 * class and loaded back, or assembled byte by byte to cover foreign tags, stray tail bytes and
 * damage. Peaks lie in one flat array, level after level, and inside a level peak after peak with
 * the channels side by side.
 */
#include <kvplug/wave/formats/peaks.h>
#include <kvplug/wave/source.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/writer.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ios>
#include <stdexcept>
#include <system_error>

using namespace KVPlug::Wave;
using Level = ReaPeaks::Level;
using Peak = ReaPeaks::Peak;

namespace {

DataInfo description(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate,
                     DataInfo::Encoding encoding = DataInfo::Encoding::Signed) {
  DataInfo d;
  d.frames = frames;
  d.end = frames;
  d.channels = channels;
  d.sampleRate = rate;
  // Float sources get 32 bits and others 16. The encoding also decides the cache format: Float is
  // saved as logarithmic, Signed as linear.
  d.bits = encoding == DataInfo::Encoding::Float ? 32 : 16;
  d.encoding = encoding;
  return d;
}

// A silent source with the given samples set.
struct Spot {
  std::uint32_t frame;
  std::uint8_t channel;
  float value;
};
RamSource source(std::uint32_t frames, std::uint8_t channels, std::uint32_t rate, std::vector<Spot> spots = {},
                 DataInfo::Encoding encoding = DataInfo::Encoding::Signed) {
  Data d(frames, channels);
  // The buffer is cleared explicitly because the spots set single samples only, and the rest must
  // be true silence for the expected peaks to hold.
  for (std::size_t c = 0; c < channels; ++c) std::fill(d[c], d[c] + frames, 0.0f);
  for (const Spot& s : spots) d[s.channel][s.frame] = s.value;
  return RamSource(description(frames, channels, rate, encoding), std::move(d));
}

// The bytes of a cache file: header, level table and raw 16-bit words.
std::string cacheFile(const char* tag, std::uint8_t channels, std::vector<Level> levels, std::vector<std::int16_t> words,
                      std::string tail = "") {
  // The header takes 18 bytes: tag 4, channels 1, level count 1, rate 4, time 4 and size 4. Each
  // level adds 8. Nothing checks that the words match the level table, which lets a test describe
  // more peaks than it supplies.
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer w(out);
  w.write(KVLib::fourcc(tag));
  w.write(channels).write(std::uint8_t(levels.size())).write(std::uint32_t(44100));
  w.write(std::uint32_t(1700000000)).write(std::uint32_t(123456));
  for (const Level& l : levels) w.write(l.samplesPerPeak).write(l.peakCount);
  for (std::int16_t v : words) w.write(v);
  w.write(tail.data(), tail.size());
  const auto& d = out.data();
  return std::string(d.begin(), d.end());
}

ReaPeaks loadBytes(const std::string& bytes) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  return ReaPeaks::load(in);
}

std::string saved(const ReaPeaks& peaks) {
  KVLib::IO::ByteStream out;
  peaks.write(out);
  const auto& d = out.data();
  return std::string(d.begin(), d.end());
}

} // namespace

TEST(WavePeaks, BuildsThreeLevelsInOnePass) {
  // 10 s of stereo at 44100 Hz.
  const RamSource s = source(441000, 2, 44100,
                             {{0, 0, 0.5f}, {1, 0, -0.125f}, {220, 1, -0.25f}, {440999, 0, 0.75f}, {44100, 1, 0.3f}});
  const ReaPeaks peaks(s, KVLib::FS::FileStat{5, 6});
  // The levels hold 1/400 s, 1/10 s and 1 s: 44100 / 400 rounds down to 110. The counts exceed
  // what the frames need: 8019 is 2 x 441000 / 110 rounded down, plus 1, although 4010 peaks per
  // channel cover the wave. The surplus stays zero.
  EXPECT_EQ(peaks.levels(), (std::vector<Level>{{110, 8019}, {4410, 201}, {44100, 21}}));
  // Each level stores its peak count once per channel: 2 x (8019 + 201 + 21) = 16482.
  ASSERT_EQ(peaks.peaks().size(), 16482u);
  EXPECT_EQ(peaks.formatTag(), ReaPeaks::Linear);
  EXPECT_EQ(peaks.sampleRate(), 44100u);
  EXPECT_EQ(peaks.channels(), 2);
  EXPECT_EQ(peaks.fileInfo(), (KVLib::FS::FileStat{5, 6}));

  // An entry's index is level start + peak x 2 + channel. Level 1 starts at 16038 and level 2 at
  // 16440, so the last case below, 16440 + 20 x 2 + 1 = 16481, is the very last entry.
  const std::size_t level1 = 2 * 8019, level2 = level1 + 2 * 201;
  struct Case {
    std::size_t entry;
    Peak want;
  } cases[] = {
      {0, {0.5f, -0.125f}},                 // level 0, peak 0, channel 0
      {1, {0, 0}},                          // channel 1 of that peak
      {2 * 2 + 1, {0, -0.25f}},             // frame 220 is peak 2 at 110 per peak
      {4009 * 2, {0.75f, 0}},               // the last frame
      {400 * 2 + 1, {0.3f, 0}},             // frame 44100 of channel 1
      {level1, {0.5f, -0.125f}},            // level 1 peak 0 holds frames 0..4409
      {level1 + 10 * 2 + 1, {0.3f, 0}},     // frame 44100 / 4410
      {level2 + 1, {0, -0.25f}},            // level 2 peak 0: the first second
      {level2 + 2 + 1, {0.3f, 0}},
      {level2 + 9 * 2, {0.75f, 0}},  
      {4010 * 2, {0, 0}},                   // beyond the used part
      {level2 + 20 * 2 + 1, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(peaks.peaks()[c.entry], c.want) << c.entry;
}

TEST(WavePeaks, ChoosesTheLevelForAZoom) {
  const ReaPeaks peaks(source(441000, 2, 44100), KVLib::FS::FileStat{});
  const ReaPeaks::Peak* base = peaks.peaks().data();
  // The level wanted is the coarsest whose samples per peak do not exceed the zoom: 5000 takes
  // 4410 because 44100 would be too coarse.
  struct Case {
    std::uint32_t zoom;
    std::uint32_t spp;
    std::size_t first, size;
  } cases[] = {
      {100, 110, 0, 2 * 8019},  // nothing that fine: the finest level
      {110, 110, 0, 2 * 8019},
      {5000, 4410, 2 * 8019, 2 * 201},
      {50000, 44100, 2 * 8019 + 2 * 201, 2 * 21},
  };
  for (const Case& c : cases) {
    const ReaPeaks::LevelView v = peaks.levelFor(c.zoom);
    EXPECT_EQ(v.samplesPerPeak, c.spp) << c.zoom;
    // The view points into the array that peaks() returns, so its offset from the start identifies
    // the level, and the view is valid only as long as that array.
    EXPECT_EQ(std::size_t(v.first - base), c.first) << c.zoom;
    EXPECT_EQ(v.size(), c.size) << c.zoom;
    EXPECT_EQ(v.channels, 2);
  }
  // The finest level spans every channel's entries, as levelFor's view of it does.
  const ReaPeaks::LevelView first = peaks.firstLevel();
  EXPECT_EQ(first.first, base);
  EXPECT_EQ(first.size(), 2u * 8019);
  EXPECT_EQ(first.samplesPerPeak, 110u);

  // An object without levels gives empty views, so a caller can ask for a level before any peaks
  // exist.
  const ReaPeaks empty;
  EXPECT_EQ(empty.firstLevel().size(), 0u);
  EXPECT_EQ(empty.levelFor(1000).size(), 0u);
}

TEST(WavePeaks, SilenceAndPositiveSamplesAndTheFormatTag) {
  const ReaPeaks silent(source(1000, 1, 44100), KVLib::FS::FileStat{});
  // This walks the surplus entries as well, which must be zero and not leftover memory.
  for (const Peak& p : silent.peaks()) EXPECT_EQ(p, (Peak{0, 0}));

  Data d(500, 1);
  std::fill(d[0], d[0] + 500, 0.25f);
  const ReaPeaks positive(RamSource(description(500, 1, 44100, DataInfo::Encoding::Float), std::move(d)),
                          KVLib::FS::FileStat{});
  EXPECT_EQ(positive.formatTag(), ReaPeaks::Logarithmic);
  // Both extremes start from zero, so a signal that stays at 0.25 has a minimum of 0, not 0.25.
  EXPECT_EQ(positive.peaks()[0], (Peak{0.25f, 0}));
  EXPECT_EQ(saved(positive).substr(0, 4), "RPKL");
  EXPECT_EQ(saved(silent).substr(0, 4), "RPKN");
}

TEST(WavePeaks, LowSampleRatesStillGetWholePeaks) {
  // Below 400 Hz the finest level would have 0 samples per peak.
  struct Case {
    std::uint32_t rate;
    std::vector<Level> levels;
  } cases[] = {
      {100, {{1, 51}, {10, 6}, {100, 1}}},
      {0, {{1, 51}, {1, 51}, {1, 51}}},
      {399, {{1, 51}, {39, 2}, {399, 1}}},
  };
  for (const Case& c : cases) {
    // The divisions are held at 1 or more: 399 / 400 gives 0 and becomes 1, while 399 / 10 stays
    // 39. At one sample per peak, frame 49 is entry 49 and entry 50 is the surplus one.
    const ReaPeaks peaks(source(50, 1, c.rate, {{49, 0, -0.5f}}), KVLib::FS::FileStat{});
    EXPECT_EQ(peaks.levels(), c.levels) << c.rate;
    EXPECT_EQ(peaks.peaks()[49], (Peak{0, -0.5f})) << c.rate;
  }
}

TEST(WavePeaks, SixteenBitCodes) {
  struct Log {
    float value;
    std::int16_t code;
    float back;
  } logs[] = {
      {0.5f, 12288, 0.5f},   {2.0f, 25600, 2.0f},     {-4.0f, -26624, -4.0f},
      {1.0f, 24576, 1.0f},   {-1.0f, -24576, -1.0f},  {0.0f, 0, 0.0f},
      // Beyond what 16 bits hold, the code stops at the largest magnitude either way.
      {1000.0f, 32767, 0},   {-1000.0f, -32767, 0},
  };
  for (const Log& c : logs) {
    EXPECT_EQ(ReaPeaks::encodeLog(c.value), c.code) << c.value;
    // A back value of 0 beside a nonzero input marks a clamped case, which cannot decode to its
    // input and is left out of this comparison.
    if (c.back != 0 || c.value == 0) {
      EXPECT_FLOAT_EQ(ReaPeaks::decodeLog(c.code), c.back) << c.value;
    }
  }
  EXPECT_GT(ReaPeaks::decodeLog(32767), 250.0f);
  // The negative limit is -32767 and not -32768, which keeps the two directions symmetric.
  EXPECT_FLOAT_EQ(ReaPeaks::decodeLog(-32767), -ReaPeaks::decodeLog(32767));

  struct Linear {
    float value;
    std::int16_t code;
  } linears[] = {
      {-1.0f, -32768}, {0.25f, 8192}, {1.0f, 32767}, {1.5f, 32767}, {-3.0f, -32768}, {-0.25f, -8192},
  };
  // Linear codes are value x 32768. 1.0 would give 32768, one more than 16 bits hold, and is held
  // at 32767, whereas -1.0 fits exactly.
  for (const Linear& c : linears) EXPECT_EQ(ReaPeaks::encodeLinear(c.value), c.code) << c.value;
}

TEST(WavePeaks, FilesRoundTrip) {
  struct Case {
    DataInfo::Encoding encoding;
    // The tolerance is one code step: 1 / 32768 for linear files, 1 / 24576 for logarithmic ones
    // at magnitudes up to 1.
    float tolerance;
  } cases[] = {{DataInfo::Encoding::Signed, 1.0f / 32768}, {DataInfo::Encoding::Float, 1.0f / 24576}};
  for (const Case& c : cases) {
    const RamSource s = source(2000, 2, 8000, {{0, 0, 1.0f}, {1, 1, -1.0f}, {700, 0, 0.4f}, {1999, 1, -0.7f}},
                               c.encoding);
    // Ticks of 1700000000 s and a little more: the file keeps whole seconds.
    const ReaPeaks peaks(s, KVLib::FS::FileStat{17000000001234567, 0x1'0000'0042});
    const std::string bytes = saved(peaks);
    const ReaPeaks back = loadBytes(bytes);
    EXPECT_EQ(back.formatTag(), peaks.formatTag());
    EXPECT_EQ(back.levels(), peaks.levels());
    EXPECT_EQ(back.sampleRate(), 8000u);
    EXPECT_EQ(back.channels(), 2);
    // The time is in ticks of 100 ns, so the fraction 1234567 is dropped. The size field has 32
    // bits, so 0x100000042 keeps its low part, 0x42. A comparison with a real file has to reduce
    // that file's values in the same way.
    EXPECT_EQ(back.fileInfo(), (KVLib::FS::FileStat{17000000000000000, 0x42}));
    ASSERT_EQ(back.peaks().size(), peaks.peaks().size());
    for (std::size_t i = 0; i < peaks.peaks().size(); ++i) {
      EXPECT_NEAR(back.peaks()[i].max, peaks.peaks()[i].max, c.tolerance) << i;
      EXPECT_NEAR(back.peaks()[i].min, peaks.peaks()[i].min, c.tolerance) << i;
    }
    // Full-scale peaks keep their sign.
    EXPECT_GT(back.peaks()[0].max, 0.99f);
    EXPECT_LT(back.peaks()[1].min, -0.99f);
    // An 18-byte header, three level records of 8 bytes, then two 16-bit words per entry.
    EXPECT_EQ(bytes.size(), 18 + 8 * 3 + 4 * peaks.peaks().size());
  }
}

// A suite name of its own is needed, since GoogleTest does not allow TEST and TEST_F in one suite.
class WavePeaksFiles : public KVTest::TempDir {};

TEST_F(WavePeaksFiles, SavesAndLoadsByPath) {
  // -0.5 becomes exactly -16384, which lets the loaded peaks be compared for equality further
  // down.
  const ReaPeaks peaks(source(300, 1, 44100, {{3, 0, -0.5f}}), KVLib::FS::FileStat{20000000, 300});
  peaks.save(path("x.reapeaks"));
  EXPECT_EQ(readFile("x.reapeaks"), saved(peaks));
  const ReaPeaks back = ReaPeaks::load(path("x.reapeaks"));
  EXPECT_EQ(back.peaks(), peaks.peaks());
  EXPECT_THROW(ReaPeaks::load(path("missing.reapeaks")), std::system_error);
}

// Written through a temporary file: a write that fails (here at a file-size limit) keeps the
// old peaks, and leaves nothing beside them.
TEST_F(WavePeaksFiles, AFailedSaveKeepsTheOldFile) {
  const ReaPeaks old(source(300, 1, 44100, {{3, 0, -0.5f}}), KVLib::FS::FileStat{20000000, 300});
  old.save(path("x.reapeaks"));
  const std::string before = readFile("x.reapeaks");
  // The finest level alone needs more than 3600 stereo peaks of 8 bytes, far above the 4096-byte
  // limit, so the write is sure to hit it.
  const ReaPeaks bigger(source(400000, 2, 44100), KVLib::FS::FileStat{20000000, 300});
  const int failed = KVTest::inChildWithFileSizeLimit(4096, [&] {
    try {
      bigger.save(path("x.reapeaks"));
    } catch (const std::system_error& e) {
      // Requires the size limit as the cause, so a save failing for an unrelated reason does not
      // pass the test.
      return e.code().value() == EFBIG ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(failed, 0) << "1: the save did not fail; 2: it failed for another cause";
  EXPECT_EQ(readFile("x.reapeaks"), before);
  // One entry in the folder means that x.reapeaks is alone there; a leftover temporary file would
  // make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST(WavePeaks, ReadsForeignFiles) {
  // A magnitude file: one word per entry.
  ReaPeaks m = loadBytes(cacheFile("RPKM", 1, {{4, 2}}, {-16384, 8192}));
  EXPECT_EQ(m.formatTag(), ReaPeaks::Magnitude);
  EXPECT_EQ(m.peaks(), (std::vector<Peak>{{0.5f, -0.5f}, {0.25f, -0.25f}}));
  EXPECT_EQ(m.fileInfo(), (KVLib::FS::FileStat{17000000000000000, 123456}));
  // Written again, it becomes a linear file.
  EXPECT_EQ(saved(m).substr(0, 4), "RPKN");
  // The values are exact multiples of 1 / 32768, so the linear copy loses nothing.
  EXPECT_EQ(loadBytes(saved(m)).peaks(), m.peaks());

  // 1 to 3 bytes after the last whole entry are ignored.
  for (const std::string tail : {"x", "xy", "xyz"}) {
    // The first word is the maximum and the second the minimum, taken as stored even though -1
    // lies below 0.25. An entry has 4 bytes, so a tail of up to 3 cannot form another one.
    const ReaPeaks n = loadBytes(cacheFile("RPKN", 1, {{4, 1}}, {-32768, 8192}, tail));
    EXPECT_EQ(n.peaks(), (std::vector<Peak>{{-1.0f, 0.25f}})) << tail;
    const ReaPeaks l = loadBytes(cacheFile("RPKL", 1, {{4, 1}}, {25600, -26624}, tail));
    EXPECT_EQ(l.peaks(), (std::vector<Peak>{{2.0f, -4.0f}})) << tail;
  }
}

TEST(WavePeaks, RefusesDamagedFiles) {
  const auto message = [](const std::string& bytes) -> std::string {
    try {
      loadBytes(bytes);
      return "loaded";
    } catch (const std::ios_base::failure&) {
      return "eof";
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  // 58 bytes: an 18-byte header, two level records of 8, and 3 stereo peaks of 8. The cuts below
  // are measured against this.
  const std::string good = cacheFile("RPKN", 2, {{10, 2}, {100, 1}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  EXPECT_EQ(message(good), "loaded");
  EXPECT_EQ(message("RIFF" + good.substr(4)), "Not a reapeaks file");
  EXPECT_EQ(message(good.substr(0, 3)), "eof");
  EXPECT_EQ(message(good.substr(0, 17)), "eof");       // inside the header
  EXPECT_EQ(message(good.substr(0, 18 + 12)), "eof");  // inside the level table
  // The level table promises 3 stereo peaks: one entry short is refused, not read past.
  EXPECT_EQ(message(good.substr(0, good.size() - 4)), "Damaged reapeaks file");
  // 0x40000000 peaks x 2 channels x 4 bytes is 2^33, which is 0 in 32-bit arithmetic. The size
  // check has to be made in a wider type, or this file would seem to need no data.
  EXPECT_EQ(message(cacheFile("RPKL", 2, {{10, 0x40000000}}, {1, 2})), "Damaged reapeaks file");
  // A magnitude entry is one word, so three peaks need three words and only two are there.
  EXPECT_EQ(message(cacheFile("RPKM", 1, {{10, 3}}, {1, 2})), "Damaged reapeaks file");
}
