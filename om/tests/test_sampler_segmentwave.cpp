/*
 * Cuts segments out of a synthetic two-channel take with segmentWave and reads the waves back to
 * compare samples, root key and bounds. Take supplies the signal; its spans point into its own
 * vectors, so it has to outlive them. leftovers() counts files by name prefix in the system's
 * temporary folder, which is how the tests see that successful, empty and failing cuts leave no
 * file behind.
 */
#include <om/sampler/segmentwave.h>

#include "modeltest.h"

#include <kvlib/fs/tempfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

using namespace OM::Sampling;
namespace fs = std::filesystem;

namespace {

// Searching backwards from position 0 can match only at the start of the name, so this is a prefix
// test. Files of another process with the same prefix count too, so a stem has to be distinctive.
std::size_t leftovers(const std::string& stem) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
    n += e.path().filename().string().rfind(stem, 0) == 0;
  return n;
}

struct Take {
  std::vector<float> left = std::vector<float>(3000), right = std::vector<float>(3000);
  Take() {
    for (std::size_t f = 0; f < left.size(); ++f) {
      left[f] = 0.5f * std::sin(float(f) * 0.05f);
      right[f] = -left[f];
    }
  }
  std::vector<std::span<const float>> spans() const { return {left, right}; }
};

} // namespace

TEST(SamplerSegmentWave, EachFormatComesBackInMemoryWithItsRootAndBounds) {
  {
    // The folder the count below looks in is where the temporary files go.
    const auto probe = KVLib::FS::TempFile::create("omsegprobe.wav");
    // If temporary files went to another folder, the zero counts further down would pass without
    // showing anything.
    ASSERT_EQ(leftovers("omsegprobe"), 1u);
  }
  ModelTest::CountingContext context;
  const Take take;
  const auto channels = take.spans();
  OM::WaveNameFacts facts;
  facts.rootKey = 60;
  facts.bounds = Midi::Bounds{{59, 10}, {62, 100}};
  struct Case {
    int format;
    float tolerance;
  };
  // The tolerance depends on the format: 0 and 3 may be off by 1/16384, 1 and 4 by 1/4000000, and
  // 2 has to return the samples exactly.
  for (const Case c : {Case{0, 1.0f / 16384}, Case{1, 1.0f / 4000000}, Case{2, 0}, Case{3, 1.0f / 16384}, Case{4, 1.0f / 4000000}}) {
    const std::string name = "omseg" + std::to_string(c.format) + " C4/soft";
    const auto wave = segmentWave(channels, Cut{100, 1000, std::nullopt}, facts, name, SegmentFormat{44100, c.format}, context);
    ASSERT_TRUE(wave) << c.format;
    EXPECT_EQ(wave->name(), name);
    EXPECT_TRUE(wave->url().empty());
    const auto& info = wave->source()->info();
    EXPECT_EQ(info.frames, 1000u) << c.format;
    EXPECT_EQ(info.channels, 2) << c.format;
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.rootKey, 60) << c.format;
    ASSERT_TRUE(info.bounds) << c.format;
    EXPECT_EQ(*info.bounds, *facts.bounds) << c.format;
    const KVPlug::Wave::Data data = wave->source()->load0(0, 1000);
    // The cut starts at take frame 100, so wave frame f is compared with 100 + f. As 27 x 37 =
    // 999, the first and the last frame are both among those compared.
    for (std::uint32_t f = 0; f < 1000; f += 37) {
      EXPECT_NEAR(data.channel(0)[f], take.left[100 + f], c.tolerance) << c.format << " " << f;
      EXPECT_NEAR(data.channel(1)[f], take.right[100 + f], c.tolerance) << c.format << " " << f;
    }
    EXPECT_EQ(leftovers("omseg" + std::to_string(c.format)), 0u) << c.format;
  }
}

TEST(SamplerSegmentWave, EmptyAndOutOfRangeSegments) {
  ModelTest::CountingContext context;
  const Take take;
  const auto channels = take.spans();
  EXPECT_FALSE(segmentWave(channels, Cut{100, 0, std::nullopt}, {}, "omsegempty", {}, context));
  // 2500 + 1000 = 3500 runs past the take's 3000 frames and throws, whereas a length of zero gives
  // a null wave without an exception.
  EXPECT_THROW(segmentWave(channels, Cut{2500, 1000, std::nullopt}, {}, "omsegpast", {}, context), std::out_of_range);
  EXPECT_EQ(leftovers("omsegempty") + leftovers("omsegpast"), 0u);

  EXPECT_EQ(segmentFileStem("a/b\\c"), "a_b_c");
  EXPECT_EQ(segmentFileStem(".."), "take");
  EXPECT_EQ(segmentFileStem(""), "take");
  EXPECT_EQ(segmentFileStem(std::string(500, 'x')).size(), 180u);
}
