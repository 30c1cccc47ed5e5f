// Drops on the key map: waves laid out while they hover as the drop options say (fixed keys,
// velocity layers, inverse order, Alt and Control inverting the first two for one drag, Shift
// moving the area's high corner), one wave over a region replacing its source, auto-mapping by
// tokens, an empty slot getting its program, sound and group; each drop one undo step.
#include "optionfields.h"
#include "paneltest.h"
#include "scripted.h"

#include <om/ui/panels/regions/mapview.h>
#include <om/ui/transfer/flavours.h>

#include <om/settings/settings.h>

#include <kvui/transfer/transferable.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace EditorTest;
using OM::Ui::SlotEditor;
using OM::Ui::KeyMap::MapView;
using OM::Ui::KeyMap::RegionEditor;
using A = OM::AutoMapperOptions::TokenAction;
using Waves = std::vector<KVLib::Ref<OM::Wave>>;
using Layout = std::vector<std::tuple<std::string, int, int, int, int>>;

namespace {

// Keys the test holds down during the drag.
class HeldKeys : public OM::Ui::KeyMap::MappingHandler {
public:
  using MappingHandler::MappingHandler;
  // A KVUi::ButtonState mask; zero means that no key is held.
  std::uint16_t held = 0;

protected:
  // The transfer support is ignored, so the handler sees whatever held says at the moment it asks.
  // A test changes the keys in the middle of a drag by setting held before the next dropAction.
  KVUi::ButtonState modifiers(const KVUi::TransferSupport&) const override { return KVUi::ButtonState(held); }
};

// Plays the token dialog from a script. With no answer set editTokens returns false and leaves the
// options as they were; with one it copies the answer over them and returns true.
struct Tokens : Scripted {
  bool editTokens(OM::AutoMapperOptions& options, const std::string&) override {
    if (!answer) return false;
    options = *answer;
    return true;
  }
  std::optional<OM::AutoMapperOptions> answer;
};

class MapDrops : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    // The raw pointer has to be taken before the move, which leaves owned null. Tests reach the
    // scripted answers and questions through ui, which must not be used once TearDown has replaced
    // the window services.
    auto owned = std::make_unique<Tokens>();
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
    // The expected key ranges rest on this value: three waves dropped at key 10 take 10..13,
    // 14..17 and 18..21.
    editor().settings().fixedKeyRange = 4;
  }
  void open(bool withProgram = true) {
    if (withProgram) {
      // The one region lies at keys 100..120 over all velocities. A drop at key 10 therefore meets
      // empty map and a drop at key 110 meets the region, and the tests use both.
      build.program({"P", {{"G", "S", {{"Organ_A4_v1", 100, 120, 0, 127}}}}});
      install(build.bank({{"Perf", {{0, "P"}}}}));
    } else {
      // The slot names no real program, so the slot editor starts on OM::Program::none().
      install(build.bank({{"Perf", {{0, "<none>"}}}}));
    }
    // The pane is built on the slot editor and the handler on the pane's view, so they are made in
    // this order and TearDown lets them go in the reverse one.
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    if (withProgram) se->groups().selectAndNotify(0, true);
    pane = KVLib::makeRef<RegionEditor>(*se, nullptr);
    // The map takes 1280 of the 1292 units, which gives each of the 128 keys 10 units. The
    // arithmetic in at() holds for this size only.
    view().setBounds({0, 0, 1292, 178});
    view().resized();
    handler = KVLib::makeRef<HeldKeys>(view());
    // The names carry the tokens that auto-mapping splits: a name, a key and a velocity, as in
    // Piano, C3 and v64.
    for (const char* name : {"Piano_C3_v64", "Piano_C3_v100", "Piano_E3_v64"}) waves.emplace_back(build.wave(name));
  }
  void TearDown() override {
    handler = nullptr;
    pane = nullptr;
    se.reset();
    waves.clear();
    shared().setWindowServices(nullptr);
    PanelFixture::TearDown();
  }
  MapView& view() { return pane->view(); }
  // The middle of a key's column and of a velocity step: key 10 at velocity 20 is x = 6 + 100 + 5
  // = 111 and y = 133 - 20 - 0.5 = 112.5. Aiming at the middle keeps rounding from picking a
  // neighbour.
  static KVUi::Point at(int key, int velocity) { return {6 + 10.0 * key + 5, 133 - velocity - 0.5}; }
  // The result keeps the address of data, so the selection has to outlive the transfer support
  // made from it.
  KVUi::TransferSupport over(const KVUi::Transferable& data, KVUi::Point p) {
    KVUi::TransferSupport s;
    s.component = &view();
    s.transferable = &data;
    s.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy);
    s.action = KVUi::Transfer::Copy;
    s.dragging = true;
    s.location = KVUi::DropLocation{p, {}};
    return s;
  }
  // Enter, move to the point, drop, end: what import answered.
  KVUi::Transfer dropAt(const Waves& dropped, KVUi::Point p, std::uint16_t keys = 0) {
    KVUi::SimpleSelection<Waves> data(OM::Ui::waveFlavour(), dropped);
    KVUi::TransferSupport s = over(data, p);
    // Set before canImport, so that the keys count from the moment the drag enters and not just
    // from the first move.
    handler->held = keys;
    if (handler->canImport(s) == KVUi::Transfer::None) return KVUi::Transfer::None;
    handler->dropAction(s);
    const KVUi::Transfer done = handler->import(s);
    // Ends the drag with the action import reported; this is the step after which the options
    // inverted by held keys must be back.
    handler->dropDone(s, done);
    handler->held = 0;
    return done;
  }
  // Each region's wave, keys and velocities.
  Layout layout() {
    Layout out;
    // Regions come in the group's own order, which lets a test find the added ones behind those it
    // already knew.
    for (const auto& r : se->group().regions)
      out.emplace_back(r->name(), r->bounds().low.key, r->bounds().high.key, r->bounds().low.velocity, r->bounds().high.velocity);
    return out;
  }
  // Counts the undo queue's entries; a difference of one before and after a drop shows that the
  // whole drop became a single step.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  Tokens* ui = nullptr;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<RegionEditor> pane;
  KVLib::Ref<HeldKeys> handler;
  Waves waves;
};

