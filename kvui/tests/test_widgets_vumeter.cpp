// The level meter without a window: which part is lit for a value (from the bottom and from the
// middle), image-strip frames, the turned and mirrored forms read back from pixels, sizes and
// stretch.
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/vumeter.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using VuMeterTest = FontTest;

// Paints blue in the normal state and red in the active one, and records the clips.
struct Lamp : Background {
  explicit Lamp(std::uint32_t frames = 1, Size natural = {}) : frames(frames), natural(natural) {}
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override {
    calls.push_back({g.clipBounds(), r, value, state});
    g.setFillColor(state == 2 ? Color(255, 0, 0) : Color(0, 0, 255));
    g.paintRect(r, Graphics::Fill);
  }
  std::string describe() const override { return "lamp"; }
  std::uint32_t frameCount() const override { return frames; }
  Size size() const override { return natural; }
  std::uint8_t stretch() const override { return 3; }
  bool handlesState(std::uint8_t) const override { return true; }
  struct Call {
    Rect clip, r;
    std::uint32_t value;
    std::uint8_t state;
  };
  std::uint32_t frames;
  Size natural;
  mutable std::vector<Call> calls;
};

// A meter styled by the built-in look, its "meter" background then replaced by lamp.
KVLib::Ref<VuMeter> meter(std::shared_ptr<NumberModel> m, std::uint32_t flags, Rect bounds, KVLib::Ref<Lamp> lamp) {
  auto v = KVLib::makeRef<VuMeter>(std::move(m), StyleFlags{flags});
  auto root = KVLib::makeRef<Component>();
  root->add(KVLib::Ref<Component>(v));
  LookAndFeel::skin()->apply(*root, nullptr, true);
  root->remove(v.get(), false);
  v->setBounds(bounds);
  // The built-in look gave it an inset of 0 and its gradient: the lamp replaces the gradient.
  if (lamp) v->setMeterBackground(lamp);
  return v;
}

// The colour at a pixel: 'r' lit, 'b' unlit, '-' nothing.
char at(Graphics& g, int x, int y) {
  auto p = g.pixels();
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
  if ((v >> 24) == 0) return '-';
  return ((v >> 16) & 0xff) > 128 ? 'r' : 'b';
}

TEST_F(VuMeterTest, LitPartFromTheBottomOrTheMiddle) {
  struct Band { double top, bottom; std::uint8_t state; };
  struct Case { const char* name; std::int64_t lo, hi, v; std::vector<Band> bands; };
  const Case cases[] = {
      {"0..100 on 50 units at 40: the bottom 20", 0, 100, 40, {{0, 30, 0}, {30, 50, 2}}},
      {"0..height: the value is the length", 0, 50, 12, {{0, 38, 0}, {38, 50, 2}}},
      {"0..100 at 0: nothing lit", 0, 100, 0, {{0, 50, 0}}},
      {"-50..50 at 50: the upper half", -50, 50, 50, {{25, 25, 0}, {0, 25, 2}, {25, 50, 0}}},
      {"-50..50 at -50: the lower half", -50, 50, -50, {{0, 25, 0}, {25, 50, 2}}},
      {"-50..50 at 0: nothing lit", -50, 50, 0, {{0, 25, 0}, {25, 50, 0}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto lamp = KVLib::makeRef<Lamp>();
    auto v = meter(testModel(k.lo, k.hi, k.v), 0, Rect(0, 0, 10, 50), lamp);
    Graphics g(10, 50, 0, Point(1, 1));
    Graphics::DrawScope d(g);
    v->paintComponent(g);
    std::vector<Band> got;
    for (const auto& c : lamp->calls) {
      EXPECT_EQ(c.r, Rect(0, 0, 10, 50));  // always the whole meter
      EXPECT_EQ(c.clip.x1, -10);
      EXPECT_EQ(c.clip.x2, 20);
      got.push_back({c.clip.y1, c.clip.y2, c.state});
    }
    std::vector<Band> want;
    for (const auto& b : k.bands)
      if (b.bottom > b.top) want.push_back(b);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].top, want[i].top) << i;
      EXPECT_EQ(got[i].bottom, want[i].bottom) << i;
      EXPECT_EQ(got[i].state, want[i].state) << i;
    }
  }
}

