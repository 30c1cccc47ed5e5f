// The arpeggiator grid without a window: where cells and notes lie, what each press and drag does
// to the pattern and which gestures it reports, the playing step, and a pattern replaced whole.
#include <kvplug/uix/views/arpgrid.h>

#include <kvui/graphics/graphics.h>

#include "controltest.h"
#include "tagname.h"

#include <gtest/gtest.h>

using namespace KVUiTest;
using KVPlug::FX::Arpeggiator;
using KVPlug::Uix::ArpDrag;
using KVPlug::Uix::ArpGrid;
using KVUi::MouseEvent;
using KVUi::Point;

namespace {

constexpr std::uint16_t Left = KVUi::ButtonState::Left, Right = KVUi::ButtonState::Right;
constexpr std::uint16_t Shift = KVUi::ButtonState::Shift, Alt = KVUi::ButtonState::Alt,
                        Control = KVUi::ButtonState::Control;

// 16 steps over bounds 322 × 128, insets 1: steps 20 wide from x = 1; the header band 1..7; the
// octave rows 20 high from y = 7 (+2) to 107 (-2 ends); the semitone lane 107..127.
struct Grid {
  // The callbacks hold this, so a Grid must stay where it was made and be neither copied nor
  // moved.
  Grid() {
    grid = KVLib::makeRef<ArpGrid>([this] { return pattern; }, [this](const Arpeggiator::Params& p) { pattern = p, ++writes; },
                                   [this] { return &arp; });
    grid->setBounds({0, 0, 322, 128});
    reg = widgetEvents(*grid).addListener([this](const KVUi::Event::Object<KVUi::Component>& e) {
      // One log line holds tag, kind and step, as in "EDITCHNG 1 2". The tag EDITEND ends in a
      // blank of its own, hence the two spaces in the expected text.
      log.push_back(tagName(e.tag) + " " + std::to_string(int(grid->gestureKind())) + " " +
                    std::to_string(int(grid->gestureCell().first)));
    });
  }
  Arpeggiator::Params pattern;
  Arpeggiator arp;
  int writes = 0;
  Strings log;
  KVLib::Ref<ArpGrid> grid;
  // Declared last so that it goes first: the listener is removed while grid and log still exist.
  KVUi::Event::Registration reg;
};

TEST(ArpGrid, Geometry) {
  Grid g;
  EXPECT_DOUBLE_EQ(g.grid->stepWidth(), 20);
  EXPECT_DOUBLE_EQ(g.grid->rowHeight(), 20);
  EXPECT_DOUBLE_EQ(g.grid->gridTop(), 7);
  struct Case { Point p; int step, row; };
  // A column is (x - 1) / 20 and a row is 2 minus (y - 7) / 20, both quotients cut to whole
  // numbers: {315, 100} gives 15.7 and 4.65, so step 15, row -2. The header counts as row 3 and
  // the semitone lane as -3. Points beside the grid take the nearest column.
  const Case cells[] = {
      {{11, 3}, 0, 3}, {{11, 8}, 0, 2}, {{31, 50}, 1, 0}, {{315, 100}, 15, -2}, {{51, 110}, 2, -3}, {{-40, 50}, 0, 0},
      {{900, 50}, 15, 0},
  };
  for (const auto& k : cells) {
    EXPECT_EQ(g.grid->cellAt(k.p), ArpGrid::Cell(std::uint8_t(k.step), char(k.row))) << k.p.x << "," << k.p.y;
  }
  // Octave and semitone place a note; ±11 semitones move it half a row.
  g.pattern.steps[3].octave = -1;
  g.pattern.steps[3].semi = 11;
  g.pattern.steps[3].length = 8;
  g.grid->replacePattern(g.pattern);
  // Step 3 starts at 1 + 3 × 20 = 61, and length 8, in quarter steps, is 40 wide. Octave -1 puts
  // the top at 67; 11 semitones raise it by 10 to 57.
  EXPECT_EQ(g.grid->noteRect(3), KVUi::Rect(61, 57, 101, 77));
}

TEST(ArpGrid, Gestures) {
  struct Act { std::uint64_t tag; Point p; std::uint8_t button; std::uint16_t state; };
  struct Case {
    const char* name;
    std::function<void(Arpeggiator::Params&)> setup;
    std::vector<Act> acts;
    // The kind is 1 for on or off, 2 length, 3 octave, 4 semitone, 5 velocity and 6 loop. An
    // on/off gesture already reports kind 0 at its EDITEND.
    Strings events;  // tag, kind, step
    std::function<void(const Arpeggiator::Params&)> check;
  };
  const auto P = MouseEvent::Pressed, D = MouseEvent::Dragged, R = MouseEvent::Released;
  // A press that sets a value sends a change even when the value stays the same, so a press and
  // two drags give three EDITCHNG. The loop marker differs: pressed at column 0 it reports no
  // change until x 161, which is column 8, and x 165 is still column 8. Turning a step on with a
  // click is two gestures in a row, first the step, then its octave. A length or loop drag keeps
  // its step in the log while the pointer crosses other columns.
  const Case cases[] = {
      {"a click on an empty cell of the bottom row: on, octave -2",
       [](auto& p) { p.steps[2].on = 0; },
       {{P, {51, 97}, 1, Left}, {R, {51, 97}, 1, 0}},
       {"EDITBEGI 1 2", "EDITCHNG 1 2", "EDITEND  0 2", "EDITBEGI 3 2", "EDITCHNG 3 2", "EDITEND  3 2"},
       [](const auto& p) { EXPECT_EQ(p.steps[2].on, 1); EXPECT_EQ(p.steps[2].octave, -2); }},
      {"a click in the header on an off step: on, octave +2",
       [](auto& p) { p.steps[3].on = 0; },
       {{P, {71, 3}, 1, Left}, {R, {71, 3}, 1, 0}},
       {"EDITBEGI 1 3", "EDITCHNG 1 3", "EDITEND  0 3", "EDITBEGI 3 3", "EDITCHNG 3 3", "EDITEND  3 3"},
       [](const auto& p) { EXPECT_EQ(p.steps[3].on, 1); EXPECT_EQ(p.steps[3].octave, 2); }},
      {"a left click on an on step in the lane or the header: nothing", {},
       {{P, {91, 117}, 1, Left}, {R, {91, 117}, 1, 0}, {P, {91, 3}, 1, Left}, {R, {91, 3}, 1, 0}}, {},
       [](const auto& p) { EXPECT_EQ(p, Arpeggiator::Params{}); }},
      {"a right click on an on step: off, one complete gesture", {},
       {{P, {91, 57}, 3, Right}, {R, {91, 57}, 3, 0}},
       {"EDITBEGI 1 4", "EDITCHNG 1 4", "EDITEND  0 4"},
       [](const auto& p) { EXPECT_EQ(p.steps[4].on, 0); }},
      {"a right click on an off step: an octave gesture, still off",
       [](auto& p) { p.steps[4].on = 0; },
       {{P, {91, 17}, 3, Right}, {R, {91, 17}, 3, 0}},
       {"EDITBEGI 3 4", "EDITCHNG 3 4", "EDITEND  3 4"},
       [](const auto& p) { EXPECT_EQ(p.steps[4].on, 0); EXPECT_EQ(p.steps[4].octave, 2); }},
      {"a note's right edge dragged far left: 1, far right: 128", {},
       {{P, {119, 57}, 1, Left}, {D, {0, 57}, 0, Left}, {D, {2000, 57}, 0, Left}, {R, {2000, 57}, 1, 0}},
       {"EDITBEGI 2 5", "EDITCHNG 2 5", "EDITCHNG 2 5", "EDITCHNG 2 5", "EDITEND  2 5"},
       [](const auto& p) { EXPECT_EQ(p.steps[5].length, 128); }},
      {"a note of length 8 answers on its second column",
       [](auto& p) { p.steps[6].length = 8; },
       {{P, {146, 57}, 1, Left}, {D, {146, 17}, 0, Left}, {R, {146, 17}, 1, 0}},
       {"EDITBEGI 3 6", "EDITCHNG 3 6", "EDITCHNG 3 6", "EDITEND  3 6"},
       [](const auto& p) { EXPECT_EQ(p.steps[6].octave, 2); EXPECT_EQ(p.steps[7].octave, 0); }},
      {"velocity above the grid 127, below it 0", {},
       {{P, {51, 57}, 1, Left | Alt}, {D, {51, -50}, 0, Left}, {D, {51, 200}, 0, Left}, {R, {51, 200}, 1, 0}},
       {"EDITBEGI 5 2", "EDITCHNG 5 2", "EDITCHNG 5 2", "EDITCHNG 5 2", "EDITEND  5 2"},
       [](const auto& p) { EXPECT_EQ(p.steps[2].velocity, 0); }},
      {"an Alt sweep across five steps: five gestures", {},
       {{P, {11, 57}, 1, Left | Alt}, {D, {31, 57}, 0, Left}, {D, {51, 57}, 0, Left}, {D, {71, 57}, 0, Left},
        {D, {91, 57}, 0, Left}, {R, {91, 57}, 1, 0}},
       {"EDITBEGI 5 0", "EDITCHNG 5 0", "EDITEND  5 0", "EDITBEGI 5 1", "EDITCHNG 5 1", "EDITEND  5 1",
        "EDITBEGI 5 2", "EDITCHNG 5 2", "EDITEND  5 2", "EDITBEGI 5 3", "EDITCHNG 5 3", "EDITEND  5 3",
        "EDITBEGI 5 4", "EDITCHNG 5 4", "EDITEND  5 4"},
       [](const auto& p) {
         // The formula gives 63.5, cut to 63. The drags carry no Alt, so the press alone decided
         // that this is a velocity gesture, and each new column starts a gesture of its own.
         for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(p.steps[i].velocity, 63) << i;  // (107 - 57) / 100 × 127
         // The sweep ended at x 91, column 4, so step 5 keeps its default.
         EXPECT_EQ(p.steps[5].velocity, 100);
       }},
      {"a semitone drag stays within -11..11", {},
       {{P, {91, 57}, 1, Left | Shift}, {D, {91, 37}, 0, Left}, {D, {91, 257}, 0, Left}, {R, {91, 257}, 1, 0}},
       {"EDITBEGI 4 4", "EDITCHNG 4 4", "EDITCHNG 4 4", "EDITCHNG 4 4", "EDITEND  4 4"},
       [](const auto& p) { EXPECT_EQ(p.steps[4].semi, -11); }},
      {"the loop marker dragged; a change only when it moves", {},
       {{P, {11, 3}, 1, Left}, {D, {161, 3}, 0, Left}, {D, {165, 3}, 0, Left}, {R, {165, 3}, 1, 0}},
       {"EDITBEGI 6 0", "EDITCHNG 6 0", "EDITEND  6 0"},
       [](const auto& p) { EXPECT_EQ(p.restartStep, 8); }},
      {"Control in the header moves the loop from any column", {},
       {{P, {251, 3}, 1, Left | Control}, {R, {251, 3}, 1, 0}},
       {"EDITBEGI 6 12", "EDITCHNG 6 12", "EDITEND  6 12"},
       [](const auto& p) { EXPECT_EQ(p.restartStep, 12); }},
      {"dragged back to the start: the pair all the same", {},
       {{P, {91, 57}, 1, Left}, {D, {91, 17}, 0, Left}, {D, {91, 57}, 0, Left}, {R, {91, 57}, 1, 0}},
       {"EDITBEGI 3 4", "EDITCHNG 3 4", "EDITCHNG 3 4", "EDITCHNG 3 4", "EDITEND  3 4"},
       [](const auto& p) { EXPECT_EQ(p.steps[4].octave, 0); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new grid for each case, as the pattern and the log would carry over.
    Grid g;
    if (k.setup) k.setup(g.pattern);
    for (const Act& a : k.acts) mouse(*g.grid, a.tag, a.p, a.button, a.state);
    EXPECT_EQ(g.log, k.events);
    EXPECT_FALSE(g.grid->editing());
    k.check(g.pattern);
  }
}

TEST(ArpGrid, AStepCountChangedElsewhereIsLaidOutBeforeThePress) {
  Grid g;
  // Written straight to the pattern without telling the grid, so the press has to find the new
  // size: at the old width of 20, x 61 would be step 3.
  g.pattern.size = 8;
  mouse(*g.grid, MouseEvent::Pressed, {61, 17}, 1, Left);  // 40 wide now: step 1
  mouse(*g.grid, MouseEvent::Released, {61, 17}, 1, 0);
  EXPECT_DOUBLE_EQ(g.grid->stepWidth(), 40);
  EXPECT_EQ(g.pattern.steps[1].octave, 2);
  EXPECT_EQ(g.pattern.steps[2].octave, 0);
}

TEST(ArpGrid, ReplacingThePatternIsOneGesture) {
  Grid g;
  Arpeggiator::Params p;
  p.size = 12;
  p.steps[3].semi = 5;
  g.grid->replacePattern(p);
  EXPECT_EQ(g.log, (Strings{"EDITBEGI 7 0", "EDITCHNG 7 0", "EDITEND  7 0"}));
  EXPECT_EQ(g.pattern, p);
  EXPECT_EQ(g.grid->pattern(), p);
  // Inside a running gesture it is part of that one.
  g.log.clear();
  mouse(*g.grid, MouseEvent::Pressed, {11, 57}, 1, Left);
  // Reports one more EDITCHNG under the kind and step of the running octave gesture, with no begin
  // or end of its own.
  g.grid->replacePattern(Arpeggiator::Params{});
  mouse(*g.grid, MouseEvent::Released, {11, 57}, 1, 0);
  EXPECT_EQ(g.log, (Strings{"EDITBEGI 3 0", "EDITCHNG 3 0", "EDITCHNG 3 0", "EDITEND  3 0"}));
}

// The colour at a point of a painted grid.
std::uint32_t pixelAt(KVUi::Graphics& g, int x, int y) {
  auto px = g.pixels();
  // Rows are stride bytes apart and a pixel is 4 bytes; the mask drops the top byte and leaves the
  // colour. x and y are not checked and must lie inside the image.
  return *reinterpret_cast<const std::uint32_t*>(px.data + y * px.stride + 4 * x) & 0xffffff;
}

TEST(ArpGrid, ThePlayingStepAndThePlayLine) {
  Grid g;
  g.arp.step = 3;
  // Half way through step 3, so the line falls 3.5 × 20 = 70 pixels into the steps. At y 95, in
  // the bottom octave row, there is no note, and x 75 lies in the same cell off the line, so a
  // difference between the two pixels is the line's.
  g.arp.stepPosition = 0.5;
  struct Case { std::int32_t phase; std::uint8_t playing; };
  for (const Case k : {Case{0, ArpGrid::notPlaying}, Case{2, 3}}) {
    // Phase 0 means stopped here: the step is still 3, yet playingStep answers notPlaying.
    g.arp.phase = k.phase;
    EXPECT_EQ(g.grid->playingStep(), k.playing);
    KVUi::Graphics img(322, 128, 0, Point(1, 1));
    g.grid->paintComponent(img);
    // The note of step 3 (row 0) in the play colour only while the arpeggiator runs; step 2 white.
    EXPECT_EQ(pixelAt(img, 71, 57), k.phase ? 0x96c8ffu : 0xffffffu);
    EXPECT_EQ(pixelAt(img, 51, 57), 0xffffffu);
    // The play line at 3.5 steps, over the rows, drawn whether or not it runs.
    EXPECT_NE(pixelAt(img, 70, 95), pixelAt(img, 75, 95));
  }
}

} // namespace
