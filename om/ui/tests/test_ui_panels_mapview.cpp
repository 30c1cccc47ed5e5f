// The key map's gestures by synthetic events on a view of 10 units a key and 1 a velocity step:
// moves clamped so that every selected region fits, edges that stop at the opposite bound, Alt
// copies once per press, root keys along the keyboard, arrow keys, the rubber band and the
// selection reduced on a release without a drag; each gesture one undo step; a double click
// loads a file onto the selected regions, one load at a time.
#include "optionfields.h"
#include "maptest.h"
#include "paneltest.h"
#include "scripted.h"

#include <om/ui/panels/regions/mapview.h>

#include <kvui/widgets/rangedwidget.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::KeyMap::MapView;
using B = KVUi::ButtonState;

namespace {

// Sets up a slot editor on one group of three regions and sends its MapView mouse events through
// short helpers. MapGroups and MapLoad derive from it: the first replaces the program, the second
// adds scripted dialogs.
class MapGestures : public MapTest::ViewFixture {
protected:
  // Index order is not key order: region 0 lies on keys 100..120, region 1 on 0..10 at velocities
  // 20..60 only, region 2 on 40..50. The gaps between them give the tests empty map to press on.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0", 100, 120, 0, 127}, {"w1", 0, 10, 20, 60}, {"w0", 40, 50, 0, 127}}}}});
    open();
  }
  // The middle of one cell of the map. Keys begin 6 units from the left and velocity grows upwards
  // from y = 133, so key 45 at velocity 60 is x = 6 + 450 + 5 = 461 and y = 133 - 60 - 0.5 = 72.5.
  static KVUi::Point at(int key, int velocity) { return {6 + 10.0 * key + 5, 133 - velocity - 0.5}; }
  void press(KVUi::Point p, std::uint16_t mods = 0) { mouse(&MapView::mousePressed, p, B::Left | mods); }
  // The left button is part of the state on a drag, as on a press, whereas release() passes no
  // button at all.
  void drag(KVUi::Point p, std::uint16_t mods = 0) { mouse(&MapView::mouseDragged, p, B::Left | mods, 0); }
  void release(KVUi::Point p) { mouse(&MapView::mouseReleased, p, 0); }
  // Counts within the group that leads at the time of the call, so the same index means another
  // region once the lead changes. An index past the end throws instead of reading beyond the
  // vector.
  OM::Region& region(std::size_t i) { return *se->group().regions.at(i); }
  // Tests read this before and after a gesture and compare the difference, so steps left by the
  // set-up do not matter.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }
  // A copy, in the order the selection holds its indices. The comparisons below depend on that
  // order as well as on the members.
  std::vector<std::size_t> selected() { return {se->regions().indices().begin(), se->regions().indices().end()}; }
};

// The region nearest a limit decides for the whole selection: region 0 ends at key 120, so 127 -
// 120 = 7 keys are left and region 1 also moves by 7, from 0..10 to 7..17. Clamping each region by
// itself would change the distance between them.
TEST_F(MapGestures, AMoveIsClampedSoThatEverySelectedRegionFitsInOneStep) {
  press(at(110, 60));
  release(at(110, 60));
  press(at(5, 40), B::Control);  // adds region 1
  release(at(5, 40));
  ASSERT_EQ(selected(), (std::vector<std::size_t>{0, 1}));
  // Taken after the selecting clicks, so the difference covers the move alone.
  const std::size_t before = steps();
  // No Control here: pressing a region that is already selected must keep both selected, or only
  // region 0 would move.
  press(at(110, 60));
  drag(at(116, 60));
  drag(at(122, 60));  // +12 asked, 7 fit
  release(at(122, 60));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(region(0).bounds().low.key, 107);
  EXPECT_EQ(region(0).bounds().high.key, 127);
  EXPECT_EQ(region(1).bounds().low.key, 7);
  EXPECT_EQ(region(1).bounds().high.key, 17);
  EXPECT_EQ(region(2).bounds().low.key, 40);  // not selected
  // One undo has to bring back both regions, since the two drag events and the two regions share a
  // step.
  editor().undo();
  EXPECT_EQ(region(0).bounds().low.key, 100);
  EXPECT_EQ(region(1).bounds().low.key, 0);
}

