// The fader without a window: where the handle sits for a value, where a drag puts the value,
// which presses grab, the Control reset, reversed keys, the minimal size and what it paints.
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/widgets/fader.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using FaderTest = FontTest;
constexpr std::uint16_t Left = ButtonState::Left;

// A horizontal fader 112 wide over 0..lo..hi: the slide is the bounds (no styling, inset 0), so
// the handle's left edge runs 0..100 and its centre 6..106.
KVLib::Ref<Fader> fader(std::shared_ptr<NumberModel> m, std::uint32_t flags = Fader::Horizontal) {
  // The vertical fader is the same with the axes swapped: 12 wide and 112 high, with the handle's
  // top edge running 0 to 100.
  auto f = KVLib::makeRef<Fader>(std::move(m), StyleFlags{flags});
  f->setBounds(flags & Fader::Horizontal ? Rect(0, 0, 112, 12) : Rect(0, 0, 12, 112));
  return f;
}

TEST_F(FaderTest, HandleFollowsTheValue) {
  struct Case { std::uint32_t flags; std::int64_t lo, hi, v; Point topLeft; };
  const Case cases[] = {
      {Fader::Horizontal, 0, 100, 25, {25, 0}},         // 0..100: the value is the percentage
      {Fader::Horizontal, 0, 200, 50, {25, 0}},
      {Fader::Horizontal, 0, 200, 500, {100, 0}},       // clamped
      {Fader::Horizontal | 0x10, 0, 200, 50, {75, 0}},  // reversed
      {0, 0, 200, 50, {0, 75}},                         // vertical: the maximum at the top
      {0x40, 0, 200, 50, {0, 25}},                      // reversed vertical
      {Fader::Horizontal, 5, 5, 5, {0, 0}},             // an empty range: the low end
      {0, 5, 5, 5, {0, 100}},
  };
  for (const auto& k : cases) {
    // The handle travels 100 pixels, so 50 in 0 to 200 lies at 50 / 200 * 100 = 25. Reversed, or
    // vertical with the maximum at the top, it is measured from the other end: 100 - 25 = 75. Both
    // together bring it back to 25.
    auto f = fader(testModel(k.lo, k.hi, k.v), k.flags);
    EXPECT_EQ(f->handleRect(), Rect(k.topLeft, Size(12, 12))) << k.flags << " " << k.v;
  }
}

TEST_F(FaderTest, DragsPlaceTheHandlesCentre) {
  // The expected value follows from the pointer less half a handle: a press at 52 gives 52 - 6 =
  // 46, a drag to 81 gives 75. On the vertical fader y 31 puts the handle's top at 25, which is 75
  // counted from the bottom, or 25 if reversed. At value 50 the handle covers 50 to 62, so a press
  // at 20 misses it.
  struct Case { const char* name; std::uint32_t flags; std::int64_t start; Point press; std::vector<Point> drags; std::int64_t expect; };
  const Case cases[] = {
      {"grabbed off-centre: the centre jumps under the pointer", Fader::Horizontal, 50, {52, 6}, {}, 46},
      {"dragged along", Fader::Horizontal, 50, {56, 6}, {{81, 6}}, 75},
      {"past the right end", Fader::Horizontal, 50, {56, 6}, {{500, 6}}, 100},
      {"past the left end", Fader::Horizontal, 50, {56, 6}, {{-50, 6}}, 0},
      {"beside the handle: nothing", Fader::Horizontal, 50, {20, 6}, {{30, 6}}, 50},
      {"beside it with grab-anywhere", Fader::Horizontal | Fader::GrabAnywhere, 50, {26, 6}, {}, 20},
      {"vertical: up raises it", 0, 50, {6, 56}, {{6, 31}}, 75},
      {"reversed vertical: up lowers it", 0x40, 50, {6, 56}, {{6, 31}}, 25},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto m = testModel(0, 100, k.start);
    auto f = fader(m, k.flags);
    mouse(*f, MouseEvent::Pressed, k.press, 1, Left);
    for (const Point& p : k.drags) mouse(*f, MouseEvent::Dragged, p, 1, Left);
    // The release comes at the last point reached, with state 0 because no button is held any
    // more.
    mouse(*f, MouseEvent::Released, k.drags.empty() ? k.press : k.drags.back(), 1, 0);
    EXPECT_EQ(m->number(), k.expect);
    // Holds for presses that grabbed nothing as well: no gesture may stay open after the release.
    EXPECT_FALSE(f->editing());
  }
  // An empty range: a drag sets the minimum.
  auto m = testModel(5, 5, 5);
  auto f = fader(m);
  // The handle sits at the low end and covers 0 to 12, so this press does grab it; the drag then
  // has no range to move the value in.
  mouse(*f, MouseEvent::Pressed, {6, 6}, 1, Left);
  mouse(*f, MouseEvent::Dragged, {90, 6}, 1, Left);
  EXPECT_EQ(m->number(), 5);
}

