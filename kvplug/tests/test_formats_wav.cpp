/*
 * Exercises the WAV parser and the WAV sink from both sides. For reading, small helpers build RIFF
 * files byte by byte, and the tests parse them either from memory through one shared parser or
 * from a temporary file through File::parse, which reaches the streamed path as well. For writing,
 * a DataInfo and a block of samples go through a sink into a memory stream, and the resulting
 * chunks are picked apart by offset. Round-trip tests join the two halves. Some tests run sox,
 * soxi or a Python script as an independent witness, so those tools have to be present on the
 * machine.
 */
#include <kvplug/wave/formats/wav.h>

#include "formats_testutil.h"
#include "wavetest.h"

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KVPlug::Wave;
using FormatsTest::Bytes;
using FormatsTest::chunk;
using Mode = SegmentBase::Mode;

namespace {

const Wav wav;  // a parser of our own, outside the registry

// The stream and the reader end with this call, while the tests go on to read frames from the
// returned source. That works only because a source parsed from a reader holds its samples in
// memory. A null result means the parser declined the bytes; errors come out as exceptions.
std::shared_ptr<Source> parseBytes(const std::string& bytes, const File::file_source_type& request = {}) {
  KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
  KVLib::IO::Reader reader(in);
  return wav.parse(reader, request);
}

// Checks the type and the message of what f throws.
template <class E, class F>
void expectThrow(F&& f, const std::string& message) {
  // The handler for E has to come first, since E itself derives from std::exception here and the
  // general handler would otherwise report the right error as a wrong one. Classes derived from E
  // pass as E. All failures are non-fatal, so the caller carries on with its next case.
  try {
    f();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong error type: " << e.what() << ", expected " << message;
  }
}

// E stands alone in the template list so that a caller names just the expected type. The parsed
// source is dropped, because only the exception matters.
template <class E>
void expectError(const std::string& bytes, const std::string& message) {
  expectThrow<E>([&] { parseBytes(bytes); }, message);
}

// A 16-bit mono wave of `frames` frames of silence with the given extra chunks after the data.
std::string monoWave(std::uint32_t frames, const std::string& extra = {}, std::uint32_t rate = 44100) {
  // A mono 16-bit frame takes two bytes, so 1000 frames make a data chunk of 2000 bytes.
  return FormatsTest::riff("WAVE", FormatsTest::fmtChunk(1, 1, rate, 16) + chunk("data", std::string(frames * 2, '\0')) + extra);
}

// Copies one channel of the whole wave, from frame 0 up to info().frames, whatever play range the
// file sets. The copy outlives the Data block it was taken from.
std::vector<float> channel(const Source& s, unsigned c) {
  const Data d = s.read(0, s.info().frames);
  return std::vector<float>(d[c], d[c] + d.frames());
}

// Nine 32-bit words, 36 bytes in all. The third is the sample period in nanoseconds for 44100 Hz:
// 1000000000 / 44100 = 22675, rounded down. The `loops` argument only fills the count field; the
// caller has to append that many loopRecord() entries of 24 bytes itself.
Bytes smplHeader(std::uint32_t manufacturer, std::uint32_t product, std::uint32_t unity, std::uint32_t fraction,
                 std::uint32_t loops) {
  Bytes b;
  b.u32le(manufacturer).u32le(product).u32le(22675).u32le(unity).u32le(fraction).u32le(0).u32le(0).u32le(loops).u32le(0);
  return b;
}

// Appends one 24-byte record to b and returns the same b, so calls can be chained. `end` is the
// last frame inside the loop, unlike Segment, whose end lies one past it: a record of 10 to 99
// reads as the segment 10 to 100.
Bytes& loopRecord(Bytes& b, std::uint32_t id, std::uint32_t type, std::uint32_t start, std::uint32_t end,
                  std::uint32_t fraction = 0, std::uint32_t playCount = 0) {
  return b.u32le(id).u32le(type).u32le(start).u32le(end).u32le(fraction).u32le(playCount);
}

// A count followed by 24 bytes for each point, of which only the identifier (first word) and the
// frame offset (last word) are filled in. Names and lengths do not fit here; they come from the
// labl() and ltxt() notes that carry the same identifier.
std::string cueChunk(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& points) {
  Bytes b;
  b.u32le(std::uint32_t(points.size()));
  for (auto [id, offset] : points) b.u32le(id).u32le(0).u32le(0).u32le(0).u32le(0).u32le(offset);
  return chunk("cue ", b);
}

// A note on the cue point `id`: `length` counts frames from that point and `purpose` says what the
// range is for. The four zero words lie between purpose and text, and a zero byte ends the text
// even when it is empty.
std::string ltxt(std::uint32_t id, std::uint32_t length, const char* purpose, const std::string& text = {}) {
  Bytes b;
  b.u32le(id).u32le(length).codele(purpose).u16le(0).u16le(0).u16le(0).u16le(0).str(text).u8(0);
  return chunk("ltxt", b);
}

// Names the cue point `id`; the text ends with a zero byte.
std::string labl(std::uint32_t id, const std::string& text) {
  Bytes b;
  b.u32le(id).str(text).u8(0);
  return chunk("labl", b);
}

// The default identifier is lower-case "list" because the parser takes its notes from that one
// alone. "LIST" is passed in only to show that it is ignored.
std::string adtl(const std::string& subchunks, const char* id = "list") {
  Bytes b;
  b.codele("adtl").str(subchunks);
  return chunk(id, b);
}

// The code as a 32-bit number, for comparison with info().format or with words read out of a file.
std::uint32_t code(const char* c) { return KVLib::fourcc(c).value; }

// The manufacturer and product codes are what makes the parser treat a file as our own, which
// unlocks the "om:" labels and the private loop types. `count` must equal the number of records in
// `loops`. The root key is fixed at 60 with no fine tune.
std::string ownSmpl(const Bytes& loops = {}, std::uint32_t count = 0) {
  return chunk("smpl", smplHeader(code("KVI "), code("KVPL"), 60, 0, count).str(loops.b));
}

} // namespace

// --- files made by sox ---

class WavSox : public KVTest::TempDir {};

