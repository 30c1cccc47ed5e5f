/*
 * Checks FLAC reading and writing against outside judges: the `flac`, `metaflac` and `sox`
 * command-line tools make or inspect the files that the parser reads and FlacSink writes. Reading
 * tests encode a tone, decode it with both the tool and the parser, and compare the floats.
 * Writing tests push generated noise with metadata through the sink, then run the tools on the
 * result or parse it back. Failure tests damage bytes in memory, rewrite the header's total or
 * write to an output that runs out of room. The tools must be installed for the tests to pass.
 */
#include "codectest.h"

#include <kvplug/riff/records.h>
#include <kvplug/wave/formats/flac.h>
#include <kvplug/wave/stream.h>

#include <kvlib/async/scheduler.h>
#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include <gtest/gtest.h>

#include <FLAC++/encoder.h>

#include <cmath>
#include <random>
#include <stdexcept>

using namespace KVPlug::Wave;
using namespace CodecTest;
using Mode = SegmentBase::Mode;

namespace {

// Tests name files relative to the temporary directory, while encode and save return the full
// path, because the command-line tools need a path and readFile takes the short name.
class FlacFiles : public KVTest::TempDir {
protected:
  // A tone encoded by flac from a sox-made WAV of the given depth.
  std::string encode(const std::string& name, int bits, int channels = 2, const std::string& options = "",
                     double seconds = 2.0, int rate = 44100) {
    WaveTest::run(toneCommand(path(name + ".wav"), seconds, rate, channels, bits));
    // The WAV keeps the whole name, so "t.flac" is made from "t.flac.wav" and neither overwrites
    // the other. `-f` lets a loop encode to the same name again, which flac would otherwise
    // refuse.
    WaveTest::run("flac -s -f " + options + " -o '" + path(name) + "' '" + path(name + ".wav") + "' 2>&1");
    return path(name);
  }
  // The reference decoder's integers of a file of `bits` bits, at full scale 2^(bits - 1).
  std::vector<float> flacDecoded(const std::string& file, int bits) {
    const std::string raw =
        WaveTest::run("flac -d -s -c --force-raw-format --endian=little --sign=signed '" + file + "'");
    // Depths are rounded up to whole bytes, so 12 bits would occupy 2 bytes and 24 bits occupy 3.
    const std::size_t width = std::size_t(bits + 7) / 8;
    std::vector<float> v;
    for (std::size_t i = 0; i + width <= raw.size(); i += width) {
      std::uint32_t u = 0;
      // Only the low `width` bytes are filled, which relies on a little-endian host to match the
      // order asked of flac.
      std::memcpy(&u, raw.data() + i, width);
      // Sign extension: the sample's top bit is moved to bit 31 and shifted back arithmetically.
      // At 3 bytes the shift is 8, so 0xFFFFFF becomes 0xFFFFFF00 and then -1.
      const auto s = std::int32_t(u << (32 - 8 * width)) >> (32 - 8 * width);
      v.push_back(float(s) * std::ldexp(1.0f, 1 - bits));
    }
    return v;
  }
  // A wave with every kind of metadata the writer stores.
  static DataInfo described(std::uint32_t frames, std::uint8_t channels, std::uint32_t bits) {
    DataInfo info;
    info.rootKey = 62;
    info.fineTune = -12;
    info.sampleRate = 48000;
    // The range is deliberately not the whole wave: 30000 frames give 100 to 29950, so a reader
    // that fell back to 0 and the frame count would be noticed.
    info.start = 100;
    info.end = frames - 50;
    info.tempo = 123.5f;
    info.loops = {Segment("loop", 1000, 5000, Mode::Forward), Segment("back", 6000, 7000, Mode::Bidirectional),
                  Segment("s1", 200, 900, Mode::Slice)};
    info.frames = frames;
    info.bits = bits;
    info.format = KVLib::fourcc("FLAC").value;
    info.channels = channels;
    info.encoding = DataInfo::Encoding::Signed;
    info.bounds = Bounds{{40, 1}, {80, 127}};
    return info;
  }
  static Data noise(std::uint32_t frames, std::uint8_t channels, float level = 0.9f) {
    Data d(frames, channels);
    // The fixed seed makes two calls with the same arguments return equal waves, so a test may
    // call this again instead of keeping a copy.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(-level, level);
    // The slow sine varies the loudness from silence at frame 0 upwards, and the default level of
    // 0.9 stays clear of full scale, so no sample is clamped in the round-trip comparison.
    for (std::uint32_t c = 0; c < channels; ++c)
      for (std::uint32_t f = 0; f < frames; ++f) d[c][f] = u(random) * std::sin(float(f) * 0.001f);
    return d;
  }
  // Writes the wave through our sink into a file.
  std::string save(const std::string& name, const DataInfo& info, const Data& data, int chunkMode = 2) {
    KVLib::IO::FileWriter out(path(name));
    {
      // The inner braces destroy the sink before the file is closed, so nothing the sink still
      // does on destruction can reach a closed writer.
      FlacSink sink(out, chunkMode);
      // The source gets its own copy of the samples; the caller's wave stays available for
      // comparing with what is read back.
      sink.put(RamSource(info, Data(data)));
      sink.end();
    }
    out.close();
    return path(name);
  }
};

// Raises or lowers the total of STREAMINFO (36 bits after rate, channels and depth).
std::string withTotal(std::string bytes, std::uint64_t total) {
  // Skips the 4-byte "fLaC" marker and the 4-byte block header, then 13 bytes of STREAMINFO: 10 of
  // block and frame sizes, and 3 that begin the packed rate, channels and depth.
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data()) + 8 + 13;
  // This byte is shared: its high half holds the last 4 bits of the depth and must survive, its
  // low half the top 4 bits of the total.
  p[0] = std::uint8_t((p[0] & 0xF0) | ((total >> 32) & 0x0F));
  // The other 32 bits follow, high byte first: 40000 is 0x9C40, so the last two bytes become 0x9C
  // and 0x40.
  for (int i = 0; i < 4; ++i) p[1 + i] = std::uint8_t(total >> (24 - 8 * i));
  return bytes;
}