TEST_F(MapDrops, TheOptionsAndKeysLayTheDroppedWavesOut) {
  using R = std::tuple<std::string, int, int, int, int>;
  struct Case {
    const char* what;
    bool fixed, velocity, inverse;
    std::uint16_t keys;
    // Wave, low key, high key, low velocity, high velocity. Without layers the drop's velocity 20
    // is the low edge and 127 the high one. With layers the three waves share 3 * 4 = 12 keys,
    // 10..21, and split the full velocity range into 0..42, 43..85 and 86..127.
    Layout added;
  };
  const Case cases[] = {
      {"fixed keys", true, false, false, 0,
       {R{"Piano_C3_v64", 10, 13, 20, 127}, R{"Piano_C3_v100", 14, 17, 20, 127}, R{"Piano_E3_v64", 18, 21, 20, 127}}},
      {"Alt gives fixed keys for the drag", false, false, false, KVUi::ButtonState::Alt,
       {R{"Piano_C3_v64", 10, 13, 20, 127}, R{"Piano_C3_v100", 14, 17, 20, 127}, R{"Piano_E3_v64", 18, 21, 20, 127}}},
      {"fixed keys in one set of velocity layers", true, true, false, 0,
       {R{"Piano_C3_v64", 10, 21, 0, 42}, R{"Piano_C3_v100", 10, 21, 43, 85}, R{"Piano_E3_v64", 10, 21, 86, 127}}},
      {"Control gives the layers", true, false, false, KVUi::ButtonState::Control,
       {R{"Piano_C3_v64", 10, 21, 0, 42}, R{"Piano_C3_v100", 10, 21, 43, 85}, R{"Piano_E3_v64", 10, 21, 86, 127}}},
      {"inverse order", true, true, true, 0,
       {R{"Piano_E3_v64", 10, 21, 0, 42}, R{"Piano_C3_v100", 10, 21, 43, 85}, R{"Piano_C3_v64", 10, 21, 86, 127}}},
  };
  open();
  for (const Case& c : cases) {
    pane->setFixedKeyMapping(c.fixed);
    pane->setVelocityLayers(c.velocity);
    pane->setInverseVelocity(c.inverse);
    const Layout before = layout();
    const std::size_t n = steps();
    ASSERT_EQ(dropAt(waves, at(10, 20), c.keys), KVUi::Transfer::Copy) << c.what;
    EXPECT_EQ(steps(), n + 1) << c.what;
    const Layout now = layout();
    // Dropped regions are appended, so everything past the old count is new.
    Layout added(now.begin() + std::ptrdiff_t(before.size()), now.end());
    // Orders layers from the lowest velocity up, so the inverse case is judged by which wave got
    // which layer and not by the order of insertion.
    std::sort(added.begin(), added.end(), [](const R& a, const R& b) { return std::get<3>(a) < std::get<3>(b); });
    EXPECT_EQ(added, c.added) << c.what;
    // Alt and Control invert a toggle for the length of the drag. By now dropDone has run, so the
    // pane must report the values set at the top of the loop.
    EXPECT_EQ(pane->fixedKeyMapping(), c.fixed) << c.what << ": the drag's keys are let go";
    EXPECT_EQ(pane->velocityLayers(), c.velocity) << c.what;
    // Every case starts from the same single region, because the undo takes the last drop back
    // out.
    editor().undo();
    EXPECT_EQ(layout(), before) << c.what;
  }
}

