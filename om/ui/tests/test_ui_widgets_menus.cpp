// The editor's enumeration menus: their items, labels and faces, the check mark of a model value
// of another type, the bus numbering, and the controller menu that learns a moved controller only
// while focused.
#include <om/ui/widgets/menus.h>

#include <om/ui/core/midiselect.h>

#include <om/model/buses.h>

#include <kvui/components/frame.h>
#include <kvui/widgets/popupmenu.h>

#include "paneltest.h"
#include "widgettest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace OM::Ui;
using KVUiTest::Holder;

namespace {

// Builds the editor's menus over a model that the test holds, and compares captions, ids, the face
// text and the checked item with fixed tables. A value placed in the model shows up in the face
// and the selected item, and picking an item writes its value back to the model. The bus lists are
// also made straight from a hand-built layout, where the numbering can be worked out. The
// controller menu is fed through the audio host and the MIDI selection, so it reacts only after a
// block and an idle call.
std::vector<std::string> captions(const KVUi::Menu& m) {
  std::vector<std::string> out;
  for (const auto& i : m.items()) out.push_back(i->caption());
  return out;
}

std::vector<int> ids(const KVUi::Menu& m) {
  std::vector<int> out;
  for (const auto& i : m.items()) out.push_back(i->id);
  return out;
}

// The cast is unchecked: it holds only for menus whose label component is a KVUi::Label.
std::string face(const KVUi::Menu& m) { return static_cast<KVUi::Label*>(m.label())->text(); }

// Gives each test the editor, a way to attach a menu to a frame, and a Holder whose value can be
// set beforehand and read back after the menu has written to it.
class Menus : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
  }
  // Attached, so that the face follows the model.
  template <class M> KVLib::Ref<M> attached(KVLib::Ref<M> m) {
    m->setRootFrame(KVUiTest::fakeFrame());
    return m;
  }
  std::shared_ptr<Holder> holding(KVUi::Value v) { return std::make_shared<Holder>(std::move(v)); }
};

} // namespace

TEST_F(Menus, ItemsLabelsAndIdsInOrder) {
  struct Case {
    const char* name;
    // A factory rather than a finished menu, so that each menu is built inside the loop, under its
    // case's trace.
    std::function<KVLib::Ref<KVUi::Menu>()> make;
    std::vector<std::string> labels;
    std::vector<int> ids;
  };
  // The model is empty: the items, labels and ids do not depend on a current value. No face is
  // read here, so the menus stay unattached.
  auto model = holding({});
  const std::vector<Case> cases = {
      {"quality", [&] { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<QualityMenu>(model, editor(), 0)); },
       {"Default", "Draft", "Normal", "High", "Higher", "Offline 1", "Offline 2"}, {0, 0, 0, 0, 0, 0, 0}},
      {"start", [&] { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<StartKindMenu>(model, editor(), 0)); },
       {"Time", "Percent", "Phase Percent", "Samples"}, {0, 0, 0, 0}},
      {"round robin", [&] { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<RRSourceMenu>(model, editor(), 0)); },
       {"Default", "Region", "Group", "Program", "MIDI"}, {0, 0, 0, 0, 0}},
      {"transposer", [&] { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<TransposerMenu>(model, editor(), 12, 0)); },
       {"Resample", "Pitchshift", "Timestretch", "Timeshift"}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = c.make();
    EXPECT_EQ(captions(*m), c.labels);
    // Only the transposer menu numbers its items, 0 to 3 in list order; the other three leave
    // every id at 0.
    EXPECT_EQ(ids(*m), c.ids);
    EXPECT_TRUE(m->hasStyleFlag(KVUi::StyleFlags::Toggle)) << "check marks";
  }
  EXPECT_EQ(std::get<std::string>(KVLib::makeRef<QualityMenu>(model, editor(), 0)->tooltipValue()),
            QualityMenu::tooltipText);
  const std::string start = std::get<std::string>(KVLib::makeRef<StartKindMenu>(model, editor(), 0)->tooltipValue());
  // "Start offset type." has 18 characters and the line break is the 19th, so the comparison
  // covers the whole first line.
  EXPECT_EQ(start.substr(0, 19), "Start offset type.\n");
  EXPECT_EQ(start.back(), '\n');
}

