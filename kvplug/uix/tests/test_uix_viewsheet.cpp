// The editing views in the built-in look, painted offscreen at scales 1 and 2 and compared with
// images reviewed once: an envelope, an arpeggiator grid with a playing step, a step view in step
// and in spline mode, two curve labels and the curve editor. KVUI_WRITE_REFERENCES=1 writes the
// images (tests/data/views/views@1x.png, @2x) instead of comparing.
#include <kvplug/uix/curvesequence.h>
#include <kvplug/uix/views/arpgrid.h>
#include <kvplug/uix/views/curveeditor.h>
#include <kvplug/uix/views/curvelabel.h>
#include <kvplug/uix/views/envview.h>
#include <kvplug/uix/views/seqview.h>

#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "fonttest.h"
#include "sheettest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

using namespace KVUi;
using namespace KVUiTest;
using KVPlug::Modulation::Curve;

namespace {

// The layout below is in these units at both scales; just the factor handed to Graphics differs.
constexpr double W = 600, H = 420;
using ModCurve = Curve::Mapping<char, 256, -1, 1>;

// Owns the data that the views show. The views reach it through references and lambdas that
// capture this, so the scene has to outlive the component tree, which paint builds and drops
// within one call.
struct Scene {
  Scene() {
    for (int i = 0; i < 4; ++i) {
      static const int levels[] = {0, 100, 60, 0}, curves[] = {20, 50, 80, 50};
      // The second model counts 40, 60, 80 for the first three points; the last point has none and
      // passes null.
      points.push_back({numberModel(0, 100, levels[i]), i < 3 ? numberModel(0, 100, 40 + 20 * i) : nullptr,
                        numberModel(0, 100, curves[i])});
    }
    pattern.size = 16;
    pattern.restartStep = 2;
    // The formulas vary the cells without randomness, so the image is repeatable. Step 7, for
    // instance, becomes 0, 0, 5, 4, 75; the last column ends at 40 + 5 × 15 = 115.
    for (std::size_t i = 0; i < 16; ++i)
      pattern.steps[i] = {std::uint8_t(i % 4 != 3), std::int8_t(int(i % 5) - 2), std::int8_t(i % 6 == 1 ? 5 : 0),
                          std::uint8_t(i == 4 ? 8 : 4), std::uint8_t(40 + 5 * i)};
    // A fixed playing position, half way through step 6, so the painted marker depends on no
    // clock.
    arp.phase = 2;
    arp.step = 6;
    arp.stepPosition = 0.5;
    steps.steps.values.resize(32);
    // A ramp that stays within eight signed bits: -127 for step 0 up to 31 × 8 - 127 = 121 for
    // step 31.
    for (std::size_t i = 0; i < 32; ++i) steps.steps.values[i] = std::int8_t(int(i * 8) - 127);
    spline.steps.values.assign(32, 0);
    spline.setSplineMode(true);
    spline.spline.insert(1, {-0.3f, 0.7f});
    spline.spline.insert(2, {0.4f, -0.5f});
    // Has to follow the inserts: the values were filled with zeros above, and the two points reach
    // them through this call.
    spline.renderFromSpline();
    curve = KVLib::makeRef<ModCurve>(Curve::Shape::User);
    // Integer division gives neighbouring entries the same value, from -64 at 0 to 63 at 255.
    for (std::size_t i = 0; i < 256; ++i) curve->values[i] = std::int8_t(int(i) / 2 - 64);
    curve->setStride(16);
    velocity = KVLib::makeRef<Curve::Mapping<char, 128, 0, 1>>(Curve::Shape::Exponential2);
    velocity->setStride(16);
  }
  void paint(Graphics& g) {
    auto root = KVLib::makeRef<Component>();
    root->setBounds({0, 0, W, H});
    auto place = [&](KVLib::Ref<Component> c, Rect r) {
      // The root takes over the reference, and the raw pointer stays good as long as the root
      // keeps the child.
      Component* raw = root->add(std::move(c));
      raw->setBounds(r);
      return raw;
    };
    place(KVLib::makeRef<KVPlug::Uix::EnvView>(points, 2), {8, 8, 292, 100});
    place(KVLib::makeRef<KVPlug::Uix::ArpGrid>([this] { return pattern; }, [this](const auto& p) { pattern = p; },
                                               [this] { return &arp; }),
          {300, 8, 592, 130});
    place(KVLib::makeRef<KVPlug::Uix::SeqView>(steps, 32, [] { return SeqView::Positions(0.3f); }), {8, 108, 292, 200});
    place(KVLib::makeRef<KVPlug::Uix::SeqView>(spline), {300, 138, 592, 230});
    auto seqOf = [this] {
      return std::make_shared<KVPlug::Uix::MappingSequence<ModCurve>>([this] { return curve; },
                                                                      [this](KVLib::Ref<ModCurve> c) { curve = c; });
    };
    place(KVLib::makeRef<KVPlug::Uix::ModCurveLabel>(seqOf()), {8, 208, 72, 240});
    place(KVLib::makeRef<KVPlug::Uix::ModCurveLabel>(
              std::make_shared<KVPlug::Uix::MappingSequence<Curve::Mapping<char, 128, 0, 1>>>(
                  [this] { return velocity; }, [this](auto c) { velocity = c; })),
          {80, 208, 144, 240});
    auto editor = KVLib::makeRef<KVPlug::Uix::ModCurveEditor>(
        std::make_unique<KVPlug::Uix::MappingSequence<ModCurve>>([this] { return curve; },
                                                                 [this](KVLib::Ref<ModCurve> c) { curve = c; }),
        nullptr, nullptr, nullptr, true);
    Component* ed = root->add(std::move(editor));
    // The skin comes before the editor is measured, so that minimalSize answers for the styled
    // editor.
    LookAndFeel::skin()->apply(*root, nullptr, true);
    const Size s = ed->minimalSize();
    // The height lies between 150 and H - 256 = 164, so the editor ends at 412 at the lowest,
    // inside the sheet. The width is at least 400.
    ed->setBounds(Rect(Point(8, 248), Size(std::max(s.w, 400.0), std::min(H - 256, std::max(s.h, 150.0)))));
    root->setRootFrame(fakeFrame());
    ed->pack();
    {
      // The inner block ends the drawing scope before the caller compares the image.
      Graphics::DrawScope d(g);
      g.clear(Color(48, 48, 52, 255));
      for (auto& c : root->children()) Component::paintChild(g, c.get());
    }
    root->setRootFrame(nullptr);
  }
  using SeqView = KVPlug::Uix::SeqView;
  std::vector<KVPlug::Uix::EnvView::Point> points;
  KVPlug::FX::Arpeggiator::Params pattern;
  KVPlug::FX::Arpeggiator arp;
  Curve::Sequence steps, spline;
  KVLib::Ref<ModCurve> curve;
  KVLib::Ref<Curve::Mapping<char, 128, 0, 1>> velocity;
};

using ViewSheet = FontTest;

TEST_F(ViewSheet, MatchesTheReviewedImages) {
  for (int scale : {1, 2}) {
    // A new scene for each scale, so nothing the first painting changed can show in the second
    // image.
    Scene scene;
    Graphics g(W, H, 0, Point(scale, scale));
    scene.paint(g);
    KVUiTest::expectMatchesReview(g, std::string(KV_TEST_DATA_DIR) + "/views/views@" + std::to_string(scale) + "x.png",
                                  "scale " + std::to_string(scale) + ": ");
  }
}

} // namespace