// Lets sox write each sample format with one, two and three channels, then compares the parser's
// floats with the ones sox decodes from the same file.
TEST_F(WavSox, DecodesLikeSox) {
  struct Case {
    const char* name;
    const char* options;
    std::uint32_t bits;
    DataInfo::Encoding encoding;
    // True where the parser has to give the very same float as sox; otherwise a difference of up
    // to 1e-6 passes.
    bool exact;
  };
  const Case cases[] = {
      {"u8", "-b 8 -e unsigned-integer", 8, DataInfo::Encoding::Byte, true},
      {"s16", "-b 16 -e signed-integer", 16, DataInfo::Encoding::Integer, true},
      {"s24", "-b 24 -e signed-integer", 24, DataInfo::Encoding::Integer, true},
      {"s32", "-b 32 -e signed-integer", 32, DataInfo::Encoding::Integer, false},  // sox rounds to 24 bits its own way
      {"f32", "-b 32 -e floating-point", 32, DataInfo::Encoding::Float, true},
      {"f64", "-b 64 -e floating-point", 64, DataInfo::Encoding::Float, false},
      {"alaw", "-e a-law", 8, DataInfo::Encoding::Byte, true},
      {"ulaw", "-e u-law", 8, DataInfo::Encoding::Byte, true},
  };
  for (const Case& c : cases) {
    for (unsigned channels : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(channels));
      const std::string file = path(std::string(c.name) + std::to_string(channels) + ".wav");
      // 0.05 seconds at 32000 Hz come to 1600 frames. With three channels each carries a different
      // signal, so a slip in the interleaving would show up as wrong samples.
      WaveTest::run("sox -n -r 32000 -c " + std::to_string(channels) + " " + c.options + " " + file +
                    " synth 0.05 sine 300-3000 sine 500 whitenoise vol 0.9 2>&1");
      const auto frames = std::stoul(WaveTest::run("soxi -s " + file));
      const auto expected = WaveTest::floats(WaveTest::run("sox " + file + " -t f32 -L -"));
      // Fatal on purpose: the comparison below indexes `expected` by frame and channel and would
      // run past its end if sox returned fewer samples.
      ASSERT_EQ(expected.size(), frames * channels);

      // In memory from the reader, and streamed from the file.
      KVLib::IO::FileInStream in(file);
      KVLib::IO::Reader reader(in);
      const auto ram = wav.parse(reader, {});
      const auto streamed = File::parse(file);
      for (const auto& source : {ram, streamed}) {
        // This compares pointers, not contents, to tell which of the two sources is being looked
        // at.
        SCOPED_TRACE(source == ram ? "in memory" : "streamed");
        ASSERT_TRUE(source);
        const DataInfo& info = source->info();
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.sampleRate, 32000u);
        EXPECT_EQ(info.bits, c.bits);
        EXPECT_EQ(info.encoding, c.encoding);
        EXPECT_EQ(info.format, code("WAVE"));
        EXPECT_EQ(info.start, 0u);
        EXPECT_EQ(info.end, frames);
        const Data d = source->read(0, info.frames);
        // Mismatches are counted and reported once per source, so a broken decoder gives one
        // failure instead of thousands.
        std::size_t bad = 0;
        for (std::size_t f = 0; f < frames; ++f)
          for (unsigned ch = 0; ch < channels; ++ch) {
            const float want = expected[f * channels + ch];
            const float got = d[ch][f];
            if (c.exact ? got != want : std::fabs(got - want) > 1e-6f) ++bad;
          }
        EXPECT_EQ(bad, 0u);
      }
      // Both pointers were asserted in the loop above, so they can be used here without another
      // check.
      EXPECT_TRUE(ram->isStreamable() == false && streamed->isStreamable());
    }
  }
}

// --- the header ---

TEST(WavReader, DeclinesWhatIsNotRiffWave) {
  // Declining means returning null without an error, which is a different outcome from the
  // exceptions for damaged WAVE files. The explicit lengths 11 and 16 are needed because the
  // literals contain zero bytes; the first one stops a letter short of "WAVE".
  for (const std::string& bytes : {std::string("RIFF\0\0\0\0WAV", 11), std::string("RIFX\4\0\0\0WAVEfmt ", 16),
                                  FormatsTest::riff("AVI ", FormatsTest::fmtChunk(1, 1, 8000, 16))})
    EXPECT_FALSE(parseBytes(bytes));
}

// Each case pins the frame count, the reported width and the first frame. The width differs by
// kind: 12-bit data reports its 16-bit container, while an extensible file with 24 valid bits in
// 32 reports 24.
TEST(WavReader, FrameCountsAndFormats) {
  using namespace FormatsTest;
  Bytes fact;
  fact.u32le(100);
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t frames, bits;
    DataInfo::Encoding encoding;
    std::vector<float> first;  // frame 0, every channel
  };
  // Little-endian words 0x800001 and 0x7FFFFF, that is -8388607 and 8388607, the lowest value but
  // one and the highest. With the filler they make 1000 bytes; at 6 bytes a frame that is 166
  // frames with 4 bytes left over.
  const std::string s24 = std::string("\x01\x00\x80\xFF\xFF\x7F", 6) + std::string(994, '\0');
  // The words 0x40000000 and 0x80000000, divided by 2^31, give 0.5 and -1.0. 400 bytes at 8 per
  // stereo frame make 50 frames.
  const std::string s32 = std::string("\x00\x00\x00\x40\x00\x00\x00\x80", 8) + std::string(392, '\0');
  // The low half of a double comes first in the file. 0x3FE0000000000000 is 0.5, and 800 bytes at
  // 8 per frame make 100 frames.
  const std::string d64 = Bytes().u32le(0).u32le(0x3FE00000).str(std::string(792, '\0'));
  const Case cases[] = {
      // 1000 bytes of stereo 24-bit PCM hold 166 whole frames.
      {"24-bit stereo", riff("WAVE", fmtChunk(1, 2, 44100, 24) + chunk("data", s24)), 166, 24,
       DataInfo::Encoding::Integer, {-8388607.0f / 8388608.0f, 8388607.0f / 8388608.0f}},
      // 12 bits are stored in 16-bit words.
      {"12-bit", riff("WAVE", fmtChunk(1, 1, 44100, 12) + chunk("data", Bytes().u16le(0x7FF0).zeros(98))), 50, 16,
       DataInfo::Encoding::Integer, {float(0x7FF0) / 32768.0f}},
      // 32-bit containers with 24 valid bits decode as 32-bit words.
      {"extensible 24 in 32", riff("WAVE", fmtExtensible(1, 2, 48000, 32, 24) + chunk("data", s32)), 50, 24,
       DataInfo::Encoding::Integer, {0.5f, -1.0f}},
      {"double", riff("WAVE", fmtChunk(3, 1, 44100, 64) + chunk("data", d64)), 100, 64, DataInfo::Encoding::Float,
       {0.5f}},
      // A float file takes its length from the fact chunk; a PCM file ignores it.
      {"float with fact", riff("WAVE", fmtChunk(3, 1, 44100, 32) + chunk("fact", fact) + chunk("data", std::string(800, '\0'))),
       100, 32, DataInfo::Encoding::Float, {0.0f}},
      {"PCM with fact", riff("WAVE", fmtChunk(1, 1, 44100, 16) + chunk("fact", fact) + chunk("data", std::string(800, '\0'))),
       400, 16, DataInfo::Encoding::Integer, {0.0f}},
      {"8-bit", riff("WAVE", fmtChunk(1, 1, 8000, 8) + chunk("data", std::string("\xFF\x80\x00", 3))), 3, 8,
       DataInfo::Encoding::Byte, {127.0f / 128.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = parseBytes(c.file);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->info().frames, c.frames);
    EXPECT_EQ(s->info().end, c.frames);
    EXPECT_EQ(s->info().bits, c.bits);
    EXPECT_EQ(s->info().encoding, c.encoding);
    // One frame is enough, since `first` lists frame 0 for every channel.
    const Data d = s->read(0, 1);
    for (std::size_t ch = 0; ch < c.first.size(); ++ch) EXPECT_EQ(d[ch][0], c.first[ch]) << "channel " << ch;
  }
}