// An edge dragged past its opposite stops on it and leaves a region one key or one velocity step
// wide; the bounds never swap.
TEST_F(MapGestures, EdgesStopAtTheOppositeBound) {
  // The grab points lie just inside the edges of keys 40..50 and velocities 0..100. The low key
  // edge is at 6 + 400 = 406, and the high one at 6 + 510 = 516 because key 50 is included in the
  // region.
  struct Case {
    KVUi::Point grab, to;
    int lowKey, highKey, lowVelocity, highVelocity;
  } cases[] = {{{406.5, 60}, at(60, 60), 50, 50, 0, 100},   // low key edge past the high key
               {{515.5, 60}, at(30, 60), 40, 40, 0, 100},   // high key edge below the low key
               {{461, 33.5}, at(45, 60), 40, 50, 0, 60},     // top edge down
               {{455, 132.5}, at(45, 127), 40, 50, 100, 100}}; // bottom edge past the top
  region(2).setBoundsAndFade({{40, 0}, {50, 100}});
  for (const Case& c : cases) {
    press(c.grab);
    drag(c.to);
    release(c.to);
    const Midi::Bounds& b = region(2).bounds();
    EXPECT_EQ(b.low.key, c.lowKey) << c.grab.x << "," << c.grab.y;
    EXPECT_EQ(b.high.key, c.highKey) << c.grab.x << "," << c.grab.y;
    EXPECT_EQ(b.low.velocity, c.lowVelocity) << c.grab.x << "," << c.grab.y;
    EXPECT_EQ(b.high.velocity, c.highVelocity) << c.grab.x << "," << c.grab.y;
    // Puts the full rectangle back, since the next grab point is only on an edge while the region
    // has its starting bounds.
    region(2).setBoundsAndFade({{40, 0}, {50, 100}});
  }
}

// Positions count from the press at key 45. The first copy takes over the drag and is at 40 + 3 =
// 43 when Alt is let go at key 48; the second press of Alt at key 49 makes a copy at 40 + 4 = 44,
// and the first one stays behind.
TEST_F(MapGestures, AltCopiesOncePerPressAndAgainAfterItWasReleased) {
  press(at(45, 60));
  drag(at(46, 60), B::Alt);
  drag(at(47, 60), B::Alt);
  EXPECT_EQ(se->group().regions.size(), 4u);
  drag(at(48, 60));  // Alt let go
  drag(at(49, 60), B::Alt);
  release(at(49, 60));
  ASSERT_EQ(se->group().regions.size(), 5u);
  EXPECT_EQ(region(2).bounds().low.key, 40);  // the original stays
  EXPECT_EQ(region(3).bounds().low.key, 43);  // the first copy, moved until the second was made
  EXPECT_EQ(region(4).bounds().low.key, 44);
  // Both copies belong to the one gesture, so a single undo removes them together.
  editor().undo();
  EXPECT_EQ(se->group().regions.size(), 3u);
}

// Region 2 is selected first and its root set to 60, so that the press on key 60 meets the root
// key's handle. Key 65 starts at 6 + 650 = 656, which puts x = 660 on it.
TEST_F(MapGestures, TheRootKeyFollowsTheKeyboard) {
  press(at(45, 60));
  release(at(45, 60));
  region(2).setRootKey(60);
  // Read after setRootKey, so that only the drag is counted.
  const std::size_t before = steps();
  press({611, 165});  // the lower part of key 60
  EXPECT_EQ(view->dragTarget().part, OM::Ui::KeyMap::Geometry::RootKey);
  drag({660, 165});   // key 65 (F)
  release({660, 165});
  EXPECT_EQ(region(2).rootKey(), 65);
  EXPECT_EQ(steps(), before + 1);
}