// An output that fails after some bytes: a full disk.
class FullDisk : public KVLib::IO::OutStream {
public:
  explicit FullDisk(std::size_t room) : m_room(room) {}

protected:
  std::size_t rawWrite(const void*, std::size_t n) override {
    // A write that does not fit is refused whole and leaves the room unchanged; nothing is written
    // in part.
    if (n > m_room) throw std::runtime_error("disk full");
    m_room -= n;
    m_position += std::int64_t(n);
    return n;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    // Any whence other than 0 counts from the current position. Seeking back does not return room,
    // so rewriting a header uses up room as well.
    m_position = whence == 0 ? offset : m_position + offset;
    return m_position;
  }

private:
  std::size_t m_room;
};

} // namespace

TEST_F(FlacFiles, DecodeAsTheReferenceDecoderDoes) {
  const struct {
    const char* name;
    int bits, channels;
    const char* options;
  } cases[] = {
      {"8-bit", 8, 1, ""},   {"16-bit", 16, 2, ""},  {"24-bit", 24, 2, ""},
      {"no seek table", 16, 2, "--no-seektable"},    {"32-bit", 32, 1, ""},
  };
  // Each case reuses "t.flac", so the expected samples and the parsed bytes have to be read before
  // the next encode replaces them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = encode("t.flac", c.bits, c.channels, c.options);
    const std::vector<float> expected = flacDecoded(file, c.bits);
    const auto source = parseInMemory(readFile("t.flac"));
    ASSERT_TRUE(source);
    const DataInfo& info = source->info();
    EXPECT_EQ(info.format, KVLib::fourcc("FLAC").value);
    EXPECT_EQ(info.bits, std::uint32_t(c.bits));
    EXPECT_EQ(info.channels, c.channels);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.frames, 88200u);
    // The tool-made file carries no range of ours, so the end defaults to the frame count: 2
    // seconds at 44100 is 88200.
    EXPECT_EQ(info.end, 88200u);
    EXPECT_EQ(info.rootKey, Info::NoRoot);
    EXPECT_EQ(firstDifference(interleaved(source->read(0, info.frames)), expected), -1);
  }
}

TEST_F(FlacFiles, StreamedReadsMatchTheInMemoryWave) {
  for (const char* options : {"", "--no-seektable", "-b 1152"}) {
    SCOPED_TRACE(options);
    const std::string file = encode("s.flac", 24, 2, options, 3.0);
    const auto ram = parseInMemory(readFile("s.flac"));
    const auto streamed = parseStreamed(file);
    ASSERT_TRUE(streamed->isStreamable());
    EXPECT_EQ(streamed->info(), ram->info());
    const std::uint32_t frames = ram->info().frames;
    EXPECT_EQ(streamed->read(0, frames), ram->read(0, frames));
    // The offsets lie on and beside 4096, a block edge at flac's usual block size. With `-b 1152`
    // the edges move, and 4096 falls inside the block from 3456 to 4608. The last offset asks for
    // 3000 frames where one is left, so both sources must treat the end alike.
    for (const std::uint32_t at : {1u, 4095u, 4096u, 4097u, frames / 2, frames - 1}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(streamed->read(at, 3000), ram->read(at, 3000));
    }
    KVLib::Async::Scheduler::Scope scope(KVLib::Async::Scheduler::thisThread());
    const auto stream = streamed->stream();
    Cursor cursor(1 << 16);
    StreamBuffer ring(4096);
    // The result counts the frames obtained, not those requested: none when starting at the end,
    // and 5 of the 100 when starting 5 before it.
    EXPECT_EQ(stream->insert(cursor, ring, frames, 100, false).get(), 0u);
    EXPECT_EQ(stream->insert(cursor, ring, frames - 5, 100, false).get(), 5u);
  }
}

