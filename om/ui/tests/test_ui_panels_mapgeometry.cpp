// The key map's geometry on a view laid out to 10 units a key and 1 a velocity step: region and
// key rectangles, the note and key under a point (clamped; a black key's lower part is its white
// neighbour's), the view's smallest sizes, zoom limits, hit order and clamped moves.
#include <om/ui/panels/regions/mapgeometry.h>

#include <gtest/gtest.h>

#include <vector>

using Geometry = OM::Ui::KeyMap::Geometry;
using Part = Geometry::Part;

namespace {

// The 128 keys share the 1280 units between 6 and 1286, 10 each. The tests' numbers are worked out
// for this one size.
Geometry laidOut() {
  Geometry g;
  g.layout(1292, 178);  // map 6..1286 x 6..133, keyboard from 136
  return g;
}

// Passes no tuning, so the root key comes from the built-in wave.
KVLib::Ref<OM::Region> regionOn(Midi::Bounds b) {
  return KVLib::makeRef<OM::Region>(OM::Mapping::Source(KVLib::Ref<OM::Wave>(OM::Wave::builtinAt(1))),
                                    OM::Mapping::Mode::Auto, std::nullopt, b);
}

TEST(KeyMapGeometry, RegionAndKeyRectangles) {
  const Geometry g = laidOut();
  struct Case {
    // The left edge is 6 + 10 * low key and the right one 6 + 10 * (high key + 1): keys 60..71
    // give 606..726. The top is 133 - high velocity and the bottom 134 - low velocity, so velocity
    // 64 alone is the strip 69..70.
    Midi::Bounds bounds;
    KVUi::Rect rect;
  } regions[] = {{{{60, 0}, {71, 127}}, {606, 6, 726, 134}},
                 {{{0, 64}, {0, 64}}, {6, 69, 16, 70}},
                 {{{127, 0}, {127, 127}}, {1276, 6, 1286, 134}}};
  for (const Case& c : regions) {
    const KVUi::Rect r = g.regionRect(c.bounds);
    EXPECT_EQ(r.x1, c.rect.x1) << c.bounds;
    EXPECT_EQ(r.y1, c.rect.y1) << c.bounds;
    EXPECT_EQ(r.x2, c.rect.x2) << c.bounds;
    EXPECT_EQ(r.y2, c.rect.y2) << c.bounds;
  }
  // White keys divide an octave's 120 units by seven, while a black key sits in its own 10-unit
  // column, one unit in and 9 wide: key 61 starts at 6 + 610 + 1 = 617. Key 71 is the white key
  // with index 5 * 7 + 6 = 41.
  struct Key {
    std::uint8_t key;
    double left, width, height;
  } keys[] = {{60, 606, 120.0 / 7.0, 35}, {61, 617, 9, 19}, {0, 6, 120.0 / 7.0, 35}, {71, 6 + 41 * 120.0 / 7.0, 120.0 / 7.0, 35}};
  for (const Key& k : keys) {
    const KVUi::Rect r = g.keyRect(k.key);
    EXPECT_NEAR(r.x1, k.left, 1e-9) << int(k.key);
    EXPECT_NEAR(r.width(), k.width, 1e-9) << int(k.key);
    EXPECT_EQ(r.height(), k.height) << int(k.key);
    EXPECT_EQ(r.y1, 136) << int(k.key);
  }
}

TEST(KeyMapGeometry, NotesAndKeysUnderPointsAreClamped) {
  const Geometry g = laidOut();
  // Points outside the map go to the nearest edge. Inside, (611, 68.5) gives (611 - 6) / 10 =
  // 60.5, so key 60, and 133 - 68.5 = 64.5, so velocity 64.
  struct Note {
    KVUi::Point p;
    int key, velocity;
  } notes[] = {{{0, 0}, 0, 127}, {{2000, 500}, 127, 0}, {{611, 68.5}, 60, 64}, {{-50, 133}, 0, 0}};
  for (const Note& n : notes) {
    const Midi::Note got = g.noteAt(n.p);
    EXPECT_EQ(got.key, n.key) << n.p.x << "," << n.p.y;
    EXPECT_EQ(got.velocity, n.velocity) << n.p.x << "," << n.p.y;
  }
  // Black keys reach from 136 down to 155. At x = 620 a point at y = 140 is on key 61, while at y
  // = 160 the white key 60 below it, 606 to about 623, takes it. Unlike noteAt, keyAt does not
  // clamp: above or left of the keyboard there is no key.
  struct Key {
    KVUi::Point p;
    int key;
  } keys[] = {{{620, 140}, 61}, {{620, 160}, 60}, {{627, 160}, 62}, {{620, 130}, Geometry::noKey},
              {{3, 150}, Geometry::noKey}, {{607, 170}, 60}};
  for (const Key& k : keys) EXPECT_EQ(int(g.keyAt(k.p)), k.key) << k.p.x << "," << k.p.y;
}

TEST(KeyMapGeometry, SmallestSizesAndZoomLimits) {
  // Twelve units of margin and 128 keys: 12 + 128 * 1 = 140 at zoom 0 and 12 + 128 * 50 = 6412 at
  // zoom 5.
  EXPECT_EQ(Geometry::minimalSize(0, 1).w, 140);
  EXPECT_EQ(Geometry::minimalSize(5, 1).w, 6412);
  EXPECT_EQ(Geometry::minimalSize(1, 4).h, 12 + 4 * 127 + 36);
  std::pair<int, int> z{0, 1};
  // Nine steps are more than either range holds, so the loop ends at the limits: key zoom 0..5 and
  // velocity zoom 1..4, each clamped by itself.
  for (int i = 0; i < 9; ++i) z = Geometry::zoomed(z, +1, +1);
  EXPECT_EQ(z, std::make_pair(5, 4));
  for (int i = 0; i < 9; ++i) z = Geometry::zoomed(z, -1, -1);
  EXPECT_EQ(z, std::make_pair(0, 1));
}

TEST(KeyMapGeometry, TheLeadWinsUnderneathAndControlGrabsFadeEdgesInOrder) {
  const Geometry g = laidOut();
  auto a = regionOn({{60, 0}, {71, 127}});
  auto b = regionOn({{60, 0}, {71, 127}});
  // The fades put inner edges at x = 626 and 706 and near y = 13 and 123, well away from the
  // region's outer edges, so a point tells which of the two kinds was hit.
  a->setFadeLowKey(62);
  a->setFadeHighVelocity(120);
  a->setFadeHighKey(69);
  a->setFadeLowVelocity(10);
  // Both regions have the same bounds and b comes first, so a hit on a can come only from its
  // being the lead.
  const std::vector<KVLib::Ref<OM::Region>> list{b, a};
  struct Case {
    KVUi::Point p;
    bool control;
    Part part;
    bool fade;
  } cases[] = {{{650, 60}, false, Part::Body, false},
               {{607, 60}, false, Part::LowKey, false},
               {{650, 7}, false, Part::HighVelocity, false},
               {{725, 60}, false, Part::HighKey, false},
               {{650, 132.5}, false, Part::LowVelocity, false},  // the map ends above the bottom edge
               {{627, 14}, true, Part::LowKey, true},       // fade left before fade top
               {{650, 14}, true, Part::HighVelocity, true},
               {{705, 14}, true, Part::HighVelocity, true},  // fade top before fade right
               {{705, 60}, true, Part::HighKey, true},
               {{690, 123}, true, Part::LowVelocity, true},
               {{627, 14}, false, Part::Body, false}};
  for (const Case& c : cases) {
    // The last two arguments are the Control key and the right button.
    const Geometry::Target t = g.hitTest(c.p, a.get(), list, c.control, false);
    EXPECT_EQ(t.region, a.get()) << c.p.x << "," << c.p.y;
    EXPECT_EQ(t.part, c.part) << c.p.x << "," << c.p.y;
    EXPECT_EQ(t.fade, c.fade) << c.p.x << "," << c.p.y;
  }
  // Without a lead the list's order decides; outside every region nothing.
  EXPECT_EQ(g.hitTest({650, 60}, nullptr, list, false, false).region, b.get());
  // x = 100 is key 9, left of both regions; having a lead does not make it a target there.
  EXPECT_EQ(g.hitTest({100, 60}, a.get(), list, false, false).part, Part::None);
  // The right button never grabs fades.
  EXPECT_FALSE(g.hitTest({627, 14}, a.get(), list, true, true).fade);
}

TEST(KeyMapGeometry, TheRootKeyIsHitOnItsOwnPartOfTheKey) {
  const Geometry g = laidOut();
  auto white = regionOn({{0, 0}, {127, 127}});  // a built-in wave: root A4 (69)
  const std::vector<KVLib::Ref<OM::Region>> list{white};
  // Key 69 is the white key from about 692 to 709. It is hit below the black keys' end at 155, but
  // not at y = 140, although x = 700 lies between the black keys 68 and 70. At x = 650 the point
  // is on another key.
  EXPECT_EQ(g.hitTest({700, 165}, white.get(), list, false, false).part, Part::RootKey);
  EXPECT_EQ(g.hitTest({700, 140}, white.get(), list, false, false).part, Part::None);
  EXPECT_EQ(g.hitTest({650, 165}, white.get(), list, false, false).part, Part::None);
  // With no wave to supply a root, the tuning has to; the two assertions below make sure it does
  // before the hits are judged.
  auto black = KVLib::makeRef<OM::Region>(OM::Mapping::Source(KVLib::Ref<OM::Wave>(OM::Wave::none())),
                                          OM::Mapping::Mode::Auto, OM::Mapping::Tuning{61, 0},
                                          Midi::Bounds{{0, 0}, {127, 127}});
  ASSERT_TRUE(black->hasValidRoot());
  ASSERT_EQ(black->rootKey(), 61);
  // Key 61 covers 617..626 down to y = 155, so the same x at y = 165 falls on the white key
  // beneath it.
  EXPECT_EQ(g.hitTest({620, 140}, black.get(), {black}, false, false).part, Part::RootKey);
  EXPECT_EQ(g.hitTest({620, 165}, black.get(), {black}, false, false).part, Part::None);
}

TEST(KeyMapGeometry, AMoveIsClampedSoThatEveryRegionFits) {
  struct Case {
    std::vector<Midi::Bounds> bounds;
    int dk, dv;
    std::pair<int, int> applied;
  } cases[] = {{{{{100, 0}, {120, 127}}, {{0, 0}, {10, 60}}}, 12, 0, {7, 0}},
               {{{{5, 20}, {10, 60}}}, -12, -30, {-5, -20}},
               {{{{5, 20}, {10, 100}}}, 1, 40, {1, 27}}};
  // One delta serves all the bounds, so the region nearest an edge decides: 120 + 12 would pass
  // 127, hence both regions move by 7. Keys and velocities are limited apart: a move of (1, 40)
  // from a high velocity of 100 keeps its 1 key and becomes 27 steps.
  for (const Case& c : cases) EXPECT_EQ(OM::Ui::KeyMap::clampedDelta(c.bounds, c.dk, c.dv), c.applied);
}

} // namespace
