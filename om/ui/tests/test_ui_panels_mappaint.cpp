// The key map's styled look, checked by pixels where a state must show: region fills per state
// from the group colour (witnessed by Python's colorsys), key-switch ranges over white and black
// keys, sounding keys, the lead's root key and a drag's preview on the map and the keyboard.
#include "maptest.h"
#include "paneltest.h"
#include "widgettest.h"

#include <om/ui/core/preview.h>
#include <om/ui/panels/regions/mapview.h>

#include <omengine/channelstrip.h>

#include <kvui/loop/timer.h>
#include <kvui/widgets/rangedwidget.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <set>
#include <vector>

using namespace EditorTest;
using OM::Ui::KeyMap::MapView;

namespace {

// Plain ints, so that differences and blending sums can go below 0 or above 255 without wrapping.
struct Rgba {
  int r, g, b, a;
};

// Alpha-blended over an opaque colour.
Rgba over(Rgba top, Rgba bottom) {
  // Adding 127 before the division rounds to the nearest value. For 55 at alpha 127 over 255 it is
  // (55 * 127 + 255 * 128 + 127) / 255 = 155.
  const auto mix = [&](int t, int b) { return (t * top.a + b * (255 - top.a) + 127) / 255; };
  return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), 255};
}
// Integer division, so an opaque colour gets alpha 127.
Rgba half(Rgba c) { return {c.r, c.g, c.b, c.a / 2}; }
Rgba rgba(KVUi::Color c) { return {c.r, c.g, c.b, c.a}; }
// The shifts bind tighter than the mask: 0x37A5BE becomes 55, 165, 190.
Rgba hex(std::uint32_t v, int a = 255) { return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), a}; }

std::string text(Rgba c) {
  return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
// Within the rounding of blending and of the HSL conversion.
bool near(Rgba a, Rgba b, int tolerance = 3) {
  // Alpha is compared as well, so two colours that look alike over some background still differ
  // when their alphas do.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

const Rgba background = hex(0x303034);
const Rgba white = hex(0xFFFFFF);

class MapPaint : public MapTest::ViewFixture {
protected:
  // Group G has regions at keys 20..30, 40..50 and 70..80, group H one at 90..95, all over the
  // full velocity range. The probes rely on the gaps between them, and on this program being built
  // before open().
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0", 20, 30, 0, 127}, {"w1", 40, 50, 0, 127}, {"w0", 70, 80, 0, 127}}},
                          {"H", "S", {{"w1", 90, 95, 0, 127}}}}});
    open();
    // A fixed colour, from which the tests work out the fills they expect.
    se->group().color = KVUi::Color(220, 120, 40, 255);
  }
  // The view painted over the background colour at scale 1.
  void paint() {
    // At scale 1 a pixel is a unit of the view, so geometry coordinates can be used as pixel
    // positions.
    g = std::make_unique<KVUi::Graphics>(1292, 178, 0, KVUi::Point(1, 1));
    KVUi::Graphics::DrawScope d(*g);
    // The region fills are translucent; an opaque background of known colour makes the blended
    // result predictable.
    g->clear(KVUi::Color(std::uint8_t(background.r), std::uint8_t(background.g), std::uint8_t(background.b), 255));
    KVUi::Component::paintChild(*g, view.get());
  }
  Rgba pixel(int x, int y) {
    // The stride counts bytes from row to row, and each pixel is a 32-bit word with alpha in its
    // top byte, then red, green and blue.
    auto p = g->pixels();
    const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
    return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255), int(v >> 24)};
  }
  // Points inside a region's rectangle, a white key's lower part and a black key.
  static int keyX(int key) { return 6 + 10 * key + 5; }
  // Takes white keys only: the table numbers them 1 to 7 within the octave and has 0 for the black
  // ones. Key 62 gives (5 * 7 + 2 - 1) * 120 / 7 + 6 + 8, about 631, which is 8 units into the
  // key.
  static int whiteX(int key) {
    static constexpr int number[12] = {1, 0, 2, 0, 3, 4, 0, 5, 0, 6, 0, 7};
    return int((key / 12 * 7 + number[key % 12] - 1) * (120.0 / 7.0) + 6 + 8);
  }
  // The black keys end at 155, so 158 is below them and still above the labels, while 147 is
  // inside a black key. 70 is about the middle of the map's height.
  static constexpr int whiteY = 158, blackY = 147, regionY = 70;  // above the C labels
  // The map's pixels (above the keyboard), row by row.
  std::vector<Rgba> mapPixels() {
    std::vector<Rgba> out;
    // Region rectangles reach down to 134, one unit past the lowest velocity's upper edge, so that
    // row is included.
    for (int y = 0; y < 134; ++y)
      for (int x = 0; x < 1292; ++x) out.push_back(pixel(x, y));
    return out;
  }
  // Where two map images differ, as one rectangle; none when they are equal.
  static std::optional<KVUi::Rect> difference(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    std::optional<KVUi::Rect> d;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Tolerance 0: two renders of the same state have to be identical, so any difference counts.
      if (near(a[i], b[i], 0)) continue;
      // Turns the running index back into a position; index 1292 * 70 + 11 is pixel (11, 70).
      const double x = double(i % 1292), y = double(i / 1292);
      const KVUi::Rect px(x, y, x + 1, y + 1);
      d = d ? d->united(px) : px;
    }
    return d;
  }
  // Equal edges count as covered, so a rectangle covers itself.
  static bool covers(const KVUi::Rect& outer, const KVUi::Rect& inner) {
    return outer.x1 <= inner.x1 && outer.y1 <= inner.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
  }
  KVUi::Rect rectOf(const OM::Group& group, std::size_t i) const {
    // Computed from the region's current bounds, so after a move it gives the new place and not
    // the old one.
    return view->geometry().regionRect(group.regions.at(i)->bounds());
  }
  std::uint8_t channel() const { return std::uint8_t(se->slot().channel); }

  std::unique_ptr<KVUi::Graphics> g;
};

