// The waveform drawer: its zoom rules, lanes, the switch from samples to peaks, the markers and
// the strips their changes repaint, drawn offscreen at scale 1.
#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/wave/data.h>
#include <kvplug/wave/source.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>

#include "drawtest.h"
#include "fonttest.h"
#include "tempfolder.h"
#include "wavetest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using OM::Ui::WaveDrawer;

// The "Min level" and "Max level" that sox stats gives for count frames of a file from frame first.
std::pair<double, double> soxLevels(const std::string& file, std::uint32_t first, std::uint32_t count) {
  const std::string out = WaveTest::run("sox '" + file + "' -n trim " + std::to_string(first) + "s " +
                                        std::to_string(count) + "s stats 2>&1");
  auto level = [&](const char* key) {
    const std::size_t at = out.find(key);
    return at == std::string::npos ? std::nan("") : std::strtod(out.c_str() + at + std::strlen(key), nullptr);
  };
  return {level("Min level"), level("Max level")};
}

// A wave in memory whose channel c holds f(c, frame).
KVLib::Ref<OM::Wave> wave(std::uint32_t frames, std::uint8_t channels, const std::function<float(int, std::uint32_t)>& f,
                          std::uint32_t rate = 44100) {
  KVPlug::Wave::DataInfo info;
  info.frames = info.end = frames;
  info.channels = channels;
  info.sampleRate = rate;
  KVPlug::Wave::Data data(frames, channels);
  for (int c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < frames; ++i) data.channel(std::size_t(c))[i] = f(c, i);
  auto source = std::make_shared<KVPlug::Wave::RamSource>(info, std::move(data));
  return KVLib::makeRef<OM::Wave>(KVLib::URL("mem://w/" + std::to_string(frames)), source, &OM::defaultWaveContext());
}

class Drawer : public KVUiTest::FontTest {
protected:
  static constexpr double W = 400, H = 100;
  KVLib::Ref<WaveDrawer> make(WaveDrawer::Positions positions = {}) {
    auto d = KVLib::makeRef<WaveDrawer>(std::move(positions));
    d->setBounds({0, 0, W, H});
    return d;
  }
  std::unique_ptr<KVUi::Graphics> draw(WaveDrawer& d) {
    auto g = std::make_unique<KVUi::Graphics>(W, H, 0, KVUi::Point(1, 1));
    g->clear(KVUi::Color(0, 0, 0, 0));
    d.paintComponent(*g);
    return g;
  }
  static int alpha(KVUi::Graphics& g, int x, int y) {
    auto p = g.pixels();
    return int(reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride)[x] >> 24);
  }
  // The rows of a column that are painted, as "first-last" runs.
  static std::string rows(KVUi::Graphics& g, int x) {
    std::string out;
    int start = -1;
    for (int y = 0; y <= int(H); ++y) {
      const bool on = y < int(H) && alpha(g, x, y) > 0;
      if (on && start < 0) start = y;
      if (!on && start >= 0) {
        out += (out.empty() ? "" : " ") + std::to_string(start) + "-" + std::to_string(y - 1);
        start = -1;
      }
    }
    return out;
  }
  // Whether any column paints the row.
  static bool reaches(KVUi::Graphics& g, int y) {
    for (int x = 0; x < int(W); ++x)
      if (alpha(g, x, y) > 0) return true;
    return false;
  }
};

TEST_F(Drawer, ZoomStopsAtItsLimits) {
  auto d = make();
  auto w = wave(400, 1, [](int, std::uint32_t) { return 0.f; });
  d->setWave(w);
  EXPECT_DOUBLE_EQ(d->pixelsPerFrame(), 1.0) << "the whole wave fits the width";
  struct Step {
    int dx, dy, zoom, gain;
    double pixels;
  };
  for (Step s : {Step{1, 0, 1, 0, 2}, Step{4, 0, 5, 0, 32}, Step{1, 0, 6, 0, 64}, Step{1, 0, 6, 0, 64},
                 Step{-2, 3, 4, 3, 16}, Step{-10, 20, 0, 8, 1}, Step{0, -20, 0, 0, 1}}) {
    d->zoom(s.dx, s.dy, false);
    EXPECT_EQ(d->horizontalZoom(), s.zoom);
    EXPECT_EQ(d->amplitudeZoom(), s.gain);
    EXPECT_DOUBLE_EQ(d->pixelsPerFrame(), s.pixels);
    EXPECT_DOUBLE_EQ(d->framesPerPixel(), 1 / s.pixels);
  }
  d->zoom(3, 2, false);
  d->setWave(w);
  EXPECT_EQ(d->horizontalZoom(), 3) << "the same wave keeps the zoom";
  EXPECT_GE(d->computeMinimalSize().w, 400 * 8.0) << "zoomed in: wide enough to scroll over";
  d->setWave(wave(800, 1, [](int, std::uint32_t) { return 0.f; }));
  EXPECT_EQ(d->horizontalZoom(), 0);
  EXPECT_EQ(d->amplitudeZoom(), 0);
  EXPECT_DOUBLE_EQ(d->pixelsPerFrame(), 0.5);
  EXPECT_EQ(d->computeMinimalSize().w, 256);
  EXPECT_EQ(d->computeMinimalSize().h, 64);
  d->setWave(nullptr);
  EXPECT_FALSE(d->wave());
  EXPECT_DOUBLE_EQ(d->pixelsPerFrame(), W) << "empty data is one frame long";
}