TEST_F(FlacFiles, PipedEncodesWithoutALengthStillDecode) {
  WaveTest::run(toneCommand(path("p.wav"), 1.5, 44100, 2));
  WaveTest::run("sox '" + path("p.wav") + "' -t raw - | flac -s --force-raw-format --endian=little --sign=signed "
                "--channels=2 --bps=16 --sample-rate=44100 -c - > '" + path("p.flac") + "' 2>/dev/null");
  // Guards the premise: flac reads from a pipe and writes to one, so it cannot go back to fill in
  // the total. A total of 0 means unknown, and without it this test would exercise an ordinary
  // file.
  ASSERT_EQ(WaveTest::run("metaflac --show-total-samples '" + path("p.flac") + "'"), "0\n");
  const std::vector<float> expected = flacDecoded(path("p.flac"), 16);
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream);
    // Asked to stream, a wave of unknown length is decoded into memory.
    const auto source = stream ? parseStreamed(path("p.flac")) : parseInMemory(readFile("p.flac"));
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->isStreamable());
    // The tool's output is interleaved, so a stereo wave has two values per frame.
    EXPECT_EQ(std::size_t(source->info().frames) * 2, expected.size());
    EXPECT_EQ(source->info().end, source->info().frames);
    EXPECT_EQ(firstDifference(interleaved(source->read(0, source->info().frames)), expected), -1);
  }
}

TEST_F(FlacFiles, DamageIsReportedNotThrownThroughTheLibrary) {
  encode("d.flac", 16, 2);
  std::string bytes = readFile("d.flac");
  // Inverting 64 bytes in the middle leaves the metadata intact and breaks the audio frames. Only
  // the copy in memory changes; the file is read again, whole, further down.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = char(~bytes[i]);
  try {
    parseInMemory(bytes);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // `rfind` with position 0 is a prefix test. The rest of the message is left open, since which
    // status is reported depends on where the damage falls in a frame.
    EXPECT_EQ(std::string(e.what()).rfind("FLAC error FLAC__STREAM_DECODER_ERROR_STATUS_", 0), 0u) << e.what();
  }

  // More frames than STREAMINFO announces.
  EXPECT_THROW(
      {
        try {
          // 40000 is below the 88200 frames really present. The inner catch checks the message and
          // rethrows, so that EXPECT_THROW still sees the type.
          parseInMemory(withTotal(readFile("d.flac"), 40000));
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Could not decode FLAC");
          throw;
        }
      },
      std::runtime_error);

  // Fewer: the wave is the frames that decoded, never the claim padded with silence.
  const auto longer = parseInMemory(withTotal(readFile("d.flac"), 100000));
  EXPECT_EQ(longer->info().frames, 88200u);
  EXPECT_EQ(longer->info().end, 88200u);
  EXPECT_EQ(longer->read(0, 100000), parseInMemory(readFile("d.flac"))->read(0, 88200));
}

TEST_F(FlacFiles, WhatTheWriterMakesPassesTheReferenceTools) {
  const DataInfo info = described(30000, 2, 16);
  const std::string file = save("w.flac", info, noise(30000, 2));
  WaveTest::run("flac -t -s '" + file + "'");
  // `-a` keeps grep from treating the listing as binary, because metaflac dumps the contents of
  // application blocks too. The two leading spaces in the pattern select the lines that belong to
  // the block headers.
  const std::string list = WaveTest::run("metaflac --list '" + file + "' | grep -a -E '^  (type|application ID)'");
  // STREAMINFO (the library adds its vendor comment), SEEKTABLE, the WAV chunks in the
  // writer's order, "KLVR" last.
  EXPECT_EQ(list,
            "  type: 0 (STREAMINFO)\n"
            "  type: 4 (VORBIS_COMMENT)\n"
            "  type: 3 (SEEKTABLE)\n"
            "  type: 2 (APPLICATION)\n  application ID: 736d706c\n"  // smpl
            "  type: 2 (APPLICATION)\n  application ID: 696e7374\n"  // inst
            "  type: 2 (APPLICATION)\n  application ID: 6c697374\n"  // list
            "  type: 2 (APPLICATION)\n  application ID: 63756520\n"  // cue
            "  type: 2 (APPLICATION)\n  application ID: 61636964\n"
            "  type: 2 (APPLICATION)\n  application ID: 4b4c5652\n");
}