TEST(MapStateColors, FollowTheGroupColourAsColorsysComputesThem) {
  // Expected values from colorsys: lightness (l - 0.5) * (1 + contrast) + 0.5 + brightness,
  // saturation * (1 + saturation change), alpha products truncated.
  struct Case {
    KVUi::Color group;
    Rgba none, over, active;
  };
  const Case cases[] = {
      {{220, 120, 40, 255}, {130, 73, 28, 178}, {180, 96, 29, 178}, {220, 120, 40, 204}},
      {{60, 160, 220, 255}, {33, 101, 143, 178}, {35, 134, 194, 178}, {60, 160, 220, 204}},
      {{0, 0, 255, 255}, {8, 8, 145, 178}, {0, 0, 204, 178}, {0, 0, 255, 204}},
      {{128, 128, 128, 200}, {77, 77, 77, 140}, {102, 102, 102, 140}, {128, 128, 128, 160}},
      {{255, 255, 255, 255}, {191, 191, 191, 178}, {230, 230, 230, 178}, {255, 255, 255, 204}},
  };
  for (const Case& c : cases) {
    // The index is the state handed to stateColor: 0 unselected, 1 hovered, 2 selected. The alphas
    // show the truncation: 255 * 0.7 = 178.5 becomes 178, and 200 * 0.7 gives 140.
    const Rgba want[3] = {c.none, c.over, c.active};
    for (int s = 0; s < 3; ++s) {
      const Rgba got = rgba(MapView::stateColor(c.group, s));
      EXPECT_TRUE(near(got, want[s], 1)) << text(rgba(c.group)) << " state " << s << ": " << text(got);
    }
  }
}

TEST(MapStateColors, LabelsTakeThePensHueWithTheGroupsLightnessTurnedHalfRound) {
  struct Case {
    KVUi::Color group;
    Rgba label;
  };
  // Half is added to the group's lightness and the sum wraps at 1. White goes from 1.0 to 0.5,
  // where the pen's hue shows clearly; blue goes from 0.5 to 0, which is black; the orange goes
  // from about 0.51 to 0.01, nearly black. The pen's alpha 0xC8 stays.
  const Case cases[] = {
      {{220, 120, 40, 255}, {3, 2, 2, 0xC8}},
      {{0, 0, 255, 255}, {0, 0, 0, 0xC8}},
      {{255, 255, 255, 255}, {175, 128, 80, 0xC8}},
  };
  for (const Case& c : cases) {
    const Rgba got = rgba(MapView::labelColor(c.group, KVUi::Color(0x89, 0x64, 0x3F, 0xC8)));
    EXPECT_TRUE(near(got, c.label, 1)) << text(rgba(c.group)) << ": " << text(got);
  }
}

TEST_F(MapPaint, EachRegionStateShowsItsOwnFill) {
  se->regions().selectAndNotify(1, true);
  KVUi::MouseEvent e;
  // Hovering is set by a real move event rather than by a setter, and checked below before the
  // pixels are trusted to show it.
  e.point = {double(keyX(75)), double(regionY)};
  view->mouseMoved(e);  // hovers region 2
  ASSERT_EQ(view->hover().region, se->group().regions.at(2).get());
  paint();
  const KVUi::Color c = se->group().color;
  struct Probe {
    const char* what;
    int x;
    Rgba want;
  };
  // Keys 25, 45 and 75 lie in regions 0, 1 and 2. Key 60 lies in the gap between 50 and 70, where
  // the cleared background must come through unchanged.
  const Probe probes[] = {
      {"unselected", keyX(25), over(rgba(MapView::stateColor(c, 0)), background)},
      {"selected", keyX(45), over(rgba(MapView::stateColor(c, 2)), background)},
      {"hovered", keyX(75), over(rgba(MapView::stateColor(c, 1)), background)},
      {"empty map", keyX(60), background},
  };
  for (const Probe& p : probes) EXPECT_TRUE(near(pixel(p.x, regionY), p.want)) << p.what << ": " << text(pixel(p.x, regionY));
}