// Walks one drag by hand instead of through dropAt, so that the toggles can be looked at between
// the steps.
TEST_F(MapDrops, TheKeysTellTheToggles) {
  open();
  int told = 0;
  const auto handle = pane->optionsChanged().bind([&] { ++told; });
  (void)handle;
  KVUi::SimpleSelection<Waves> data(OM::Ui::waveFlavour(), waves);
  KVUi::TransferSupport s = over(data, at(10, 20));
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  // Entering with no key held changes no option, so the listeners hear nothing.
  EXPECT_EQ(told, 0);
  handler->held = KVUi::ButtonState::Alt;
  handler->dropAction(s);
  EXPECT_TRUE(pane->fixedKeyMapping()) << "shown while held";
  EXPECT_EQ(told, 1);
  handler->held = 0;
  handler->dropAction(s);
  EXPECT_FALSE(pane->fixedKeyMapping());
  EXPECT_EQ(told, 2);
  handler->held = KVUi::ButtonState::Alt;
  handler->dropAction(s);
  handler->dropDone(s, KVUi::Transfer::None);
  EXPECT_FALSE(pane->fixedKeyMapping()) << "a cancelled drag lets the keys go too";
  // Two more than before: one for Alt pressed again, one for dropDone letting it go.
  EXPECT_EQ(told, 4);
  EXPECT_FALSE(view().dropLayout());
}

TEST_F(MapDrops, ShiftSetsTheAreasHighCorner) {
  open();
  KVUi::SimpleSelection<Waves> data(OM::Ui::waveFlavour(), waves);
  KVUi::TransferSupport s = over(data, at(10, 20));
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  // The drag entered at key 10, velocity 20. The location is changed in place and read by the next
  // dropAction.
  s.location->point = at(90, 100);
  handler->held = KVUi::ButtonState::Shift;
  handler->dropAction(s);
  ASSERT_TRUE(view().dropLayout());
  // The low corner stays where the drag entered; Shift moves the high corner to the pointer at key
  // 90, velocity 100.
  EXPECT_EQ(view().dropLayout()->low.key, 10);
  EXPECT_EQ(view().dropLayout()->high.key, 90);
  EXPECT_EQ(view().dropLayout()->high.velocity, 100);
  EXPECT_TRUE(pane->view().dropOptions().highNoteSet);
  handler->dropDone(s, KVUi::Transfer::None);
}

TEST_F(MapDrops, OneWaveOverARegionReplacesItsSourceOnly) {
  open();
  const Layout before = layout();
  const std::size_t n = steps();
  // Key 110 at velocity 60 lies inside the region at 100..120. A single wave there swaps the
  // source and leaves the bounds alone, even though the options on an empty spot would give other
  // keys.
  ASSERT_EQ(dropAt({waves[2]}, at(110, 60)), KVUi::Transfer::Copy);
  EXPECT_EQ(steps(), n + 1);
  EXPECT_EQ(layout(), (Layout{{"Piano_E3_v64", 100, 120, 0, 127}}));
  EXPECT_EQ(se->regions().lead(), 0u);
  editor().undo();
  EXPECT_EQ(layout(), before);
  // Two waves over it are laid out beside it.
  ASSERT_EQ(dropAt({waves[0], waves[1]}, at(110, 60)), KVUi::Transfer::Copy);
  // One old region and two new ones: with more than one wave the drop does not replace a source.
  EXPECT_EQ(se->group().regions.size(), 3u);
}