TEST_F(Drawer, OneLaneForMonoTwoForMoreChannels) {
  auto d = make();
  // Flat signals: each column is a 1-pixel segment at the level.
  struct Row {
    std::uint8_t channels;
    std::string expected;  // painted rows of a column
  };
  for (Row row : {Row{1, "25-25"}, Row{2, "12-13 87-88"}, Row{6, "12-13 87-88"}}) {
    d->setWave(wave(400, row.channels, [](int c, std::uint32_t) { return c % 2 ? -0.5f : 0.5f; }));
    auto g = draw(*d);
    EXPECT_EQ(rows(*g, 200), row.expected) << int(row.channels) << " channels";
  }
  // The amplitude zoom multiplies by its step plus one; lanes clip what leaves them.
  d->zoom(0, 1, false);
  auto g = draw(*d);
  EXPECT_EQ(rows(*g, 200), "0-0") << "the second lane's level lies on its edge";
  d->setWave(nullptr);
  g = draw(*d);
  EXPECT_EQ(rows(*g, 200), "") << "nothing to draw";
}

TEST_F(Drawer, SamplesUpToTwentyFramesAPixelPeaksAbove) {
  auto d = make();
  for (std::uint32_t frames : {400u * 20u, 400u * 20u + 400u}) {
    auto w = wave(frames, 1, [](int, std::uint32_t i) { return float(std::sin(i * 0.05)); });
    d->setWave(w);
    auto g = draw(*d);
    EXPECT_EQ(bool(w->peaks()), frames > 400 * 20) << frames << " frames";
    // A full-scale sine reaches both edges of the lane, and each column is one segment.
    EXPECT_TRUE(reaches(*g, 0) && reaches(*g, 99)) << frames << " frames";
    EXPECT_EQ(rows(*g, 200).find(' '), std::string::npos) << rows(*g, 200);
  }
  // Peak data of a file shows the same way.
  auto w = wave(400 * 64, 2, [](int c, std::uint32_t i) { return c ? 0.f : float(std::sin(i * 0.05)); });
  auto peaks = std::make_shared<KVPlug::Wave::ReaPeaks>(*w, KVLib::FS::FileStat{});
  d->setPeaks(peaks);
  EXPECT_FALSE(d->wave());
  EXPECT_NEAR(d->framesPerPixel(), 64, 1);
  auto g = draw(*d);
  EXPECT_EQ(rows(*g, 200).substr(0, 4), "0-49");
}