// The key labels follow "midiKeysAsNumbers" and "octaveOffset": each setting paints other labels
// in the boxes along the keyboard's bottom and, with the grid on, along the map's top, and
// changes no other pixel.
TEST_F(MapPaint, KeyLabelsAreNamesOrNumbersAsTheSettingsSay) {
  // Sets both settings and paints at once, then copies every pixel, keyboard included, since the
  // next render replaces the image.
  auto render = [&](bool numbers, int offset) {
    editor().settings().midiKeysAsNumbers = numbers;
    editor().settings().octaveOffset = offset;
    paint();
    std::vector<Rgba> out;
    for (int y = 0; y < 178; ++y)
      for (int x = 0; x < 1292; ++x) out.push_back(pixel(x, y));
    return out;
  };
  // Which strips two renders differ in: 0 the map's top, 2 the keyboard's bottom, 1 elsewhere.
  const double keyboardBottom = view->geometry().keyboard().y2;
  // Collects a set, so one differing pixel is enough to name a strip. A 1 in the result would mean
  // that something other than a label had changed.
  auto strips = [&](const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    std::set<int> out;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (near(a[i], b[i], 0)) continue;
      const double y = double(i / 1292);
      // Rows below 12 are the top strip and the keyboard's last 12 rows the bottom one.
      out.insert(y < 12 ? 0 : y >= keyboardBottom - 12 && y < keyboardBottom ? 2 : 1);
    }
    return out;
  };
  for (const bool grid : {false, true}) {
    SCOPED_TRACE(grid ? "grid" : "no grid");
    view->setShowGrid(grid);
    // Labels appear along the map's top only with the grid on, so without it a setting may change
    // just the keyboard strip.
    const std::set<int> labels = grid ? std::set<int>{0, 2} : std::set<int>{2};
    const auto names = render(false, 0), numbers = render(true, 0), shifted = render(false, 2);
    EXPECT_EQ(strips(names, numbers), labels) << "numbers for names";
    EXPECT_EQ(strips(names, shifted), labels) << "an octave offset";
    EXPECT_EQ(strips(numbers, render(true, 2)), std::set<int>{}) << "numbers know no octave offset";
    // Going back to the first settings has to give the first image again; otherwise the
    // differences above could come from something left over between renders.
    EXPECT_EQ(strips(names, render(false, 0)), std::set<int>{});
  }
}

TEST_F(MapPaint, OtherGroupsShowDimmedAndMutedOnesNot) {
  auto& groups = se->program().groups;
  groups[1]->color = KVUi::Color(60, 160, 220, 255);
  // The second selection adds to the first and makes G the lead, leaving H shown beside it.
  se->groups().selectAndNotify(1, false);
  se->groups().selectAndNotify(0, false);
  paint();
  const Rgba fill = rgba(MapView::stateColor(groups[1]->color, 0));
  // Another group's fill keeps its colour and loses alpha: 178 * 6 / 10 = 106 after truncation.
  const Rgba dimmed = over({fill.r, fill.g, fill.b, fill.a * 6 / 10}, background);
  EXPECT_TRUE(near(pixel(keyX(92), regionY), dimmed)) << text(pixel(keyX(92), regionY));
  groups[1]->mute = OM::Group::Muted::True;
  paint();
  // A muted group leaves no trace, although it is still selected.
  EXPECT_TRUE(near(pixel(keyX(92), regionY), background)) << text(pixel(keyX(92), regionY));
}

TEST_F(MapPaint, KeySwitchRangesFillTheirWhiteKeysAndTheirBlackEnds) {
  const Rgba range = hex(0xFFCCFF);
  struct Probe {
    int key;
    bool switched;
  };
  struct Case {
    int low, high;
    std::vector<Probe> probes;
  };
  // C4..E4: the white keys C, D, E filled, the black keys between drawn over it unfilled.
  // C#4..D#4: D filled on the white pass, C# and D# on the black one; C and E untouched.
  const Case cases[] = {
      {60, 64, {{60, true}, {62, true}, {64, true}, {61, false}, {63, false}, {65, false}}},
      {61, 63, {{60, false}, {62, true}, {64, false}, {61, true}, {63, true}}},
  };
  for (const Case& c : cases) {
    // The group takes ownership of the key switch, and the second case replaces the one set by the
    // first.
    auto ks = std::make_unique<OMEngine::KeySwitch>();
    ks->enabled = true;
    ks->keyLo = std::int8_t(c.low);
    ks->keyHi = std::int8_t(c.high);
    se->group().setKeySwitch(std::move(ks));
    paint();
    // The view works the range out while painting, so it is asked for after paint().
    ASSERT_TRUE(view->switchRange());
    EXPECT_EQ(*view->switchRange(), std::pair(c.low, c.high));
    for (const Probe& p : c.probes) {
      // White keys are probed below the black ones and black keys in their own column, so that a
      // neighbour's fill cannot be read by mistake.
      const bool whiteKey = OM::Ui::KeyMap::Geometry::isWhite(std::uint8_t(p.key));
      const Rgba got = whiteKey ? pixel(whiteX(p.key), whiteY) : pixel(keyX(p.key), blackY);
      EXPECT_EQ(near(got, range), p.switched) << c.low << ".." << c.high << " key " << p.key << ": " << text(got);
      // An unswitched white key must be plain white and not merely unlike the range colour. Black
      // keys are not held to a fixed colour here.
      if (whiteKey && !p.switched) {
        EXPECT_TRUE(near(got, white)) << "key " << p.key;
      }
    }
  }
  // Switched off: nothing painted, no range kept.
  se->group().takeKeySwitch();
  paint();
  // The range is dropped by the paint that finds no key switch, so a later change has no old keys
  // to repaint.
  EXPECT_FALSE(view->switchRange());
  EXPECT_TRUE(near(pixel(whiteX(62), whiteY), white));
}