// Each file here breaks one rule, and both the exception type and the message are fixed. The type
// matters to callers: a PCM width that cannot be decoded is an invalid_argument, a length that the
// data cannot supply is an out_of_range, and the rest are runtime_errors.
TEST(WavReader, RefusesDamagedAndUnsupportedFiles) {
  using namespace FormatsTest;
  Bytes bigFact;
  // 0x40000001 stereo float frames need 0x200000008 bytes: 8 in 32-bit arithmetic.
  bigFact.u32le(0x40000001);
  Bytes shortExt;
  // 20 bytes that announce an extension of 22 but end after its first two, so the subformat is not
  // there to be read.
  shortExt.u16le(0xFFFE).u16le(1).u32le(44100).u32le(88200).u16le(2).u16le(16).u16le(22).u16le(16);
  // Eight bytes of payload. The case with a fact of 3 mono float frames needs 12, so it has to
  // fail as a length mismatch.
  const std::string data = chunk("data", std::string(8, '\0'));

  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", data), "Invalid wav")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtChunk(1, 1, 44100, 16)), "Invalid wav")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", chunk("fmt ", shortExt) + data), "Invalid format chunk")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtExtensible(1, 1, 44100, 16, 16, 0) + data), "Invalid format chunk")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtExtensible(0xFFFE, 1, 44100, 16, 16) + data),
                                  "Invalid extensible format wav")));
  // A tag without a decoder is refused the same way whether it stands in the plain format field or
  // in the extensible subformat, as the next line shows.
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtChunk(2, 1, 44100, 4) + data), "Unsupported format")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtExtensible(0x55, 1, 44100, 16, 16) + data), "Unsupported format")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::invalid_argument>(riff("WAVE", fmtChunk(1, 1, 44100, 40) + data), "whut?")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::out_of_range>(riff("WAVE", fmtChunk(3, 1, 44100, 32) + chunk("fact", Bytes().u32le(3)) + data),
                                 "Wave data length mismatch")));
  EXPECT_NO_FATAL_FAILURE((expectError<std::out_of_range>(riff("WAVE", fmtChunk(3, 2, 44100, 32) + chunk("fact", bigFact) + data),
                                 "Wave data length mismatch")));
  // No channels would divide by zero; floats come in 4 or 8 bytes only.
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtChunk(1, 0, 44100, 16) + data), "Unsupported channel count")));
  for (std::uint16_t bits : {16, 24, 48})
    EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtChunk(3, 1, 44100, bits) + data), "Unsupported float format")));
  // The float width check has to cover the extensible form too, not just the plain tag 3.
  EXPECT_NO_FATAL_FAILURE((expectError<std::runtime_error>(riff("WAVE", fmtExtensible(3, 1, 44100, 24, 24) + data), "Unsupported float format")));
}

TEST(WavReader, AFileCutShortReadsAsTheFramesItHolds) {
  using namespace FormatsTest;
  // The data chunk promises 100 frames; 10 and a half are there.
  Bytes body;
  // The header is spelled out by hand so that its size can disagree with the payload: 200 bytes
  // claimed, 21 given.
  body.str("data").u32le(200);
  for (int i = 0; i < 10; ++i) body.u16le(0x4000);
  // Half a sample. It must be dropped, not rounded up to an eleventh frame or padded with a zero
  // byte.
  body.u8(0x40);
  std::string file = riff("WAVE", fmtChunk(1, 1, 44100, 16) + body.b);
  file.pop_back();  // the RIFF pad byte: the file ends inside frame 10
  const auto s = parseBytes(file);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->info().frames, 10u);
  EXPECT_EQ(s->info().end, 10u);
  EXPECT_EQ(channel(*s, 0), std::vector<float>(10, 0.5f));
}

class WavFile : public KVTest::TempDir {};

// The same rule as for the file in memory, on the path that leaves the samples in the file and
// fetches them on read().
TEST_F(WavFile, AStreamedFileCutShortReadsAsTheFramesItHolds) {
  using namespace FormatsTest;
  Bytes body;
  // Claims 40000 bytes, while the loop below supplies 34000, which are 17000 frames. 0xC000 is
  // -16384 as a signed word, or -0.5.
  body.str("data").u32le(20000 * 2);
  for (int i = 0; i < 17000; ++i) body.u16le(0xC000);
  writeFile("short.wav", riff("WAVE", fmtChunk(1, 1, 44100, 16) + body.b));
  const auto s = File::parse(path("short.wav"));
  // Asserts streaming first, since a source loaded into memory would pass the remaining checks
  // without touching the code this test is for.
  ASSERT_TRUE(s && s->isStreamable());
  EXPECT_EQ(s->info().frames, 17000u);
  EXPECT_EQ(channel(*s, 0), std::vector<float>(17000, -0.5f));

  // A wavetable grown past its data reads silence there, not the chunks after the data,
  // even where the request would stream it.
  const std::string marker = chunk("clm ", "<!>2048 1 wavetable (x)");
  // 10000 bytes are 5000 frames, which the marker's cycle of 2048 rounds up to three cycles, 6144
  // frames. The marker chunk lies right behind the data, so a read that simply went on in the file
  // would return its bytes as samples.
  writeFile("grown.wav", riff("WAVE", fmtChunk(1, 1, 44100, 16) + chunk("data", std::string(10000, '\x20')) + marker));
  const auto grown = File::parse(path("grown.wav"));
  ASSERT_EQ(grown->info().frames, 6144u);
  const auto g = channel(*grown, 0);
  // The byte 0x20 repeated gives the word 0x2020, a value clearly apart from silence, so the
  // border at frame 5000 is exact. The remaining 1144 frames are the growth from 5000 to 6144.
  EXPECT_EQ(std::count(g.begin(), g.begin() + 5000, float(0x2020) / 32768.0f), 5000);
  EXPECT_EQ(std::count(g.begin() + 5000, g.end(), 0.0f), 1144);
}

// The sampler chunk's unity note and pitch fraction, read as root key and fine tune, against
// libsndfile's reading of the same files: the same pitch, and a fine tune within 50 cents.
TEST_F(WavFile, SamplerTuningAgreesWithLibsndfile) {
  // The chunk stores the pitch fraction in units of a semitone divided by 2^32, so 25 cents become
  // 0x40000000. The limit is needed because 100 cents would be 2^32, one more than the field
  // holds.
  const auto fraction = [](double cents) {
    return std::uint32_t(std::min(4294967295.0, std::floor(cents * 4294967296.0 / 100.0 + 0.5)));
  };
  // A fraction above 50 cents moves to the next key with a negative fine tune: 60 plus 51 cents
  // reads as 61 less 49, while exactly 50 stays on 60. samePitch is off where the top key forces
  // the fraction down to 50, since the pitch then differs from the file's.
  struct Case {
    std::uint32_t unity, fraction;
    int root, fine;
    bool samePitch = true;
  } cases[] = {
      {60, 0, 60, 0},
      {60, fraction(25), 60, 25},
      {60, 0x80000000u, 60, 50},
      {60, fraction(51), 61, -49},
      {59, fraction(70), 60, -30},
      // What our writer stores for 60 less 30 cents.
      {59, std::uint32_t((std::uint64_t(70) << 32) / 100), 60, -30},
      {61, fraction(99), 62, -1},
      {60, 0xFFFFFFFFu, 61, 0},
      {0, fraction(88), 1, -12},
      // No key above the top one: the fraction is limited instead.
      {127, fraction(70), 127, 50, false},
  };
  // All the files go to one run of the script, which answers with two numbers for each file in the
  // order of the arguments. The second loop depends on that order.
  std::string paths;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "t" + std::to_string(i) + ".wav";
    writeFile(name, monoWave(100, chunk("smpl", smplHeader(0, 0, cases[i].unity, cases[i].fraction, 0))));
    paths += " '" + path(name) + "'";
  }
  std::istringstream witness(WaveTest::run("python3 '" KV_TEST_DATA_DIR "/sndfile_instrument.py'" + paths));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(c.unity) + " and " + std::to_string(c.fraction));
    int baseNote = 0, detune = 0;
    // Stops the test if the script printed too little, instead of comparing against the zeros set
    // above.
    ASSERT_TRUE(witness >> baseNote >> detune);
    const auto s = File::parse(path("t" + std::to_string(i) + ".wav"));
    EXPECT_EQ(s->info().rootKey, c.root);
    EXPECT_EQ(s->info().fineTune, c.fine);
    if (c.samePitch) {
      // Compared as one number in cents, because the two readers may split a pitch differently: 61
      // less 49 and 60 plus 51 are both 6051.
      EXPECT_EQ(int(s->info().rootKey) * 100 + s->info().fineTune, baseNote * 100 + detune);
    }
  }
}