// The cases build on one another: low key 40 goes to 41, with Control by twelve to 53, then back
// to 52, where the two velocity moves leave it.
TEST_F(MapGestures, ArrowKeysMoveTheSelectionOneStepEach) {
  press(at(45, 60));
  release(at(45, 60));
  struct Case {
    std::uint8_t special;
    std::uint16_t mods;
    int lowKey, lowVelocity;
  } cases[] = {{KVUi::Keys::Right, 0, 41, 0},  {KVUi::Keys::Right, B::Control, 53, 0},
               {KVUi::Keys::Left, 0, 52, 0},   {KVUi::Keys::Down, 0, 52, 0},
               {KVUi::Keys::Up, 0, 52, 0}};
  region(2).setBoundsAndFade({{40, 0}, {50, 100}});
  const std::size_t before = steps();
  int n = 0;
  for (const Case& c : cases) {
    EXPECT_TRUE(view->arrowKey(KVUi::KeyCode{0, c.special, B(c.mods)}));
    ++n;
    EXPECT_EQ(region(2).bounds().low.key, c.lowKey) << n;
  }
  // 100 plus the single step up. Had Down lowered the top while the bottom stayed at 0, Up would
  // only have brought it back to 100.
  EXPECT_EQ(region(2).bounds().high.velocity, 101);
  EXPECT_EQ(steps(), before + 4);  // the move down at velocity 0 changed nothing
  // A key that is no arrow is reported as not handled.
  EXPECT_FALSE(view->arrowKey(KVUi::KeyCode{'A', 0, B()}));
}

// Touching is enough, enclosing is not needed. The second band spans keys 2..30 and velocities
// 30..110, which covers region 1 (keys 0..10, velocities 20..60) only in part and still selects
// it.
TEST_F(MapGestures, TheRubberBandSelectsWhatItTouches) {
  press(at(30, 110));
  drag(at(60, 5));
  ASSERT_TRUE(view->rubberBand());
  EXPECT_EQ(selected(), (std::vector<std::size_t>{2}));
  drag(at(2, 30));  // the band runs from the press point: region 2 is left out again
  EXPECT_EQ(selected(), (std::vector<std::size_t>{1}));
  release(at(2, 30));
  EXPECT_FALSE(view->rubberBand());
}

// The press cannot yet tell a click from the start of a drag, so it leaves both regions selected;
// the release without a drag settles it and keeps only the region clicked.
TEST_F(MapGestures, AClickOnASelectedRegionKeepsTheSelectionForADragAndReducesItOnRelease) {
  press(at(110, 60));
  release(at(110, 60));
  press(at(45, 60), B::Control);
  release(at(45, 60));
  press(at(110, 60));
  EXPECT_EQ(selected().size(), 2u);
  release(at(110, 60));
  EXPECT_EQ(selected(), (std::vector<std::size_t>{0}));
  // Pressing empty map clears it.
  press(at(70, 60));
  release(at(70, 60));
  EXPECT_TRUE(selected().empty());
}

} // namespace

namespace {

class MapGroups : public MapGestures {
protected:
  // Calls PanelFixture::SetUp and not that of MapGestures, which would build and open the
  // one-group program first. G covers keys 0..20 and H keys 60..70, so a key tells which group is
  // hit.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0", 0, 20, 0, 127}}}, {"H", "S", {{"w1", 60, 70, 0, 127}}}}});
    open();
  }
};

TEST_F(MapGroups, APressOnAnotherShownGroupsRegionMakesThatGroupTheLead) {
  // Only the lead group shown: nothing there.
  press(at(65, 60));
  release(at(65, 60));
  EXPECT_EQ(se->group().name, "G");
  EXPECT_TRUE(selected().empty());
  // With false a group is added to the selection, and the group named last becomes the lead. G is
  // therefore named again after H, although it was selected already.
  se->groups().selectAndNotify(1, false);
  se->groups().selectAndNotify(0, false);  // both shown, G the lead
  press(at(65, 60));
  release(at(65, 60));
  EXPECT_EQ(se->group().name, "H");
  EXPECT_EQ(selected(), (std::vector<std::size_t>{0}));
  // The lead region follows too, so the editor's current region is the very object that was
  // pressed.
  EXPECT_EQ(&se->region(), se->group().regions.at(0).get());
  // The focus frame is the selected region's rectangle.
  const KVUi::Rect f = view->focusRect();
  // Keys 60..70 inclusive: from 6 + 600 = 606 to 6 + 710 = 716, the right side of key 70.
  EXPECT_EQ(f.x1, 606);
  EXPECT_EQ(f.x2, 716);
}

