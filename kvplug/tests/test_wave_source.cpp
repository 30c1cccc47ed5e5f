/*
 * Checks how wave samples are read from memory, raw files, windows onto other sources and decoder
 * streams, and how they pass through sinks and transforms. Samples come from a formula of frame
 * and channel, so a test can write them as bytes, read them back through a source and recompute
 * what must arrive at each position. Tests that need files use a fixture that writes them into a
 * temporary directory before a source opens them. Recording sinks keep the sequence of calls as
 * text, which fixes both the order and the piece sizes. The last test compares the sources with
 * the output of sox, which must be installed.
 */
#include <kvplug/wave/sink.h>
#include <kvplug/wave/source.h>
#include <kvplug/wave/transform.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace KVPlug::Wave;
using KVPlug::Sample::ConverterImpl;
using KVPlug::Sample::TPCMLoader;
using KVLib::IO::LE;
using Mode = SegmentBase::Mode;

namespace {

using S16 = ConverterImpl<TPCMLoader<LE, 2>>;
using Bytes = std::vector<std::uint8_t>;

// Interleaved 16-bit words: channel c of frame f holds (f + 1000 c) modulo 2^15.
std::int16_t word(std::uint32_t f, std::uint32_t c) { return static_cast<std::int16_t>((f + 1000 * c) & 0x7FFF); }
// Dividing by 2^15 is exact in float, so tests compare with equality. Frame 5 of channel 1 is 1005
// / 32768. The pattern repeats every 32768 frames, so an error of exactly that distance would not
// show.
float sample(std::uint32_t f, std::uint32_t c) { return float(word(f, c)) * 0x1p-15f; }

// With firstChannel set, a single channel can be written alone: interleaved(300, 1, 1) gives 600
// bytes holding channel 1 only.
Bytes interleaved(std::uint32_t frames, std::uint32_t channels, std::uint32_t firstChannel = 0) {
  Bytes b;
  b.reserve(std::size_t(frames) * channels * 2);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t c = firstChannel; c < firstChannel + channels; ++c) {
      // The low byte goes first, as the LE loader reads it: word 1005 is 0x03ED and is stored as
      // ED 03.
      const auto w = static_cast<std::uint16_t>(word(f, c));
      b.push_back(std::uint8_t(w));
      b.push_back(std::uint8_t(w >> 8));
    }
  return b;
}

DataInfo description(std::uint32_t frames, std::uint8_t channels) {
  DataInfo d;
  d.frames = frames;
  d.channels = channels;
  // The play range ends with the wave, so by default it covers every frame.
  d.end = frames;
  d.bits = 16;
  d.encoding = DataInfo::Encoding::Signed;
  d.sampleRate = 44100;
  return d;
}

// Builds the wave from floats directly, so tests using it do not depend on the converter.
std::shared_ptr<RamSource> ramSource(std::uint32_t frames, std::uint8_t channels) {
  Data d(frames, channels);
  for (std::size_t c = 0; c < channels; ++c)
    for (std::uint32_t f = 0; f < frames; ++f) d[c][f] = sample(f, std::uint32_t(c));
  return std::make_shared<RamSource>(description(frames, channels), std::move(d));
}

// Extra frames in d are allowed and not checked, so callers test the exact size themselves. A
// failed ASSERT returns from this helper only; the calling test continues.
void expectSamples(const Data& d, std::uint32_t firstFrame, std::uint32_t frames, const char* what) {
  ASSERT_GE(d.frames(), frames) << what;
  for (std::size_t c = 0; c < d.channels(); ++c)
    for (std::uint32_t f = 0; f < frames; ++f)
      ASSERT_EQ(d[c][f], sample(firstFrame + f, std::uint32_t(c))) << what << " channel " << c << " frame " << f;
}

template <class F>
std::string errorOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Returned when nothing was thrown, so a comparison with the expected message fails and shows
  // why.
  return "no error";
}

// Records what a sink is given.
class RecordingSink : public Sink {
public:
  std::vector<std::string> calls;
  std::vector<float> channel0;
  DataInfo begun;

  void write(const DataView& view, std::uint32_t offset, std::uint32_t frames) override {
    // The text gives the offset and count written, then the size of the view they came from:
    // "write 0 404 of 808x2" is the first 404 frames of an 808-frame stereo view.
    calls.push_back("write " + std::to_string(offset) + " " + std::to_string(frames) + " of " +
                    std::to_string(view.frames()) + "x" + std::to_string(view.channels()));
    channel0.insert(channel0.end(), view.channel(0) + offset, view.channel(0) + offset + frames);
  }
  void begin(const DataInfo& info) override {
    begun = info;
    calls.push_back("begin " + std::to_string(info.frames));
  }
  void end() override { calls.push_back("end"); }
  void clear() {
    calls.clear();
    channel0.clear();
  }
};

} // namespace

