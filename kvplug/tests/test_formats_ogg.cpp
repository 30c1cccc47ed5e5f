/*
 * Checks the Ogg Vorbis parser against the command-line reference tools. The fixture synthesises a
 * tone, encodes it with oggenc and decodes it again with oggdec, and the tests compare those
 * samples with what the parser yields from memory, from a streamed file, from inside larger data
 * and from chained files. Input that is not Vorbis has to be declined with a null result, while
 * chained links that differ in channel count have to throw. The last test feeds the parser a
 * stream that loses its second half during parsing. The encoder and decoder tools must be
 * installed for the tests to run.
 */
#include "codectest.h"

#include <kvplug/wave/formats/ogg.h>
#include <kvplug/wave/stream.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace KVPlug::Wave;
using namespace CodecTest;

namespace {

class OggFiles : public KVTest::TempDir {
protected:
  // A tone encoded by oggenc.
  // Each file gets a serial number of its own, so that files can be chained.
  std::string encode(const std::string& name, int rate, int channels, double seconds = 1.5) {
    // The WAV has to exist before oggenc runs, since the next command reads it. It stays in the
    // folder as name.wav, which keeps it apart from the Ogg file called name.
    WaveTest::run(toneCommand(path(name + ".wav"), seconds, rate, channels));
    // The counter is raised before use, so the files of one test get serials 1, 2, 3 and so on.
    // Links of a chained Ogg file must differ in serial number, and reusing one would make the
    // joined file in the chain test invalid.
    WaveTest::run("oggenc -Q -q 3 -s " + std::to_string(++m_serial) + " -o '" + path(name) + "' '" + path(name + ".wav") +
                  "'");
    return path(name);
  }
  // What the reference decoder makes of a file: interleaved 16-bit samples.
  std::vector<float> oggdec(const std::string& file) {
    // -R makes oggdec write raw samples without a WAV header; a header would be taken for samples
    // and shift the comparison.
    return pcm16(WaveTest::run("oggdec -Q -R -o - '" + file + "'"));
  }

private:
  int m_serial = 0;
};

// A file cut short while it is read: once the reader has looked at the end and come back to
// the start, reads end at `keep` of the size, which the stream still reports in full.
class ShrinkingStream : public KVLib::IO::InStream {
public:
  ShrinkingStream(std::string bytes, double keep)
      : InStream(m_buffer, sizeof m_buffer, false), m_bytes(std::move(bytes)), m_keep(keep) {}

protected:
  // Counts from the full size even after the cut, so the reader has no warning that data will run
  // out.
  std::int64_t rawRemaining() override { return size() - m_pos; }
  std::size_t rawRead(void* dst, std::size_t n) override {
    // Both flags latch. With 1000 bytes and a keep of 0.5, a read at 950 sets m_sawEnd, a later
    // read at 0 sets m_cut, and from then on a read of 100 at 480 gets 20 bytes and one at 500
    // gets none. Waiting for the look at the end lets the parser learn the full length first.
    if (m_pos > size() * 9 / 10) m_sawEnd = true;
    if (m_sawEnd && m_pos < size() / 4) m_cut = true;
    const std::int64_t end = m_cut ? std::int64_t(double(size()) * m_keep) : size();
    // The position can already lie past the shortened end, so that case is tested first; the
    // subtraction would go negative and turn into a huge unsigned count.
    const std::size_t got = m_pos >= end ? 0 : std::min<std::size_t>(n, std::size_t(end - m_pos));
    std::memcpy(dst, m_bytes.data() + m_pos, got);
    m_pos += std::int64_t(got);
    return got;
  }
  // Seeks are clamped to the full size and not to the cut, so seeking to the end still reports the
  // original length.
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    const std::int64_t base = whence == 0 ? 0 : whence == 1 ? m_pos : size();
    m_pos = std::clamp<std::int64_t>(base + offset, 0, size());
    return m_pos;
  }

private:
  std::int64_t size() const { return std::int64_t(m_bytes.size()); }

  std::uint8_t m_buffer[512];
  std::string m_bytes;
  double m_keep;
  std::int64_t m_pos = 0;
  bool m_sawEnd = false;
  bool m_cut = false;
};

} // namespace

TEST_F(OggFiles, DecodeAsTheReferenceDecoderDoes) {
  const struct {
    int rate, channels;
  } cases[] = {{44100, 1}, {44100, 2}, {48000, 1}, {48000, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
    const std::string file = encode("t.ogg", c.rate, c.channels);
    const std::vector<float> expected = oggdec(file);
    const auto source = parseInMemory(readFile("t.ogg"));
    ASSERT_TRUE(source);
    const DataInfo& info = source->info();
    EXPECT_EQ(info.format, KVLib::fourcc("OGG").value);
    EXPECT_EQ(info.sampleRate, std::uint32_t(c.rate));
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.bits, 16u);
    EXPECT_EQ(info.encoding, DataInfo::Encoding::Signed);
    EXPECT_EQ(info.rootKey, Info::NoRoot);
    EXPECT_TRUE(info.loops.empty());
    // The reference samples are interleaved, so their number is frames times channels.
    EXPECT_EQ(std::size_t(info.frames) * c.channels, expected.size());
    EXPECT_EQ(info.end, info.frames);
    EXPECT_FALSE(source->isStreamable());
    // firstDifference gives the index of the first mismatch, and -1 stands for none.
    EXPECT_EQ(firstDifference(interleaved(source->read(0, info.frames)), expected), -1);
  }
}