// Moves without a button change the hover only. It holds a pointer to the region itself, which is
// null once the pointer has left the view.
TEST_F(MapGestures, HoverFollowsThePointer) {
  mouse(&MapView::mouseMoved, at(45, 60), 0, 0);
  EXPECT_EQ(view->hover().region, &region(2));
  EXPECT_EQ(view->hover().part, OM::Ui::KeyMap::Geometry::Body);
  mouse(&MapView::mouseMoved, {406.5, 60}, 0, 0);
  EXPECT_EQ(view->hover().part, OM::Ui::KeyMap::Geometry::LowKey);
  mouse(&MapView::mouseExited, {0, 0}, 0, 0);
  EXPECT_EQ(view->hover().region, nullptr);
}

} // namespace

namespace {

// Rows are stride bytes apart and a pixel takes four bytes, so the address is worked out in bytes
// before the cast. x and y must lie within the surface.
std::uint32_t pixelAt(KVUi::Graphics& g, int x, int y) {
  auto p = g.pixels();
  return *reinterpret_cast<const std::uint32_t*>(p.data + y * p.stride + 4 * x);
}

TEST_F(MapGestures, RegionsArePaintedInTheGroupsColourTheLeadFramedAndTheRootMarked) {
  press(at(45, 60));
  release(at(45, 60));
  region(2).setRootKey(60);
  se->group().color = KVUi::Color(0, 200, 0);
  // Scale 1 makes a view unit one pixel, so the coordinates of the gestures also serve as pixel
  // positions below.
  KVUi::Graphics g(1292, 178, 0, KVUi::Point(1, 1));
  {
    KVUi::Graphics::DrawScope draw(g);
    view->paintAll(g);
  }
  const auto red = [](std::uint32_t v) { return int((v >> 16) & 255); };
  const auto green = [](std::uint32_t v) { return int((v >> 8) & 255); };
  const auto blue = [](std::uint32_t v) { return int(v & 255); };
  // x = 450 falls on key 44 in the selected region 2, x = 1050 on key 104 in region 0 and x = 300
  // on key 29 between regions. The margins leave room for shading, so the test checks relations
  // between colours and not exact values.
  EXPECT_GT(green(pixelAt(g, 450, 60)), green(pixelAt(g, 1050, 60)) + 40) << "the lead brighter than the others";
  EXPECT_GT(green(pixelAt(g, 1050, 60)), red(pixelAt(g, 1050, 60)) + 40) << "an unselected region in the group's colour";
  EXPECT_LT(green(pixelAt(g, 300, 60)), 60) << "empty map";
  EXPECT_GT(blue(pixelAt(g, 614, 168)), 190) << "the root key's mark on C4";
  EXPECT_LT(red(pixelAt(g, 614, 168)), 150) << "the root key's mark on C4";
}

} // namespace

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one piece of view state: four id characters, the payload's length with its low byte
// first, the payload, and a zero byte if the length is odd. The length leaves the padding out:
// "velo" with one byte states 1 and takes 4 + 4 + 1 + 1 = 10 bytes. The id needs at least four
// characters.
Bytes chunk(const char* id, Bytes payload) {
  Bytes out(id, id + 4);
  const std::size_t n = payload.size();
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(n >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  if (n % 2) out.push_back(0);
  return out;
}
// Puts the parts end to end without checking them, so that raw, damaged bytes can stand beside
// well-formed chunks.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// dropOptions() returns a reference, so the assignments change the view directly. The size must be
// even because odd payloads are padded.
TEST_F(MapGestures, TheDropOptionsRoundTripThroughTheViewState) {
  MapView::DropOptions& o = view->dropOptions();
  o.velocityLayers = true;
  o.useWaveBounds = false;
  o.autoMap = true;
  o.mapper.useWaveRoot = true;
  o.mapper.fillKeyRange = false;
  const auto saved = view->saveState();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size() % 2, 0u);
  auto other = KVLib::makeRef<MapView>(*se, nullptr);
  other->restoreState(*saved);
  EXPECT_EQ(other->dropOptions(), o);
}