TEST(WavReader, ChunksAfterADamagedOneAreNotNeeded) {
  using namespace FormatsTest;
  Bytes inst;
  // The seven bytes are note, fine tune, gain, low and high key, low and high velocity.
  inst.u8(64).u8(0).u8(0).u8(0).u8(127).u8(0).u8(127);
  // The "smpl" after the instrument chunk claims 36 bytes and has 10.
  const std::string file = riff("WAVE", fmtChunk(1, 1, 44100, 16) + chunk("data", std::string(20, '\0')) +
                                            chunk("inst", inst) + std::string("smpl\x24\0\0\0", 8) + std::string(10, '\0'));
  // The damaged chunk must neither throw nor undo what was read before it: the samples and the
  // root key 64 from the instrument chunk stay.
  const auto s = parseBytes(file);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->info().frames, 10u);
  EXPECT_EQ(s->info().rootKey, 64);
}

// --- metadata chunks ---

TEST(WavMetadata, SamplerLoops) {
  // The identifiers 5 to 8 are chosen to differ from the positions, because an unnamed loop is
  // named by its position in the result, "1" to "4", and not by its identifier.
  Bytes loops;
  loopRecord(loops, 5, 1, 10, 99, 0, 3);          // bidirectional, inclusive end 99
  loopRecord(loops, 6, 0, 200, 5000);             // end beyond the wave
  loopRecord(loops, 7, 2, 300, 400);              // backward
  loopRecord(loops, 8, 9, 0, 9);                  // unknown type: a plain range
  // The unity note 0x3C is key 60, and 0x80000000 is half a semitone, read as 50 cents.
  const std::string smpl = chunk("smpl", smplHeader(0, 0, 0x3C, 0x80000000u, 4).str(loops.b));
  const auto s = parseBytes(monoWave(1000, smpl));
  ASSERT_TRUE(s);
  const auto& l = s->info().loops;
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], [] {
    Segment e("1", 10, 100, Mode::Bidirectional);
    e.repeats = 3;
    return e;
  }());
  // The stored end of 5000 would become 5001 and is cut to the wave's 1000 frames, so a segment
  // stays inside the data.
  EXPECT_EQ(l[1], Segment("2", 200, 1000, Mode::Forward));
  EXPECT_EQ(l[2], Segment("3", 300, 401, Mode::Backward));
  EXPECT_EQ(l[3], Segment("4", 0, 10, Mode::None));
  EXPECT_EQ(s->info().rootKey, 60);
  EXPECT_EQ(s->info().fineTune, 50);
}

TEST(WavMetadata, OnlyTheFirstForeignSamplerChunkCounts) {
  Bytes a, b;
  loopRecord(a, 1, 0, 0, 9);
  loopRecord(b, 2, 0, 20, 29);
  const std::string file = monoWave(100, chunk("smpl", smplHeader(0, 0, 40, 0, 1).str(a.b)) +
                                             chunk("smpl", smplHeader(0, 0, 50, 0, 1).str(b.b)));
  const auto s = parseBytes(file);
  // The second chunk adds nothing: neither its loop at 20 nor its root key 50 comes through.
  ASSERT_EQ(s->info().loops.size(), 1u);
  EXPECT_EQ(s->info().rootKey, 40);
  // A later chunk of our own replaces the root and adds its loops.
  const auto own = parseBytes(monoWave(100, chunk("smpl", smplHeader(0, 0, 40, 0, 1).str(a.b)) + ownSmpl(b, 1)));
  EXPECT_EQ(own->info().loops.size(), 2u);
  EXPECT_EQ(own->info().rootKey, 60);
}

TEST(WavMetadata, CuesAndRegions) {
  // Cue 1 has nothing: no segment. Cue 2 has a region note of 50 frames: a plain range named
  // by its number. Cue 3 is a labelled slice; cue 4 a pinned slice with a crossfade.
  // The first text of an identifier names it; an empty one does not.
  const std::string list =
      adtl(ltxt(2, 50, "RNG") + labl(3, "hit") + ltxt(3, 100, "SLC") + ltxt(4, 30, "PSLC") + ltxt(4, 7, "XFAD"));
  // Names count the segments that are kept: cue 1 is dropped, so cue 2 becomes "1" and cue 4
  // becomes "3". The empty text in the slice note for cue 3 comes after the label and leaves "hit"
  // in place.
  const auto s = parseBytes(monoWave(1000, cueChunk({{1, 10}, {2, 20}, {3, 300}, {4, 990}}) + list));
  const auto& l = s->info().loops;
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], Segment("1", 20, 70, Mode::None));
  EXPECT_EQ(l[1], Segment("hit", 300, 400, Mode::Slice));
  // The note asks for 30 frames from 990, which would end at 1020, so the end is cut to the wave's
  // 1000.
  Segment pinned("3", 990, 1000, Mode::PinnedSlice);
  // The "XFAD" note uses its length field for the crossfade in frames; it does not add a segment
  // or change the range of the other note.
  pinned.xfade = 7;
  EXPECT_EQ(l[2], pinned);
  EXPECT_TRUE(s->info().hasSlices());
}

// The play range can come from two sources, and neither may leave a segment behind in
// info().loops.
TEST(WavMetadata, PlayRangeFromNotesAndOwnLabels) {
  // A "STRT" note sets the play range in any file.
  const auto strt = parseBytes(monoWave(1000, cueChunk({{0, 100}}) + adtl(ltxt(0, 300, "STRT"))));
  // The cue gives the start, 100, and the note's length of 300 gives the end, 400.
  EXPECT_EQ(strt->info().range(), Range(100, 400));
  EXPECT_TRUE(strt->info().loops.empty());

  // The labels move the play range only in our own files.
  const std::string labels = cueChunk({{0, 100}, {1, 900}}) + adtl(labl(0, "om:start") + labl(1, "om:end"));
  const auto foreign = parseBytes(monoWave(1000, labels));
  EXPECT_EQ(foreign->info().range(), Range(0, 1000));
  // The sampler chunk has no loops here; it is present only for the two codes that mark the file
  // as ours. With it the same labels take effect.
  const auto own = parseBytes(monoWave(1000, ownSmpl() + labels));
  EXPECT_EQ(own->info().range(), Range(100, 900));
  EXPECT_TRUE(own->info().loops.empty());
}

// In our own files the loop types from 32 upwards carry a segment mode directly, type minus 32,
// which lets one record hold modes that the standard types cannot express. The record's fraction
// field then holds the crossfade in frames.
TEST(WavMetadata, OwnLoopTypesAndFractionAsCrossfade) {
  Bytes loops;
  for (std::uint32_t t = 32; t <= 37; ++t) loopRecord(loops, t, t, 10 * t, 10 * t + 4, 5);
  const auto s = parseBytes(monoWave(1000, ownSmpl(loops, 6)));
  const auto& l = s->info().loops;
  // Type 32 is a plain range, which an empty cue would drop: it is 5 frames long here.
  ASSERT_EQ(l.size(), 6u);
  for (std::uint32_t t = 32; t <= 37; ++t) {
    EXPECT_EQ(l[t - 32].mode, Mode(t - 32));
    EXPECT_EQ(l[t - 32].xfade, 5u);
  }
}

// The cue and note match those that give a range in the mixed-case test above, so the identifier
// is all that keeps the segment away.
TEST(WavMetadata, UpperCaseListIsNotOurs) {
  const auto s = parseBytes(monoWave(1000, cueChunk({{2, 20}}) + adtl(ltxt(2, 50, "RNG"), "LIST")));
  EXPECT_TRUE(s->info().loops.empty());
}

