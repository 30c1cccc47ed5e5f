/*
 * Checks the decoding of raw sample bytes into float channels for integer, floating-point, A-law
 * and mu-law forms. A loader type fixes the stored form and ConverterImpl wraps it behind the
 * Converter interface, so the table tests run different forms through the same calls. Blocks in
 * memory go through convert, while load and read pull frames from a stream or a reader.
 * Destination blocks are often filled with 42 first, a value outside the decoded range, so that
 * samples left unwritten show up. The last test compares whole noise files with sox's decoding.
 */
#include <kvplug/sample/converter.h>
#include <kvplug/wave/data.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include "wavetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KVPlug::Sample;
using KVLib::IO::BE;
using KVLib::IO::LE;
using KVPlug::Wave::Data;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decodes `bytes` as `step`-channel frames into a fresh block of `channels` channels.
Data decode(const Converter& cv, const Bytes& bytes, std::uint32_t step, std::uint8_t channels, bool reverse = false) {
  // The step is the number of channels stored per frame and may differ from the number wanted. Six
  // bytes of 8-bit stereo are 6 / (2 * 1) = 3 frames.
  const auto frames = static_cast<std::uint32_t>(bytes.size() / (step * cv.sampleSize()));
  Data d(frames, channels);
  for (std::size_t c = 0; c < channels; ++c) std::fill_n(d[c], frames, 42.0f);
  cv.convert(bytes.data(), 0, bytes.size(), d.channelPointers().data(), 0, frames, step, channels, reverse);
  return d;
}

float one(const Converter& cv, const Bytes& bytes) { return decode(cv, bytes, 1, 1)[0][0]; }

} // namespace