// Reading goes on past unknown ids but stops at the first chunk that does not fit. What was read
// before then stays, and the rest keeps its defaults.
TEST_F(MapGestures, ADamagedViewStateKeepsWhatWasReadBeforeTheDamage) {
  const MapView::DropOptions fresh = view->dropOptions();
  struct Case {
    const char* what;
    Bytes state;
    bool velo, inve;
  } cases[] = {
      {"unknown ids skipped", joined({chunk("zzzz", {1, 2, 3}), chunk("velo", {1}), chunk("inve", {1})}), true, true},
      {"a length past the end", joined({chunk("velo", {1}), Bytes{'i', 'n', 'v', 'e', 9, 0, 0, 0, 1}}), true, false},
      {"odd payloads padded", joined({chunk("abc ", {7, 7, 7}), chunk("inve", {1})}), false, true},
      {"a short tail ignored", joined({chunk("velo", {1}), Bytes{'i', 'n', 'v'}}), true, false},
      {"a huge length", joined({Bytes{'v', 'e', 'l', 'o', 0xff, 0xff, 0xff, 0xff}, chunk("inve", {1})}), false, false},
  };
  for (const Case& c : cases) {
    // A new view for each case, so that an option set by one cannot pass for the result of the
    // next.
    auto v = KVLib::makeRef<MapView>(*se, nullptr);
    v->restoreState(c.state);
    EXPECT_EQ(v->dropOptions().velocityLayers, c.velo) << c.what;
    EXPECT_EQ(v->dropOptions().inverseVelocity, c.inve) << c.what;
    EXPECT_EQ(v->dropOptions().mapper, fresh.mapper) << c.what;
  }
}

} // namespace

namespace {

// The first number is the zoom along the keys. At 1 a key takes 10 units, so the width is 12 + 128
// * 10 = 1292; at 0 it takes one, giving 12 + 128 = 140.
TEST_F(MapGestures, ThePanesZoomButtonsZoomTheViewWithinItsLimits) {
  auto pane = KVLib::makeRef<OM::Ui::KeyMap::RegionEditor>(*se, nullptr);
  MapView& v = pane->view();
  pane->zoom(+1, +1);
  EXPECT_EQ(v.zoom(), std::make_pair(1, 2));
  EXPECT_EQ(v.minimalSize().w, 12 + 1280);
  // More steps than there are levels, so the last calls run against the lower limits and must
  // leave the zoom there.
  for (int i = 0; i < 8; ++i) pane->zoom(-1, -1);
  EXPECT_EQ(v.zoom(), std::make_pair(0, 1));
  EXPECT_EQ(v.minimalSize().w, 140);
}

} // namespace

namespace {

// The band from key 55 to 75 meets no region of the lead G, so H, whose region it does touch,
// takes over the lead.
TEST_F(MapGroups, ARubberBandOverAnotherShownGroupOnlyMakesThatGroupTheLead) {
  se->groups().selectAndNotify(1, false);
  se->groups().selectAndNotify(0, false);  // both shown, G the lead
  press(at(55, 120));
  drag(at(75, 10));
  release(at(75, 10));
  EXPECT_EQ(se->group().name, "H");
  EXPECT_EQ(selected(), (std::vector<std::size_t>{0}));
  // With all groups shown, one group selected is enough.
  se->groups().selectAndNotify(0, true);
  view->setShowAllGroups(true);
  press(at(65, 60));
  release(at(65, 60));
  EXPECT_EQ(se->group().name, "H");
}

} // namespace

