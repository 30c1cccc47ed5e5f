// The kept pictures of the code-drawn boxes, rounded faces and table texts: composited, they match drawing
// directly within one level per channel (fill, stroke and glyphs round apart in 8 bits), leave the
// same drawing state, stay bounded with the least recently used out, and go with their box, the
// skin and the scale.
#include <kvui/components/frame.h>
#include <kvui/graphics/backgrounds.h>
#include <kvui/graphics/font.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>

#include "graphics/boxcache.h"

#include "drawtest.h"
#include "fonttest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace KVUi;
using LF = LookAndFeel::Impl;

namespace {

class BoxPictures : public KVUiTest::FontTest {
protected:
  void SetUp() override { BoxCache::drop(); }
  void TearDown() override {
    BoxCache::setEnabled(true);
    BoxCache::setStraight(true);
    BoxCache::drop();
  }
};

KVLib::Ref<Brush> solid(Color c) { return KVLib::Ref<Brush>(new SolidColor(c)); }

struct Drawing {
  std::unique_ptr<Graphics> g;
  double lineWidth;
};

// The box on a cleared 40 x 30 surface, then a line in whatever stroke the box left set.
Drawing draw(const Background& box, Color ground, double scale, Rect r, std::uint32_t frame, std::uint8_t state) {
  Drawing d{std::make_unique<Graphics>(Size(40, 30), 0, Point(scale, scale)), 0};
  d.g->clear(ground);
  box.paintRect(*d.g, r, frame, state);
  d.lineWidth = d.g->lineWidth();
  const Point line[2] = {{1, 28.5}, {38, 28.5}};
  d.g->drawLines(line, 1);
  return d;
}

} // namespace

TEST_F(BoxPictures, MatchDirectDrawingWithinOneLevel) {
  const Pen black2(SolidColor::black(), LineStyle(), 2);
  const Pen seeThrough(solid(Color(0, 90, 200, 110)), LineStyle(), 1.5);
  LF::ButtonBackGround button;
  LF::ButtonBackGround glassButton(
      std::vector<LF::Look>{{Color(200, 30, 30, 128), Color(0, 0, 255, 100), 1.5, {}},
                            {Color(20, 200, 30, 60), Color(250, 250, 0, 200), 1, {}},
                            {Color(255, 255, 255, 30), Color(0, 0, 0, 90), 2, {}}});
  LF::TextEditBackgroundBrush edit(true, true), frameOnly(false, false);
  LF::CheckboxBackground check(black2), glassCheck(seeThrough);
  // Rounded faces as a skin builds them: an outlined fill, one per state, or see-through.
  const KVLib::Ref<Background> face(new RoundedBackground(
      KVLib::Ref<Background>(new FrameBackground(Pen(solid(Color(184, 192, 201)), LineStyle(), 1), solid(Color(250, 251, 252)))),
      Point(3, 3)));
  const KVLib::Ref<Background> stateFace(new RoundedBackground(
      KVLib::Ref<Background>(new BackgroundMapper(
          {{0, KVLib::Ref<Background>(new FrameBackground(Pen(solid(Color(184, 192, 201)), LineStyle(), 1), solid(Color(250, 251, 252))))},
           {1, KVLib::Ref<Background>(new FrameBackground(Pen(solid(Color(42, 104, 170)), LineStyle(), 1), solid(Color(235, 242, 250))))},
           {2, solid(Color(211, 226, 243))}})),
      Point(4, 2.5)));
  const KVLib::Ref<Background> glassFace(new RoundedBackground(
      KVLib::Ref<Background>(new FrameBackground(seeThrough, solid(Color(20, 200, 30, 60)))), Point(5, 5)));
  const struct {
    const char* name;
    const Background* box;
  } boxes[] = {{"button", &button},          {"glass button", &glassButton},    {"text edit", &edit},
               {"frame only", &frameOnly},   {"checkbox", &check},              {"glass checkbox", &glassCheck},
               {"rounded face", face.get()}, {"rounded by state", stateFace.get()}, {"rounded glass", glassFace.get()}};
  const std::pair<std::uint32_t, std::uint8_t> looks[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 1}};
  const Size sizes[] = {{12, 12}, {31, 17}, {7.5, 9.25}};
  const Point origins[] = {{0, 0}, {2.25, 3.5}, {5.5, 1.75}};
  const Color grounds[] = {Color(255, 255, 255), Color(40, 40, 60), Color(255, 0, 0, 100), Color(0, 0, 0, 0)};
  int worst = 0;
  for (const auto& b : boxes)
    for (const auto& [frame, state] : looks)
      for (const Size& s : sizes)
        for (const Point& o : origins)
          for (double scale : {1.0, 2.0})
            for (const Color& ground : grounds) {
              const Rect r(o.x, o.y, o.x + s.w, o.y + s.h);
              BoxCache::setEnabled(false);
              const Drawing direct = draw(*b.box, ground, scale, r, frame, state);
              BoxCache::setEnabled(true);
              // The first paint draws the picture, the second takes it as kept.
              const Drawing first = draw(*b.box, ground, scale, r, frame, state);
              const std::size_t kept = BoxCache::size();
              const Drawing again = draw(*b.box, ground, scale, r, frame, state);
              const int d = std::max(KVUiTest::largestDifference(*direct.g, *first.g), KVUiTest::largestDifference(*direct.g, *again.g));
              worst = std::max(worst, d);
              const auto where = ::testing::Message() << b.name << " frame " << frame << " state " << int(state)
                                                      << " size " << s.w << "x" << s.h << " at " << o.x << "," << o.y
                                                      << " scale " << scale << " ground " << ground.toString();
              EXPECT_LE(d, 1) << where;
              EXPECT_EQ(BoxCache::size(), kept) << where;
              EXPECT_EQ(again.lineWidth, direct.lineWidth) << where;
            }
  std::cout << "worst channel difference of a kept box picture: " << worst << "\n";
  RecordProperty("worst", worst);
}