TEST_F(MapPaint, SoundingKeysAndTheLeadsRootShowOnTheKeyboard) {
  se->regions().selectAndNotify(1, true);
  // The root is shown for the lead region, which is region 1 after the selection above.
  se->group().regions.at(1)->setRootKey(67);
  auto& channel = plugin->channel(std::uint8_t(se->slot().channel));
  channel.noteOn(62, 90, 0);
  paint();
  // The image is already made, so letting the note go here leaves the probes valid; paintedKeys
  // below still names 62 because no paint or tick has followed.
  channel.noteOff(62);
  struct Probe {
    const char* what;
    int key;
    Rgba want;
  };
  // The sounding colour has alpha 0x7F and blends with the white key, while the root key's colour
  // is compared as it stands. Key 64 has neither.
  const Probe probes[] = {
      {"sounding", 62, over(hex(0x37A5BE, 0x7F), white)},
      {"root key", 67, hex(0x8393CB)},
      {"idle", 64, white},
  };
  for (const Probe& p : probes)
    EXPECT_TRUE(near(pixel(whiteX(p.key), whiteY), p.want)) << p.what << ": " << text(pixel(whiteX(p.key), whiteY));
  EXPECT_EQ(view->paintedKeys(), (std::vector<std::uint8_t>{62}));
}

TEST_F(MapPaint, ADragsPreviewShowsOnTheMapAndItsSpanOnTheKeyboard) {
  MapView::DropLayout drop;
  // Two placements with a gap between them, 100..103 and 110..113. The second is marked as
  // shifted, which is expected to give it the selected state's fill.
  for (int k : {100, 110}) {
    OM::Ui::LayoutItem item;
    item.bounds = Midi::Bounds{{std::int8_t(k), 0}, {std::int8_t(k + 3), 127}};
    item.rootKey = OM::Ui::LayoutItem::noRoot;
    item.shifted = k == 110;
    drop.placements.push_back(item);
  }
  // Set by hand, without a drag, through the reference the view returns.
  view->dropLayout() = drop;
  paint();
  const KVUi::Color c = se->group().color;
  struct Probe {
    const char* what;
    int x, y;
    Rgba want;
  };
  // Key 107 lies in the gap between the placements: the keyboard shows one span from the lowest to
  // the highest key, while the map shows the regions themselves. Key 96 is below the span.
  const Probe probes[] = {
      {"placed", keyX(101), regionY, over(rgba(MapView::stateColor(c, 0)), background)},
      {"placed an octave off", keyX(111), regionY, over(rgba(MapView::stateColor(c, 2)), background)},
      {"span on the keyboard", whiteX(107), whiteY, over(half(hex(0xF2D08C)), white)},
      {"outside the span", whiteX(96), whiteY, white},
  };
  for (const Probe& p : probes) EXPECT_TRUE(near(pixel(p.x, p.y), p.want)) << p.what << ": " << text(pixel(p.x, p.y));
}