namespace {

// Works on a pane with its own view, not on the fixture's view. The setters are called on the
// pane, and the saved state of its view shows at the end that they arrived there.
TEST_F(MapGestures, TheTabsTogglesReachTheViewAndTwoOfThemTheSettings) {
  auto pane = KVLib::makeRef<OM::Ui::KeyMap::RegionEditor>(*se, nullptr);
  using RE = OM::Ui::KeyMap::RegionEditor;
  // Pointers to the getter and setter let one loop test all the toggles; the name appears only in
  // failure messages.
  struct Toggle {
    const char* name;
    bool (RE::*get)() const noexcept;
    void (RE::*set)(bool);
    bool initial;
  };
  const Toggle toggles[] = {
      {"map-fixed", &RE::fixedKeyMapping, &RE::setFixedKeyMapping, false},
      {"map-velocity", &RE::velocityLayers, &RE::setVelocityLayers, false},
      {"map-inverse", &RE::inverseVelocity, &RE::setInverseVelocity, false},
      {"map-automap", &RE::autoMap, &RE::setAutoMap, false},
      {"use-bounds", &RE::useWaveBounds, &RE::setUseWaveBounds, true},
      {"all-groups", &RE::showAllGroups, &RE::setShowAllGroups, false},
      {"toggle-grid", &RE::showGrid, &RE::setShowGrid, false},
  };
  for (const Toggle& t : toggles) {
    // The outer parentheses are needed because a call binds tighter than the member pointer
    // operator.
    EXPECT_EQ(((*pane).*t.get)(), t.initial) << t.name;
    ((*pane).*t.set)(!t.initial);
    EXPECT_EQ(((*pane).*t.get)(), !t.initial) << t.name;
  }
  // The loop left auto-mapping switched on, the opposite of its initial value, and the settings
  // must have followed.
  EXPECT_TRUE(se->settings().autoRemapOnDrop);
  pane->setAutoMap(false);
  EXPECT_FALSE(se->settings().autoRemapOnDrop) << "the drop's auto-mapping is remembered";
  OM::AutoMapperOptions options = pane->autoMapperOptions();
  // Set to the opposite of the stored value, so the check below cannot pass without a write to the
  // settings.
  options.useWaveRoot = !se->settings().autoMapUseRoot;
  pane->setAutoMapperOptions(options);
  EXPECT_EQ(se->settings().autoMapUseRoot, options.useWaveRoot);
  EXPECT_TRUE(EditorTest::sameFields(pane->autoMapperOptions(), options));
  // The view state keeps what the toggles set.
  const auto saved = pane->view().saveState();
  ASSERT_TRUE(saved);
  auto other = KVLib::makeRef<MapView>(*se, nullptr);
  other->restoreState(*saved);
  EXPECT_EQ(other->dropOptions(), pane->view().dropOptions());
}


// The map's keyboard on a slot of MIDI channel 6 (5 counted from 0), whose regions cover keys
// 40..50 and 60..72 at every velocity.
class MapKeyboard : public MapTest::ViewFixture {
protected:
  static constexpr std::uint8_t channel = 5;
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"P", {{"G", "S", {{"w0:48000", 40, 50, 0, 127}, {"w1:48000", 60, 72, 0, 127}}}}});
    open(channel);
  }
  // A point on the key, `depth` of the way from its top edge to its front edge.
  KVUi::Point onKey(std::uint8_t key, double depth = 0.5) const {
    // Asks the view's own geometry, so the point stays on the key whatever the layout. Depth 0 is
    // the top edge and 1 the front edge; tests keep between them.
    const KVUi::Rect r = view->geometry().keyRect(key);
    return {(r.x1 + r.x2) / 2, r.y1 + depth * r.height()};
  }
  // The loudest sample of the left output over one block.
  float block() {
    // Running a block is also what delivers the keyboard's pending notes to the channel, so tests
    // call this for that effect even when they ignore the peak.
    host->block(256);
    float peak = 0;
    for (float v : host->outputs().at(0)) peak = std::max(peak, std::abs(v));
    return peak;
  }
  // The velocity the channel holds for a key, 0 while the key is up. It changes only after a block
  // has run.
  std::uint8_t held(std::uint8_t key, std::uint8_t ch = channel) { return plugin->channel(ch).keys[key].velocity; }
};

// Each mouse event changes previewKey() at once but the channel only in the next block, hence a
// block() between an event and the check of held().
TEST_F(MapKeyboard, APressSoundsTheKeyOnTheSlotsChannelUntilTheRelease) {
  EXPECT_EQ(block(), 0.0f);
  mouse(&MapView::mousePressed, onKey(45), B::Left);
  EXPECT_EQ(view->previewKey(), 45);
  EXPECT_EQ(held(45), 0) << "the note waits for the next block";
  EXPECT_GT(block(), 0.001f);
  EXPECT_GT(held(45), 0);
  EXPECT_EQ(held(45, 0), 0) << "only the slot's channel hears it";
  // Dragged onto another key: the first is let go, the new one struck.
  mouse(&MapView::mouseDragged, onKey(62), B::Left, 0);
  EXPECT_EQ(view->previewKey(), 62);
  block();
  EXPECT_EQ(held(45), 0);
  EXPECT_GT(held(62), 0);
  mouse(&MapView::mouseReleased, onKey(62), 0);
  // noKey is the value for nothing sounding; 0 would not do, as it is a key of its own.
  EXPECT_EQ(view->previewKey(), OM::Ui::KeyMap::Geometry::noKey);
  block();
  EXPECT_EQ(held(62), 0);
  EXPECT_FALSE(plugin->channel(channel).anyHeld());
  // The release fades out; then the slot is silent again.
  for (int i = 0; i < 400 && block() > 0; ++i) {
  }
  EXPECT_EQ(block(), 0.0f);
}

