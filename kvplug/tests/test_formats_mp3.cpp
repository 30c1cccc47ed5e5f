#include "codectest.h"

#include <kvplug/wave/formats/mp3.h>
#include <kvplug/wave/stream.h>

#include <kvlib/async/scheduler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

using namespace KVPlug::Wave;
using namespace CodecTest;

namespace {

class Mp3Files : public KVTest::TempDir {
protected:
  // A tone encoded by lame with the given options.
  std::string encode(const std::string& name, const std::string& options, int rate = 44100, int channels = 2,
                     double seconds = 3.0) {
    WaveTest::run(toneCommand(path(name + ".wav"), seconds, rate, channels));
    WaveTest::run("lame --quiet " + options + " '" + path(name + ".wav") + "' '" + path(name) + "'");
    return path(name);
  }
  // The reference decoder's gapless output as interleaved floats.
  std::vector<float> mpg123(const std::string& file) {
    return WaveTest::floats(WaveTest::run("mpg123 -q --gapless -e f32 -s '" + file + "'"));
  }
};

struct Encoding {
  const char* name;
  const char* options;
  int rate, channels;
};

const Encoding encodings[] = {
    {"cbr", "-b 128", 44100, 2},
    {"vbr", "-V 4", 44100, 2},
    {"no info frame", "-t -b 128", 44100, 2},
    {"id3v2", "--add-id3v2 --tt Title --ta Artist -b 160", 44100, 2},
    {"mono 48k", "-m m -b 96", 48000, 1},
    {"mpeg-2", "-b 64", 22050, 2},
    {"mpeg-2.5", "-b 16", 8000, 1},
    {"small vbr frames", "-V 9 -m m --resample 32", 32000, 1},
};

// A file whose middle cannot be read: a bad sector, say.
class DamagedStream : public KVLib::IO::InStream {
public:
  explicit DamagedStream(std::string bytes) : InStream(m_buffer, sizeof m_buffer, false), m_bytes(std::move(bytes)) {}

protected:
  std::int64_t rawRemaining() override { return std::int64_t(m_bytes.size()) - m_pos; }
  std::size_t rawRead(void* dst, std::size_t n) override {
    const auto size = std::int64_t(m_bytes.size());
    if (m_pos + std::int64_t(n) > size * 2 / 5 && m_pos < size * 3 / 5) throw std::runtime_error("bad sector");
    const std::size_t got = std::min<std::size_t>(n, m_bytes.size() - std::size_t(m_pos));
    std::memcpy(dst, m_bytes.data() + m_pos, got);
    m_pos += std::int64_t(got);
    return got;
  }
  std::int64_t rawSeek(std::int64_t offset, int whence) override {
    const std::int64_t base = whence == 0 ? 0 : whence == 1 ? m_pos : std::int64_t(m_bytes.size());
    m_pos = std::clamp<std::int64_t>(base + offset, 0, std::int64_t(m_bytes.size()));
    return m_pos;
  }

private:
  std::uint8_t m_buffer[1024];
  std::string m_bytes;
  std::int64_t m_pos = 0;
};

} // namespace

TEST_F(Mp3Files, DecodeAsTheReferenceDecoderDoes) {
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(e.name);
    const std::string file = encode("t.mp3", e.options, e.rate, e.channels);
    const std::vector<float> expected = mpg123(file);
    const auto source = parseInMemory(readFile("t.mp3"));
    ASSERT_TRUE(source);
    const DataInfo& info = source->info();
    EXPECT_EQ(info.format, KVLib::fourcc("MP3").value);
    EXPECT_EQ(info.sampleRate, std::uint32_t(e.rate));
    EXPECT_EQ(info.channels, e.channels);
    EXPECT_EQ(info.bits, 16u);
    EXPECT_EQ(info.encoding, DataInfo::Encoding::Signed);
    EXPECT_EQ(info.rootKey, Info::NoRoot);
    // Only the audio frames count: delay and padding are trimmed as the reads trim them.
    EXPECT_EQ(std::size_t(info.frames) * e.channels, expected.size());
    EXPECT_EQ(info.end, info.frames);
    EXPECT_EQ(firstDifference(interleaved(source->read(0, info.frames)), expected), -1);
  }
}

TEST_F(Mp3Files, GaplessFilesHaveTheLengthOfTheirSource) {
  for (const char* options : {"-b 128", "-V 2", "--add-id3v2 --tt Title -b 192"}) {
    SCOPED_TRACE(options);
    encode("g.mp3", options, 44100, 2, 2.0);
    EXPECT_EQ(parseInMemory(readFile("g.mp3"))->info().frames, 88200u);
  }
}