TEST(WaveSource, ReadChecksTheStart) {
  const auto src = ramSource(1000, 2);
  // A start equal to the frame count is valid and reads nothing; only a start beyond it throws.
  EXPECT_EQ(src->read(1000, 50).frames(), 0u);
  EXPECT_EQ(errorOf([&] { (void)src->read(1001, 1); }), "Invalid offset");
  EXPECT_EQ(errorOf([&] { (void)src->read(Range(1001, 1002)); }), "Invalid offset");
  // The count is limited to what is left, 1000 - 990 = 10, and the returned data has that size.
  const Data d = src->read(990, 50);
  EXPECT_EQ(d.frames(), 10u);
  expectSamples(d, 990, 10, "tail");
  expectSamples(src->read(Range(100, 200)), 100, 100, "range");
  EXPECT_EQ(src->read(Range(100, 50)).frames(), 900u);  // an end before the start reads to the end
  EXPECT_FALSE(src->isStreamable());
  EXPECT_EQ(errorOf([&] { (void)src->stream(); }), "Not a steamable object");
}

TEST(WaveSource, ProcessSplitsIntoBlocks) {
  const auto src = ramSource(100000, 1);
  std::vector<std::uint32_t> offsets;
  src->process(
      [&](const Data& d, std::uint32_t offset, std::uint32_t frames) {
        EXPECT_EQ(frames, 1000u);
        // A memory source hands over its whole data with a moving offset, so here the offset is
        // also the frame number in the wave.
        EXPECT_EQ(d[0][offset], sample(offset, 0));
        offsets.push_back(offset);
        return true;
      },
      0, 100000, 1000);
  ASSERT_EQ(offsets.size(), 100u);
  EXPECT_EQ(offsets[1], 1000u);
  EXPECT_EQ(offsets[99], 99000u);

  int calls = 0;
  // A block size of 0 means no splitting, and the count of 200000 is limited to the 100000 frames
  // there are.
  src->process(
      [&](const Data&, std::uint32_t, std::uint32_t frames) {
        ++calls;
        EXPECT_EQ(frames, 100000u);
        return true;
      },
      0, 200000, 0);
  EXPECT_EQ(calls, 1);

  calls = 0;
  // The third call answers false, which ends the run with 97 of the 100 blocks not visited.
  src->process([&](const Data&, std::uint32_t, std::uint32_t) { return ++calls < 3; }, Range(0, 100000), 1000);
  EXPECT_EQ(calls, 3);

  // The view form is handed whole pieces, whatever the block size.
  calls = 0;
  src->process(
      [&](const DataView& v) {
        ++calls;
        EXPECT_EQ(v.frames(), 50000u);
        // A view begins at the requested frame, so its index 0 is frame 50000 of the wave; no
        // offset is passed.
        EXPECT_EQ(v.channel(0)[0], sample(50000, 0));
        return true;
      },
      50000, 100000, 1024);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(errorOf([&] { src->process([](const DataView&) { return true; }, 100001, 1, 0); }), "Invalid offset");
}