TEST(SampleConverter, SingleValues) {
  // Results are compared exactly, which works because the scales are powers of two. Unsigned bytes
  // are centred on 0x80, so 0xFF gives 127/128. PCMLoader takes the byte count, the unused low
  // bits and the scale: with {2, 4, 0x1p-11f}, 0x800F loses its low nibble, becomes -2048 and
  // gives -1.
  struct Case {
    const char* name;
    std::shared_ptr<Converter> cv;
    Bytes bytes;
    float want;
  } cases[] = {
      {"u8 0x80", std::make_shared<ConverterImpl<TPCMLoader<LE, 1>>>(), {0x80}, 0.0f},
      {"u8 0x00", std::make_shared<ConverterImpl<TPCMLoader<LE, 1>>>(), {0x00}, -1.0f},
      {"u8 0xFF", std::make_shared<ConverterImpl<TPCMLoader<BE, 1>>>(), {0xFF}, 127.0f / 128},
      {"s16 min", std::make_shared<ConverterImpl<TPCMLoader<LE, 2>>>(), {0x00, 0x80}, -1.0f},
      {"s16 max", std::make_shared<ConverterImpl<TPCMLoader<LE, 2>>>(), {0xFF, 0x7F}, 32767.0f / 32768},
      {"s16 BE", std::make_shared<ConverterImpl<TPCMLoader<BE, 2>>>(), {0x40, 0x00}, 0.5f},
      {"s24 bit 23", std::make_shared<ConverterImpl<TPCMLoader<LE, 3>>>(), {0x00, 0x00, 0x80}, -1.0f},
      {"s24 one", std::make_shared<ConverterImpl<TPCMLoader<LE, 3>>>(), {0x01, 0x00, 0x00}, 0x1p-23f},
      {"s24 -1", std::make_shared<ConverterImpl<TPCMLoader<BE, 3>>>(), {0xFF, 0xFF, 0xFF}, -0x1p-23f},
      {"s24 BE max", std::make_shared<ConverterImpl<TPCMLoader<BE, 3>>>(), {0x7F, 0xFF, 0xFF}, 8388607.0f / 8388608},
      {"s32 2^30", std::make_shared<ConverterImpl<TPCMLoader<LE, 4>>>(), {0, 0, 0, 0x40}, 0.5f},
      {"s32 min", std::make_shared<ConverterImpl<TPCMLoader<BE, 4>>>(), {0x80, 0, 0, 0}, -1.0f},
      {"f32", std::make_shared<ConverterImpl<TFloatLoader<LE, float>>>(), {0, 0, 0xC0, 0x3E}, 0.375f},
      {"f32 BE", std::make_shared<ConverterImpl<TFloatLoader<BE, float>>>(), {0xBE, 0xC0, 0, 0}, -0.375f},
      {"f64", std::make_shared<ConverterImpl<TFloatLoader<LE, double>>>(), {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, -0.5f},
      {"f64 BE", std::make_shared<ConverterImpl<TFloatLoader<BE, double>>>(), {0x3F, 0xD0, 0, 0, 0, 0, 0, 0}, 0.25f},
      {"ulaw 0xFF", std::make_shared<ConverterImpl<ULaw>>(), {0xFF}, 0.0f},
      {"ulaw 0x00", std::make_shared<ConverterImpl<ULaw>>(), {0x00}, -32124 * 0x1p-15f},
      {"alaw 0xD5", std::make_shared<ConverterImpl<ALaw>>(), {0xD5}, 8 * 0x1p-15f},
      {"alaw 0x00", std::make_shared<ConverterImpl<ALaw>>(), {0x00}, -5504 * 0x1p-15f},
      // 12 bits in two big-endian bytes, low nibble unused.
      {"pcm 12 of 16", std::make_shared<ConverterImpl<PCMLoader<BE>>>(PCMLoader<BE>{2, 4, 0x1p-11f}), {0x80, 0x0F}, -1.0f},
      {"pcm s8", std::make_shared<ConverterImpl<PCMLoader<BE>>>(PCMLoader<BE>{1, 0, 0x1p-7f}), {0xC0}, -0.5f},
      {"pcm 20 of 24", std::make_shared<ConverterImpl<PCMLoader<LE>>>(PCMLoader<LE>{3, 4, 0x1p-19f}), {0xF0, 0xFF, 0x7F}, 524287 * 0x1p-19f},
      {"pcm 32", std::make_shared<ConverterImpl<PCMLoader<BE>>>(PCMLoader<BE>{4, 0, 0x1p-31f}), {0xC0, 0, 0, 0}, -0.5f},
  };
  for (const auto& c : cases) {
    // The byte lists hold exactly one sample, so their length must equal the converter's sample
    // size.
    EXPECT_EQ(c.cv->sampleSize(), c.bytes.size()) << c.name;
    EXPECT_EQ(one(*c.cv, c.bytes), c.want) << c.name;
  }
}

TEST(SampleConverter, ReverseKeepsTheSign) {
  const ConverterImpl<TPCMLoader<LE, 2>> s16;
  // Stereo frames (1000, -1000), (2000, -2000), (3000, -3000).
  const Bytes bytes = {0xE8, 0x03, 0x18, 0xFC, 0xD0, 0x07, 0x30, 0xF8, 0xB8, 0x0B, 0x48, 0xF4};
  const Data fwd = decode(s16, bytes, 2, 2);
  const Data rev = decode(s16, bytes, 2, 2, true);
  // Frames change order but channels do not swap, so the left channel stays positive and the right
  // one negative.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rev[0][i], fwd[0][2 - i]) << i;
    EXPECT_EQ(rev[1][i], fwd[1][2 - i]) << i;
  }
  EXPECT_GT(rev[0][0], 0.0f);
  EXPECT_LT(rev[1][0], 0.0f);

  // Floats too: never a flipped sign bit.
  const ConverterImpl<TFloatLoader<LE, float>> f32;
  const Bytes fbytes = {0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF};  // 1.0, -0.5
  const Data frev = decode(f32, fbytes, 1, 1, true);
  EXPECT_EQ(frev[0][0], -0.5f);
  EXPECT_EQ(frev[0][1], 1.0f);

  // Reversed from the end of a byte range inside a larger block, at an offset.
  Bytes padded = {9, 9};
  padded.insert(padded.end(), bytes.begin(), bytes.end());
  padded.insert(padded.end(), {7, 7, 7, 7});
  Data d(2, 2);
  // Offset 2 and length 8 select the first two stereo frames. Reading backwards must start at the
  // end of that range, not of the block: frame 1 comes first, then frame 0, and neither the third
  // frame nor the filler bytes are used.
  s16.convert(padded.data(), 2, 8, d.channelPointers().data(), 0, 2, 2, 2, true);
  EXPECT_EQ(d[0][0], fwd[0][1]);
  EXPECT_EQ(d[0][1], fwd[0][0]);
}