TEST_F(MapPaint, AVoiceOfTheSlotMarksItsRegionUntilItEndsOrMovesOn) {
  const OM::Group& lead = se->group();
  const OM::Group& other = *se->program().groups.at(1);  // not shown
  paint();
  const std::vector<Rgba> quiet = mapPixels();
  // Nothing has changed since the paint, so the poll has nothing to report.
  EXPECT_FALSE(view->pollDamage());
  // The notes are queued for the slot's channel and start when the host runs a block, so the poll
  // below comes after block().
  plugin->queueNoteOn(channel(), 25, 100);  // region 0
  plugin->queueNoteOn(channel(), 92, 100);  // the other group's region
  host->block(256);
  // Polled before the paint: the newly played region of a shown group and the keys.
  auto damage = view->pollDamage();
  ASSERT_TRUE(damage);
  EXPECT_TRUE(covers(*damage, rectOf(lead, 0)));
  // The keyboard follows the whole channel, so key 92 lights up even though the region it plays
  // belongs to a group that is not shown.
  EXPECT_TRUE(covers(*damage, view->geometry().keyRect(92)));
  EXPECT_FALSE(covers(*damage, rectOf(other, 0))) << "a hidden group's region is not marked";
  paint();
  // Markers are made by painting, not by the poll, and the hidden group's voice gets none.
  ASSERT_EQ(view->voiceMarkers().size(), 1u);
  EXPECT_EQ(view->voiceMarkers().begin()->second.rect, rectOf(lead, 0));
  // The marker shows inside the region and nowhere else on the map.
  const auto changed = difference(quiet, mapPixels());
  ASSERT_TRUE(changed);
  // The changed area has to lie within the region, the reverse of the damage checks, where the
  // area must be at least as large as the region.
  EXPECT_TRUE(covers(rectOf(lead, 0), *changed));
  // The voice moved on: its marker goes and its region is repainted.
  host->block(256);
  damage = view->pollDamage();
  ASSERT_TRUE(damage);
  EXPECT_TRUE(covers(*damage, rectOf(lead, 0)));
  // The poll removes markers that no longer match their voices; the paint that follows makes a new
  // one at the voice's new position.
  EXPECT_TRUE(view->voiceMarkers().empty());
  paint();
  EXPECT_EQ(view->voiceMarkers().size(), 1u);
  // Ended (the wave is 1000 frames long): no marker and the region repainted once more.
  plugin->queueNoteOff(channel(), 25);
  plugin->queueNoteOff(channel(), 92);
  // 40 * 256 = 10240 frames, enough for the released voices to come to an end.
  for (int i = 0; i < 40; ++i) host->block(256);
  damage = view->pollDamage();
  ASSERT_TRUE(damage);
  EXPECT_TRUE(covers(*damage, rectOf(lead, 0)));
  EXPECT_TRUE(view->voiceMarkers().empty());
  paint();
  EXPECT_TRUE(view->voiceMarkers().empty());
  // With the voices gone the map must equal the image taken at the start, so no remains of a
  // marker are left.
  EXPECT_FALSE(difference(quiet, mapPixels()));
  EXPECT_FALSE(view->pollDamage());
}

TEST_F(MapPaint, ThePaintedAreaHoldsTheLeadGroupsRegionsAndRootUntilTheListIsReplaced) {
  auto& groups = se->program().groups;
  se->groups().selectAndNotify(1, false);
  se->groups().selectAndNotify(0, false);  // both shown, G the lead
  se->group().regions.at(1)->setRootKey(33);  // within the regions' keys, so that the union does not reach group H
  se->regions().selectAndNotify(1, true);
  // The area is recorded while painting, so there is none before the first paint.
  EXPECT_FALSE(view->paintedArea());
  paint();
  ASSERT_TRUE(view->paintedArea());
  const KVUi::Rect area = *view->paintedArea();
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(covers(area, rectOf(*groups[0], i))) << i;
  EXPECT_TRUE(covers(area, view->geometry().keyRect(33))) << "the lead's root key";
  // The area covers what the lead group's list painted. Group H is shown as well, but its region
  // is not part of that list.
  EXPECT_FALSE(covers(area, rectOf(*groups[1], 0))) << "another group's region";
  // A selection within the list keeps it; another list clears it.
  se->regions().selectAndNotify(0, true);
  EXPECT_TRUE(view->paintedArea());
  se->groups().selectAndNotify(1, true);
  // Cleared because the remembered rectangles belonged to the old list; the next paint records the
  // new one.
  EXPECT_FALSE(view->paintedArea());
  paint();
  ASSERT_TRUE(view->paintedArea());
  EXPECT_TRUE(covers(*view->paintedArea(), rectOf(*groups[1], 0)));
}

TEST_F(MapPaint, StateColoursOlderThanTheirAgeGoAtThePurge) {
  paint();
  // All three regions are in the same state and share the group's colour, so one entry serves
  // them.
  ASSERT_EQ(view->cachedColors(), 1u);
  // Stops 200000 short of the period, so that the second colour is made shortly before the first
  // purge.
  KVUi::Timer::advanceClock(MapView::purgePeriod - 200000);
  se->group().color = KVUi::Color(60, 160, 220, 255);
  paint();
  ASSERT_EQ(view->cachedColors(), 2u);
  // The first purge takes the colour made a period ago and keeps the one made since.
  KVUi::Timer::advanceClock(200000);
  // At this purge the first colour is a full period old and the second 200000.
  EXPECT_EQ(view->cachedColors(), 1u);
  paint();  // a lookup does not renew an entry
  KVUi::Timer::advanceClock(MapView::purgePeriod);
  // The second colour is now a period and 200000 old. Had the paint above renewed it, it would be
  // younger and could have outlived this purge.
  EXPECT_EQ(view->cachedColors(), 0u);
  paint();
  EXPECT_EQ(view->cachedColors(), 1u);
}