TEST_F(FlacFiles, WavesReadBackWithTheirMetadata) {
  for (const std::uint8_t channels : {std::uint8_t(1), std::uint8_t(2)}) {
    SCOPED_TRACE(int(channels));
    const DataInfo info = described(30000, channels, 24);
    const Data data = noise(30000, channels);
    // save returns a full path, and readFile wants the name alone, so the directory and its
    // separator are cut off.
    const auto back = parseInMemory(readFile(save("r.flac", info, data).substr(dir.string().size() + 1)));
    ASSERT_TRUE(back);
    const DataInfo& got = back->info();
    EXPECT_EQ(got.rootKey, info.rootKey);
    EXPECT_EQ(got.fineTune, info.fineTune);
    EXPECT_EQ(got.range(), info.range());
    EXPECT_EQ(got.tempo, info.tempo);
    EXPECT_EQ(got.loops, info.loops);
    EXPECT_EQ(got.bounds, info.bounds);
    EXPECT_EQ(got.sampleRate, 48000u);
    EXPECT_EQ(got.bits, 24u);
    const Data read = back->read(0, 30000);
    // The tolerance is one integer step at 24 bits, 2^-23, which leaves room for rounding but not
    // for a sample that is off by more.
    for (std::uint32_t c = 0; c < channels; ++c)
      for (std::uint32_t f = 0; f < 30000; ++f) ASSERT_NEAR(read[c][f], data[c][f], 0x1p-23f) << f;

    // Without chunks: the "KLVR" block alone carries the metadata.
    const auto plain = parseInMemory(readFile(save("p.flac", info, data, 0).substr(dir.string().size() + 1)));
    EXPECT_EQ(plain->info().loops, info.loops);
    EXPECT_EQ(plain->info().bounds, info.bounds);
    EXPECT_EQ(WaveTest::run("metaflac --list '" + path("p.flac") + "' | grep -a -c APPLICATION"), "1\n");
  }
}

TEST_F(FlacFiles, DepthsAreWrittenAs16Or24Bits) {
  const struct {
    std::uint32_t bits;
    std::uint32_t written;
  } cases[] = {{8, 16}, {12, 16}, {16, 16}, {17, 24}, {20, 24}, {23, 24}, {24, 24}, {32, 24}};
  // The switch is at 16: anything up to it is stored as 16 bits, and 17 already takes 24. Float
  // waves of 32 bits are reduced to 24 as well.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    DataInfo info = described(5000, 1, c.bits);
    if (c.bits == 32) info.encoding = DataInfo::Encoding::Float;
    save("b.flac", info, noise(5000, 1));
    WaveTest::run("flac -t -s '" + path("b.flac") + "'");
    EXPECT_EQ(WaveTest::run("metaflac --show-bps '" + path("b.flac") + "'"), std::to_string(c.written) + "\n");
  }
}

TEST_F(FlacFiles, FullScaleSamplesClampAtTheIntegerRange) {
  for (const std::uint32_t bits : {16u, 24u}) {
    SCOPED_TRACE(bits);
    Data d(6, 1);
    // The fifth value is exactly half an integer step, 0.5 / 32768 at 16 bits, and must round away
    // from zero to 1. The last is NaN, which must become 0 and not an arbitrary integer.
    const float values[6] = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f / float(1 << (bits - 1)), std::nanf("")};
    std::copy(values, values + 6, d[0]);
    save("c.flac", described(6, 1, bits), d);
    const std::string raw = WaveTest::run("flac -d -s -c --force-raw-format --endian=little --sign=signed '" + path("c.flac") + "'");
    std::vector<std::int32_t> ints;
    const std::size_t width = bits / 8;
    for (std::size_t i = 0; i + width <= raw.size(); i += width) {
      std::int32_t v = 0;
      std::memcpy(&v, raw.data() + i, width);
      ints.push_back(std::int32_t(std::uint32_t(v) << (32 - bits)) >> (32 - bits));
    }
    const std::int32_t top = (1 << (bits - 1)) - 1;
    // +1.0 would scale to 32768 at 16 bits, one more than fits, so it is held at 32767, while -1.0
    // is exactly -32768. Values of 2 and -2 stop at the same limits instead of wrapping round.
    EXPECT_EQ(ints, (std::vector<std::int32_t>{top, -top - 1, top, -top - 1, 1, 0}));
  }
}