TEST_F(VuMeterTest, ImageStripFrames) {
  struct Case { std::int64_t lo, hi, v; std::uint32_t frame; };
  const Case cases[] = {{0, 100, 44, 4}, {0, 100, 45, 5}, {0, 100, 200, 10}, {0, 100, -5, 0},
                        {7, 7, 7, 0}, {7, 7, 8, 10}};
  for (const auto& k : cases) {
    auto lamp = KVLib::makeRef<Lamp>(11, Size(10, 40));
    auto v = meter(testModel(k.lo, k.hi, k.v), 0, Rect(0, 0, 10, 50), lamp);
    Graphics g(10, 50, 0, Point(1, 1));
    Graphics::DrawScope d(g);
    v->paintComponent(g);
    ASSERT_EQ(lamp->calls.size(), 1u);
    EXPECT_EQ(lamp->calls[0].value, k.frame) << k.v;
    EXPECT_EQ(v->stretch(), 0);
  }
  // Without a model: the first frame.
  auto lamp = KVLib::makeRef<Lamp>(11);
  auto v = meter(nullptr, 0, Rect(0, 0, 10, 50), lamp);
  Graphics g(10, 50, 0, Point(1, 1));
  Graphics::DrawScope d(g);
  v->paintComponent(g);
  ASSERT_EQ(lamp->calls.size(), 1u);
  EXPECT_EQ(lamp->calls[0].value, 0u);
}

TEST_F(VuMeterTest, TurnedAndMirroredForms) {
  // Pixels along the meter's length at a quarter lit.
  struct Case { std::uint32_t flags; Rect bounds; std::vector<Point> lit, unlit; bool reverseClass; };
  const Case cases[] = {
      {0, {0, 0, 10, 40}, {{5, 35}}, {{5, 5}}, false},            // from the bottom
      {0x40, {0, 0, 10, 40}, {{5, 5}}, {{5, 35}}, true},          // from the top
      {0x10, {0, 0, 10, 40}, {{5, 35}}, {{5, 5}}, true},          // the class only
      {0x1, {0, 0, 40, 10}, {{5, 5}}, {{35, 5}}, false},          // from the left
      {0x11, {0, 0, 40, 10}, {{35, 5}}, {{5, 5}}, true},          // from the right
  };
  for (const auto& k : cases) {
    auto lamp = KVLib::makeRef<Lamp>();
    auto v = meter(testModel(0, 100, 25), k.flags, k.bounds, lamp);
    Graphics g(k.bounds.width(), k.bounds.height(), 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      g.clear(Color(0, 0, 0, 0));
      v->paintComponent(g);
    }
    for (const Point& p : k.lit) EXPECT_EQ(at(g, int(p.x), int(p.y)), 'r') << k.flags;
    for (const Point& p : k.unlit) EXPECT_EQ(at(g, int(p.x), int(p.y)), 'b') << k.flags;
    auto names = v->classNames();
    EXPECT_EQ(std::find(names.begin(), names.end(), "reverse") != names.end(), k.reverseClass) << k.flags;
  }
}

TEST_F(VuMeterTest, SizesAndStretch) {
  auto lamp = KVLib::makeRef<Lamp>(1, Size(8, 30));
  EXPECT_EQ(meter(nullptr, 0, {}, lamp)->minimalSize(), Size(8, 30));
  EXPECT_EQ(meter(nullptr, 0x1, {}, lamp)->minimalSize(), Size(30, 8));  // given for the vertical form
  EXPECT_EQ(meter(nullptr, 0x2, {}, lamp)->stretch(), 2);
  EXPECT_EQ(meter(nullptr, 0x1, {}, lamp)->stretch(), 1);

  // The built-in look's gradient, at its 8 units' width.
  auto styled = meter(testModel(0, 100, 50), 0, Rect(0, 0, 10, 40), nullptr);
  ASSERT_TRUE(styled->meterBackground());
  EXPECT_GE(styled->meterBackground()->size().w, 8);
}

} // namespace