TEST(WaveSource, NothingToRead) {
  const File::NoSource none;
  EXPECT_EQ(none.info().channels, 1);
  EXPECT_EQ(none.info().sampleRate, 44100u);
  EXPECT_EQ(none.info().bits, 16u);
  EXPECT_EQ(none.info().frames, 0u);
  int calls = 0;
  // Even with nothing to read the function is called once, with empty data and zero frames, so a
  // visitor must not assume that frame 0 exists.
  none.visit([&](const Data& d, std::uint32_t offset, std::uint32_t frames) {
    ++calls;
    EXPECT_EQ(d.frames(), 0u);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(frames, 0u);
    return true;
  }, 0, 10, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(none.read(0, 10).frames(), 0u);
  EXPECT_EQ(errorOf([&] { (void)none.stream(); }), "Not a steamable object");
}

TEST(WaveSource, MemorySourcesLoadEveryLayout) {
  // Interleaved stereo after a 12-byte header.
  Bytes file(12, 0xAA);
  const Bytes stereo = interleaved(300, 2);
  file.insert(file.end(), stereo.begin(), stereo.end());
  {
    KVLib::IO::ByteInStream in(file.data(), std::int64_t(file.size()));
    KVLib::IO::Reader reader(in);
    // The location is the byte offset of the first sample; the 0xAA filler before it would show up
    // as wrong values if it were read.
    const RamSource src(description(300, 2), S16(), reader, DataLocation(12));
    expectSamples(src.data(), 0, 300, "interleaved");
  }
  // Two mono groups: channel 0 from the first offset, channel 1 from the second.
  Bytes groups = interleaved(300, 1, 0);
  // The left group takes 600 bytes, so the right one starts at byte 606. The 6-byte gap makes sure
  // that its offset is used and not just the end of the left group. It must be computed before the
  // gap is inserted.
  const std::size_t second = groups.size() + 6;
  groups.insert(groups.end(), 6, 0);
  const Bytes right = interleaved(300, 1, 1);
  groups.insert(groups.end(), right.begin(), right.end());
  {
    KVLib::IO::ByteInStream in(groups.data(), std::int64_t(groups.size()));
    KVLib::IO::Reader reader(in);
    const RamSource src(description(300, 2), S16(), reader, DataLocation(0, second));
    expectSamples(src.data(), 0, 300, "groups");
  }
  // Mono runs: the right channel in two pieces, the left whole.
  {
    KVLib::IO::ByteInStream in(groups.data(), std::int64_t(groups.size()));
    KVLib::IO::Reader reader(in);
    // A run holds the channel, byte offset, first frame and frame count. 200 bytes are 100 frames
    // of 16 bits, so the first run fills frames 100 to 299. The runs are listed out of order on
    // purpose: each states its own place.
    const std::vector<RamSource::MonoRun> runs = {
        {1, second + 200, 100, 200}, {0, 0, 0, 300}, {1, second, 0, 100}};
    const RamSource src(description(300, 2), S16(), reader, runs);
    expectSamples(src.data(), 0, 300, "runs");
    // The channel index 2 is one too many for a stereo wave.
    const std::vector<RamSource::MonoRun> bad = {{2, 0, 0, 1}};
    EXPECT_EQ(errorOf([&] { RamSource(description(300, 2), S16(), reader, bad); }), "Invalid offset/len");
    // 250 + 51 = 301 frames, one more than the wave holds.
    const std::vector<RamSource::MonoRun> tooLong = {{0, 0, 250, 51}};
    EXPECT_EQ(errorOf([&] { RamSource(description(300, 2), S16(), reader, tooLong); }), "Invalid offset/len");
  }
  // Gathered pieces per channel.
  {
    KVLib::IO::ByteInStream in(groups.data(), std::int64_t(groups.size()));
    KVLib::IO::Reader reader(in);
    const auto s = std::int64_t(second);
    // Each piece is a byte offset and a byte length, and a channel's pieces join to 600 bytes, or
    // 300 frames. The right channel begins with a piece of a single frame.
    const RamSource::ChannelPieces pieces = {{{0, 100}, {100, 500}}, {{s, 2}, {s + 2, 598}}};
    const RamSource src(description(300, 2), S16(), reader, pieces);
    expectSamples(src.data(), 0, 300, "pieces");
  }
  // A file shorter than its description: the missing frames are silence.
  {
    KVLib::IO::ByteInStream in(stereo.data(), 400);  // 100 frames
    KVLib::IO::Reader reader(in);
    const RamSource src(description(300, 2), S16(), reader, DataLocation(0));
    expectSamples(src.data(), 0, 100, "short");
    for (std::uint32_t f = 100; f < 300; ++f) ASSERT_EQ(src.data()[1][f], 0.0f) << f;
  }
  // The description says two channels and the data has one, so the constructor refuses the pair.
  EXPECT_THROW(RamSource(description(10, 2), Data(10, 1)), std::invalid_argument);
}

class WaveFileSources : public KVTest::TempDir {
protected:
  // 20000 stereo frames after a 44-byte header.
  std::shared_ptr<StreamSource<S16>> stereoFile(std::uint32_t frames = 20000, std::uint32_t described = 20000) {
    // frames is what the file really holds and described is what the description claims; a test
    // makes them differ to get a truncated file.
    Bytes file(44, 0);
    const Bytes body = interleaved(frames, 2);
    file.insert(file.end(), body.begin(), body.end());
    // The name is fixed, so a second call in the same test overwrites the file. The compressed
    // source test opens it again by this name.
    writeFile("s.raw", std::string(file.begin(), file.end()));
    return std::make_shared<StreamSource<S16>>(description(described, 2), std::make_shared<FileReader>(path("s.raw")),
                                               DataLocation(44));
  }
};

TEST_F(WaveFileSources, DirectReadsAndVisits) {
  const auto src = stereoFile();
  EXPECT_TRUE(src->isStreamable());
  expectSamples(src->read(0, 20000), 0, 20000, "all");
  expectSamples(src->read(19990, 100), 19990, 10, "tail");
  EXPECT_EQ(src->read(19990, 100).frames(), 10u);

  // load0 past the end: the asked size, the rest silent.
  const Data past = src->load0(19990, 100);
  EXPECT_EQ(past.frames(), 100u);
  expectSamples(past, 19990, 10, "past");
  // Index 50 stands for frame 20040, beyond the 20000 in the file.
  EXPECT_EQ(past[1][50], 0.0f);

  std::vector<std::uint32_t> pieces;
  // The requested block size of 100 has no effect here: the file is handed over in pieces of up to
  // 16384 frames, each starting at offset 0 of its data, and 3616 remain for the second.
  src->visit(
      [&](const Data& d, std::uint32_t offset, std::uint32_t frames) {
        EXPECT_EQ(offset, 0u);
        // pieces.size() counts the pieces already seen, so this check has to come before the
        // push_back.
        EXPECT_EQ(d[1][0], sample(std::uint32_t(pieces.size()) * 16384, 1));
        pieces.push_back(frames);
        return true;
      },
      0, 20000, 100);
  EXPECT_EQ(pieces, (std::vector<std::uint32_t>{16384, 3616}));

  // process splits those pieces into its blocks.
  std::uint32_t seen = 0;
  src->process(
      [&](const Data& d, std::uint32_t offset, std::uint32_t frames) {
        // An upper limit and not an equality, because the last block of a piece can be shorter
        // than 3000.
        EXPECT_LE(frames, 3000u);
        // The offset is within the current piece, so the position in the wave is kept in seen,
        // counted from the start frame 5.
        EXPECT_EQ(d[0][offset], sample(5 + seen, 0));
        seen += frames;
        return true;
      },
      5, 19000, 3000);
  EXPECT_EQ(seen, 19000u);

  // The stream of the source reads the same frames, completing on this thread's scheduler.
  KVLib::Async::Scheduler::Scope scope(KVLib::Async::Scheduler::thisThread());
  // The stream is used while the scope above is alive. The read starts at frame 7000, so the last
  // frame in the ring, 4095, is frame 11095 of the wave.
  const auto stream = src->stream();
  Cursor cursor(1 << 16);
  StreamBuffer ring(4096);
  EXPECT_EQ(stream->insert(cursor, ring, 7000, 4096, false).get(), 4096u);
  EXPECT_EQ(ring.channel(1)[4095], sample(11095, 1));
}

TEST_F(WaveFileSources, TruncatedFilesReadAsSilence) {
  const auto src = stereoFile(5000, 20000);  // the file holds a quarter of what it says
  const Data d = src->read(0, 20000);
  expectSamples(d, 0, 5000, "present");
  for (std::uint32_t f = 5000; f < 20000; f += 997) ASSERT_EQ(d[0][f], 0.0f) << f;
  std::uint32_t visited = 0;
  // Unlike read, which keeps the asked length and fills up with silence, visit ends with the
  // frames that are present. The comma expression adds the count and then answers true to go on.
  src->visit([&](const Data&, std::uint32_t, std::uint32_t frames) { return visited += frames, true; }, 0, 20000, 0);
  EXPECT_EQ(visited, 5000u);
}

TEST_F(WaveFileSources, TwoGroupsInAFile) {
  Bytes file = interleaved(20000, 1, 0);
  // The left group takes 40000 bytes, and two bytes of padding put the right one at 40002.
  const std::uint64_t second = file.size() + 2;
  file.insert(file.end(), 2, 0);
  const Bytes right = interleaved(20000, 1, 1);
  file.insert(file.end(), right.begin(), right.end());
  writeFile("g.raw", std::string(file.begin(), file.end()));
  const StreamSource<S16> src(description(20000, 2), std::make_shared<FileReader>(path("g.raw")), DataLocation(0, second));
  // A start other than 0 has to be applied to both groups: frame 100 is at byte 200 for the left
  // channel and at 40202 for the right.
  expectSamples(src.read(100, 19900), 100, 19900, "groups");
}

TEST_F(WaveFileSources, AShortGroupLimitsTheFramesOfEveryChannel) {
  // The left channel holds 20000 frames, the right one, at the end of a cut file, 15000.
  Bytes file = interleaved(20000, 1, 0);
  const std::uint64_t second = file.size();
  const Bytes right = interleaved(15000, 1, 1);
  file.insert(file.end(), right.begin(), right.end());
  writeFile("cut.raw", std::string(file.begin(), file.end()));
  const StreamSource<S16> src(description(20000, 2), std::make_shared<FileReader>(path("cut.raw")), DataLocation(0, second));

  std::uint32_t visited = 0;
  src.visit(
      [&](const Data& d, std::uint32_t offset, std::uint32_t n) {
        // Checked by hand because the expected frame depends on visited, which is raised only
        // after the piece has been compared.
        for (std::uint32_t f = 0; f < n; ++f)
          for (std::uint32_t c = 0; c < 2; ++c)
            if (d[c][offset + f] != sample(visited + f, c)) ADD_FAILURE() << "frame " << visited + f << " channel " << c;
        visited += n;
        return true;
      },
      0, 20000, 4096);
  // The visit stops with the shorter group although the left channel has 5000 more frames in the
  // file.
  EXPECT_EQ(visited, 15000u);

  // A read keeps its length; past the shorter group both channels are silent.
  const Data d = src.read(0, 20000);
  expectSamples(d, 0, 15000, "both groups");
  // Counts frames where either channel is not zero. The left channel's bytes for these frames
  // exist and are not silent, so a count of 0 shows that they were left out.
  std::size_t loud = 0;
  for (std::uint32_t f = 15000; f < 20000; ++f) loud += d[0][f] != 0.0f || d[1][f] != 0.0f;
  EXPECT_EQ(loud, 0u);
}

TEST_F(WaveFileSources, WindowsOfSources) {
  auto base = stereoFile();
  // A reference into the base source: the loops have to be set before the windows are created,
  // since a window derives its own from them.
  DataInfo& info = base->info();
  info.loops = {Segment("a", 100, 300, Mode::Forward), Segment("s", 1500, 1800, Mode::Slice),
                Segment("p", 1000, 1200, Mode::PinnedSlice)};
  const auto sub = SubSource::create(base, Range(1000, 3000));
  EXPECT_EQ(sub->info().frames, 2000u);
  EXPECT_TRUE(sub->info().loops.empty());  // the loop lies outside, the slices are dropped
  EXPECT_EQ(sub->window(), Range(1000, 3000));
  // Frame 0 of the window is frame 1000 of the base, and the count of 5000 is limited to the 2000
  // frames of the window.
  expectSamples(sub->read(0, 5000), 1000, 2000, "window");
  EXPECT_EQ(sub->read(0, 5000).frames(), 2000u);

  const std::vector<Segment> own = {Segment("x", 10, 20, Mode::Forward)};
  // A list passed in replaces the loops of the base, so "a" does not appear although it lies
  // inside this window.
  const auto withOwn = SubSource::create(base, Range(0, 500), &own);
  EXPECT_EQ(withOwn->info().loops, own);
  // Here "a" is kept with the base's loops, as 100 to 300 lies inside the window.
  const auto keep = SubSource::create(base, Range(0, 500));
  ASSERT_EQ(keep->info().loops.size(), 1u);
  EXPECT_EQ(keep->info().loops[0].name, "a");

  std::uint32_t first = 0;
  sub->process(
      [&](const DataView& v) {
        // A flag that the function ran at all; without it, the check inside could be skipped
        // unnoticed.
        first = 1;
        EXPECT_EQ(v.channel(0)[0], sample(1500, 0));
        return true;
      },
      500, 10, 0);
  EXPECT_EQ(first, 1u);

  EXPECT_TRUE(sub->isStreamable());
  KVLib::Async::Scheduler::Scope scope(KVLib::Async::Scheduler::thisThread());
  const auto stream = sub->stream();
  Cursor cursor(1 << 14);
  StreamBuffer ring(1024);
  EXPECT_EQ(stream->insert(cursor, ring, 0, 10, false).get(), 10u);
  // The stream is shifted like the reads are: its frame 0 is frame 1000 of the base.
  EXPECT_EQ(ring.channel(0)[0], sample(1000, 0));

  // A window reaching past the wave ends with it.
  const auto tail = SubSource::create(base, Range(19000, 30000));
  EXPECT_EQ(tail->info().frames, 1000u);
  EXPECT_EQ(tail->window(), Range(19000, 20000));

  // A window can be streamed only if its base can, and a memory source cannot.
  const auto ram = SubSource::create(ramSource(100, 1), Range(10, 20));
  EXPECT_FALSE(ram->isStreamable());
  expectSamples(ram->read(0, 10), 10, 10, "ram window");
}

namespace {

// A compressed source whose "decoder" is raw 16-bit stereo, delivered a few frames at a time.
class RawStream : public CompressedStream {
public:
  RawStream(std::shared_ptr<FileReader> file, const DataInfo& info, std::uint64_t start, std::uint64_t length)
      : CompressedStream(m_converter, std::move(file), info, start, length) {}

protected:
  // Raw samples need no decoder state, so there is nothing to open.
  void openDecoder(std::uint32_t) override {}
  // The loop does not change wanted itself. It is a reference and is tested again after each
  // deliver; the other way out is the end of the data.
  void decodeFrom(std::uint32_t start, std::uint32_t& wanted) override {
    // A stereo frame of 16 bits takes 4 bytes, so frame 12345 is at byte 49380, counted from the
    // start of the sample data and not of the file.
    seek(std::int64_t(start) * 4, 0);
    std::uint8_t buf[4 * 300];
    while (wanted > 0) {
      const std::size_t n = read(buf, sizeof buf);
      // Fewer than 4 bytes hold no whole frame, so this counts as the end of the data and may
      // leave wanted above zero.
      if (n < 4) return;
      // The division rounds down, so only whole frames are delivered.
      deliver(buf, static_cast<std::uint32_t>(n / 4));
    }
  }

private:
  // Static because the base class constructor takes it, and at that point an ordinary member of
  // this class would not have been constructed yet.
  static inline const S16 m_converter{};
};

// Has no reading code of its own: the base class reads and visits through the stream made here.
class RawCompressedSource : public StreamSourceBase {
public:
  RawCompressedSource(DataInfo info, std::string path, std::uint64_t start, std::uint64_t length)
      : StreamSourceBase(std::move(info)), m_file(std::make_shared<FileReader>(path)), m_start(start), m_length(length) {}
  std::shared_ptr<Stream> stream() const override {
    // Each call makes a new stream with its own position, while the file reader is shared.
    return std::make_shared<RawStream>(m_file, info(), m_start, m_length);
  }

private:
  std::shared_ptr<FileReader> m_file;
  std::uint64_t m_start, m_length;
};

} // namespace

TEST_F(WaveFileSources, CompressedSourcesReadThroughTheirStream) {
  // Called only to write s.raw; the source it returns is not used.
  stereoFile();
  const RawCompressedSource src(description(20000, 2), path("s.raw"), 44, 20000 * 4);
  const Data all = src.read(0, 20000);
  expectSamples(all, 0, 20000, "compressed");
  expectSamples(src.read(12345, 10), 12345, 10, "compressed part");

  std::vector<std::uint32_t> pieces;
  std::uint32_t next = 3;
  // Here the block size does count, unlike with the uncompressed file source: 10000 frames arrive
  // as 4000, 4000 and 2000, each at offset 0.
  src.visit(
      [&](const Data& d, std::uint32_t offset, std::uint32_t frames) {
        EXPECT_EQ(offset, 0u);
        EXPECT_EQ(d[0][0], sample(next, 0));
        EXPECT_EQ(d[1][frames - 1], sample(next + frames - 1, 1));
        EXPECT_EQ(d[0][d.frames()], 0.0f);  // the guards stay zero
        next += frames;
        pieces.push_back(frames);
        return true;
      },
      3, 10000, 4000);
  EXPECT_EQ(pieces, (std::vector<std::uint32_t>{4000, 4000, 2000}));

  // A false answer stops the read.
  int calls = 0;
  src.visit([&](const Data&, std::uint32_t, std::uint32_t) { return ++calls, false; }, 0, 20000, 1000);
  EXPECT_EQ(calls, 1);

  // Data ending before the description does: the rest is silence.
  const RawCompressedSource shortSrc(description(20000, 2), path("s.raw"), 44, 1000 * 4);
  const Data d = shortSrc.read(0, 20000);
  expectSamples(d, 0, 1000, "short compressed");
  EXPECT_EQ(d[0][1000], 0.0f);
  EXPECT_EQ(d[1][19999], 0.0f);
}

TEST(WaveSink, PutVisitsTheWholeSource) {
  RecordingSink empty;
  empty.put(*ramSource(0, 2));
  // An empty source still causes a begin, but no write. There is no end in either list, so put
  // leaves that call to its user.
  EXPECT_EQ(empty.calls, (std::vector<std::string>{"begin 0"}));

  RecordingSink sink;
  sink.put(*ramSource(20000, 2));
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 20000", "write 0 20000 of 20000x2"}));
  ASSERT_EQ(sink.channel0.size(), 20000u);
  EXPECT_EQ(sink.channel0[19999], sample(19999, 0));
}

TEST(WaveTransform, SinkTransformsRunFunctionsOverRanges) {
  const auto src = ramSource(20000, 2);
  RecordingSink sink;
  SinkTransform t(*src, sink);
  EXPECT_FALSE(t.isStreamable());
  EXPECT_EQ(t.info(), src->info());

  // A view function: stops its range on 0, the next range still runs.
  int chunk = 0;
  // The first call answers 0, which ends the range 0 to 100 with nothing written. The second range
  // has 9000 frames and arrives as views of 8192 and 808, of which half is written: 4096 and 404.
  Transform::ViewFunction halve = [&](const DataView& v, Sink& s) -> Transform::Produced {
    if (chunk++ == 0) return std::uint32_t(0);
    s.write(v, 0, v.frames() / 2);
    return v.frames();
  };
  EXPECT_EQ(t.transform(src->info(), halve, {Range(0, 100), Range(1000, 10000)}), nullptr);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 20000", "write 0 4096 of 8192x2", "write 0 404 of 808x2", "end"}));
  // The first range wrote nothing, so the first recorded sample is frame 1000.
  EXPECT_EQ(sink.channel0[0], sample(1000, 0));

  // Without a function the views are copied.
  sink.clear();
  t.transform(src->info().slice(0, 10), Transform::ViewFunction{}, 0, 10);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 10", "write 0 10 of 10x2", "end"}));
  EXPECT_EQ(errorOf([&] { t.transform(Transform::ViewFunction{}, 20001, 1); }), "Invalid offset");

  // A data function works in pieces of 1024 frames of a work buffer.
  sink.clear();
  // Works in place on the buffer it is given, from offset on; what it leaves there is then written
  // to the sink. Only channel 0 is negated.
  Transform::DataFunction negate = [](Data& work, std::uint32_t offset, std::uint32_t frames) -> Transform::Produced {
    for (std::uint32_t f = offset; f < offset + frames; ++f) work[0][f] = -work[0][f];
    return true;
  };
  t.transform(negate, 100, 2100);
  // 2100 frames make pieces of 1024, 1024 and 52: three writes between begin and end.
  EXPECT_EQ(sink.calls.size(), 5u);
  EXPECT_EQ(sink.calls[1], "write 0 1024 of 1024x2");
  EXPECT_EQ(sink.calls[3], "write 0 52 of 52x2");
  ASSERT_EQ(sink.channel0.size(), 2100u);
  // The last output frame, 2099, is source frame 100 + 2099 = 2199.
  EXPECT_EQ(sink.channel0[2099], -sample(2199, 0));
  EXPECT_EQ(sink.begun.frames, 2100u);
}

TEST(WaveTransform, CollectedInMemory) {
  const auto src = ramSource(5000, 2);
  TransformImpl t(*src);
  // Mix to mono: the description says one channel, the work buffer has two.
  DataInfo mono = src->info().slice(1000, 3000);
  mono.channels = 1;
  Transform::DataFunction mix = [](Data& w, std::uint32_t offset, std::uint32_t frames) -> Transform::Produced {
    // Both channels are read before channel 0 is overwritten with the mean, so the mix needs no
    // second buffer. Channel 1 is left as it is and not taken into the result.
    for (std::uint32_t f = offset; f < offset + frames; ++f) w[0][f] = 0.5f * (w[0][f] + w[1][f]);
    return true;
  };
  // The two numbers are a start and a count, not a start and an end as in a Range, so the last
  // frame read is 3999.
  const auto out = t.transform(mono, mix, 1000, 3000);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->info().channels, 1);
  EXPECT_EQ(out->info().frames, 3000u);
  const Data d = out->read(0, 3000);
  EXPECT_EQ(d[0][0], 0.5f * (sample(1000, 0) + sample(1000, 1)));
  EXPECT_EQ(d[0][2999], 0.5f * (sample(3999, 0) + sample(3999, 1)));

  // Fewer frames than described: the rest is silence.
  const auto part = t.transform(src->info().slice(0, 3000), Transform::ViewFunction{}, {Range(0, 1000)});
  const Data p = part->read(0, 3000);
  EXPECT_EQ(p[1][999], sample(999, 1));
  EXPECT_EQ(p[1][1000], 0.0f);

  // More frames than described, or other channels, are refused rather than overrunning.
  EXPECT_EQ(errorOf([&] { t.transform(src->info().slice(0, 100), Transform::ViewFunction{}, 0, 200); }),
            "Invalid offset/len");
  DataInfo stereoWanted = src->info().slice(0, 100);
  // Passes on a view that borrows the first channel's pointer without copying samples. One channel
  // then meets a description of two, which is what has to be refused.
  Transform::ViewFunction monoOut = [](const DataView& v, Sink& s) -> Transform::Produced {
    DataView::Pointers p(1);
    p[0] = v.channel(0);
    s.write(DataView(std::move(p), v.frames()), 0, v.frames());
    return true;
  };
  EXPECT_THROW(t.transform(stereoWanted, monoOut, 0, 100), std::invalid_argument);
  // A data function claiming more frames than its work buffer holds.
  Transform::DataFunction liar = [](Data&, std::uint32_t, std::uint32_t) -> Transform::Produced { return std::uint32_t(5000); };
  // The piece has 100 frames at most, so the claimed 5000 must be rejected before anything is read
  // past the buffer.
  EXPECT_EQ(errorOf([&] { t.transform(liar, 0, 100); }), "Invalid offset/len");
  // Two ranges into one description.
  const auto joined = t.transform(src->info().slice(0, 20), Transform::ViewFunction{}, {Range(0, 10), Range(100, 110)});
  const Data j = joined->read(0, 20);
  EXPECT_EQ(j[0][9], sample(9, 0));
  EXPECT_EQ(j[0][10], sample(100, 0));
}