// Columns of a few frames each on a ramp that climbs 5 rows a frame: each column reaches back to
// where the one before ended, so the painted rows run on without a gap.
TEST_F(Drawer, SteepColumnsJoinTheirNeighbours) {
  auto d = make();
  for (std::uint32_t framesPerPixel : {2u, 3u, 5u}) {
    SCOPED_TRACE(std::to_string(framesPerPixel) + " frames a pixel");
    const std::uint32_t ramp = 16;  // frames from -0.8 to 0.7
    d->setWave(wave(400 * framesPerPixel, 1, [&](int, std::uint32_t i) { return -0.8f + 0.1f * float(i % ramp); }));
    ASSERT_DOUBLE_EQ(d->framesPerPixel(), framesPerPixel);
    auto g = draw(*d);
    int gaps = 0, checked = 0;
    for (int x = 1; x + 1 < int(W); ++x) {
      // The column and the one before lie within one rise.
      const std::uint32_t first = std::uint32_t(x) * framesPerPixel;
      if ((first - framesPerPixel) / ramp != (first + framesPerPixel - 1) / ramp) continue;
      const std::string here = rows(*g, x), before = rows(*g, x - 1);
      ASSERT_EQ(here.find(' '), std::string::npos) << "column " << x << ": " << here;
      ASSERT_FALSE(here.empty() || before.empty()) << "column " << x;
      ++checked;
      // Rising: the column before must reach up to where this one ends below.
      const int hereBottom = std::stoi(here.substr(here.find('-') + 1));
      const int beforeTop = std::stoi(before);
      if (beforeTop > hereBottom + 1) ++gaps;
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(gaps, 0);
  }
}

// A sox-made sweep at ten frames a pixel: each column spans from the lowest to the highest level
// that sox finds in its frames and the last frame of the column before, within a pixel.
TEST_F(Drawer, ColumnsOfASoxMadeWaveSpanItsLevels) {
  KVTest::TempFolder dir("wavedrawer");
  const std::string file = (dir / "sweep.wav").string();
  WaveTest::run("sox -D -r 8000 -c 1 -n -b 16 '" + file + "' synth 4000s sine 5-90 vol 0.9 2>&1");
  auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), OM::defaultWaveContext());
  ASSERT_EQ(w->info().frames, 4000u);
  auto d = make();
  d->setWave(w);
  ASSERT_DOUBLE_EQ(d->framesPerPixel(), 10);
  auto g = draw(*d);
  for (int x : {1, 7, 40, 99, 150, 201, 260, 333, 398, 399}) {
    SCOPED_TRACE("column " + std::to_string(x));
    const auto [low, high] = soxLevels(file, std::uint32_t(x) * 10 - 1, 11);
    ASSERT_FALSE(std::isnan(low) || std::isnan(high));
    const std::string painted = rows(*g, x);
    ASSERT_EQ(painted.find(' '), std::string::npos) << painted;
    ASSERT_FALSE(painted.empty());
    const int top = std::stoi(painted), bottom = std::stoi(painted.substr(painted.find('-') + 1));
    EXPECT_NEAR(top, H / 2 - high * H / 2, 1.0) << "highest level " << high;
    EXPECT_NEAR(bottom + 1, std::max(H / 2 - low * H / 2, top + 1.0), 1.0) << "lowest level " << low;
  }

  // 160 frames a pixel, drawn from peaks: a column spans the levels of its own frames.
  const std::string longer = (dir / "long.wav").string();
  WaveTest::run("sox -D -r 8000 -c 1 -n -b 16 '" + longer + "' synth 64000s sine 2-300 vol 0.9 2>&1");
  w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(longer), OM::defaultWaveContext());
  d->setWave(w);
  ASSERT_DOUBLE_EQ(d->framesPerPixel(), 160);
  g = draw(*d);
  ASSERT_TRUE(w->peaks());
  for (int x : {0, 3, 64, 111, 250, 317, 399}) {
    SCOPED_TRACE("column " + std::to_string(x) + " from peaks");
    const auto [low, high] = soxLevels(longer, std::uint32_t(x) * 160, 160);
    ASSERT_FALSE(std::isnan(low) || std::isnan(high));
    const std::string painted = rows(*g, x);
    ASSERT_EQ(painted.find(' '), std::string::npos) << painted;
    ASSERT_FALSE(painted.empty());
    const int top = std::stoi(painted), bottom = std::stoi(painted.substr(painted.find('-') + 1));
    EXPECT_NEAR(top, H / 2 - std::max(high, 0.0) * H / 2, 1.0) << "highest level " << high;
    EXPECT_NEAR(bottom + 1, H / 2 - std::min(low, 0.0) * H / 2, 1.0) << "lowest level " << low;
  }
}

// A sox-made stereo sweep drawn from its peaks, against the pycairo witness that reads the same
// file and draws the same peaks, at scales 1 and 2.
TEST_F(Drawer, ASoxMadeWaveFromItsPeaksMatchesTheWitness) {
  KVTest::TempFolder dir("wavedrawer");
  const std::string file = (dir / "stereo.wav").string();
  WaveTest::run("sox -D -r 8000 -c 2 -n -b 16 '" + file + "' synth 64000s sine 2-300 sine 300-2 vol 0.9 2>&1");
  auto w = KVLib::makeRef<OM::Wave>(KVLib::URL::fromPath(file), OM::defaultWaveContext());
  ASSERT_EQ(w->info().channels, 2);
  for (int scale : {1, 2}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    auto d = KVLib::makeRef<WaveDrawer>();
    d->setBounds({0, 0, 400, 64});
    d->setWave(w);
    ASSERT_GT(d->framesPerPixel(), WaveDrawer::peakThreshold);
    KVUi::Graphics g(400, 64, 0, KVUi::Point(scale, scale));
    g.clear(KVUi::Color(0, 0, 0, 0));
    d->paintComponent(g);
    ASSERT_TRUE(w->peaks());
    const std::string raw = KVUiTest::witness("wavedrawer.py", "'file:400:" + file + "' " + std::to_string(scale));
    ASSERT_FALSE(raw.empty()) << "the witness did not run";
    EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
  }
}

