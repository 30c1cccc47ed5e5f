/*
 * Checks how a Data block lays out its channels in memory, and how copies, moves, views and
 * adopted storage own or share that memory. Channels lie one stride apart with 64 guard floats on
 * either side of their samples, and several tests read beyond the frame count on purpose to look
 * at those guards. The helper fill writes a value that encodes channel and frame, so a wrong
 * offset shows as a wrong number.
 */
#include <kvplug/wave/data.h>

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <utility>

using KVPlug::Wave::Data;
using KVPlug::Wave::DataView;

namespace {

// Channel 1, frame 90 becomes 100090 with base 0. Values of this size are exact in a float, so the
// tests may compare them for equality.
void fill(Data& d, float base = 0) {
  for (std::size_t c = 0; c < d.channels(); ++c)
    for (std::uint32_t f = 0; f < d.frames(); ++f) d[c][f] = base + float(c * 100000 + f);
}

// Returns the message of a std::out_of_range. Another exception type passes through and fails the
// calling test.
std::string what(auto&& f) {
  try {
    f();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no error";
}

} // namespace

TEST(WaveData, LayoutAndGuards) {
  // The stride is the larger of frames + 64 and minStride: 1000 frames give 1064, a minimum of
  // 2048 wins over that, and a minimum of 100 does not.
  struct Case {
    std::uint32_t frames, minStride;
    std::uint8_t channels;
    std::uint32_t stride;
  } cases[] = {{0, 0, 1, 64}, {1000, 0, 2, 1064}, {1000, 2048, 2, 2048}, {1000, 100, 3, 1064}, {5, 0, 8, 69},
               // A gap between channel 0's trailing guard and channel 1's leading one, early in
               // the block (where the sanitizer's allocator fills new memory).
               {100, 512, 2, 512}};
  for (const auto& c : cases) {
    Data d(c.frames, c.minStride, c.channels);
    EXPECT_EQ(d.stride(), c.stride);
    EXPECT_EQ(d.frames(), c.frames);
    EXPECT_EQ(d.channels(), c.channels);
    const float* base = d.storage().get();
    for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_EQ(d.channel(ch), base + 64 + ch * c.stride);
      for (int g = 1; g <= 64; ++g) EXPECT_EQ(d.channel(ch)[-g], 0.0f) << "before channel " << int(ch);
      for (int g = 0; g < 64; ++g) EXPECT_EQ(d.channel(ch)[c.frames + g], 0.0f) << "after channel " << int(ch);
    }
  }
  // 1000 frames, 2 channels: channel 1 at float 1128, guards at 1064..1127 and 2128..2191.
  Data d(1000, 2);
  // Base 1 makes even the first sample nonzero, so a sample written into a guard would be noticed
  // below.
  fill(d, 1);
  const float* s = d.storage().get();
  EXPECT_EQ(d.channel(1) - s, 1128);
  for (int i = 1064; i < 1128; ++i) EXPECT_EQ(s[i], 0.0f);
  for (int i = 2128; i < 2192; ++i) EXPECT_EQ(s[i], 0.0f);
}

TEST(WaveData, EmptyBlock) {
  // Zero frames in two channels still take the guards: 64 + 2 * 64 = 192 floats.
  Data e;
  EXPECT_EQ(e.frames(), 0u);
  EXPECT_EQ(e.stride(), 64u);
  EXPECT_EQ(e.channels(), 2);
  for (int i = 0; i < 192; ++i) EXPECT_EQ(e.storage()[i], 0.0f);
  // Someone scribbled on the shared block: the next empty block is clean again.
  e.storage()[100] = 5;
  // Making f clears the block that e holds too, since both point at the same storage.
  Data f;
  EXPECT_EQ(f.storage()[100], 0.0f);
  EXPECT_EQ(e.storage().get(), f.storage().get());
  Data copy = e;
  EXPECT_EQ(copy, e);
}

TEST(WaveData, RangeCopyAndAssignment) {
  Data d(100, 2);
  fill(d);
  // The count is cut to the 10 frames left after 90, and the copy gets its own stride of 10 + 64.
  Data part(d, 90, 50);
  EXPECT_EQ(part.frames(), 10u);
  EXPECT_EQ(part.stride(), 74u);
  EXPECT_EQ(part[1][0], d[1][90]);
  EXPECT_EQ(part[0][9], d[0][99]);
  EXPECT_EQ(part[1][10], 0.0f);

  // An offset equal to the frame count is allowed and gives an empty block; one more throws.
  EXPECT_EQ(Data(d, 100, 5).frames(), 0u);
  EXPECT_EQ(what([&] { Data(d, 101, 5); }), "invalid offset");

  Data copy(1, 1);
  copy = d;
  EXPECT_EQ(copy, d);
  EXPECT_NE(copy.storage().get(), d.storage().get());
  copy[0][3] = -1;
  EXPECT_NE(copy, d);

  Data moved(std::move(copy));
  EXPECT_FALSE(copy.hasStorage());
  EXPECT_EQ(moved.frames(), 100u);
  const float* storage = moved.storage().get();
  Data target;
  target = std::move(moved);
  EXPECT_EQ(target.storage().get(), storage);  // no samples copied
}