TEST(WavMetadata, Instrument) {
  // Expected results show the clean-up. A note above 127 reads as 255, and the fine tune is held
  // within 50 cents either way. Keys and velocities above 127 count as 0, and a reversed pair is
  // put in order: velocities 10 and 0xFF become 10 and 0, then 0 to 10. When all four are zero
  // there are no bounds at all.
  struct Case {
    std::uint8_t note, fine, lowKey, highKey, lowVel, highVel;
    std::uint8_t root;
    std::int8_t fineTune;
    std::optional<Bounds> bounds;
  };
  const Case cases[] = {
      {60, 0, 0, 0, 0, 0, 60, 0, std::nullopt},
      {60, std::uint8_t(-70), 80, 20, 1, 127, 60, -50, Bounds{{20, 1}, {80, 127}}},
      {200, 70, 0x90, 100, 10, 0xFF, 255, 50, Bounds{{0, 0}, {100, 10}}},
      {255, 10, 0, 127, 0, 127, 255, 10, Bounds{{0, 0}, {127, 127}}},
  };
  for (const Case& c : cases) {
    Bytes inst;
    // The third byte, the gain, stays 0 because no expectation here depends on it.
    inst.u8(c.note).u8(c.fine).u8(0).u8(c.lowKey).u8(c.highKey).u8(c.lowVel).u8(c.highVel);
    const auto s = parseBytes(monoWave(10, chunk("inst", inst)));
    EXPECT_EQ(s->info().rootKey, c.root);
    EXPECT_EQ(s->info().fineTune, c.fineTune);
    EXPECT_EQ(s->info().bounds, c.bounds);
  }
}

TEST(WavMetadata, AcidTempoAndRoot) {
  // Builds the 24-byte chunk, with the flags first and the tempo as a float in the last four
  // bytes.
  const auto acid = [](std::uint32_t flags, std::uint16_t root, float tempo) {
    Bytes b;
    b.u32le(flags).u16le(root).u16le(0x8000).u32le(0).u32le(4).u16le(4).u16le(4).f32le(tempo);
    return chunk("acid", b);
  };
  // The tempo is held between 0 and 300.
  EXPECT_EQ(parseBytes(monoWave(10, acid(0, 0, 500)))->info().tempo, 300.0f);
  EXPECT_EQ(parseBytes(monoWave(10, acid(0, 0, -20)))->info().tempo, 0.0f);
  // A NaN fails every comparison, so a plain clamp could pass it through; the expected result is
  // 0.
  EXPECT_EQ(parseBytes(monoWave(10, acid(0, 0, NAN)))->info().tempo, 0.0f);
  const auto rooted = parseBytes(monoWave(10, acid(2, 62, 120)));
  EXPECT_EQ(rooted->info().tempo, 120.0f);
  EXPECT_EQ(rooted->info().rootKey, 62);
  // An instrument chunk's root wins.
  Bytes inst;
  inst.u8(50).zeros(6);
  // The instrument chunk comes first in the file here, and the later tempo chunk must not replace
  // its root key.
  EXPECT_EQ(parseBytes(monoWave(10, chunk("inst", inst) + acid(2, 62, 120)))->info().rootKey, 50);
}

// The marker text gives a cycle length. An accepted one yields a loop over the first cycle, the
// wavetable flag and a root key worked out from rate and cycle length, and it grows a wave that
// does not end on a cycle boundary.
TEST(WavMetadata, WavetableMarker) {
  const auto clm = [](const std::string& text) { return chunk("clm ", text); };
  const std::string marker = clm("<!>2048 10000000 wavetable (x)");

  const auto exact = parseBytes(monoWave(4096, marker));
  EXPECT_EQ(exact->info().loops, std::vector<Segment>{Segment("cycle", 0, 2048, Mode::Forward)});
  EXPECT_EQ(exact->info().range(), Range(0, 4096));
  EXPECT_EQ(exact->info().flags & DataInfo::WavetableFlag, DataInfo::WavetableFlag);
  // 44100 / 2048 Hz, 21.53 Hz, is key 17 (21.83 Hz) less 24 cents.
  EXPECT_EQ(exact->info().rootKey, 17);
  // The exact distance is about 23.4 cents below key 17, so the expected value is the next whole
  // cent down and not the nearest one.
  EXPECT_EQ(exact->info().fineTune, -24);

  // 5000 frames grow to three cycles; the added frames are silence.
  const std::string loud = FormatsTest::riff(
      "WAVE", FormatsTest::fmtChunk(1, 1, 44100, 16) + chunk("data", std::string(10000, '\x20')) + marker);
  const auto grown = parseBytes(loud);
  EXPECT_EQ(grown->info().end, 6144u);
  EXPECT_EQ(grown->info().frames, 6144u);
  const auto samples = channel(*grown, 0);
  ASSERT_EQ(samples.size(), 6144u);
  EXPECT_EQ(std::count(samples.begin(), samples.begin() + 5000, float(0x2020) / 32768.0f), 5000);
  EXPECT_EQ(std::count(samples.begin() + 5000, samples.end(), 0.0f), 1144);

  // An existing forward loop of one cycle is kept instead.
  Bytes loop;
  // Frames 2048 to 4095, both included, are 2048 frames: exactly one cycle, though not the first.
  loopRecord(loop, 0, 0, 2048, 4095);
  const auto kept = parseBytes(monoWave(4096, chunk("smpl", smplHeader(0, 0, 30, 0, 1).str(loop.b)) + marker));
  EXPECT_EQ(kept->info().loops.size(), 1u);
  EXPECT_EQ(kept->info().loops[0].start, 2048u);
  // The sampler chunk's key stays; the key 17 computed from the cycle length must not overwrite
  // it.
  EXPECT_EQ(kept->info().rootKey, 30);

  // The refused forms cover cycle lengths that are not taken (0, 3000, 4096), a missing space
  // after "wavetable", a trailing newline, a missing second number and an overlong text.
  // 18446744073709553664 is 2^64 + 2048, which would wrap round to a valid 2048 if the overflow
  // went unnoticed.
  for (const std::string& bad :
       {clm("<!>0 10000000 wavetable (x)"), clm("<!>3000 10000000 wavetable (x)"), clm("<!>4096 1 wavetable (x)"),
        clm("<!>2048 10000000 wavetable"), clm("<!>2048 10000000 wavetable (x)\n"), clm("<!>2048 wavetable (x)"),
        clm("<!>18446744073709553664 1 wavetable ()"), clm("<!>2048 1 wavetable " + std::string(5000, 'x'))}) {
    const auto s = parseBytes(monoWave(4096, bad));
    // The message skips the 8-byte chunk header and is cut to 40 characters because of the
    // 5000-letter case.
    EXPECT_TRUE(s->info().loops.empty()) << bad.substr(8, 40);
    EXPECT_EQ(s->info().flags, 0u);
  }
  // The low 32 bits of a 64-bit number: 2^32 + 1024.
  EXPECT_EQ(parseBytes(monoWave(4096, clm("<!>4294968320 1 wavetable ")))->info().loops.at(0).end, 1024u);
}

// --- writing ---