TEST_F(Mp3Files, StreamedReadsEqualTheInMemoryWaveAtEveryFrame) {
  for (const Encoding& e : encodings) {
    SCOPED_TRACE(e.name);
    const std::string file = encode("s.mp3", e.options, e.rate, e.channels);
    const auto ram = parseInMemory(readFile("s.mp3"));
    const auto streamed = parseStreamed(file);
    ASSERT_TRUE(ram && streamed);
    ASSERT_TRUE(streamed->isStreamable());
    EXPECT_EQ(streamed->info(), ram->info());
    const std::uint32_t frames = ram->info().frames;
    const Data all = ram->read(0, frames);
    EXPECT_EQ(streamed->read(0, frames), all);

    // One stream sought about: frame boundaries, their neighbours and odd places.
    KVLib::Async::Scheduler::Scope scope(KVLib::Async::Scheduler::thisThread());
    const auto stream = streamed->stream();
    Cursor cursor(1 << 16);
    StreamBuffer ring(4096);
    std::vector<std::uint32_t> starts = {0, 1, 575, 576, 577, 1151, 1152, 1153, 2303, 4097, frames / 2, frames - 1000,
                                         frames - 1, 3000, 17, frames / 3};
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i) starts.push_back(std::uint32_t(random() % frames));
    for (const std::uint32_t at : starts) {
      const std::uint32_t n = std::min(1000u, frames - at);
      ring.reset();
      ASSERT_EQ(stream->insert(cursor, ring, at, n, false).get(), n) << at;
      for (std::uint32_t c = 0; c < all.channels(); ++c)
        for (std::uint32_t f = 0; f < n; ++f)
          ASSERT_EQ(ring.channel(c)[f], all[c][at + f]) << "frame " << at + f << " channel " << c << " from " << at;
    }
    ring.reset();
    EXPECT_EQ(stream->insert(cursor, ring, frames, 10, false).get(), 0u);
  }
}

TEST_F(Mp3Files, WithoutTheExtensionOnlyClearMpegAudioIsTaken) {
  const Mp3Parser parser;
  std::mt19937 random(3);
  std::string noise(100000, '\0');
  for (char& c : noise) c = char(random());
  // Sync words in plenty: each would start a frame for a lenient decoder.
  for (std::size_t i = 0; i + 4 < noise.size(); i += 997) noise.replace(i, 3, "\xFF\xFB\x90");
  const auto parseBytes = [&](const std::string& bytes, const File::file_source_type& request) {
    KVLib::IO::ByteInStream in(bytes.data(), std::int64_t(bytes.size()));
    KVLib::IO::Reader reader(in);
    return parser.parse(reader, request);
  };
  EXPECT_EQ(parseBytes(noise, File::file_source_type()), nullptr);
  writeFile("noise.bin", noise);
  EXPECT_EQ(parseBytes(noise, File::file_source_type::ram(path("noise.bin"))), nullptr);
  EXPECT_THROW(parseInMemory(noise), std::invalid_argument);

  // Real MPEG audio is found without its name, with or without an information frame or tag.
  for (const char* options : {"-b 128", "-t -b 128", "--add-id3v2 --tt x -t -b 128", "-t -m m -b 32"}) {
    SCOPED_TRACE(options);
    encode("a.mp3", options, 44100, 2, 0.5);
    const auto found = parseBytes(readFile("a.mp3"), File::file_source_type());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->info().frames, parseBytes(readFile("a.mp3"), File::file_source_type::ram(path("a.mp3")))->info().frames);
  }

  // A few frames of MPEG audio cut out of a file are taken when they are the whole input.
  encode("b.mp3", "-t -b 128", 44100, 2, 0.5);
  const std::string bytes = readFile("b.mp3");
  EXPECT_TRUE(parseBytes(bytes.substr(0, 417 + 418), File::file_source_type()) != nullptr ||
              parseBytes(bytes.substr(0, 418 + 417), File::file_source_type()) != nullptr);
}

TEST_F(Mp3Files, AStreamInsideLargerDataReadsFromItsStart) {
  encode("e.mp3", "-b 128", 44100, 2, 1.0);
  const std::string mp3 = readFile("e.mp3");
  const std::string junk(1000, 'x');
  const auto plain = parseInMemory(mp3);
  const auto embedded = parseInMemory(junk + mp3 + junk, std::int64_t(junk.size()));
  ASSERT_TRUE(embedded);
  EXPECT_EQ(embedded->info(), plain->info());
  EXPECT_EQ(embedded->read(0, plain->info().frames), plain->read(0, plain->info().frames));

  // Streamed, from the same place.
  writeFile("embedded.mp3", junk + mp3);
  KVLib::IO::FileInStream in(path("embedded.mp3"));
  KVLib::IO::Reader reader(in);
  reader.seek(std::int64_t(junk.size()), 0);
  const auto streamed = File::parse(reader, File::file_source_type::ram(path("embedded.mp3")));
  ASSERT_TRUE(streamed && streamed->isStreamable());
  EXPECT_EQ(streamed->read(0, plain->info().frames), plain->read(0, plain->info().frames));
}