TEST(SampleConverter, ChannelSubsetsAndOffsets) {
  const ConverterImpl<TPCMLoader<LE, 1>> u8;
  const Bytes bytes = {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x80};  // three stereo frames
  // One channel out of stereo data takes the first byte of each pair: 0x00, 0x80 and 0xFF.
  const Data mono = decode(u8, bytes, 2, 1);
  EXPECT_EQ(mono[0][0], -1.0f);
  EXPECT_EQ(mono[0][1], 0.0f);
  EXPECT_EQ(mono[0][2], 127.0f / 128);

  // More destination channels than stored: the extra ones are untouched.
  const Data wide = decode(u8, bytes, 2, 3);
  // The second stored byte, 0x40, is (64 - 128) / 128 = -0.5. The third channel has no source and
  // keeps its 42.
  EXPECT_EQ(wide[1][0], -0.5f);
  EXPECT_EQ(wide[2][0], 42.0f);

  // Three channels stored, the general path; destination index honoured.
  const Bytes three = {0x80, 0x00, 0xFF, 0x40, 0xC0, 0x80};
  Data d(4, 3);
  // Two frames written from index 2 fill positions 2 and 3. The second frame is 0x40, 0xC0, 0x80,
  // so channel 1 gets (192 - 128) / 128 = 0.5 there.
  u8.convert(three.data(), 0, three.size(), d.channelPointers().data(), 2, 2, 3, 3, false);
  EXPECT_EQ(d[0][2], 0.0f);
  EXPECT_EQ(d[1][2], -1.0f);
  EXPECT_EQ(d[2][3], 0.0f);
  EXPECT_EQ(d[1][3], 0.5f);
}