TEST_F(FaderTest, GesturesAndIgnoredPresses) {
  struct Case { const char* name; std::function<void(Fader&)> act; Strings expect; };
  const Case cases[] = {
      {"grab, drag, release", [](Fader& f) {
         // 56 is the exact centre of the handle at value 50, so the press opens the gesture
         // without changing anything and the one change comes from the drag to 57.
         mouse(f, MouseEvent::Pressed, {56, 6}, 1, Left);
         mouse(f, MouseEvent::Dragged, {57, 6}, 1, Left);
         mouse(f, MouseEvent::Released, {57, 6}, 1, 0);
       },
       {"EDITBEGI", "EDITCHNG", "VALUCHNG 51", "EDITEND "}},
      {"Control at the default", [](Fader& f) { mouse(f, MouseEvent::Pressed, {56, 6}, 1, Left | ButtonState::Control); },
       {"EDITBEGI", "EDITEND "}},
      {"Control elsewhere on the slide", [](Fader& f) {
         // Set outside a gesture, so the log shows this change without edit events around it. The
         // press that follows resets to 50 instead of following the pointer, which would give 10 -
         // 6 = 4, and it ends its gesture without waiting for a release.
         f.model()->setNumber(90);
         mouse(f, MouseEvent::Pressed, {10, 6}, 1, Left | ButtonState::Control);
       },
       {"VALUCHNG 90", "EDITBEGI", "EDITCHNG", "VALUCHNG 50", "EDITEND "}},
      {"the right button", [](Fader& f) { mouse(f, MouseEvent::Pressed, {56, 6}, 3, ButtonState::Right); }, {}},
      {"a drag without a press", [](Fader& f) { mouse(f, MouseEvent::Dragged, {80, 6}, 1, Left); }, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The fourth argument is the default that a press with Control goes back to.
    auto m = testModel(0, 100, 50, 50);
    auto f = fader(m, Fader::Horizontal | Fader::GrabAnywhere);
    EventLog log(*f, m.get());
    k.act(*f);
    EXPECT_EQ(log.log, k.expect);
  }
  // Presses in the inset margin are outside the slide, also with grab-anywhere.
  auto root = KVLib::makeRef<Component>();
  auto m = testModel(0, 100, 50);
  auto* f = static_cast<Fader*>(root->add(KVLib::makeRef<Fader>(m, StyleFlags{Fader::Horizontal | Fader::GrabAnywhere})));
  // The skin supplies the inset of 2 checked below; an unstyled fader has none, and x 1 would then
  // lie on the slide.
  LookAndFeel::skin()->apply(*root, nullptr, true);
  f->setBounds({0, 0, 112, 16});
  EXPECT_EQ(f->slideInset(), Point(2, 2));
  mouse(*f, MouseEvent::Pressed, {1, 8}, 1, Left);
  EXPECT_FALSE(f->editing());
  EXPECT_EQ(m->number(), 50);
}

TEST_F(FaderTest, ReversedKeysAndTheMinimalSize) {
  auto m = testModel(0, 100, 50);
  // 0x10 without Horizontal gives a vertical fader; with it set, Up steps down, from 50 to 49.
  auto f = fader(m, 0x10);
  key(*f, KeyEvent::Down, Keys::Up);
  key(*f, KeyEvent::Up, Keys::Up);
  EXPECT_EQ(m->number(), 49);
  EXPECT_EQ(f->stretch(), 2);
  EXPECT_EQ(fader(m)->stretch(), 1);

  // The minimal length is six handles, 6 * 12 = 72, and the minimal breadth one handle.
  EXPECT_EQ(fader(m)->minimalSize(), Size(72, 12));  // unstyled: inset 0
  EXPECT_EQ(fader(m, 0)->minimalSize(), Size(12, 72));
  for (std::uint32_t flags : {std::uint32_t(Fader::Horizontal), 0u}) {
    auto root = KVLib::makeRef<Component>();
    auto* s = static_cast<Fader*>(root->add(KVLib::makeRef<Fader>(m, StyleFlags{flags})));
    LookAndFeel::skin()->apply(*root, nullptr, true);
    const Size h = s->handleSize();
    ASSERT_TRUE(s->handleBackground());
    EXPECT_GE(h.w, s->handleBackground()->size().w);
    // The same rule with the skin's handle, plus the inset of 2 on both sides, hence the 4. A
    // horizontal fader is also at least as wide as its background. The check below takes these as
    // lower bounds, not as exact sizes.
    const Size expect = flags ? Size(std::max(6 * h.w + 4, s->background() ? s->background()->size().w : 0), h.h + 4)
                              : Size(h.w + 4, 6 * h.h + 4);
    EXPECT_EQ(s->minimalSize().w >= expect.w && s->minimalSize().h >= expect.h, true) << flags;
  }
}

TEST_F(FaderTest, PaintsBackgroundFrameSlideAndHandle) {
  auto m = testModel(0, 100, 100);
  auto f = fader(m);
  // A background of eleven frames, numbered 0 to 10; the value at its maximum must pick the last
  // one.
  auto back = KVLib::makeRef<Sized>(0, 0, 11);
  f->setBackground(back);
  Graphics g(120, 20, 0, Point(1, 1));
  Graphics::DrawScope d(g);
  f->paintComponent(g);
  ASSERT_EQ(back->painted.size(), 1u);
  EXPECT_EQ(back->painted[0].value, 10u);

  // No background and no handle: the slide line alone, with the default pen.
  auto bare = fader(m);
  Graphics h(120, 20, 0, Point(1, 1));
  {
    Graphics::DrawScope dh(h);
    // Starts from a fully transparent surface, so the ink measured below is only what the fader
    // painted.
    h.clear(Color(0, 0, 0, 0));
    bare->paintComponent(h);
  }
  const Rect ink = inkBox(h);
  // The slide is 112 long; the limits leave a pixel or two for how the ends and the thickness of
  // the line are drawn.
  EXPECT_LE(ink.height(), 2);
  EXPECT_GE(ink.width(), 110);
}

} // namespace