TEST_F(FlacFiles, AFailedSaveIsReported) {
  // The encoder refuses the format.
  {
    KVLib::IO::ByteStream bytes;
    KVLib::IO::Writer out(bytes);
    FlacSink sink(out, 2);
    // FLAC allows at most 8 channels, so 9 must already fail in begin, before any samples are
    // offered.
    EXPECT_THROW(sink.begin(described(1000, 9, 16)), std::runtime_error);
  }
  // The output fails: the error of the output, never a silent short file.
  for (const std::size_t room : {std::size_t(100), std::size_t(20000)}) {
    SCOPED_TRACE(room);
    // The wave is 400000 bytes of 16-bit stereo noise, far too much to compress into either room,
    // so both sizes must fail, the larger one after more has been accepted.
    FullDisk disk(room);
    KVLib::IO::Writer out(disk);
    const auto attempt = [&] {
      FlacSink sink(out, 2);
      sink.put(RamSource(described(100000, 2, 16), noise(100000, 2)));
      sink.end();
      // Bytes may still be waiting in the writer after end, so the flush belongs to the attempt;
      // without it a late failure could escape the check.
      out.flush();
    };
    EXPECT_THROW(
        {
          try {
            attempt();
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "disk full");
            throw;
          }
        },
        std::runtime_error);
  }
  // Frames beyond the view.
  KVLib::IO::ByteStream bytes;
  KVLib::IO::Writer out(bytes);
  FlacSink sink(out, 0);
  sink.begin(described(100, 1, 16));
  const Data d(100, 1);
  // 50 + 51 = 101 reaches one frame past the view's 100.
  EXPECT_THROW(sink.write(DataView(d), 50, 51), std::out_of_range);
}

TEST_F(FlacFiles, OurBlockIsReadAsFarAsItIsWhole) {
  // A "KLVR" block made by hand: an Info record, a "FADE" chunk, then a chunk cut short.
  KVLib::IO::ByteStream block;
  KVLib::IO::Writer w(block);
  KVPlug::IO::RiffStore store;
  Info info;
  info.rootKey = 70;
  info.start = 10;
  info.end = 900;
  info.loops = {Segment("l", 20, 500, Mode::Forward)};
  store.writeRecord(KVLib::fourcc("INFO"), w, info);
  store.writeRecord(KVLib::fourcc("FADE"), w, Bounds{{1, 2}, {3, 4}});
  // The chunk announces 4 bytes and supplies one. The reader has to stop there, keep what came
  // before and leave the bounds unset.
  w.write(KVLib::fourcc("BNDS")).write(std::uint32_t(4)).write(std::uint8_t(9));
  std::vector<std::uint8_t> data = block.release();

  FLAC::Metadata::Application klvr;
  const FLAC__byte id[4] = {'K', 'L', 'V', 'R'};
  klvr.set_id(id);
  // `true` makes the block copy the bytes, so it does not depend on the vector.
  klvr.set_data(data.data(), unsigned(data.size()), true);
  FLAC::Metadata::Prototype* blocks[] = {&klvr};
  FLAC::Encoder::File encoder;
  encoder.set_channels(1);
  encoder.set_bits_per_sample(16);
  encoder.set_sample_rate(44100);
  // Metadata must be given before init. The encoder refers to the blocks rather than owning them,
  // so `klvr` has to live until finish.
  encoder.set_metadata(blocks, 1);
  ASSERT_EQ(encoder.init(path("k.flac")), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  std::vector<FLAC__int32> samples(1000, 100);
  const FLAC__int32* channel = samples.data();
  // process takes one pointer per channel, and the count is per channel, hence the address of a
  // single pointer for mono.
  ASSERT_TRUE(encoder.process(&channel, 1000));
  ASSERT_TRUE(encoder.finish());

  const auto source = parseInMemory(readFile("k.flac"));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->info().rootKey, 70);
  EXPECT_EQ(source->info().range(), Range(10, 900));
  EXPECT_EQ(source->info().loops, info.loops);
  EXPECT_EQ(source->info().fade, (Bounds{{1, 2}, {3, 4}}));
  EXPECT_EQ(source->info().bounds, std::nullopt);
  EXPECT_EQ(source->info().frames, 1000u);
}