// The face shows the short form of the model's value; a model value of another type (a text
// here, as parameter models hand out) still finds its item by label.
TEST_F(Menus, FacesShowShortFormsAndTheItemIsChecked) {
  struct Case {
    const char* name;
    std::function<KVLib::Ref<KVUi::Menu>(std::shared_ptr<Holder>)> make;
    KVUi::Value value;
    const char* face;
    const char* checked;
  };
  // The face and the checked caption differ on purpose: Offline2 shows "O2" on the face while the
  // item "Offline 2" is checked. The text "Higher" is matched by label and still gives the short
  // face "H+". The start value 2 is the third entry, "Phase Percent".
  const std::vector<Case> cases = {
      {"quality", [&](auto m) { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<QualityMenu>(m, editor(), 0)); },
       KVUi::Value(QualityValue{OMEngine::Quality::Offline2}), "O2", "Offline 2"},
      {"quality by text", [&](auto m) { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<QualityMenu>(m, editor(), 0)); },
       KVUi::Value(std::string("Higher")), "H+", "Higher"},
      {"start", [&](auto m) { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<StartKindMenu>(m, editor(), 0)); },
       KVUi::Value(StartValue{std::uint64_t(2)}), "p%", "Phase Percent"},
      {"round robin", [&](auto m) { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<RRSourceMenu>(m, editor(), 0)); },
       KVUi::Value(RRSourceValue{OMEngine::RRSource::Group}), "G", "Group"},
      {"transposer", [&](auto m) { return KVLib::Ref<KVUi::Menu>(KVLib::makeRef<TransposerMenu>(m, editor(), 12, 0)); },
       KVUi::Value(TransposerValue{OM::GroupParams::Transposer::Timestretch}), "Timestretch", "Timestretch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = attached(c.make(holding(c.value)));
    EXPECT_EQ(face(*m), c.face);
    // Stops here when nothing is checked, because the next line reads through the pointer.
    ASSERT_TRUE(m->selectedItem());
    EXPECT_EQ(m->selectedItem()->caption(), c.checked);
  }
  // A value that matches nothing checks nothing.
  auto m = attached(KVLib::makeRef<QualityMenu>(holding(KVUi::Value(std::string("Best"))), editor(), 0));
  EXPECT_FALSE(m->selectedItem());
}

TEST_F(Menus, PickingWritesTheItemsValue) {
  auto model = holding(KVUi::Value(QualityValue{OMEngine::Quality::Default}));
  auto m = attached(KVLib::makeRef<QualityMenu>(model, editor(), 0));
  int begins = 0, ends = 0;
  auto reg = m->addListener([&](const KVUi::Event::Object<KVUi::Component>& e) {
    // Each comparison adds 0 or 1, so events with other tags leave both counts alone.
    begins += e.tag == KVUi::Tags::editBegin;
    ends += e.tag == KVUi::Tags::editEnd;
  });
  // Index 3 in Default, Draft, Normal, High is High.
  m->select(m->items()[3].get());
  // Asking for a QualityValue also checks the type written: the menu stores its own value type,
  // not the label or an index.
  const QualityValue* v = model->held.get<QualityValue>();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->value, OMEngine::Quality::High);
  EXPECT_EQ(face(*m), "Hi");
  // A pick is one complete gesture, with one begin matched by one end.
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
}

TEST_F(Menus, BusesCountAcrossTheirKinds) {
  // One input, 12 outputs and 6 internal buses: different counts, so that an offset taken from the
  // wrong kind gives a wrong number.
  KVPlug::BusLayout layout;
  layout.inputs.emplace_back("In 1", 2);
  for (int i = 1; i <= 12; ++i) layout.outputs.emplace_back("Out " + std::to_string(i), 2);
  for (int i = 1; i <= 6; ++i) layout.internal.emplace_back("FX " + std::to_string(i), 2);
  auto valueOf = [](const KVUi::Menu::Items& items, std::size_t i) { return items.at(i)->value.get<SendValue>()->value; };

  auto withNone = OutputMenu::itemsFor(layout, true);
  // The "--" entry plus 12 outputs plus 6 internal buses make 19; the input is not offered as an
  // output.
  ASSERT_EQ(withNone.size(), 19u);
  EXPECT_EQ(withNone[0]->caption(), "--");
  EXPECT_EQ(valueOf(withNone, 0), -1);
  EXPECT_EQ(withNone[0]->id, -1);
  EXPECT_EQ(withNone[1]->caption(), "Out 1");
  EXPECT_EQ(valueOf(withNone, 1), 0);
  EXPECT_EQ(withNone[13]->caption(), "FX 1");
  // With "--" at index 0 holding -1, an entry's value is its index less one: index 13 is the first
  // internal bus and has value 12.
  EXPECT_EQ(valueOf(withNone, 13), 12) << "the effect buses follow the outputs";
  EXPECT_EQ(withNone[13]->id, 12);

  auto plain = OutputMenu::itemsFor(layout, false);
  // Without "--" the list has 18 entries and "Out 1" moves to index 0.
  ASSERT_EQ(plain.size(), 18u);
  EXPECT_EQ(plain[0]->caption(), "Out 1");

  auto buses = BusMenu::itemsFor(layout);
  // Also 19 entries, but made up differently: the input takes the first place and there is no
  // "--".
  ASSERT_EQ(buses.size(), 19u);
  EXPECT_EQ(buses[0]->caption(), "In 1");
  EXPECT_EQ(buses[1]->caption(), "Out 1");
  // This list numbers from the first input, so "Out 1" is 1 here and 0 in the output menu. The two
  // numberings differ by the number of inputs, and a number from one must not be used in the
  // other.
  EXPECT_EQ(buses[1]->value.get<BusValue>()->value, 1) << "after the one input";
  EXPECT_EQ(buses[18]->caption(), "FX 6");

  // The editor's form lists the plug-in's own buses.
  auto m = KVLib::makeRef<OutputMenu>(holding({}), editor(), true, 6, 0);
  // The leading 1 is the "--" entry; the inputs are left out here too.
  EXPECT_EQ(m->items().size(), 1 + OM::productBuses().outputs.size() + OM::productBuses().internal.size());
}