TEST_F(BoxPictures, TurnedFadedOrAliasedBoxesDrawDirectly) {
  LF::ButtonBackGround button;
  const Rect r(4, 4, 30, 20);
  const struct {
    const char* name;
    double turn;
    float opacity;
    int antialias;
  } cases[] = {{"turned", 20, 1, 1}, {"half opaque", 0, 0.5f, 1}, {"aliased", 0, 1, 0}};
  for (const auto& c : cases) {
    Graphics direct(Size(40, 30), 0, Point(1, 1)), kept(Size(40, 30), 0, Point(1, 1));
    for (bool on : {false, true}) {
      BoxCache::setEnabled(on);
      Graphics& g = on ? kept : direct;
      g.clear(Color(255, 255, 255));
      g.setOpacity(c.opacity);
      g.setAntialias(c.antialias);
      Graphics::TransformScope turn(g, Matrix::rotation(c.turn, 17, 12));
      button.paintRect(g, r, 0, 1);
    }
    EXPECT_EQ(BoxCache::size(), 0u) << c.name;
    EXPECT_EQ(KVUiTest::largestDifference(direct, kept), 0) << c.name;
  }
}

TEST_F(BoxPictures, BoundedWithTheLeastRecentlyUsedOut) {
  LF::ButtonBackGround button;
  Graphics g(Size(120, 30), 0, Point(1, 1));
  for (int w = 1; w <= 100; ++w) button.paintRect(g, Rect(0, 0, w, 20), 0, 0);
  EXPECT_EQ(BoxCache::size(), BoxCache::capacity);

  BoxCache::drop();
  for (int w = 1; w <= int(BoxCache::capacity); ++w) button.paintRect(g, Rect(0, 0, w, 20), 0, 0);
  const std::uint64_t drawn = BoxCache::drawn();
  button.paintRect(g, Rect(0, 0, 1, 20), 0, 0);   // the oldest, used again
  EXPECT_EQ(BoxCache::drawn(), drawn);
  button.paintRect(g, Rect(0, 0, 100, 20), 0, 0);   // one more: width 2 goes
  EXPECT_EQ(BoxCache::drawn(), drawn + 1);
  button.paintRect(g, Rect(0, 0, 1, 20), 0, 0);
  EXPECT_EQ(BoxCache::drawn(), drawn + 1);
  button.paintRect(g, Rect(0, 0, 2, 20), 0, 0);
  EXPECT_EQ(BoxCache::drawn(), drawn + 2);
  EXPECT_EQ(BoxCache::size(), BoxCache::capacity);
}