TEST(WaveData, EqualityIgnoresStride) {
  // The strides are 114 and 256, so equality must compare channel by channel and not the raw
  // blocks.
  Data a(50, 2), b(50, 256, 2);
  fill(a);
  fill(b);
  EXPECT_EQ(a, b);
  b[1][49] += 1;
  EXPECT_NE(a, b);
  EXPECT_NE(Data(50, 1), Data(50, 2));
  EXPECT_NE(Data(50, 1), Data(51, 1));
}

TEST(WaveData, ReverseAndView) {
  Data d(10, 2);
  fill(d);
  // The count is cut to 8, so frames 2 to 9 swap ends while frames 0 and 1 and the guard stay.
  d.reverse(2, 100);
  EXPECT_EQ(d[0][0], 0.0f);
  EXPECT_EQ(d[0][1], 1.0f);
  EXPECT_EQ(d[0][2], 9.0f);
  EXPECT_EQ(d[0][9], 2.0f);
  EXPECT_EQ(d[1][2], 100009.0f);
  EXPECT_EQ(d[0][10], 0.0f);
  d.reverse(9, 1);
  EXPECT_EQ(d[0][9], 2.0f);
  EXPECT_EQ(what([&] { d.reverse(10, 1); }), "Invalid sample offset");

  Data s(50, 2);
  fill(s);
  // A view keeps the parent's stride because it points into the same storage.
  Data v = s.view(10, 20);
  EXPECT_EQ(v.frames(), 20u);
  EXPECT_EQ(v.stride(), s.stride());
  EXPECT_EQ(v[1], s[1] + 10);
  EXPECT_EQ(v[1][0], 100010.0f);
  v[0][0] = -5;  // shared
  EXPECT_EQ(s[0][10], -5.0f);
  EXPECT_EQ(s.view(45, 20).frames(), 5u);
  EXPECT_EQ(what([&] { s.view(50, 1); }), "Invalid sample offset");
  // The view keeps the storage alive.
  const float* p = s[0];
  s = Data();
  EXPECT_EQ(v[0] - 10, p);
  EXPECT_EQ(v[0][1], 11.0f);
}

TEST(WaveData, ViewsOfChannels) {
  Data d(20, 3);
  fill(d);
  const DataView v(d, 5, 10);
  EXPECT_EQ(v.channels(), 3);
  EXPECT_EQ(v.frames(), 10u);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(v.channel(c), d[c] + 5);
  DataView copy = v;
  EXPECT_EQ(copy.pointers()[2], d[2] + 5);

  Data stereo(20, 2);
  const DataView w(stereo);
  EXPECT_EQ(w.frames(), 20u);
  EXPECT_EQ(w.pointers()[1], stereo[1]);
  DataView::Pointers p = stereo.channelPointers(3);
  DataView::Pointers q;
  q = p;
  EXPECT_EQ(q[1], stereo[1] + 3);
}

TEST(WaveData, AdoptedStorage) {
  auto storage = std::shared_ptr<float[]>(new float[2 * 128 + 64]);
  std::fill_n(storage.get(), 2 * 128 + 64, 7.0f);
  // Channel 0 starts at float 64 and channel 1 at 64 + 128 = 192. The last argument asks for the
  // guards to be zeroed around the adopted samples.
  Data d(storage, 10, 128, 2, true);
  EXPECT_EQ(d[0][-1], 0.0f);
  EXPECT_EQ(d[0][10], 0.0f);
  EXPECT_EQ(d[0][73], 0.0f);
  EXPECT_EQ(d[0][0], 7.0f);
  // Channel 1's leading guard, its samples, its trailing guard and what lies beyond it.
  EXPECT_EQ(d[1][-64], 0.0f);
  EXPECT_EQ(d[1][-1], 0.0f);
  EXPECT_EQ(d[1][0], 7.0f);
  EXPECT_EQ(d[1][73], 0.0f);
  EXPECT_EQ(d[1][74], 7.0f);
  Data untouched(storage, 10, 128, 2, false);
  EXPECT_EQ(untouched[0][0], 7.0f);
  // 100 frames and a guard need 164 floats, more than the stride of 128.
  EXPECT_THROW(Data(storage, 100, 128, 2, true), std::invalid_argument);
}

TEST(WaveData, TooLargeABlockIsAClearError) {
  // Past the limit nothing is allocated: the error comes before the request for memory.
  for (const auto& [frames, channels] : {std::pair<std::uint32_t, std::uint8_t>{0xFFFFFFBFu, 1},
                                         {(1u << 30) + 1, 2}, {(1u << 24), 255}}) {
    try {
      Data d(frames, channels);
      ADD_FAILURE() << frames << " x " << int(channels) << " made";
    } catch (const std::length_error& e) {
      EXPECT_STREQ(e.what(), "Sample too large");
    }
  }
  // The limit itself is accepted, and one more frame per channel is refused.
  EXPECT_NO_THROW(Data::checkSize(Data::MaxSamples / 8, 8));
  EXPECT_THROW(Data::checkSize(Data::MaxSamples / 8 + 1, 8), std::length_error);
}