TEST_F(OggFiles, StreamedReadsMatchTheInMemoryWave) {
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::string file = encode("s.ogg", 44100, channels, 3.0);
    const auto ram = parseInMemory(readFile("s.ogg"));
    const auto streamed = parseStreamed(file);
    ASSERT_TRUE(ram && streamed);
    ASSERT_TRUE(streamed->isStreamable());
    EXPECT_EQ(streamed->info(), ram->info());
    const std::uint32_t frames = ram->info().frames;
    // The starts cover the first frames, the middle and the tail. From frames - 700 a request for
    // 4000 runs 3300 past the end, so both sources must also agree on how such a read ends.
    for (const std::uint32_t at : {0u, 1u, 4095u, frames / 2, frames - 700, frames - 1}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(firstDifference(interleaved(streamed->read(at, 4000)), interleaved(ram->read(at, 4000))), -1);
    }
    EXPECT_EQ(streamed->read(0, frames), ram->read(0, frames));

    // A stream asked for frames at or past the end delivers none.
    KVLib::Async::Scheduler::Scope scope(KVLib::Async::Scheduler::thisThread());
    const auto stream = streamed->stream();
    Cursor cursor(1 << 14);
    StreamBuffer ring(1024);
    EXPECT_EQ(stream->insert(cursor, ring, frames, 100, false).get(), 0u);
    EXPECT_EQ(stream->insert(cursor, ring, frames + 5000, 100, false).get(), 0u);
    // Ten frames are left before the end, so a request for 100 reports 10 rather than failing or
    // padding.
    EXPECT_EQ(stream->insert(cursor, ring, frames - 10, 100, false).get(), 10u);
  }
}

TEST_F(OggFiles, AStreamInsideLargerDataReadsFromItsSignature) {
  encode("e.ogg", 44100, 2);
  const std::string ogg = readFile("e.ogg");
  const std::string junk(1000, 'x');
  const auto plain = parseInMemory(ogg);
  // The second argument is the offset at which the signature begins. The junk after the Ogg data
  // matters too: the length must come out the same as without it.
  const auto embedded = parseInMemory(junk + ogg + junk, std::int64_t(junk.size()));
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->info(), plain->info());
  EXPECT_EQ(embedded->read(0, plain->info().frames), plain->read(0, plain->info().frames));
}

TEST_F(OggFiles, OtherDataIsLeftToOtherParsers) {
  const OggParser parser;
  WaveTest::run(toneCommand(path("f.wav"), 0.5, 44100, 1));
  WaveTest::run("flac -s --ogg -o '" + path("f.oga") + "' '" + path("f.wav") + "'");
  const std::string oggFlac = readFile("f.oga");
  // FLAC in an Ogg container starts with the same four bytes as Vorbis, so the signature alone
  // cannot decide. This makes sure the sample really is that hard case.
  ASSERT_EQ(oggFlac.substr(0, 4), "OggS");
  // Input too short for the signature is declined too, not an end-of-file error.
  for (const std::string& bytes : {oggFlac, readFile("f.wav"), std::string("Ogg"), std::string()}) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    EXPECT_EQ(parser.parse(reader, File::file_source_type()), nullptr);
  }
}

TEST_F(OggFiles, ChainedStreamsNeedOneChannelCount) {
  encode("a.ogg", 44100, 2, 0.7);
  encode("b.ogg", 44100, 2, 0.4);
  encode("m.ogg", 44100, 1, 0.4);
  writeFile("ab.ogg", readFile("a.ogg") + readFile("b.ogg"));
  const auto chain = parseInMemory(readFile("ab.ogg"));
  ASSERT_TRUE(chain);
  // The links one after the other: the first link included (opening the chain leaves the
  // library at the last one).
  std::vector<float> expected = oggdec(path("a.ogg"));
  const std::vector<float> second = oggdec(path("b.ogg"));
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(std::size_t(chain->info().frames) * 2, expected.size());
  EXPECT_EQ(firstDifference(interleaved(chain->read(0, chain->info().frames)), expected), -1);
  const auto streamed = parseStreamed(path("ab.ogg"));
  EXPECT_EQ(streamed->read(0, chain->info().frames), chain->read(0, chain->info().frames));

  // A wave has one channel count for its whole length, so a stereo link followed by a mono one is
  // an error and not a null result.
  const std::string mixed = readFile("a.ogg") + readFile("m.ogg");
  EXPECT_THROW(parseInMemory(mixed), std::runtime_error);
}

TEST_F(OggFiles, DataEndingBeforeTheAnnouncedTotalEndsTheWave) {
  encode("t.ogg", 44100, 2, 10.0);
  const auto whole = parseInMemory(readFile("t.ogg"));
  const std::uint32_t frames = whole->info().frames;

  // The stream serves all its bytes until the parser has been near the end and returned to the
  // start, so the announced total is that of the whole file while decoding stops about halfway.
  ShrinkingStream in(readFile("t.ogg"), 0.5);
  KVLib::IO::Reader reader(in);
  const auto cut = File::parse(reader, File::file_source_type());
  ASSERT_TRUE(cut);
  // Some frames arrived, the same as in the whole file, and the wave ends with them.
  const std::uint32_t decoded = cut->info().frames;
  // The bounds are wide because half of the bytes is not exactly half of the frames in a
  // variable-rate encoding.
  EXPECT_GT(decoded, frames / 4);
  EXPECT_LT(decoded, frames * 3 / 4);
  EXPECT_EQ(cut->info().end, decoded);
  // The cut wave is asked for the original frame count, so the read also has to stop at the new
  // end to match.
  EXPECT_EQ(cut->read(0, frames), whole->read(0, decoded));
}