// Depth is scaled to MIDI's 1..127: a quarter of 127 is 31.75 and gives 32, half gives 64. The top
// edge gives 1 and not 0, because a note-on of velocity 0 means note-off in MIDI.
TEST_F(MapKeyboard, TheVelocityGrowsTowardsTheFrontEdge) {
  struct Case {
    double depth;
    std::uint8_t velocity;
  } cases[] = {{0.001, 1}, {0.25, 32}, {0.5, 64}, {0.999, 127}};
  for (const Case& c : cases) {
    mouse(&MapView::mousePressed, onKey(64, c.depth), B::Left);
    block();
    EXPECT_EQ(held(64), c.velocity) << c.depth;
    mouse(&MapView::mouseReleased, onKey(64, c.depth), 0);
    // Lets the release reach the channel before the next case strikes the same key.
    block();
  }
}

TEST_F(MapKeyboard, TheNoteEndsOffTheKeyboardAndWithTheViewAndTheMapPlaysNothing) {
  // A press on the map, off the keyboard, sounds nothing.
  mouse(&MapView::mousePressed, {6 + 10 * 45 + 5, 60}, B::Left);
  // The point is in the column of key 45 but at the height of the regions, so the press takes hold
  // of a region and no key sounds.
  EXPECT_EQ(view->previewKey(), OM::Ui::KeyMap::Geometry::noKey);
  mouse(&MapView::mouseReleased, {6 + 10 * 45 + 5, 60}, 0);
  // Dragging off the keyboard lets the key go.
  mouse(&MapView::mousePressed, onKey(67), B::Left);
  mouse(&MapView::mouseDragged, {6 + 10 * 67 + 5, 60}, B::Left, 0);
  block();
  EXPECT_FALSE(plugin->channel(channel).anyHeld());
  // A view closed with a key down stops it.
  mouse(&MapView::mousePressed, onKey(69), B::Left);
  block();
  EXPECT_GT(held(69), 0);
  // Drops the fixture's reference while the button is still down. No release event follows, so the
  // note has to be ended by the view's closing.
  view = nullptr;
  block();
  EXPECT_EQ(held(69), 0);
}


// The root key's drag and the keyboard's sound run together. No block passes between the press on
// 48 and the move to 50, so the on and off of key 48 fall before the same block and only 50 is
// held after it.
TEST_F(MapKeyboard, DraggingTheRootKeySoundsTheKeysItPasses) {
  OM::Region& r = *se->group().regions.at(0);
  r.setRootKey(48);
  se->regions().selectAndNotify(0, true);
  // A white root key's handle is its lower part.
  mouse(&MapView::mousePressed, onKey(48, 0.8), B::Left);
  ASSERT_EQ(view->dragTarget().part, OM::Ui::KeyMap::Geometry::RootKey);
  EXPECT_EQ(view->previewKey(), 48);
  mouse(&MapView::mouseDragged, onKey(50, 0.8), B::Left, 0);
  block();
  EXPECT_EQ(r.rootKey(), 50);
  EXPECT_EQ(held(48), 0);
  EXPECT_GT(held(50), 0);
  mouse(&MapView::mouseReleased, onKey(50, 0.8), 0);
  block();
  EXPECT_FALSE(plugin->channel(channel).anyHeld());
}

} // namespace