TEST_F(MapDrops, AutoMappingLaysTheDropOutByTokens) {
  open();
  OM::AutoMapperOptions answer;
  // One action for each token of a name: Piano names the group, C3 or E3 sets the key, v64 is
  // ignored.
  answer.tokenActions = {A::SetName, A::SetSingleKey, A::Ignore};
  ui->answer = answer;
  pane->setAutoMap(true);
  const std::size_t n = steps();
  ASSERT_EQ(dropAt({waves[0], waves[2]}, at(10, 20)), KVUi::Transfer::Copy);
  EXPECT_EQ(steps(), n + 1);
  const Layout got = layout();
  ASSERT_EQ(got.size(), 3u);
  // C3 is key 48 here and E3 is 52, with C4 at 60.
  EXPECT_EQ(std::get<1>(got[1]), 48);
  EXPECT_EQ(std::get<1>(got[2]), 52);
  EXPECT_EQ(se->group().name, "Piano");
  EXPECT_TRUE(EditorTest::sameFields(pane->autoMapperOptions(), answer));
  editor().undo();
  // The group's name came from a token in the same step as the regions, so one undo has to restore
  // both.
  EXPECT_EQ(se->group().name, "G");
  EXPECT_EQ(se->group().regions.size(), 1u);
}

TEST_F(MapDrops, AnEmptySlotGetsAProgramASoundAndAGroupInTheSameStep) {
  open(false);
  // OM::Program::none() is a shared stand-by object, so identity and not content tells that the
  // slot is empty.
  ASSERT_EQ(&se->program(), OM::Program::none());
  pane->setFixedKeyMapping(true);
  const std::size_t n = steps();
  ASSERT_EQ(dropAt({waves[0], waves[1]}, at(10, 20)), KVUi::Transfer::Copy);
  EXPECT_EQ(steps(), n + 1);
  ASSERT_NE(&se->program(), OM::Program::none());
  EXPECT_EQ(se->program().soundShapes.size(), 1u);
  EXPECT_EQ(se->group().regions.size(), 2u);
  editor().undo();
  // A single undo removes the program together with its sound, group and regions.
  EXPECT_EQ(&se->program(), OM::Program::none());
}

TEST_F(MapDrops, NothingDroppableIsRefused) {
  open();
  // The flavour is right but the list is empty. Both canImport and import must refuse, since a
  // caller may reach import directly.
  KVUi::SimpleSelection<Waves> data(OM::Ui::waveFlavour(), Waves{});
  KVUi::TransferSupport s = over(data, at(10, 20));
  EXPECT_EQ(handler->canImport(s), KVUi::Transfer::None);
  EXPECT_FALSE(view().dropLayout());
  EXPECT_EQ(handler->import(s), KVUi::Transfer::None);
}

} // namespace