TEST(WaveTransform, ProcessingAdapterStopsAfterAFalsePiece) {
  const auto src = ramSource(5000, 2);
  RecordingSink sink;
  SinkTransform t(*src, sink);
  int calls = 0;
  // The second call answers false. Its piece is still written, but no third one is asked for,
  // although 5000 frames would make five.
  const auto adapted = Transform::processingAdapter([&](Data&, std::uint32_t, std::uint32_t) -> Transform::Produced {
    return ++calls < 2;
  });
  t.transform(src->info(), adapted, 0, 5000);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"begin 5000", "write 0 1024 of 1024x2", "write 0 1024 of 1024x2", "end"}));
}

// sox writes the files and decodes them; our sources over the sample data must agree.
TEST_F(WaveFileSources, SamplesOfSoxFilesAsSoxDecodesThem) {
  using S24 = ConverterImpl<TPCMLoader<LE, 3>>;
  const std::string wav = path("noise.wav");
  // The -R option makes the generated noise repeatable, so a failure can be reproduced.
  WaveTest::run("sox -R -n -r 48000 -c 2 -e signed-integer -b 24 '" + wav + "' synth 1.3 pinknoise vol 0.8 2>&1");
  // The samples come through standard output, so the messages of sox are kept out of it here. -D
  // turns dithering off, which would otherwise alter the values.
  const std::vector<float> want = WaveTest::floats(WaveTest::run("sox -D -R '" + wav + "' -t f32 -L - 2>/dev/null"));
  const auto frames = static_cast<std::uint32_t>(std::stoul(WaveTest::run("soxi -s '" + wav + "'")));
  ASSERT_EQ(want.size(), std::size_t(frames) * 2);

  const std::string bytes = readFile("noise.wav");
  // In a WAV file the samples follow the chunk name and its size, 4 bytes each, hence the 8 added
  // below.
  const std::size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  DataInfo info = description(frames, 2);
  info.bits = 24;
  const DataLocation at(data + 8);

  const StreamSource<S24> streamed(info, std::make_shared<FileReader>(wav), at);
  KVLib::IO::FileInStream in(wav);
  KVLib::IO::Reader reader(in);
  const RamSource loaded(info, S24(), reader, at);
  const Data a = streamed.read(0, frames);
  // Reading directly from the file and loading into memory must give identical samples.
  EXPECT_EQ(a, loaded.data());
  // Mismatches are counted, so a broken decode gives one failure and not one for each sample.
  // 24-bit values fit a float exactly, so equality is the right test.
  std::size_t bad = 0;
  for (std::uint32_t f = 0; f < frames; ++f)
    for (std::uint32_t c = 0; c < 2; ++c) bad += a[c][f] != want[f * 2 + c];
  EXPECT_EQ(bad, 0u);

  // Visited in pieces, the same samples arrive.
  std::uint32_t at0 = 0;
  // The offset given to the function is within a piece, so at0 keeps the position in the wave. A
  // mismatch answers false and stops the run, which also leaves at0 short of the frame count
  // checked at the end.
  streamed.process(
      [&](const Data& d, std::uint32_t offset, std::uint32_t n) {
        for (std::uint32_t f = 0; f < n; ++f) {
          if (d[1][offset + f] != want[(at0 + f) * 2 + 1]) {
            ADD_FAILURE() << "frame " << at0 + f;
            return false;
          }
        }
        at0 += n;
        return true;
      },
      0, frames, 5000);
  EXPECT_EQ(at0, frames);
}