TEST(SampleConverter, LoadStopsAtTheLastWholeFrame) {
  const ConverterImpl<TPCMLoader<LE, 2>> s16;
  // 2.5 stereo frames.
  const Bytes bytes = {0, 0x40, 0, 0xC0, 0, 0x20, 0, 0xE0, 0, 0x10};
  KVLib::IO::ByteInStream in(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  Data d(4, 2);
  for (std::size_t c = 0; c < 2; ++c) std::fill_n(d[c], 4, 42.0f);
  // Ten bytes hold two whole frames of four bytes, so 2 is returned although 4 were asked for.
  // Writing starts at index 1, which leaves 0 and 3 at 42.
  EXPECT_EQ(s16.load(in, d.channelPointers().data(), 1, 4, 2, 2), 2u);
  EXPECT_EQ(d[0][0], 42.0f);
  EXPECT_EQ(d[0][1], 0.5f);
  EXPECT_EQ(d[1][1], -0.5f);
  EXPECT_EQ(d[1][2], -0.25f);
  EXPECT_EQ(d[0][3], 42.0f);

  // Through a reader, whatever its byte order; more frames than one read chunk.
  const ConverterImpl<TPCMLoader<BE, 3>> s24;
  Bytes big(3 * 70000);
  for (std::size_t i = 0; i < 70000; ++i) {
    // Gives neighbouring samples different values, so a frame lost or repeated between two reads
    // would show at the later indexes.
    const std::uint32_t v = static_cast<std::uint32_t>(i * 97) & 0xFFFFFF;
    big[3 * i] = std::uint8_t(v >> 16);
    big[3 * i + 1] = std::uint8_t(v >> 8);
    big[3 * i + 2] = std::uint8_t(v);
  }
  KVLib::IO::ByteInStream bin(big.data(), static_cast<std::int64_t>(big.size()));
  // The reader is little-endian on purpose while the samples are big-endian: the loader's own byte
  // order must decide.
  KVLib::IO::Reader reader(bin, KVLib::IO::LittleEndian);
  Data m(70000, 1);
  EXPECT_EQ(s24.read(reader, m.channelPointers().data(), 0, 70000, 1, 1), 70000u);
  for (std::size_t i : {0, 1, 21845, 69999}) {
    // Shifting up and back down by 8 extends the sign of a 24-bit word. Index 21845, for example,
    // stands for 2118965.
    const auto v = static_cast<std::int32_t>((static_cast<std::uint32_t>(i * 97) & 0xFFFFFF) << 8) >> 8;
    EXPECT_EQ(m[0][i], float(v) * 0x1p-23f) << i;
  }
}

// sox writes noise in every stored form and decodes it to floats; ours must agree.
class SampleConverterSox : public KVTest::TempDir {};

TEST_F(SampleConverterSox, DecodesAsSoxDoes) {
  struct Case {
    const char* soxFormat;  // sox's options for the raw data
    std::shared_ptr<Converter> cv;
    // Largest allowed difference per sample; 0 asks for exact equality.
    float tolerance;
  } cases[] = {
      {"-e unsigned-integer -b 8", std::make_shared<ConverterImpl<TPCMLoader<LE, 1>>>(), 0},
      {"-e signed-integer -b 16 -L", std::make_shared<ConverterImpl<TPCMLoader<LE, 2>>>(), 0},
      {"-e signed-integer -b 16 -B", std::make_shared<ConverterImpl<TPCMLoader<BE, 2>>>(), 0},
      {"-e signed-integer -b 24 -L", std::make_shared<ConverterImpl<TPCMLoader<LE, 3>>>(), 0},
      {"-e signed-integer -b 24 -B", std::make_shared<ConverterImpl<TPCMLoader<BE, 3>>>(), 0},
      // sox rounds 32-bit words to 25 bits before making floats; we round once.
      {"-e signed-integer -b 32 -L", std::make_shared<ConverterImpl<TPCMLoader<LE, 4>>>(), 2e-7f},
      {"-e signed-integer -b 32 -B", std::make_shared<ConverterImpl<TPCMLoader<BE, 4>>>(), 2e-7f},
      {"-e floating-point -b 32 -L", std::make_shared<ConverterImpl<TFloatLoader<LE, float>>>(), 1e-7f},
      {"-e floating-point -b 32 -B", std::make_shared<ConverterImpl<TFloatLoader<BE, float>>>(), 1e-7f},
      {"-e floating-point -b 64 -L", std::make_shared<ConverterImpl<TFloatLoader<LE, double>>>(), 1e-7f},
      {"-e floating-point -b 64 -B", std::make_shared<ConverterImpl<TFloatLoader<BE, double>>>(), 1e-7f},
      {"-e a-law", std::make_shared<ConverterImpl<ALaw>>(), 0},
      {"-e u-law", std::make_shared<ConverterImpl<ULaw>>(), 0},
  };
  const std::uint32_t channels = 2;
  for (const auto& c : cases) {
    const std::string raw = path("noise.raw");
    const std::string fmt = std::string("-t raw -r 8000 -c 2 ") + c.soxFormat;
    // A quarter of a second at 8000 Hz is about 2000 frames, well above the minimum checked below.
    // The option -R keeps the noise the same from run to run.
    WaveTest::run("sox -R -n " + fmt + " '" + raw + "' synth 0.25 whitenoise vol 0.9 2>&1");
    // Decoded by sox to interleaved 32-bit floats, with -D turning dither off so that no noise is
    // added to the reference.
    const std::vector<float> want = WaveTest::floats(WaveTest::run("sox -D -R " + fmt + " '" + raw + "' -t f32 -L - 2>/dev/null"));
    const std::string bytes = readFile("noise.raw");
    const auto frames = static_cast<std::uint32_t>(bytes.size() / (channels * c.cv->sampleSize()));
    // Must stop the test on a mismatch, since the loop below indexes want by frame and channel.
    ASSERT_EQ(want.size(), frames * channels) << c.soxFormat;
    ASSERT_GT(frames, 1000u);

    Data d(frames, channels);
    c.cv->convert(bytes.data(), 0, bytes.size(), d.channelPointers().data(), 0, frames, channels, channels, false);
    Data viaLoad(frames, channels);
    KVLib::IO::FileInStream in(raw);
    // The same bytes decoded from the file stream must match the in-memory result exactly,
    // whatever the tolerance against sox.
    EXPECT_EQ(c.cv->load(in, viaLoad.channelPointers().data(), 0, frames, channels, channels), frames);
    EXPECT_EQ(d, viaLoad) << c.soxFormat;

    // Mismatches are counted so that a wrong decoder gives one failure and not thousands. The
    // negated comparison also counts a result that is not a number.
    std::size_t bad = 0;
    for (std::uint32_t f = 0; f < frames; ++f)
      for (std::uint32_t ch = 0; ch < channels; ++ch)
        if (!(std::fabs(d[ch][f] - want[f * channels + ch]) <= c.tolerance)) ++bad;
    EXPECT_EQ(bad, 0u) << c.soxFormat;
  }
}