namespace {

// The payload of the first chunk with this id in a RIFF file's top level, or nothing.
std::optional<std::string> findChunk(const std::string& file, const std::string& id) {
  // The first chunk begins after "RIFF", the size and the form type, 4 bytes each.
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    // Each byte goes through uint8_t, since a negative char would fill the higher bits with ones.
    // The top byte is widened to 32 unsigned bits before its shift, which would otherwise overflow
    // an int.
    const std::uint32_t size = std::uint8_t(file[at + 4]) | (std::uint8_t(file[at + 5]) << 8) |
                               (std::uint8_t(file[at + 6]) << 16) | (std::uint32_t(std::uint8_t(file[at + 7])) << 24);
    if (file.compare(at, 4, id) == 0) return file.substr(at + 8, size);
    // A payload of odd length is followed by a pad byte that its size does not count: 7 bytes
    // advance by 8 + 7 + 1 = 16.
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// Lists the identifiers in file order with repeats kept, so a test can pin both which chunks are
// written and where.
std::vector<std::string> chunkIds(const std::string& file) {
  std::vector<std::string> ids;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::uint32_t size = std::uint8_t(file[at + 4]) | (std::uint8_t(file[at + 5]) << 8) |
                               (std::uint8_t(file[at + 6]) << 16) | (std::uint32_t(std::uint8_t(file[at + 7])) << 24);
    ids.push_back(file.substr(at, 4));
    at += 8 + size + (size & 1);
  }
  return ids;
}

// Little-endian, like the rest of a RIFF file. There is no bounds check: at + 4 must not exceed
// the size, so tests assert the chunk size where it is in question.
std::uint32_t u32(const std::string& s, std::size_t at) {
  return std::uint8_t(s[at]) | (std::uint8_t(s[at + 1]) << 8) | (std::uint8_t(s[at + 2]) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}
std::uint16_t u16(const std::string& s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | (std::uint8_t(s[at + 1]) << 8));
}

// Sets what a wave needs and a play range over all its frames. Root key, tempo, loops and the rest
// keep their defaults, and the plain-wave test relies on that to see no optional chunks.
DataInfo description(std::uint32_t frames, std::uint8_t channels, std::uint32_t bits, DataInfo::Encoding encoding) {
  DataInfo d;
  d.frames = frames;
  d.end = frames;
  d.channels = channels;
  d.bits = bits;
  d.encoding = encoding;
  d.sampleRate = 44100;
  d.format = code("WAVE");
  return d;
}

// `samples` is interleaved, frame by frame, while Data keeps each channel apart. `channels` must
// not be 0, and samples left over after the last whole frame are ignored.
Data block(std::uint8_t channels, const std::vector<float>& samples) {
  const auto frames = std::uint32_t(samples.size() / channels);
  Data d(frames, channels);
  for (std::uint32_t f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) d[c][f] = samples[f * channels + c];
  return d;
}

// Runs a sink through its required order, begin, write, end, with all frames in a single write.
// The bytes are fetched only after end(), when the file is complete.
std::string writeWave(const DataInfo& info, const Data& data) {
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  WavSink sink(writer);
  sink.begin(info);
  sink.write(DataView(data), 0, data.frames());
  sink.end();
  const auto& bytes = out.data();
  return std::string(bytes.begin(), bytes.end());
}

// An absent data chunk gives an empty string, so the comparison in the test fails instead of
// reading an empty optional.
std::string dataOf(const DataInfo& info, const std::vector<float>& samples) {
  return findChunk(writeWave(info, block(info.channels, samples)), "data").value_or("");
}

} // namespace

// Three chunk shapes appear: 16 bytes for PCM of 8 or 16 bits, 18 for float and 40, the extensible
// form, for wider PCM. Widths are rounded up to whole bytes, 12 to 16 and 20 to 24; a 64-bit float
// description is stored as 32-bit, and an unset one as 16-bit PCM.
TEST(WavWriter, FormatChunkByDescription) {
  struct Case {
    std::uint32_t bits;
    DataInfo::Encoding encoding;
    std::size_t size;
    std::uint16_t tag, storedBits;
  };
  const Case cases[] = {
      {24, DataInfo::Encoding::Integer, 40, 0xFFFE, 24}, {16, DataInfo::Encoding::Integer, 16, 1, 16},
      {32, DataInfo::Encoding::Float, 18, 3, 32},        {64, DataInfo::Encoding::Float, 18, 3, 32},
      {12, DataInfo::Encoding::Integer, 16, 1, 16},      {8, DataInfo::Encoding::Byte, 16, 1, 8},
      {16, DataInfo::Encoding::Unset, 16, 1, 16},        {0, DataInfo::Encoding::Unset, 16, 1, 16},
      {20, DataInfo::Encoding::Integer, 40, 0xFFFE, 24}, {32, DataInfo::Encoding::Integer, 40, 0xFFFE, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    const std::string file = writeWave(description(4, 2, c.bits, c.encoding), block(2, std::vector<float>(8, 0.25f)));
    const auto fmt = findChunk(file, "fmt ");
    ASSERT_TRUE(fmt);
    EXPECT_EQ(fmt->size(), c.size);
    EXPECT_EQ(u16(*fmt, 0), c.tag);
    EXPECT_EQ(u16(*fmt, 2), 2);
    EXPECT_EQ(u32(*fmt, 4), 44100u);
    // Bytes per second, then bytes per frame: 24-bit stereo gives 44100 * 2 * 3 = 264600 and 6.
    EXPECT_EQ(u32(*fmt, 8), 44100u * 2 * c.storedBits / 8);
    EXPECT_EQ(u16(*fmt, 12), 2 * c.storedBits / 8);
    EXPECT_EQ(u16(*fmt, 14), c.storedBits);
    if (c.size == 18) {
      EXPECT_EQ(u16(*fmt, 16), 0);
    }
    if (c.size == 40) {
      EXPECT_EQ(u16(*fmt, 16), 22);
      // The valid bits equal the stored width, so a 20-bit description is written as 24 valid
      // bits.
      EXPECT_EQ(u16(*fmt, 18), c.storedBits);
      // The subformat identifier fills the last 16 of the 40 bytes. The four bytes before it are
      // not checked.
      EXPECT_EQ(fmt->substr(24), std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16));
    }
    // Four stereo frames are 8 samples, so 24-bit data takes 24 bytes.
    EXPECT_EQ(findChunk(file, "data")->size(), 8u * c.storedBits / 8);
    EXPECT_EQ(u32(file, 4), file.size() - 8);
  }
}

// 1.0 times the scale is one more than the largest integer word, so it must be limited and not
// wrap to the negative end: at 16 bits 32768 becomes 32767. Values beyond full scale end at the
// same limits, and NaN becomes silence, 0x80 in unsigned 8-bit data.
TEST(WavWriter, SampleConversion) {
  const auto ints16 = dataOf(description(4, 1, 16, DataInfo::Encoding::Integer), {1.0f, -1.0f, 1.5f, -1.5f});
  EXPECT_EQ(ints16, Bytes().u16le(32767).u16le(std::uint16_t(-32768)).u16le(32767).u16le(std::uint16_t(-32768)).b);
  // 8-bit WAV data is unsigned whatever the description's encoding says.
  for (auto e : {DataInfo::Encoding::Byte, DataInfo::Encoding::Integer, DataInfo::Encoding::Unset})
    EXPECT_EQ(dataOf(description(5, 1, 8, e), {1.0f, -1.0f, 2.0f, 0.0f, NAN}), std::string("\xFF\x00\xFF\x80\x80", 5));
  EXPECT_EQ(dataOf(description(2, 1, 32, DataInfo::Encoding::Integer), {1.0f, -1.0f}),
            Bytes().u32le(2147483647).u32le(std::uint32_t(-2147483648ll)).b);
  // Words read and written again are the same words: the writer's scale is the reader's.
  for (std::uint32_t bits : {8u, 16u, 24u}) {
    SCOPED_TRACE(bits);
    const DataInfo info = description(5, 1, bits, bits == 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer);
    // One word step, 2^-15 at 16 bits, and `top` is the matching 32768. The third sample is then
    // floor(17521.05) = 17521 steps. Every value lies exactly on a step, so the comparison can ask
    // for equality, and the list includes both ends of the range.
    const float step = std::ldexp(1.0f, 1 - int(bits));
    const float top = std::ldexp(1.0f, int(bits) - 1);
    const std::vector<float> words = {-1.0f, -step, std::floor(top * 0.5347f) * step, (top - 1) * step, 0.0f};
    const std::string file = writeWave(info, block(1, words));
    KVLib::IO::ByteInStream in(file.data(), std::int64_t(file.size()));
    KVLib::IO::Reader reader(in);
    const auto back = File::parse(reader, File::file_source_type());
    const Data got = back->read(0, 5);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(got[0][i], words[i]) << i;
  }
  // 0.5 is 0x400000 with the low byte first, and -2.0 is limited to 0x800000, the lowest word.
  EXPECT_EQ(dataOf(description(2, 1, 24, DataInfo::Encoding::Integer), {0.5f, -2.0f}),
            Bytes().u8(0x00).u8(0x00).u8(0x40).u8(0x00).u8(0x00).u8(0x80).b);
  // Floats are stored as they are: -3.0 is not limited to full scale.
  EXPECT_EQ(dataOf(description(1, 2, 32, DataInfo::Encoding::Float), {0.1f, -3.0f}), Bytes().f32le(0.1f).f32le(-3.0f).b);
}