TEST_F(Menus, ControllerMenuColumnsAndFaces) {
  auto m = attached(KVLib::makeRef<MidiCCMenu>(holding(KVUi::Value(MidiCtrlValue{Midi::Ctrl(7)})), editor().midiSelect(), 0, 0));
  ASSERT_EQ(m->items().size(), 128u);
  auto popup = KVUi::PopupMenu::build(*m);
  ASSERT_EQ(popup->entries.size(), 128u);
  int breaks = 0;
  for (const auto& e : popup->entries) breaks += e.columnBreak;
  // Three breaks split the 128 entries into four columns. The one on entry 32 gives the first
  // column controllers 0 to 31.
  EXPECT_EQ(breaks, 3);
  EXPECT_TRUE(popup->entries[32].columnBreak);
  EXPECT_EQ(popup->entries[7].caption, "007: Main volume");
  EXPECT_EQ(face(*m), "007: Main volume");
  struct Case {
    std::uint32_t flags;
    const char* face;
  };
  // The flags choose the form of the face for the same controller: the bare number, or three
  // digits with leading zeros. With no flags, as above, the name follows the number.
  for (Case c : {Case{KVUi::StyleFlags::ShrinkToFit, "7"}, Case{KVUi::StyleFlags::CommitOnChange, "007"}}) {
    auto f = attached(KVLib::makeRef<MidiCCMenu>(holding(KVUi::Value(MidiCtrlValue{Midi::Ctrl(7)})),
                                                 editor().midiSelect(), 0, c.flags));
    EXPECT_EQ(face(*f), c.face);
  }
}

TEST_F(Menus, AControllerMovedIsPickedOnlyWhileFocused) {
  build.program({"P", {{"G", "S", {{"kick"}}}}});
  install(build.bank({{"Perf", {{0, "P"}}}}));
  auto model = holding(KVUi::Value(MidiCtrlValue{Midi::Ctrl(1)}));
  // Declared before the component tree, so that it outlives the tree attached to it.
  KVUi::Frame frame;
  auto root = KVLib::makeRef<KVUi::Component>();
  auto menu = KVLib::makeRef<MidiCCMenu>(model, editor().midiSelect(), 0, 0);
  // The reference is moved into root below, which then owns the menu; this pointer is good only
  // while root keeps it.
  MidiCCMenu* m = menu.get();
  root->add(KVLib::Ref<KVUi::Component>(std::move(menu)));
  root->setRootFrame(&frame);
  frame.setActive(true);
  // Sends a control change (0xB0) on the first channel through one block, then runs idle() so that
  // the move has been handled before a test line reads the model.
  auto move = [&](int ctrl) {
    host->block(64, {KVPlug::MidiEvent(0xB0, 0, ctrl, 64)});
    editor().midiSelect().idle();
  };
  auto held = [&] { return int(model->held.get<MidiCtrlValue>()->value); };

  move(11);
  // The model still holds the 1 it started with, although controller 11 was moved.
  EXPECT_EQ(held(), 1) << "not focused";
  EXPECT_FALSE(m->listening());

  m->requestFocus();
  ASSERT_TRUE(m->hasFocus());
  EXPECT_TRUE(m->listening());
  int ends = 0;
  // Added after the focus was taken, so the count covers only the controller move that follows.
  auto reg = m->addListener([&](const KVUi::Event::Object<KVUi::Component>& e) { ends += e.tag == KVUi::Tags::editEnd; });
  move(74);
  EXPECT_EQ(held(), 74);
  EXPECT_EQ(ends, 1) << "one gesture";
  EXPECT_EQ(face(*m), "074: Sound Brightness");

  m->releaseFocus();
  EXPECT_FALSE(m->listening());
  move(10);
  // Controller 10 was moved after the focus went, so the 74 learned before stays.
  EXPECT_EQ(held(), 74) << "focus lost stops listening";
  // Detaches the tree while the frame, the menu and its model are all still alive.
  root->setRootFrame(nullptr);
}
