// Sound editor pages heard: values set through the pages' models, then a note rendered offline.
// A general envelope's negative first level bends the pitch down; the start offset typed in each
// of its kinds moves where the sample starts; more unison voices beat, a wider spread faster; a
// send's level sets what reaches its bus.
#include "soundeditortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule

#include <om/ui/panels/soundeditor/envpanel.h>
#include <om/ui/panels/soundeditor/fxpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>
#include <om/ui/panels/soundeditor/unisonpanel.h>

#include <kvui/components/events.h>
#include <kvui/graphics/graphics.h>
#include <kvui/widgets/tabbedpane.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using OM::Ui::SoundEditor;

template <class T>
T* findPage(KVUi::Component& c) {
  if (auto* t = dynamic_cast<T*>(&c)) return t;
  for (const auto& child : c.children())
    if (auto* t = findPage<T>(*child)) return t;
  return nullptr;
}

constexpr std::uint32_t kSampleFrames = 60000;  // at 44100 Hz

// One sine of kSampleFrames on every key, played on key 69 (440 Hz).
class SoundHeard : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"heard:" + std::to_string(kSampleFrames), 0, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    ed = KVLib::makeRef<SoundEditor>(*se);
  }
  void TearDown() override {
    ed = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  OMEngine::SoundParameters& sound() { return *p->soundShapes[0]; }
  SoundEditor::AegPanel& aeg() {
    auto* a = findPage<SoundEditor::AegPanel>(*ed);
    if (!a) throw std::logic_error("no amp envelope page");
    return *a;
  }
  SoundEditor::EnvPanel& env(std::size_t e) { return dynamic_cast<SoundEditor::EnvPanel&>(*ed->envTabs()->page(e)); }
  static void typeInto(const std::shared_ptr<KVUi::NumberModel>& m, const std::string& text) { m->setValue(KVUi::Value(text)); }

  // The left channel of a held note on key 69 over n blocks of 256 frames.
  std::vector<float> render(int blocks) {
    std::vector<float> out;
    for (int i = 0; i < blocks; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (i == 0) events.push_back(KVTest::midi(0x90, 0, 69, 100, 0));
      host->block(256, events);
      const auto& left = host->outputs().at(0);
      out.insert(out.end(), left.begin(), left.begin() + 256);
    }
    // Silence between renders: the note off and a tail of empty blocks.
    host->block(256, {KVTest::midi(0x80, 0, 69, 0, 0)});
    for (int i = 0; i < 40; ++i) host->block(256);
    return out;
  }
  // Cycles per second over frames lo..hi, from the zero crossings upward, interpolated.
  static double frequency(const std::vector<float>& x, std::size_t lo, std::size_t hi) {
    double first = -1, last = -1;
    int cycles = -1;
    for (std::size_t i = lo + 1; i < hi && i < x.size(); ++i) {
      if (x[i - 1] < 0 && x[i] >= 0) {
        const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++cycles;
      }
    }
    return cycles > 0 ? 48000.0 * cycles / (last - first) : 0.0;
  }
  // One past the last frame that sounds.
  static std::size_t soundingLength(const std::vector<float>& x) {
    std::size_t n = x.size();
    while (n > 0 && std::fabs(x[n - 1]) < 1e-3f) --n;
    return n;
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<OM::Ui::SlotEditor> se;
  KVLib::Ref<SoundEditor> ed;
};

TEST_F(SoundHeard, ANegativeFirstLevelOfAGeneralEnvelopeLowersThePitchAndDrawsBelowTheMiddle) {
  p->soundShapes[0]->modulation[0] = OMEngine::Modulation::Entry(OMEngine::Modulation::Source::Env1,
                                                                   OMEngine::Modulation::Dest::Pitch, 100.0f, false);  // cents
  auto& page = env(0);
  // A slow rise from the first level to a flat 0: the first tenth of a second holds near level 0.
  typeInto(page.time[0].value, "2 s");
  typeInto(page.level[1].value, "0");
  typeInto(page.level[2].value, "0");
  ASSERT_FLOAT_EQ(sound().env[0].time[0], 2000.0f);

  typeInto(page.level[0].value, "0");
  const double flat = frequency(render(24), 512, 6144);
  EXPECT_NEAR(flat, 440.0, 2.0) << "a level of 0 leaves the pitch alone";

  typeInto(page.level[0].value, "-100");
  ASSERT_FLOAT_EQ(sound().env[0].level[0], -1.0f);
  const double down = frequency(render(24), 512, 6144);
  EXPECT_LT(down, flat * 0.97) << "near a semitone down";
  EXPECT_GT(down, flat * 0.94) << "and no further";

  typeInto(page.level[0].value, "100");
  const double up = frequency(render(24), 512, 6144);
  EXPECT_GT(up, flat * 1.03) << "and a positive level up, as far";
  EXPECT_LT(up, flat * 1.06);

  // Drawn: the first point of a level range crossing zero lies below the view's middle.
  typeInto(page.level[0].value, "-100");
  auto* view = page.view();
  ASSERT_NE(view, nullptr);
  view->setBounds({0, 0, 400, 150});
  KVUi::Graphics g(400, 150, 0, KVUi::Point(1, 1));
  view->paintComponent(g);
  ASSERT_FALSE(view->positions().empty());
  EXPECT_GT(view->positions()[0].y, 75.0) << "below the middle line";
  EXPECT_NEAR(view->positions()[1].y, 75.0, 1.0) << "level 0 on the middle line";
}

TEST_F(SoundHeard, TheStartOffsetTypedInEachKindMovesWhereTheSampleStarts) {
  auto& a = aeg();
  a.startKind->setValue(KVUi::Value(OM::Ui::StartValue{std::uint64_t(3)}));
  const std::size_t whole = soundingLength(render(300));
  ASSERT_GT(whole, std::size_t(60000)) << "the whole sample sounds, resampled to 48 kHz";
  ASSERT_LT(whole, std::size_t(300 * 256)) << "and ends before the render does";

  struct Case {
    std::uint64_t kind;
    const char* text;
    double sourceFrames;  // where the sample starts, in its own frames
  };
  const Case cases[] = {
      {3, "12345", 12345},               // samples
      {1, "50", kSampleFrames / 2.0},    // percent of the sample
      {0, "0.25 s", 44100 * 0.25},       // milliseconds, typed with a unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    a.startKind->setValue(KVUi::Value(OM::Ui::StartValue{c.kind}));
    typeInto(a.start.value, c.text);
    ASSERT_EQ(sound().start.index(), c.kind);
    const std::size_t played = soundingLength(render(300));
    // The sample's end comes that much sooner, in output frames.
    const double expected = c.sourceFrames * double(whole) / kSampleFrames;
    EXPECT_NEAR(double(whole - played), expected, 4.0);
  }
}

// The short-time level (RMS over 480 frames) from frame 4800 on.
std::vector<double> levels(const std::vector<float>& x) {
  std::vector<double> out;
  for (std::size_t i = 4800; i + 480 <= x.size(); i += 480) {
    double sum = 0;
    for (std::size_t j = i; j < i + 480; ++j) sum += double(x[j]) * x[j];
    out.push_back(std::sqrt(sum / 480));
  }
  return out;
}
double mean(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m += x;
  return v.empty() ? 0 : m / double(v.size());
}
// How far the level swings, against its mean.
double variation(const std::vector<double>& v) {
  const double m = mean(v);
  double d = 0;
  for (double x : v) d += (x - m) * (x - m);
  return v.empty() || m == 0 ? 0 : std::sqrt(d / double(v.size())) / m;
}
// Swings of the level through its mean, with a 10 % hysteresis.
int swings(const std::vector<double>& v) {
  const double m = mean(v);
  int n = 0;
  bool high = v.empty() || v[0] > m;
  for (double x : v) {
    if (high && x < 0.9 * m) high = false, ++n;
    else if (!high && x > 1.1 * m) high = true, ++n;
  }
  return n;
}

TEST_F(SoundHeard, MoreUnisonVoicesBeatAndAWiderSpreadBeatsFaster) {
  auto& page = dynamic_cast<SoundEditor::UnisonPanel&>(*ed->filterTabs()->page(3));
  const std::vector<double> one = levels(render(200));
  EXPECT_LT(variation(one), 0.02) << "one voice holds its level";

  typeInto(page.voices.value, "4");
  typeInto(page.spread.value, "20");
  ASSERT_EQ(sound().unison, 4);
  const std::vector<double> narrow = levels(render(200));
  EXPECT_GT(variation(narrow), 0.1) << "four detuned voices beat";

  typeInto(page.spread.value, "60");
  ASSERT_EQ(sound().unisonSpread, 60);
  const std::vector<double> wide = levels(render(200));
  EXPECT_GT(variation(wide), 0.1);
  EXPECT_GT(swings(wide), swings(narrow) * 3 / 2) << "a wider spread beats faster";
}

// Send 1 routed to the second output bus: the bus carries the note at the send's level (half
// the level, 6 dB down), while the main output keeps its own.
TEST_F(SoundHeard, TheSendLevelSetsWhatReachesItsBus) {
  auto& page = dynamic_cast<SoundEditor::FxPanel&>(*ed->filterTabs()->page(2));
  sound().sends[0].dest = 1;
  sound().touch();
  // The channels of both buses over a held note, past the send's smoothing.
  auto powers = [&] {
    std::vector<double> sum(host->outputs().size(), 0.0);
    for (int i = 0; i < 60; ++i) {
      std::vector<KVPlug::MidiEvent> events;
      if (i == 0) events.push_back(KVTest::midi(0x90, 0, 69, 100, 0));
      host->block(256, events);
      if (i < 20) continue;
      for (std::size_t c = 0; c < sum.size(); ++c)
        for (std::size_t j = 0; j < 256; ++j) sum[c] += double(host->outputs()[c][j]) * host->outputs()[c][j];
    }
    host->block(256, {KVTest::midi(0x80, 0, 69, 0, 0)});
    for (int i = 0; i < 40; ++i) host->block(256);
    return sum;
  };
  ASSERT_GE(host->outputs().size(), 4u) << "a second stereo bus";
  page.level[0].value->setValue(KVUi::Value(std::string("0 dB")));
  ASSERT_FLOAT_EQ(sound().sends[0].level, 1.0f);
  const std::vector<double> full = powers();
  ASSERT_GT(full[2], 0.0) << "the bus hears the send";
  page.level[0].value->setValue(KVUi::Value(std::string("-6.0206 dB")));
  EXPECT_NEAR(sound().sends[0].level, 0.5f, 0.001f);
  const std::vector<double> half = powers();
  EXPECT_NEAR(10 * std::log10(half[2] / full[2]), -6.02, 0.3) << "the bus follows the level";
  EXPECT_NEAR(10 * std::log10(half[0] / full[0]), 0.0, 0.1) << "the main output keeps its level";
  page.level[0].value->setNumber(0);
  const std::vector<double> none = powers();
  EXPECT_LT(none[2], full[2] * 1e-4) << "a level of 0 sends nothing";
}

} // namespace