TEST_F(Mp3Files, FramesThatCannotBeCountedFailTheLoad) {
  // The count reads every frame: a read error fails the load, and no length is guessed from
  // the size. The decoder library never sees the exception, only its failure code.
  encode("c.mp3", "-t -b 128", 44100, 2, 1.0);
  DamagedStream in(readFile("c.mp3"));
  KVLib::IO::Reader reader(in);
  try {
    File::parse(reader, File::file_source_type::ram(path("c.mp3")));
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad sector");
  }
}

TEST_F(Mp3Files, AWaveNamedMp3IsDeclined) {
  // The name picks the MP3 parser first; the other parsers get the file after it declines.
  WaveTest::run(toneCommand(path("w.wav"), 2.0, 44100, 2));
  writeFile("take.mp3", readFile("w.wav"));
  const Mp3Parser parser;
  KVLib::IO::FileInStream in(path("take.mp3"));
  KVLib::IO::Reader reader(in);
  EXPECT_EQ(parser.parse(reader, File::file_source_type::ram(path("take.mp3"))), nullptr);
}

TEST_F(Mp3Files, ACutFileHasTheFramesThatDecode) {
  // lame's information frame promises three seconds; the file holds about half of them.
  encode("whole.mp3", "-b 128", 44100, 2, 3.0);
  const std::string whole = readFile("whole.mp3");
  const std::uint32_t promised = parseInMemory(whole)->info().frames;
  writeFile("cut.mp3", whole.substr(0, whole.size() / 2));
  const auto ram = parseInMemory(readFile("cut.mp3"));
  const auto streamed = parseStreamed(path("cut.mp3"));
  const std::uint32_t frames = ram->info().frames;
  EXPECT_GT(frames, promised / 3);
  EXPECT_LT(frames, promised * 2 / 3);
  EXPECT_EQ(ram->info().end, frames);
  EXPECT_EQ(streamed->info().frames, frames);
  const Data d = ram->read(0, frames);
  // No padding: the last frames are sound, not silence.
  float tail = 0;
  for (std::uint32_t f = frames - 100; f < frames; ++f) tail = std::max(tail, std::abs(d[0][f]));
  EXPECT_GT(tail, 0.01f);
  EXPECT_EQ(streamed->read(0, frames), d);
  // What the reference decoder makes of the cut file, up to the encoder's padding at its end.
  const std::vector<float> reference = mpg123(path("cut.mp3"));
  EXPECT_LE(std::size_t(frames) * 2, reference.size() + 2 * 1152);
}

TEST_F(Mp3Files, AFuzzedInformationFrameIsNotBelieved) {
  // Found by AFL++: 1155 bytes of MPEG-2.5 whose Info frame promises 0x73737373 frames.
  std::ifstream in(KV_TEST_DATA_DIR "/mp3-info-frame-promising-too-much.mp3", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 1155u);
  // Disbelieved, it is an audio frame like the others: the wave has at most what the
  // reference decoder makes of the file without trimming, streamed or not. (Believed, the
  // decoder library spent seconds on the promise; the fuzz corpus keeps the file too.)
  writeFile("f.mp3", bytes);
  const auto s = parseInMemory(bytes);
  ASSERT_TRUE(s);
  const std::size_t untrimmed = WaveTest::floats(WaveTest::run("mpg123 -q --no-gapless -e f32 -s '" + path("f.mp3") + "'")).size();
  EXPECT_GT(s->info().frames, 0u);
  EXPECT_LE(std::size_t(s->info().frames) * s->info().channels, untrimmed);
  const auto streamed = parseStreamed(path("f.mp3"));
  EXPECT_EQ(streamed->read(0, s->info().frames), s->read(0, s->info().frames));
}

TEST_F(Mp3Files, AnInformationFrameThatPromisesTooMuchIsNotBelieved) {
  // lame's Info frame of a one-second file, its frame count raised to 0x73737373: more frames
  // than the file's bytes could hold.
  encode("i.mp3", "-b 128", 44100, 2, 1.0);
  std::string bytes = readFile("i.mp3");
  const std::uint32_t frames = parseInMemory(bytes)->info().frames;
  const std::size_t info = bytes.find("Info");
  ASSERT_NE(info, std::string::npos);
  ASSERT_TRUE(std::uint8_t(bytes[info + 7]) & 1);  // the frame count is there
  bytes.replace(info + 8, 4, "ssss");
  writeFile("lying.mp3", bytes);
  const auto ram = parseInMemory(bytes);
  const auto streamed = parseStreamed(path("lying.mp3"));
  // Taken for an audio frame, the Info frame adds its own frames, and without its encoder
  // delay nothing is trimmed.
  EXPECT_GE(ram->info().frames, frames);
  EXPECT_LE(ram->info().frames, frames + 3 * 1152);
  EXPECT_EQ(streamed->info().frames, ram->info().frames);
  EXPECT_EQ(streamed->read(0, ram->info().frames), ram->read(0, ram->info().frames));
}