namespace {

// The map over scripted dialogs: a double click asks for a file for the selected regions.
class MapLoad : public MapGestures {
protected:
  // The services object goes to the shared state, which owns it from then on; ui is a plain
  // pointer kept to script the answers and read the requests.
  void SetUp() override {
    MapGestures::SetUp();
    auto owned = std::make_unique<Scripted>();
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
    ModelTest::soxSine(path("hat.wav"), 500);
  }
  // Takes the scripted services away before the base fixture is torn down. ui must not be used
  // after this.
  void TearDown() override {
    shared().setWindowServices(nullptr);
    MapGestures::TearDown();
  }
  // The full event sequence of a double click: the first click selects the region, and the second
  // press carries the DoubleClick flag and opens the dialog. The last release arrives after the
  // dialog has closed.
  void doubleClick(KVUi::Point p) {
    press(p);
    release(p);
    press(p, B::DoubleClick);
    release(p);
  }
  Scripted* ui = nullptr;
};

TEST_F(MapLoad, ADoubleClickOnARegionLoadsAFileOntoTheSelectionInOneStep) {
  struct Case {
    const char* name;
    KVUi::Point at;
    std::optional<std::vector<std::string>> answer;
    std::size_t dialogs, stepsAdded;
    const char* wave;  // region 2's afterwards
  };
  const Case cases[] = {
      {"a wave chosen", at(45, 60), std::vector<std::string>{"hat.wav"}, 1, 1, "hat"},
      {"cancelled", at(45, 60), std::nullopt, 1, 0, "w0"},
      {"on empty map", at(70, 60), std::vector<std::string>{"hat.wav"}, 0, 0, "w0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third case opens no dialog and leaves its answer unused, so both lists are emptied for
    // each round.
    ui->requests.clear();
    ui->files.clear();
    // The cases are constant and hold bare names; the copy is what receives the full paths.
    std::optional<std::vector<std::string>> answer = c.answer;
    if (answer)
      for (std::string& f : *answer) f = path(f);
    ui->files.push_back({answer, std::nullopt, std::nullopt, {}});
    const std::size_t before = steps();
    doubleClick(c.at);
    EXPECT_EQ(ui->requests.size(), c.dialogs);
    EXPECT_EQ(steps(), before + c.stepsAdded);
    EXPECT_EQ(region(2).wave()->name(), c.wave);
    EXPECT_EQ(region(0).wave()->name(), "w0") << "not selected";
    // The press that opened the dialog must not leave a drag behind, or the next pointer move
    // would shift the region.
    EXPECT_EQ(view->dragTarget().part, OM::Ui::KeyMap::Geometry::None);
    if (c.stepsAdded) {
      // Gives region 2 its old wave back for the next case and shows that one step covers the
      // load.
      editor().undo();
      EXPECT_EQ(region(2).wave()->name(), "w0");
    }
  }
}

// The events are sent from inside the file dialog's callback, while the outer double click is
// still being handled.
TEST_F(MapLoad, ClicksAndDragsWhileTheDialogIsOpenStartNoSecondLoadAndSoundNoKey) {
  std::size_t nested = 0;
  std::uint8_t heard = 0;
  ui->onChoose = [&](const OM::Ui::WindowServices::FileRequest&) {
    // Only the first call sends events. If a second dialog did open, its callback would return
    // here, and the test would fail on the request count instead of nesting without end.
    if (nested++) return;
    press(at(45, 60), B::DoubleClick);
    drag({611, 165});  // onto the keyboard, the button held
    heard = view->previewKey();
    release({611, 165});
  };
  ui->files.push_back({std::vector<std::string>{path("hat.wav")}, std::nullopt, std::nullopt, {}});
  doubleClick(at(45, 60));
  EXPECT_EQ(ui->requests.size(), 1u) << "one dialog";
  EXPECT_EQ(heard, OM::Ui::KeyMap::Geometry::noKey);
  EXPECT_EQ(region(2).wave()->name(), "hat");
  // Afterwards the map is itself again: another double click asks again, a drag sounds.
  ui->onChoose = nullptr;
  doubleClick(at(45, 60));
  EXPECT_EQ(ui->requests.size(), 2u);
  // The same point that was silent during the dialog now sounds key 60, so the block on the
  // keyboard ended with the load.
  press({611, 165});
  EXPECT_EQ(view->previewKey(), 60);
  release({611, 165});
}

} // namespace

namespace {

// Needs no view, as cursorFor is called on the class. Parts dragged along the keys, the two key
// edges and the root key, share one cursor, and the two velocity edges share another.
TEST(MapCursors, FollowThePartUnderThePointer) {
  using G = OM::Ui::KeyMap::Geometry;
  const std::pair<G::Part, int> cases[] = {{G::None, 0},         {G::Body, 9},   {G::LowKey, 2},     {G::HighKey, 2},
                                           {G::HighVelocity, 3}, {G::LowVelocity, 3}, {G::RootKey, 2}};
  for (const auto& [part, kind] : cases) EXPECT_EQ(MapView::cursorFor(part), kind) << int(part);
}

} // namespace