namespace {

TEST_F(MapDrops, AWaveWithSlicesMayBeLaidOutSliceBySlice) {
  using ModelTest::seg;
  using ModelTest::SegMode;
  open();
  KVLib::Ref<OM::Wave> beat = build.wave("Beat:4000");
  // Segment 2 plays forward and is no slice. Laying out slices must skip it yet keep the others'
  // own numbers, so the expected segments are 0, 1 and 3.
  ModelTest::setSegments(*beat, {seg(0, 1000, SegMode::Slice), seg(1000, 2000, SegMode::Slice),
                                 seg(0, 4000, SegMode::Forward), seg(2000, 4000, SegMode::Slice)});
  pane->setFixedKeyMapping(true);
  // Whether the region plays a slice, its segment, keys and velocities.
  using R = std::tuple<bool, std::size_t, int, int, int, int>;
  struct Case {
    const char* what;
    // The button the scripted question returns; no value stands for a dialog closed without a
    // choice, which counts like Cancel.
    std::optional<int> button;
    std::vector<R> added;
  };
  const Case cases[] = {
      {"OK", 0, {R{true, 0, 10, 13, 20, 127}, R{true, 1, 14, 17, 20, 127}, R{true, 3, 18, 21, 20, 127}}},
      {"Cancel", 1, {R{false, 0, 10, 13, 20, 127}}},
      {"closed", std::nullopt, {R{false, 0, 10, 13, 20, 127}}},
  };
  for (const Case& c : cases) {
    ui->questions.clear();
    ui->answers = {Scripted::Answer{c.button, false}};
    const std::size_t before = se->group().regions.size();
    ASSERT_EQ(dropAt({beat}, at(10, 20)), KVUi::Transfer::Copy) << c.what;
    ASSERT_EQ(ui->questions.size(), 1u) << c.what;
    EXPECT_EQ(ui->questions[0].title, "Layout slices");
    EXPECT_EQ(ui->questions[0].text, "Layout slices?");
    std::vector<R> added;
    for (std::size_t i = before; i < se->group().regions.size(); ++i) {
      const OM::Region& r = *se->group().regions[i];
      // A region that plays the whole wave reports 0 as its segment, so that range() is asked of
      // slices alone.
      added.emplace_back(r.isSlice(), r.isSlice() ? r.range() : 0, r.bounds().low.key, r.bounds().high.key,
                         r.bounds().low.velocity, r.bounds().high.velocity);
    }
    EXPECT_EQ(added, c.added) << c.what;
    editor().undo();
  }
  // Several waves, or one over a region, are not asked about.
  ui->questions.clear();
  // Neither drop is undone, which does no harm to the second one: it aims at the original region
  // at 100..120.
  ASSERT_EQ(dropAt({beat, beat}, at(10, 20)), KVUi::Transfer::Copy);
  ASSERT_EQ(dropAt({beat}, at(110, 60)), KVUi::Transfer::Copy);
  EXPECT_TRUE(ui->questions.empty());
}

TEST_F(MapDrops, APasteReplacesTheLeadRegionsSource) {
  open();
  se->regions().selectAndNotify(0, true);
  KVUi::SimpleSelection<Waves> data(OM::Ui::waveFlavour(), Waves{waves[1]});
  // No location and no dragging flag are set, unlike in over(): a paste has no pointer, so the
  // target must come from the selected lead region.
  KVUi::TransferSupport s;
  s.component = &view();
  s.transferable = &data;
  s.kind = 1;
  s.sourceActions = KVUi::transferBit(KVUi::Transfer::Copy);
  s.action = KVUi::Transfer::Copy;
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  // The preview spans the lead region's own keys before anything is imported.
  EXPECT_EQ(view().dropLayout()->spanLow, 100);
  EXPECT_EQ(view().dropLayout()->spanHigh, 120);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  handler->dropDone(s, KVUi::Transfer::Copy);
  EXPECT_EQ(layout(), (Layout{{"Piano_C3_v100", 100, 120, 0, 127}}));
}

} // namespace

namespace {

TEST_F(MapDrops, TheKeysSoundingOnTheSlotsChannelArePainted) {
  open();
  auto& channel = plugin->channel(std::uint8_t(se->slot().channel));
  // The next channel, wrapping from 15 to 0, so that it is a valid channel and differs from the
  // slot's.
  auto& other = plugin->channel(std::uint8_t((std::uint8_t(se->slot().channel) + 1) % 16));
  struct Case {
    const char* what;
    std::function<void()> play;
    std::vector<std::uint8_t> sounding;
  };
  // The cases build on each other: note 60 from the first still sounds until the fifth lets it go.
  // The expected keys are in ascending order, whatever order they were played in.
  const Case cases[] = {
      {"one note", [&] { channel.noteOn(60, 100, 0); }, {60}},
      {"another channel is not ours", [&] { other.noteOn(62, 100, 0); }, {60}},
      {"two notes", [&] { channel.noteOn(48, 30, 0); }, {48, 60}},
      {"one let go", [&] { channel.noteOff(60); }, {48}},
      {"none", [&] { channel.noteOff(48); }, {}},
  };
  for (const Case& c : cases) {
    c.play();
    EXPECT_EQ(view().soundingKeys(), c.sounding) << c.what;
    // soundingKeys reads the channel at once, while paintedKeys is what the view last took note
    // of, so it needs the tick to follow.
    view().idle();
    EXPECT_EQ(view().paintedKeys(), c.sounding) << c.what << ": the tick saw it";
  }
  // Ends the note on the other channel, which none of the cases let go.
  other.noteOff(62);
}

} // namespace