// Eight peak entries under each column: a burst of a few frames shows whichever entry it falls in.
TEST_F(Drawer, PeakColumnsShowEveryEntryUnderThem) {
  auto d = make();
  for (std::uint32_t burst : {0u, 25u, 70u, 139u, 155u, 32010u, 63990u}) {
    SCOPED_TRACE("a burst at frame " + std::to_string(burst));
    d->setWave(wave(400 * 160, 1, [&](int, std::uint32_t i) { return i >= burst && i < burst + 5 ? 0.8f : 0.f; }, 8000));
    ASSERT_DOUBLE_EQ(d->framesPerPixel(), 160);
    auto g = draw(*d);
    const int x = int(burst / 160);
    EXPECT_EQ(rows(*g, x), "10-49");
    EXPECT_EQ(rows(*g, x == 0 ? 1 : x - 1), "") << "silence beside it";
  }
}

TEST_F(Drawer, MarkersFollowThePlayPositions) {
  std::vector<std::uint32_t> playing{300, 100};
  auto d = make([&] { return playing; });
  EXPECT_FALSE(d->flags() & KVUi::Component::WantsIdle) << "nothing shown yet";
  d->setWave(wave(400, 1, [](int, std::uint32_t) { return 0.f; }));
  EXPECT_TRUE(d->flags() & KVUi::Component::WantsIdle);
  d->idle();
  EXPECT_EQ(d->positions(), (std::vector<std::uint32_t>{100, 300}));
  auto g = draw(*d);
  EXPECT_GT(alpha(*g, 100, 5), 0);
  EXPECT_GT(alpha(*g, 300, 95), 0);
  EXPECT_EQ(alpha(*g, 200, 5), 0);

  // Another wave clears them until the next tick.
  d->setWave(wave(800, 1, [](int, std::uint32_t) { return 0.f; }));
  EXPECT_TRUE(d->positions().empty());
  g = draw(*d);
  EXPECT_EQ(alpha(*g, 50, 5), 0);

  auto none = make();
  none->setWave(wave(400, 1, [](int, std::uint32_t) { return 0.f; }));
  EXPECT_FALSE(none->flags() & KVUi::Component::WantsIdle) << "no provider: no tick";
}

// Each drawing mode against the pycairo witness (tests/witness/wavedrawer.py), at scales 1 and 2.
TEST_F(Drawer, ScenesMatchTheirWitnesses) {
  struct Scene {
    const char* name;
    double width;
    std::uint32_t frames;
    std::uint8_t channels;
    std::uint32_t rate;
    bool fromPeaks;
    std::vector<std::uint32_t> markers;
  };
  const auto signal = [](int c, std::uint32_t k) { return float(std::sin(k * 0.21 + c * 1.3) * 0.9); };
  for (const Scene& scene : {Scene{"polyline", 256, 64, 2, 44100, false, {}}, Scene{"columns", 64, 256, 2, 44100, false, {}},
                             Scene{"peaks", 64, 1024, 2, 1600, true, {}},
                             Scene{"markers", 128, 128, 1, 44100, false, {100, 10}}}) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(scene.name) + " at scale " + std::to_string(scale));
      auto w = wave(scene.frames, scene.channels, signal, scene.rate);
      const std::vector<std::uint32_t> markers = scene.markers;
      auto d = KVLib::makeRef<WaveDrawer>(markers.empty() ? WaveDrawer::Positions() : [markers] { return markers; });
      d->setBounds({0, 0, scene.width, 64});
      if (scene.fromPeaks) d->setPeaks(std::make_shared<KVPlug::Wave::ReaPeaks>(*w, KVLib::FS::FileStat{}));
      else d->setWave(w);
      d->idle();
      KVUi::Graphics g(scene.width, 64, 0, KVUi::Point(scale, scale));
      g.clear(KVUi::Color(0, 0, 0, 0));
      d->paintComponent(g);
      const std::string raw = KVUiTest::witness("wavedrawer.py", std::string(scene.name) + " " + std::to_string(scale));
      ASSERT_FALSE(raw.empty()) << "the witness did not run";
      EXPECT_TRUE(KVUiTest::matches(g, raw, 2));
    }
  }
}

} // namespace