TEST(WavWriter, PlainWaveGetsOnlyFormatSamplerAndData) {
  const std::string file = writeWave(description(10, 1, 16, DataInfo::Encoding::Integer), block(1, std::vector<float>(10)));
  EXPECT_EQ(chunkIds(file), (std::vector<std::string>{"fmt ", "smpl", "data"}));
  const auto smpl = *findChunk(file, "smpl");
  ASSERT_EQ(smpl.size(), 36u);
  // The same two codes that ownSmpl() uses, so the parser knows a written file as ours even when
  // it has no loops.
  EXPECT_EQ(u32(smpl, 0), code("KVI "));
  EXPECT_EQ(u32(smpl, 4), code("KVPL"));
  EXPECT_EQ(u32(smpl, 8), 1000000000u / 44100);
  // The description leaves the root key at its default, and this is the word stored for it.
  EXPECT_EQ(u32(smpl, 12), 0xFFFFFFFFu);
  EXPECT_EQ(u32(smpl, 28), 0u);
}

// Covers where each part of a description ends up: forward loops in the sampler chunk, slices and
// the play range among the cue points, names and lengths in the list, tuning in both the sampler
// and the instrument chunk.
TEST(WavWriter, PlayRangeSlicesAndTuning) {
  DataInfo d = description(1000, 1, 16, DataInfo::Encoding::Integer);
  d.start = 100;
  d.end = 900;
  d.rootKey = 60;
  d.fineTune = -30;
  d.loops = {Segment("fwd", 10, 20, Mode::Forward), Segment("s", 200, 300, Mode::Slice)};
  const std::string file = writeWave(d, block(1, std::vector<float>(1000)));
  EXPECT_EQ(chunkIds(file), (std::vector<std::string>{"fmt ", "smpl", "inst", "list", "cue ", "data"}));

  const auto smpl = *findChunk(file, "smpl");
  // The pitch fraction is unsigned, so 60 less 30 cents has to be stored as 59 plus 70 cents; both
  // are 5970 cents.
  EXPECT_EQ(u32(smpl, 12), 59u);
  EXPECT_EQ(u32(smpl, 16), std::uint32_t((std::uint64_t(70) << 32) / 100));
  ASSERT_EQ(u32(smpl, 28), 1u);  // only the forward loop
  EXPECT_EQ(smpl.size(), 36u + 24u);
  EXPECT_EQ(u32(smpl, 36), 2u);   // identifiers 0 and 1 belong to the play range
  EXPECT_EQ(u32(smpl, 44), 10u);
  EXPECT_EQ(u32(smpl, 48), 19u);  // inclusive end

  const auto cue = *findChunk(file, "cue ");
  // Points of 24 bytes start at 4, 28 and 52, with the frame offset 20 bytes into each. The
  // identifiers are 0, 1 and 3, because 2 went to the forward loop in the sampler chunk.
  ASSERT_EQ(u32(cue, 0), 3u);
  EXPECT_EQ(u32(cue, 4), 0u);
  EXPECT_EQ(u32(cue, 4 + 20), 100u);
  EXPECT_EQ(u32(cue, 28), 1u);
  EXPECT_EQ(u32(cue, 28 + 20), 900u);
  EXPECT_EQ(u32(cue, 52), 3u);  // the slice
  EXPECT_EQ(u32(cue, 52 + 20), 200u);

  const auto list = *findChunk(file, "list");
  // Codes in the list are stored as little-endian numbers, so their letters stand in reverse. A
  // three-letter code such as "SLC" therefore begins with its zero byte.
  EXPECT_EQ(list.substr(0, 4), "ltda");
  EXPECT_NE(list.find(std::string("TRTS") + Bytes().u16le(0).b), std::string::npos);
  EXPECT_NE(list.find(std::string("\0CLS", 4)), std::string::npos);
  EXPECT_NE(list.find("om:start"), std::string::npos);
  EXPECT_NE(list.find("om:end"), std::string::npos);

  const auto inst = *findChunk(file, "inst");
  // Here the fine tune is a signed byte and needs no shift of the key: 0x3C is 60 and 0xE2 is -30.
  // With no bounds set, keys and velocities span 0 to 0x7F.
  EXPECT_EQ(inst.substr(0, 7), std::string("\x3C\xE2\x00\x00\x7F\x00\x7F", 7));
}

TEST(WavWriter, WavetableMarkerAndTempo) {
  DataInfo d = description(4096, 1, 16, DataInfo::Encoding::Integer);
  d.loops = {Segment("cycle", 0, 2048, Mode::Forward)};
  d.flags = DataInfo::WavetableFlag;
  d.tempo = 120;
  const std::string file = writeWave(d, block(1, std::vector<float>(4096)));
  // There is a list but no cue chunk: the play range covers the whole wave, and the one segment is
  // a forward loop, which lives in the sampler chunk.
  EXPECT_EQ(chunkIds(file), (std::vector<std::string>{"fmt ", "smpl", "list", "acid", "clm ", "data"}));
  EXPECT_EQ(*findChunk(file, "clm "), "<!>2048 10000000 wavetable (Ombrix)");
  const auto smpl = *findChunk(file, "smpl");
  // The word 12 bytes into the first record is the inclusive end, so the segment's 2048 is stored
  // as 2047.
  EXPECT_EQ(u32(smpl, 36 + 12), 2047u);
  const auto acid = *findChunk(file, "acid");
  ASSERT_EQ(acid.size(), 24u);
  EXPECT_EQ(u32(acid, 0), 6u);
  EXPECT_EQ(u32(acid, 12), 0u);  // 4096 frames at 44100 Hz are 0.19 beats at 120
  float tempo;
  // Copies the four bytes out instead of casting the pointer, which need not be aligned for a
  // float. The result is right on a little-endian host.
  std::memcpy(&tempo, acid.data() + 20, 4);
  EXPECT_EQ(tempo, 120.0f);
  // Without the wavetable flag there is no marker.
  d.flags = 0;
  EXPECT_FALSE(findChunk(writeWave(d, block(1, std::vector<float>(4096))), "clm "));
}