TEST_F(MapPaint, APreviewOfTheSelectedRegionsFramesTheLeadOnTheCurrentSlotsMap) {
  se->regions().selectAndNotify(0, true);
  se->regions().selectAndNotify(2, false);  // region 2 leads
  auto& preview = editor().preview();
  preview.setEnabled(true);
  // Modes 1 and 3 must look the same on the map; mode 2 is the one that frames a region. The image
  // taken here is the reference for the rest of the test.
  preview.setMode(1);
  paint();
  const std::vector<Rgba> plain = mapPixels();
  preview.setMode(3);
  paint();
  EXPECT_FALSE(difference(plain, mapPixels()));
  preview.setMode(2);
  paint();
  const auto framed = difference(plain, mapPixels());
  ASSERT_TRUE(framed);
  // The difference lies within region 2, so region 0, which is selected too but does not lead, has
  // no frame.
  EXPECT_TRUE(covers(rectOf(se->group(), 2), *framed)) << "only the lead region is framed";
  {
    // Another slot editor is the current one: this map frames nothing.
    OM::Ui::SlotEditor current(editor(), plugin->bank().currentPerformance->slots.at(0));
    // Creating the second slot editor has made it the current one, and the frame goes although the
    // preview's mode is unchanged.
    paint();
    EXPECT_FALSE(difference(plain, mapPixels()));
  }
  // The other editor is gone, but the test makes this one current explicitly before it expects the
  // frame back.
  se->makeCurrent();
  paint();
  EXPECT_TRUE(difference(plain, mapPixels()));
}


// A root that keeps what the view asks the frame to paint again (root space).
struct MapRepaints : KVUi::Component {
  std::vector<KVUi::Rect> rects;
  // One recorded rectangle must hold r whole; several that cover it together do not count. A test
  // that expects the whole view therefore asks for a single full repaint.
  bool covers(const KVUi::Rect& r) const {
    for (const KVUi::Rect& x : rects)
      if (x.containsRect(r)) return true;
    return false;
  }

protected:
  // Records and paints nothing, so what the view asks for can be counted up until a test clears
  // the list.
  void frameInvalidate(const KVUi::Rect& r) override { rects.push_back(r); }
};

TEST_F(MapPaint, RepaintsCoverWhatChangedAndNoMore) {
  auto root = KVLib::makeRef<MapRepaints>();
  root->add(KVLib::Ref<KVUi::Component>(view));
  // The root has the size of the view, so rectangles from the view's geometry are compared with
  // the recorded ones without conversion.
  root->setBounds({0, 0, 1292, 178});
  root->setRootFrame(KVUiTest::fakeFrame());
  const auto& groups = se->program().groups;
  const KVUi::Rect whole = view->bounds();
  // Repaints are worked out from what was painted last, so there has to be an image before the
  // first change.
  paint();
  // A selection within the list: its regions, not the whole view.
  root->rects.clear();
  // Regions 0 and 2 are expected too, although region 1 is the one selected: the list is repainted
  // as a unit.
  se->regions().selectAndNotify(1, true);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(root->covers(rectOf(*groups[0], i))) << "selection, region " << i;
  EXPECT_FALSE(root->covers(whole)) << "a selection repaints its regions only";
  // Another group's list: the old regions go and the new ones come, in one area.
  root->rects.clear();
  se->groups().selectAndNotify(1, true);
  ASSERT_FALSE(root->rects.empty());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(root->covers(rectOf(*groups[0], i))) << "old list, region " << i;
  EXPECT_TRUE(root->covers(rectOf(*groups[1], 0))) << "the new list";
  // Takes in the new list and its keys, so that the poll below reports the note and nothing older.
  paint();
  // The idle poll: a note that starts on the shown region repaints it and its key.
  root->rects.clear();
  plugin->queueNoteOn(channel(), 92, 100);
  host->block(256);
  view->idle();
  EXPECT_TRUE(root->covers(rectOf(*groups[1], 0)));
  EXPECT_TRUE(root->covers(view->geometry().keyRect(92)));
  // A playing voice asks for small repaints at each tick; a full one would make the whole map
  // repaint as long as notes sound.
  EXPECT_FALSE(root->covers(whole));
  // Painted with its marker and not moved on since: nothing to repaint.
  paint();
  root->rects.clear();
  view->idle();
  // No block has run since the last one, so the voice stands where its marker was painted and the
  // key is already shown as sounding.
  EXPECT_TRUE(root->rects.empty());
  // The view belongs to the fixture and outlives this root, so it is taken out before the root
  // goes.
  root->setRootFrame(nullptr);
  root->remove(view.get(), false);
}