TEST_F(BoxPictures, GoWithTheirBoxTheSkinAndTheScale) {
  Graphics g(Size(40, 30), 0, Point(1, 1));
  const Rect r(2, 2, 30, 20);
  {
    auto gone = std::make_unique<LF::ButtonBackGround>();
    LF::ButtonBackGround stays;
    KVLib::Ref<Background> round(new RoundedBackground(solid(Color(200, 200, 200)), Point(3, 3)));
    gone->paintRect(g, r, 0, 0);
    stays.paintRect(g, r, 0, 0);
    round->paintRect(g, r, 0, 0);
    ASSERT_EQ(BoxCache::size(), 3u);
    gone.reset();
    EXPECT_EQ(BoxCache::size(), 2u);
    round = nullptr;
    EXPECT_EQ(BoxCache::size(), 1u) << "a rounded face takes its pictures with it";
  }
  EXPECT_EQ(BoxCache::size(), 0u);

  LF::ButtonBackGround button;
  KVLib::Ref<Skin> skin(new Skin(std::string("pictures.skin")));
  const Point scale = skin->scale();
  const struct {
    const char* name;
    std::function<void()> change;
    bool drops;
  } cases[] = {
      {"same scale", [&] { skin->setScale(scale); }, false},
      {"new scale", [&] { skin->setScale(Point(scale.x + 1, scale.y + 1)); }, true},
      {"frame skin", [&] {
         KVLib::Ref<Frame> f = KVLib::makeRef<Frame>();
         f->setSkin(KVLib::Ref<Skin>(new Skin(std::string("other.skin"))));
       }, true},
  };
  for (const auto& c : cases) {
    button.paintRect(g, r, 0, 0);
    ASSERT_EQ(BoxCache::size(), 1u) << c.name;
    const std::uint64_t generation = BoxCache::generation();
    c.change();
    EXPECT_EQ(BoxCache::size(), c.drops ? 0u : 1u) << c.name;
    EXPECT_EQ(BoxCache::generation() != generation, c.drops) << c.name;
    BoxCache::drop();
  }
}

TEST_F(BoxPictures, TextsMatchDirectDrawingWithinOneLevel) {
  const char* texts[] = {"-0.0 dB", "Normal", "Sinc32", "g17", "a text far wider than its box", "Wq"};
  const struct {
    std::uint8_t halign, valign;
    Size insets;
  } looks[] = {{0, 0, {3, 3}}, {1, 1, {3, 4}}, {2, 2, {0, 0}}};
  const Rect boxes[] = {{0, 0, 50, 18}, {2.5, 3.25, 41, 17.75}, {9, 6, 39, 16}};
  const Color inks[] = {Color(0, 0, 0), Color(30, 90, 200, 140)};
  const Color grounds[] = {Color(255, 255, 255), Color(40, 40, 60), Color(255, 0, 0, 100), Color(0, 0, 0, 0)};
  int worst = 0;
  for (const char* text : texts)
    for (const auto& l : looks)
      for (const Rect& r : boxes)
        for (const Color& ink : inks)
          for (double scale : {1.0, 2.0})
            for (const Color& ground : grounds) {
              TextAttributes look;
              look.brush = solid(ink);
              look.insets = l.insets;
              look.halign = l.halign;
              look.valign = l.valign;
              Graphics direct(Size(60, 24), 0, Point(scale, scale)), seen(Size(60, 24), 0, Point(scale, scale)),
                  first(Size(60, 24), 0, Point(scale, scale)), again(Size(60, 24), 0, Point(scale, scale));
              const auto paint = [&](Graphics& g, bool on) {
                BoxCache::setEnabled(on);
                g.clear(ground);
                BoxCache::paintText(g, look, text, r, [&](Graphics& p) { look.paintText(p, text, r, 0); });
              };
              paint(direct, false);
              // Seen once, the text is drawn directly; the second paint draws its picture.
              paint(seen, true);
              EXPECT_EQ(BoxCache::textSize(), 0u);
              EXPECT_EQ(KVUiTest::largestDifference(direct, seen), 0);
              paint(first, true);
              const std::size_t kept = BoxCache::textSize();
              paint(again, true);
              const int d = std::max(KVUiTest::largestDifference(direct, first), KVUiTest::largestDifference(direct, again));
              worst = std::max(worst, d);
              const auto where = ::testing::Message() << '"' << text << "\" align " << int(l.halign) << "/"
                                                      << int(l.valign) << " box " << r.x1 << "," << r.y1 << " scale "
                                                      << scale << " ink " << ink.toString() << " ground "
                                                      << ground.toString();
              EXPECT_LE(d, 1) << where;
              EXPECT_EQ(kept, 1u) << where;
              EXPECT_EQ(BoxCache::textSize(), kept) << where;
              EXPECT_EQ(again.font(), direct.font()) << where;
              BoxCache::drop();
            }
  std::cout << "worst channel difference of a kept text picture: " << worst << "\n";
  RecordProperty("worstText", worst);
}