// The order of calls is part of the contract: write() is refused before begin() and again after
// end(), with the same error.
TEST(WavWriter, Errors) {
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  WavSink sink(writer);
  const Data mono = block(1, {0.0f, 0.0f});
  const Data stereo = block(2, {0.0f, 0.0f});
  expectThrow<std::runtime_error>([&] { sink.write(DataView(mono), 0, 1); }, "Closed wav sink");
  sink.begin(description(2, 1, 16, DataInfo::Encoding::Integer));
  expectThrow<std::invalid_argument>([&] { sink.write(DataView(stereo), 0, 1); }, "Data channel mismatch");
  // Two frames from offset 1 would reach frame 3 of a block that has 2.
  expectThrow<std::out_of_range>([&] { sink.write(DataView(mono), 1, 2); }, "Invalid offset/len");
  // A wave that would not fit the 32-bit sizes is refused before anything is written.
  const auto before = out.data().size();
  // The view claims 2^32 - 1 frames over pointers to two. At 2 bytes each that is about 8 GB, and
  // the size check has to come before any sample is read, or the sink would run off the block.
  const DataView huge(mono.channelPointers(), 0xFFFFFFFFu);
  EXPECT_THROW(sink.write(huge, 0, 0xFFFFFFFFu), std::length_error);
  // Unchanged since begin(), so a refused write leaves no partial data in the file.
  EXPECT_EQ(out.data().size(), before);
  sink.end();
  expectThrow<std::runtime_error>([&] { sink.write(DataView(mono), 0, 1); }, "Closed wav sink");

  // Neither number is accepted as an encoding, and begin() must say so itself. Every attempt gets
  // a fresh stream and sink.
  for (int encoding : {4, 200}) {
    KVLib::IO::ByteStream out2;
    KVLib::IO::Writer writer2(out2);
    WavSink bad(writer2);
    DataInfo d = description(2, 1, 16, DataInfo::Encoding::Integer);
    d.encoding = DataInfo::Encoding(encoding);
    expectThrow<std::runtime_error>([&] { bad.begin(d); }, "Bad format");
  }
  // Integer words above 32 bits have no reader, and a wave needs a channel.
  for (auto [bits, channels] : {std::pair{40u, 1}, std::pair{16u, 0}}) {
    KVLib::IO::ByteStream out3;
    KVLib::IO::Writer writer3(out3);
    WavSink bad(writer3);
    expectThrow<std::runtime_error>(
        [&] { bad.begin(description(2, std::uint8_t(channels), bits, DataInfo::Encoding::Integer)); }, "Bad format");
  }
}

class WavRoundTrip : public KVTest::TempDir {};

// Fills in nearly every field, so that one comparison of the descriptions shows whatever the
// writer drops or the parser misreads. The segment names are not the numbers the parser would make
// up, which means they can only return if they were written.
TEST_F(WavRoundTrip, WhatTheWriterWritesReadsBackAndSoxAccepts) {
  DataInfo d = description(4096, 2, 32, DataInfo::Encoding::Float);
  d.start = 16;
  d.end = 4000;
  d.rootKey = 61;
  d.fineTune = -12;
  d.tempo = 97.5f;
  d.bounds = Bounds{{36, 1}, {72, 100}};
  d.loops = {Segment("loop a", 100, 200, Mode::Forward), Segment("back", 300, 400, Mode::Backward),
             Segment("both", 500, 600, Mode::Bidirectional), Segment("slice", 1000, 1500, Mode::Slice),
             Segment("pinned", 1500, 2500, Mode::PinnedSlice), Segment("region", 2600, 2700, Mode::None)};
  d.loops[0].xfade = 20;
  d.loops[2].repeats = 4;
  d.loops[3].xfade = 3;

  std::vector<float> samples(4096 * 2);
  std::uint32_t x = 12345;
  // A fixed seed gives the same noise in every run. The unsigned product wraps by definition, and
  // the signed view times 2^-31 spreads the samples over -1 to 1.
  for (float& s : samples) {
    x = x * 1664525u + 1013904223u;
    s = float(std::int32_t(x)) * 0x1p-31f;
  }
  const Data data = block(2, samples);
  const std::string bytes = writeWave(d, data);
  writeFile("out.wav", bytes);

  const auto back = File::parse(path("out.wav"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->info(), d);
  // Float data has to return bit for bit, with no rounding or limiting on the way.
  EXPECT_EQ(back->read(0, 4096), data);

  // An independent reader takes it too.
  EXPECT_EQ(WaveTest::run("soxi -s " + path("out.wav")), "4096\n");
  EXPECT_EQ(WaveTest::run("soxi -c " + path("out.wav")), "2\n");
  EXPECT_EQ(WaveTest::run("soxi -r " + path("out.wav")), "44100\n");
  // sox keeps 24 bits of each float.
  const auto viaSox = WaveTest::floats(WaveTest::run("sox " + path("out.wav") + " -t f32 -L - 2>/dev/null"));
  ASSERT_EQ(viaSox.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_NEAR(viaSox[i], samples[i], 0x1p-23f) << i;

  // Integer data reads back to the same words.
  for (std::uint32_t bits : {8u, 16u, 24u, 32u}) {
    SCOPED_TRACE(bits);
    DataInfo di = d;
    di.bits = bits;
    di.encoding = bits == 8 ? DataInfo::Encoding::Byte : DataInfo::Encoding::Integer;
    writeFile("int.wav", writeWave(di, data));
    const auto s = File::parse(path("int.wav"));
    EXPECT_EQ(s->info(), di);
    const Data got = s->read(0, 4096);
    const auto viaSox = WaveTest::floats(WaveTest::run("sox " + path("int.wav") + " -t f32 -L - 2>/dev/null"));
    ASSERT_EQ(viaSox.size(), samples.size());
    // One word step at this width, 2^-7 at 8 bits. Twice that is allowed against the original
    // samples, which leaves room for rounding and for the limit at the top of the range.
    const float step = std::ldexp(1.0f, 1 - int(bits));
    std::size_t bad = 0;
    // Two comparisons feed one count: the parser against sox, and the parser against the samples
    // that went in. The second catches a mistake that the writer would otherwise pass on to both
    // readers.
    for (std::uint32_t f = 0; f < 4096; ++f)
      for (unsigned c = 0; c < 2; ++c) {
        // sox keeps 24 bits of a 32-bit word, rounded its own way.
        bad += bits == 32 ? std::fabs(got[c][f] - viaSox[f * 2 + c]) > 0x1p-23f : got[c][f] != viaSox[f * 2 + c];
        bad += std::fabs(got[c][f] - samples[f * 2 + c]) > 2 * step;
      }
    EXPECT_EQ(bad, 0u);
  }
}

// Takes the sink from the registry by its code instead of constructing it, and hands over a whole
// source with put(). end() is still called afterwards to finish the file.
TEST_F(WavRoundTrip, RegistryMakesTheSink) {
  KVLib::IO::ByteStream out;
  KVLib::IO::Writer writer(out);
  auto sink = File::createSink(KVLib::fourcc("WAVE"), writer);
  ASSERT_TRUE(sink);
  const DataInfo d = description(3, 1, 16, DataInfo::Encoding::Integer);
  sink->put(RamSource(d, block(1, {0.5f, -0.5f, 0.25f})));
  sink->end();
  const auto& bytes = out.data();
  const auto back = parseBytes(std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(back->info(), d);
  // The three values are whole 16-bit words, 16384, -16384 and 8192, so they return exactly.
  EXPECT_EQ(channel(*back, 0), (std::vector<float>{0.5f, -0.5f, 0.25f}));
}

// The sample period and the beat count are both worked out from the rate, and dividing by 0 has to
// be avoided in each. Both fields are stored as 0, and the parser accepts the rate of 0 when it
// reads the file back.
TEST(WavWriter, SampleRateZero) {
  DataInfo d = description(2, 1, 16, DataInfo::Encoding::Integer);
  d.sampleRate = 0;
  d.tempo = 120;
  const std::string file = writeWave(d, block(1, {0.0f, 0.0f}));
  EXPECT_EQ(u32(*findChunk(file, "smpl"), 8), 0u);
  EXPECT_EQ(u32(*findChunk(file, "acid"), 12), 0u);
  EXPECT_EQ(parseBytes(file)->info().sampleRate, 0u);
}