// Three groups, to tell a changed set of shown groups from a changed count.
class MapRepaint : public MapPaint {
protected:
  // Does not go through MapPaint::SetUp, which would build its own two-group program; the three
  // groups have to be in place before open().
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0", 20, 30, 0, 127}, {"w1", 40, 50, 0, 127}, {"w0", 70, 80, 0, 127}}},
                          {"H", "S", {{"w1", 90, 95, 0, 127}}},
                          {"I", "S", {{"w0", 100, 110, 0, 127}}}}});
    open();
    root = KVLib::makeRef<MapRepaints>();
    root->add(KVLib::Ref<KVUi::Component>(view));
    root->setBounds({0, 0, 1292, 178});
    root->setRootFrame(KVUiTest::fakeFrame());
  }
  // The view leaves the recording root first, because the base fixture takes down the view itself.
  void TearDown() override {
    root->setRootFrame(nullptr);
    root->remove(view.get(), false);
    root = nullptr;
    MapPaint::TearDown();
  }
  // Gives the rectangle for keys a region no longer has, or does not have yet, over the full
  // velocity range; rectOf can tell only where it is now.
  KVUi::Rect boundsRect(int lowKey, int highKey) const {
    return view->geometry().regionRect({{std::int8_t(lowKey), 0}, {std::int8_t(highKey), 127}});
  }
  // The change is made while the Edit is alive, and the Edit names the key switch as what changed;
  // listeners learn of it through that notification and not from setKeySwitch.
  void switchKeys(int low, int high) {
    OM::Ui::Editor::Edit edit(*se, OM::Ui::State::KeySwitch);
    auto ks = std::make_unique<OMEngine::KeySwitch>();
    ks->enabled = true;
    ks->keyLo = std::int8_t(low);
    ks->keyHi = std::int8_t(high);
    se->group().setKeySwitch(std::move(ks));
  }
  std::vector<std::size_t> groupsSelected() const {
    return {se->groups().indices().begin(), se->groups().indices().end()};
  }
  KVLib::Ref<MapRepaints> root;
};