TEST_F(BoxPictures, TextsAreBoundedAndDropped) {
  TextAttributes look;
  Graphics g(Size(60, 24), 0, Point(1, 1));
  for (std::size_t i = 0; i < BoxCache::textCapacity + 10; ++i) {
    const std::string text = std::to_string(i);
    for (int twice = 0; twice < 2; ++twice)
      BoxCache::paintText(g, look, text, Rect(0, 0, 50, 18), [&](Graphics& p) { look.paintText(p, text, Rect(0, 0, 50, 18), 0); });
  }
  EXPECT_EQ(BoxCache::textSize(), BoxCache::textCapacity);
  // Wide texts at scale 2 fill the pixel budget long before the count.
  BoxCache::drop();
  Graphics wide(Size(320, 24), 0, Point(2, 2));
  const Rect line(0, 0, 300, 18);
  for (int i = 0; i < 300; ++i) {
    const std::string text = std::to_string(i) + std::string(60, 'W');
    for (int twice = 0; twice < 2; ++twice)
      BoxCache::paintText(wide, look, text, line, [&](Graphics& p) { look.paintText(p, text, line, 0); });
  }
  EXPECT_GT(BoxCache::textSize(), 50u);
  EXPECT_LT(BoxCache::textSize(), 300u);
  KVLib::Ref<Skin> skin(new Skin(std::string("texts.skin")));
  skin->setScale(Point(skin->scale().x + 1, skin->scale().y));
  EXPECT_EQ(BoxCache::textSize(), 0u);
}

TEST_F(BoxPictures, LinesMatchDirectDrawingWithinOneLevel) {
  const std::pair<Point, Point> lines[] = {{{0, 10}, {40, 10}}, {{2.5, 10.5}, {37.25, 10.5}}, {{38, 7.25}, {1, 7.25}},
                                           {{3, 0}, {3, 30}}, {{20.5, 29}, {20.5, 2.75}}};
  const struct {
    double width;
    Color color;
  } pens[] = {{1, Color(227, 237, 246)}, {2, Color(0, 0, 0)}, {0.5, Color(255, 0, 0, 120)}, {1.5, Color(0, 90, 200, 60)}};
  const Color grounds[] = {Color(255, 255, 255), Color(40, 40, 60), Color(255, 0, 0, 100), Color(0, 0, 0, 0)};
  int worst = 0;
  for (const auto& [a, b] : lines)
    for (const auto& pen : pens)
      for (double scale : {1.0, 2.0})
        for (const Color& ground : grounds) {
          Graphics direct(Size(40, 30), 0, Point(scale, scale)), first(Size(40, 30), 0, Point(scale, scale)),
              again(Size(40, 30), 0, Point(scale, scale));
          bool kept = true;
          for (Graphics* g : {&direct, &first, &again}) {
            g->clear(ground);
            g->setStrokeColor(pen.color);
            g->setLineWidth(pen.width);
            g->setLineStyle(LineStyle());
            const Point pts[2] = {a, b};
            if (g == &direct) g->drawLines(pts, 1);
            else kept = BoxCache::paintLine(*g, a, b) && kept;
          }
          const auto where = ::testing::Message() << "line " << a.x << "," << a.y << " to " << b.x << "," << b.y
                                                  << " width " << pen.width << " scale " << scale << " ground "
                                                  << ground.toString();
          ASSERT_TRUE(kept) << where;
          const int d = std::max(KVUiTest::largestDifference(direct, first), KVUiTest::largestDifference(direct, again));
          worst = std::max(worst, d);
          EXPECT_LE(d, 1) << where;
          EXPECT_EQ(again.currentPoint().x, direct.currentPoint().x) << where;
          EXPECT_EQ(again.currentPoint().y, direct.currentPoint().y) << where;
        }
  std::cout << "worst channel difference of a kept line picture: " << worst << "\n";
  RecordProperty("worstLine", worst);

  // Lines a picture cannot stand for are left to the caller.
  const KVLib::Ref<Brush> gradient(new LinearGradient(Point(0, 0), Point(1, 0), 0, {{0, Color(0, 0, 0)}, {1, Color(255, 255, 255)}}));
  Graphics g(Size(40, 30), 0, Point(1, 1));
  g.setStrokeColor(Color(0, 0, 0));
  g.setLineWidth(1);
  g.setLineStyle(LineStyle());
  EXPECT_FALSE(BoxCache::paintLine(g, {0, 10}, {40, 11}));
  EXPECT_FALSE(BoxCache::paintLine(g, {5, 10}, {5, 10}));
  g.setLineStyle(LineStyle::dashed());
  EXPECT_FALSE(BoxCache::paintLine(g, {0, 10}, {40, 10}));
  g.setLineStyle(LineStyle());
  g.setStroke(gradient);
  EXPECT_FALSE(BoxCache::paintLine(g, {0, 10}, {40, 10}));
}