TEST_F(MapRepaint, EachNotificationRepaintsWhatItChangedAndTheWholeMapOnlyWhenAllOfItDid) {
  const auto& groups = se->program().groups;
  const KVUi::Rect whole = view->bounds();
  // covered lists rectangles that must each lie in one repaint, all says whether the full view
  // must be asked for, and keyboardOnly forbids repaints that begin above the keyboard.
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<KVUi::Rect> covered;
    bool all;
    bool keyboardOnly = false;
  };
  // The cases run in sequence on one state: the key switch moved in the third was set in the
  // second, and the group selections go from {0} over {1} and {1, 2} to {0, 2}. Adding or moving a
  // case changes what the later ones start from.
  const Case cases[] = {
      {"bounds changed by another editor: the old and the new place",
       [&] {
         // The edit comes from the slot editor and not from a gesture in the view, so the view
         // learns of it by notification and has to know the old place from its last paint.
         OM::Ui::Editor::Edit edit(*se, OM::Ui::State::RegionMapping);
         groups[0]->regions[1]->setBoundsAndFade({{44, 0}, {54, 127}});
       },
       {boundsRect(40, 50), boundsRect(44, 54), rectOf(*groups[0], 0)}, false},
      {"a key switch set: its keys", [&] { switchKeys(60, 64); },
       {view->geometry().keyRect(60), view->geometry().keyRect(64)}, false, true},
      {"the key switch moved: the old keys and the new", [&] { switchKeys(70, 72); },
       {view->geometry().keyRect(60), view->geometry().keyRect(64), view->geometry().keyRect(72)}, false, true},
      {"a region list changed: all of it", [&] { OM::Ui::Editor::Edit edit(*se, OM::Ui::State::RegionList); },
       {whole}, true},
      {"another lead group, one shown: the old regions and the new", [&] { se->groups().selectAndNotify(1, true); },
       {rectOf(*groups[0], 0), rectOf(*groups[0], 2), rectOf(*groups[1], 0)}, false},
      {"a second group shown: all of it", [&] { se->groups().changeSelection(2, 3); }, {whole}, true},
      {"as many groups shown, but another beside the lead: all of it",
       [&] {
         // The count of shown groups and the lead stay the same, so a view that compared only
         // those would miss the change. The single notify at the end keeps the states in between
         // from being seen.
         auto& s = se->groups();  // {1, 2} to {0, 2}, 2 the lead throughout, told once
         s.deselect(1);
         s.select(0, false);
         s.select(2, false);
         s.notify(true);
       },
       {whole}, true},
      {"the lead moved within the shown groups: the two lists", [&] { se->groups().selectAndNotify(0, false); },
       {rectOf(*groups[0], 0), rectOf(*groups[2], 0)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the remembered rectangles up to date, so that the old place in a case is the one the
    // case before it left.
    paint();
    root->rects.clear();
    c.change();
    ASSERT_FALSE(root->rects.empty());
    for (const KVUi::Rect& r : c.covered) EXPECT_TRUE(root->covers(r)) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
    // Checks both directions: a full repaint where it is needed and none where parts are enough.
    EXPECT_EQ(root->covers(whole), c.all);
    if (c.keyboardOnly) {
      for (const KVUi::Rect& r : root->rects) EXPECT_GE(r.y1, view->geometry().keyboard().y1);
    }
  }
  // Confirms that the sequence ended where the case names say, since a selection that went another
  // way would make the cases test something else.
  EXPECT_EQ(groupsSelected(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(se->groups().lead(), 0u);
}

TEST_F(MapRepaint, TheViewsOwnDragRepaintsItselfAndTheNextNotificationCatchesUp) {
  const auto& regions = se->program().groups[0]->regions;
  paint();
  // Key 25 at y = 70 is in the middle of region 0, so the press starts a drag; the assertion below
  // makes sure of it.
  mouse(&MapView::mousePressed, {6 + 10 * 25 + 5, 70}, KVUi::ButtonState::Left);
  ASSERT_NE(view->dragTarget().part, OM::Ui::KeyMap::Geometry::None);
  root->rects.clear();
  {
    OM::Ui::Editor::Edit edit(*se, OM::Ui::State::RegionMapping);
    // Moves region 2, not the one being dragged, from 70..80 to 74..84. The Edit ends with the
    // block, so the notification has gone out before the check.
    regions[2]->setBoundsAndFade({{74, 0}, {84, 127}});
  }
  EXPECT_TRUE(root->rects.empty()) << "nothing while the view drags";
  mouse(&MapView::mouseReleased, {6 + 10 * 25 + 5, 70}, 0);
  EXPECT_TRUE(root->covers(boundsRect(74, 84))) << "the gesture's end shows the change made meanwhile";
  // Catching up must stay as small as an ordinary repaint and not fall back to the full view.
  EXPECT_FALSE(root->covers(view->bounds()));
}


TEST_F(MapRepaint, GesturesRepaintTheRegionsTheyTouchAndTheBandNotTheWholeMap) {
  const auto& regions = se->program().groups[0]->regions;
  const auto at = [](int key, int velocity) { return KVUi::Point(6 + 10.0 * key + 5, 133 - velocity - 0.5); };
  using B = KVUi::ButtonState;
  // Lives outside the cases because one gesture stores the band in it and two cases compare
  // against it, the second after the button has been let go.
  KVUi::Rect band;
  struct Case {
    const char* name;
    std::function<void()> gesture;
    // A function rather than a list: the band's rectangle is not known until the gesture has run.
    std::function<std::vector<KVUi::Rect>()> covered;  // asked after the gesture
  };
  // The gestures continue from one another. Region 1 starts at keys 40..50, is dragged from key 45
  // to 48 and so lies at 43..53, and the arrow key takes it to 44..54. The band from key 60 to key
  // 75 starts on empty map and reaches into region 2 at 70..80.
  const Case cases[] = {
      {"hover onto a region", [&] { mouse(&MapView::mouseMoved, at(25, 60), 0, 0); },
       [&] { return std::vector{boundsRect(20, 30)}; }},
      {"hover from one region to another: both", [&] { mouse(&MapView::mouseMoved, at(45, 60), 0, 0); },
       [&] { return std::vector{boundsRect(20, 30), boundsRect(40, 50)}; }},
      {"hover off the map's regions", [&] { mouse(&MapView::mouseExited, at(45, 60), 0, 0); },
       [&] { return std::vector{boundsRect(40, 50)}; }},
      {"press on a region", [&] { mouse(&MapView::mousePressed, at(45, 60), B::Left); },
       [&] { return std::vector{boundsRect(40, 50)}; }},
      {"drag it by 3 keys: where it was and is", [&] { mouse(&MapView::mouseDragged, at(48, 60), B::Left, 0); },
       [&] { return std::vector{boundsRect(40, 50), boundsRect(43, 53)}; }},
      {"release", [&] { mouse(&MapView::mouseReleased, at(48, 60), 0); }, [&] { return std::vector{boundsRect(43, 53)}; }},
      {"an arrow key", [&] { view->arrowKey(KVUi::KeyCode{0, std::uint8_t(KVUi::Keys::Right), B()}); },
       [&] { return std::vector{boundsRect(43, 53), boundsRect(44, 54)}; }},
      {"a rubber band from empty map", [&] {
         mouse(&MapView::mousePressed, at(60, 60), B::Left);
         mouse(&MapView::mouseDragged, at(75, 20), B::Left, 0);
         band = view->rubberBand().value_or(KVUi::Rect());
       },
       [&] { return std::vector{band, boundsRect(70, 80)}; }},
      {"the band let go", [&] { mouse(&MapView::mouseReleased, at(75, 20), 0); }, [&] { return std::vector{band}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Painted before each gesture, so that a repaint left over from the last one cannot satisfy
    // this one.
    paint();
    root->rects.clear();
    c.gesture();
    for (const KVUi::Rect& r : c.covered()) EXPECT_TRUE(root->covers(r)) << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
    EXPECT_FALSE(root->covers(view->bounds()));
  }
  // From key 60 to key 75 is 150 units. Without this check an empty band would pass the cases
  // above, as value_or turns a missing band into an empty rectangle.
  EXPECT_GT(band.width(), 100) << "the band was shown";
  // 40 plus 3 from the drag plus 1 from the arrow key: the gestures did move the region and did
  // not just repaint it.
  EXPECT_EQ(regions[1]->bounds().low.key, 44);
}

} // namespace