// A kept picture composited straight onto the surface's pixels gives cairo's own composite, bit
// for bit, and only where cairo would come to one plain composite.
TEST_F(BoxPictures, StraightCompositesEqualCairosAndOnlyWhereTheyMay) {
  TextAttributes look;
  look.brush = solid(Color(30, 90, 200, 140));
  look.halign = 1;
  const std::string text = "Sinc32 -0.0 dB";
  LF::ButtonBackGround button;
  const KVLib::Ref<Brush> ground(new LinearGradient(Point(0, 0), Point(1, 1), 0,
                                                    {{0, Color(255, 0, 0, 90)}, {1, Color(0, 40, 255, 230)}}));
  enum Around { Plain, FractionalClip, Layer, Mask };
  const struct {
    const char* name;
    double scale;
    Rect clip;
    Point at;  // the box's corner: off the surface's sides, or inside a pixel
    Around around;
    bool straight;
  } cases[] = {
      {"plain", 1, {0, 0, 80, 30}, {6, 4}, Plain, true},
      {"inside a pixel", 1, {0, 0, 80, 30}, {6.25, 4.5}, Plain, true},
      {"scale 2", 2, {0, 0, 80, 30}, {6.25, 4.5}, Plain, true},
      {"clipped on pixels", 1, {10, 7, 31, 15}, {6, 4}, Plain, true},
      {"clipped at scale 2", 2, {10.5, 7, 31, 15.5}, {6, 4}, Plain, true},
      {"off the left and top", 1, {0, 0, 80, 30}, {-9.5, -6}, Plain, true},
      {"off the right and bottom", 1, {0, 0, 80, 30}, {52.75, 20}, Plain, true},
      {"clip beside it", 1, {0, 0, 5, 30}, {6, 4}, Plain, true},
      {"fractional clip", 1, {10.5, 7, 31, 15}, {6, 4}, FractionalClip, false},
      {"in a blend layer", 1, {0, 0, 80, 30}, {6, 4}, Layer, false},
      {"in a mask layer", 1, {0, 0, 80, 30}, {6, 4}, Mask, false},
  };
  for (const auto& c : cases) {
    const Rect textBox(c.at.x, c.at.y, c.at.x + 44, c.at.y + 18);
    const Rect buttonBox(c.at.x + 2, c.at.y + 1, c.at.x + 30, c.at.y + 12);
    std::unique_ptr<Graphics> shown[2];
    std::uint64_t straight[2] = {};
    for (int on = 0; on < 2; ++on) {
      BoxCache::drop();
      BoxCache::setStraight(on == 1);
      auto& g = shown[on] = std::make_unique<Graphics>(Size(80, 30), 0, Point(c.scale, c.scale));
      g->setFill(ground);
      g->paintRect(Rect(0, 0, 80, 30), Graphics::Fill);
      const std::uint64_t before = BoxCache::straightComposites();
      // Three paints: seen, kept, and shown from the picture.
      for (int pass = 0; pass < 3; ++pass) {
        Graphics::ClipScope clip(*g, c.clip);
        std::optional<Graphics::LayerScope> layer;
        std::optional<Graphics::MaskScope> mask;
        if (c.around == Layer) layer.emplace(*g, Graphics::multiply);
        if (c.around == Mask) mask.emplace(*g, Rect(0, 0, 80, 30), nullptr, nullptr);
        button.paintRect(*g, buttonBox, 0, 1);
        BoxCache::paintText(*g, look, text, textBox, [&](Graphics& p) { look.paintText(p, text, textBox, 0); });
      }
      straight[on] = BoxCache::straightComposites() - before;
    }
    EXPECT_EQ(KVUiTest::largestDifference(*shown[0], *shown[1]), 0) << c.name;
    EXPECT_EQ(straight[0], 0u) << c.name;
    // The box in all three paints, the text from its second (its first is drawn directly).
    EXPECT_EQ(straight[1], c.straight ? 5u : 0u) << c.name;
  }
}
