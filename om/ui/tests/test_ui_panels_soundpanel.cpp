// The sounds tab of a slot view over a program of three sounds: the tabs follow the sound list
// (undo and redo too) and keep their pages where the list kept its sounds; new, duplicate, delete
// and a typed name are one undo step each; the shared sound editor moves into the page shown and
// edits the sound of that tab, audibly.
#include "paneltest.h"

#include <om/ui/commands/items.h>
#include <om/ui/commands/newitems.h>
#include <om/ui/core/product.h>
#include <om/ui/panels/slotpanel/slotpanel.h>
#include <om/ui/panels/soundeditor/soundeditor.h>
#include <om/ui/panels/soundpanel/soundpanel.h>

#include <om/model/performance.h>

#include <kvui/graphics/graphics.h>
#include <kvui/transfer/clipboard.h>
#include <kvui/widgets/button.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/textfield.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using OM::Ui::SoundPanel;

class SoundTabs : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"kick", 0, 63}}}, {"G1", "S1", {{"snare", 64, 127}}}, {"G2", "S2", {{"hat", 64, 127}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor(), [](OM::Ui::SlotEditor& s, int n) -> KVLib::Ref<KVUi::Component> {
      if (n != 5) return {};
      return KVLib::makeRef<SoundPanel>(s, [](OM::Ui::SlotEditor& e) -> KVLib::Ref<KVUi::Component> {
        return KVLib::makeRef<OM::Ui::SoundEditor>(e);
      });
    });
    ASSERT_EQ(panel->views().size(), 1u);
    view = panel->views()[0];
    sounds = dynamic_cast<SoundPanel*>(view->programPanel(5));
    ASSERT_NE(sounds, nullptr);
    editor().undoQueue().clear();
  }
  void TearDown() override {
    sounds = nullptr;
    view = nullptr;
    panel = nullptr;
    Fixture::TearDown();
  }
  OM::Ui::SlotEditor& slot() { return *view; }
  std::vector<std::string> tabNames() {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < sounds->tabCount(); ++i) out.push_back(sounds->soundAt(i) ? sounds->soundAt(i)->name : "?");
    return out;
  }
  std::vector<std::string> listNames() {
    std::vector<std::string> out;
    for (const auto& s : p->soundShapes) out.push_back(s->name);
    return out;
  }
  // What holds the editor in tab i: the view of that tab's scroll pane.
  KVUi::Component* editorHolder(std::uint64_t i) {
    auto* scroller = dynamic_cast<KVUi::ScrollPane*>(sounds->page(i).get());
    return scroller ? scroller->view().get() : nullptr;
  }
  // The page components, by identity.
  std::vector<KVUi::Component*> pages() {
    std::vector<KVUi::Component*> out;
    for (const auto& c : sounds->pages()) out.push_back(c.get());
    return out;
  }
  double energy(int key) {
    host->block(256, {KVTest::midi(0x90, 0, key, 100, 0)});
    double e = 0;
    for (int frame = 256; frame < 12000; frame += 256) {
      host->block(256);
      for (const auto& channel : host->outputs()) for (float v : channel) e += double(v) * v;
    }
    host->block(256, {KVTest::midi(0x80, 0, key, 0, 0)});
    for (int i = 0; i < 40; ++i) host->block(256);
    return e;
  }

  KVLib::Ref<OM::Program> p;
  KVLib::Ref<OM::Ui::SlotPanel> panel;
  OM::Ui::SlotPanel::SlotView* view = nullptr;
  SoundPanel* sounds = nullptr;
};

// Three sounds, three tabs in order. Deleting the middle one removes exactly its tab (the others
// keep their pages); undo brings the sound back with a new tab; a rebuild that finds the tabs in
// order changes nothing.
TEST_F(SoundTabs, TabsFollowTheSoundList) {
  EXPECT_EQ(tabNames(), (std::vector<std::string>{"S0", "S1", "S2"}));
  EXPECT_EQ(sounds->tabsMade(), 3u);
  const auto before = pages();
  slot().sounds().selectAndNotify(1, true);
  OM::Ui::deleteSound(slot());
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S2"}));
  EXPECT_EQ(tabNames(), listNames());
  EXPECT_EQ(pages(), (std::vector<KVUi::Component*>{before[0], before[2]}));
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(tabNames(), (std::vector<std::string>{"S0", "S1", "S2"}));
  EXPECT_EQ(pages()[0], before[0]);
  EXPECT_EQ(pages()[2], before[2]);
  EXPECT_EQ(sounds->tabsMade(), 4u);
  sounds->rebuild();
  EXPECT_EQ(sounds->tabsMade(), 4u);
  // Moving the last sound to the front keeps its tab; the two it passed get new ones.
  {
    OM::Ui::Editor::Edit edit(slot(), OM::Ui::State::SoundList);
    OM::Ui::ProductLock lock(slot().root());
    std::rotate(p->soundShapes.begin(), p->soundShapes.begin() + 2, p->soundShapes.end());
  }
  EXPECT_EQ(tabNames(), (std::vector<std::string>{"S2", "S0", "S1"}));
  EXPECT_EQ(sounds->tabsMade(), 6u);
}

// Each command and a typed name: one step, the list (and the tabs) as stated, undo as before.
TEST_F(SoundTabs, CommandsAreOneStepEach) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> names;
    std::size_t selected;
  };
  auto nameField = [&](std::uint64_t tab) -> KVUi::TextField* {
    KVUi::Component* header = sounds->header().get();
    std::uint64_t seen = 0;
    for (const auto& c : header->children())
      if (KVUi::Component* f = c->findDescendant(SoundPanel::nameId)) {
        if (seen++ == tab) return dynamic_cast<KVUi::TextField*>(f);
      }
    return nullptr;
  };
  const std::vector<Case> cases = {
      {"new", [&] { OM::Ui::newSound(slot()); }, {"S0", "S1", "S2", "New Sound"}, 3},
      {"new twice", [&] { OM::Ui::newSound(slot()); OM::Ui::newSound(slot()); }, {"S0", "S1", "S2", "New Sound", "New Sound (1)"}, 4},
      {"duplicate S1", [&] { slot().sounds().selectAndNotify(1, true); OM::Ui::duplicateSound(slot()); }, {"S0", "S1", "S2", "S1 (1)"}, 3},
      {"delete S0", [&] { slot().sounds().selectAndNotify(0, true); OM::Ui::deleteSound(slot()); }, {"S1", "S2"}, 0},
      {"rename S2", [&] {
         KVUi::TextField* f = nameField(2);
         ASSERT_NE(f, nullptr);
         f->model()->setValue(KVUi::Value(std::string("Pad")));
       }, {"S0", "S1", "Pad"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor().undoQueue().clear();
    slot().sounds().selectAndNotify(0, true);
    const auto before = listNames();
    const std::size_t steps = std::string(c.name) == "new twice" ? 2 : 1;
    c.run();
    EXPECT_EQ(listNames(), c.names);
    EXPECT_EQ(tabNames(), c.names);
    EXPECT_EQ(slot().sounds().lead(), c.selected);
    EXPECT_EQ(sounds->selectedIndex(), c.selected);
    EXPECT_EQ(editor().undoQueue().position(), steps);
    for (std::size_t i = 0; i < steps; ++i) editor().undo();
    EXPECT_EQ(listNames(), before);
    EXPECT_EQ(tabNames(), before);
  }
}

// The groups that played a deleted sound play the one before it; undo gives them theirs back. The
// copy made by duplicate is a sound of its own.
TEST_F(SoundTabs, DeleteHandsTheGroupsTheNeighbourAndDuplicateMakesANewSound) {
  OM::SoundParams* s1 = p->soundShapes[1].get();
  slot().sounds().selectAndNotify(1, true);
  OM::Ui::deleteSound(slot());
  EXPECT_EQ(p->groups[1]->sound.get(), p->soundShapes[0].get()) << "S0, the one before it";
  EXPECT_EQ(p->groups[1]->sound->name, "S0");
  editor().undo();
  EXPECT_EQ(p->groups[1]->sound.get(), s1);
  slot().sounds().selectAndNotify(1, true);
  OM::Ui::duplicateSound(slot());
  ASSERT_EQ(p->soundShapes.size(), 4u);
  EXPECT_NE(p->soundShapes[3]->id, s1->id);
  EXPECT_EQ(static_cast<const OMEngine::SoundParameters&>(*p->soundShapes[3]), static_cast<const OMEngine::SoundParameters&>(*s1));
}

// Picking a tab selects its sound and moves the one editor into that page; selecting a sound
// elsewhere picks its tab.
TEST_F(SoundTabs, TheEditorFollowsTheTabShown) {
  KVUi::Component& ed = sounds->soundEditor();
  EXPECT_EQ(ed.parent(), editorHolder(0));
  sounds->setSelectedIndex(2);
  EXPECT_EQ(slot().sounds().lead(), 2u);
  EXPECT_EQ(&slot().sound(), p->soundShapes[2].get());
  EXPECT_EQ(ed.parent(), editorHolder(2));
  slot().sounds().selectAndNotify(1, true);
  EXPECT_EQ(sounds->selectedIndex(), 1u);
  EXPECT_EQ(ed.parent(), editorHolder(1));
  // Only one page holds it.
  int holders = 0;
  for (std::uint64_t i = 0; i < sounds->tabCount(); ++i) holders += !editorHolder(i)->children().empty();
  EXPECT_EQ(holders, 1);
}

// Each tab's page scrolls sideways: a tab narrower than the sound editor shows it whole, at its
// own width, with a horizontal scroll range over the rest; a wide tab gives it the full width and
// nothing to scroll.
TEST_F(SoundTabs, APageWiderThanTheTabScrolls) {
  KVUi::Component& ed = sounds->soundEditor();
  struct Case {
    double width;
    bool scrolls;
  };
  for (const Case& c : std::vector<Case>{{120, true}, {20000, false}}) {
    SCOPED_TRACE(c.width);
    sounds->setBounds({0, 0, c.width, 3000});
    sounds->pack();
    auto* scroller = dynamic_cast<KVUi::ScrollPane*>(sounds->page(0).get());
    ASSERT_NE(scroller, nullptr);
    EXPECT_NE(scroller->flags() & KVUi::ScrollPane::HorizontalBar, 0u);
    EXPECT_EQ(scroller->flags() & KVUi::ScrollPane::VerticalBar, 0u);
    ASSERT_EQ(ed.parent(), editorHolder(0));
    const double wanted = ed.preferredSize().w;
    const double port = scroller->viewportSize().w;
    const auto& range = *scroller->viewport().horizontal();
    if (c.scrolls) {
      ASSERT_LT(port, wanted);
      EXPECT_GE(ed.bounds().width(), wanted) << "not cut to the tab";
      EXPECT_GT(range.maximum(), 0);
      EXPECT_EQ(range.total(), std::int64_t(scroller->viewSize().w));
    } else {
      EXPECT_GE(ed.bounds().width(), port);
      EXPECT_EQ(range.maximum(), 0);
    }
  }
}

// The sound editor's volume dial in the tab of the sound the low keys play: one step, heard at
// half the gain, and undo plays as before.
TEST_F(SoundTabs, ASoundDialInTheTabIsOneStepAndHeard) {
  sounds->setSelectedIndex(0);
  // The first plain dial of the editor that changes the sound's volume.
  std::function<KVUi::Dial*(KVUi::Component&)> volumeDial = [&](KVUi::Component& c) -> KVUi::Dial* {
    for (const auto& k : c.children()) {
      const KVUi::Component& child = *k;
      if (typeid(child) == typeid(KVUi::Dial)) {
        auto* d = static_cast<KVUi::Dial*>(k.get());
        const float before = p->soundShapes[0]->volume;
        const std::int64_t was = d->model()->number();
        d->model()->setNumber(d->model()->minimum());
        const bool hit = p->soundShapes[0]->volume != before;
        d->model()->setNumber(was);
        if (hit) return d;
      }
      if (KVUi::Dial* f = volumeDial(*k)) return f;
    }
    return nullptr;
  };
  const float volume = p->soundShapes[0]->volume;
  KVUi::Dial* dial = volumeDial(sounds->soundEditor());
  ASSERT_NE(dial, nullptr);
  ASSERT_EQ(p->soundShapes[0]->volume, volume);
  editor().undoQueue().clear();
  energy(30);  // the first note after start-up begins differently
  const double full = energy(30);
  ASSERT_GT(full, 0.0);
  dial->beginEdit();
  // The integer view of a gain is linear in the gain.
  dial->model()->setNumber(dial->model()->number() / 2);
  dial->endEdit();
  EXPECT_NEAR(p->soundShapes[0]->volume, volume * 0.5f, 1e-3);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  const double half = energy(30);
  EXPECT_NEAR(10 * std::log10(half / full), 20 * std::log10(0.5), 0.1);
  editor().undo();
  EXPECT_EQ(p->soundShapes[0]->volume, volume);
  EXPECT_DOUBLE_EQ(energy(30), full);
}

// A program without sounds shows no tabs; the placeholder program's new button is disabled after
// the next slot edit.
TEST_F(SoundTabs, NoSoundsNoTabs) {
  {
    OM::Ui::Editor::Edit edit(slot(), OM::Ui::State::SoundList);
    OM::Ui::ProductLock lock(slot().root());
    p->soundShapes.clear();
  }
  EXPECT_EQ(sounds->tabCount(), 0u);
  KVUi::Component* news = sounds->header()->findDescendant(SoundPanel::newButtonId);
  ASSERT_NE(news, nullptr);
  EXPECT_TRUE(news->isEnabled());
  slot().programs().clearAndNotify();
  { OM::Ui::Editor::Edit edit(slot(), OM::Ui::State::ProgramSlot); }
  EXPECT_FALSE(news->isEnabled());
}

} // namespace

namespace {

// What the header's handler makes of drags and pastes: the tab of index i (or its name field) as
// target, the drop point left or right of its centre.
class SoundTransfers : public SoundTabs {
protected:
  KVUi::Component& tab(std::uint64_t i) { return *sounds->tabButton(i)->findDescendant(SoundPanel::tabId); }
  KVUi::Component& name(std::uint64_t i) { return *sounds->tabButton(i)->findDescendant(SoundPanel::nameId); }
  // The selected sound of tab `from`, exported.
  std::unique_ptr<KVUi::Transferable> take(std::uint64_t from) {
    slot().sounds().selectAndNotify(std::size_t(from), true);
    return sounds->transferHandler().create(tab(from));
  }
  KVUi::TransferSupport support(KVUi::Component& target, const KVUi::Transferable& data, int kind, double x,
                                KVUi::TransferSet actions) {
    KVUi::TransferSupport s;
    s.component = &target;
    s.kind = kind;
    s.sourceActions = actions;
    s.transferable = &data;
    if (kind == 0) s.location = KVUi::DropLocation{KVUi::Point(target.bounds().width() / 2 + x, 1), {}};
    return s;
  }
};

// Drags within the header: a move to the drop index, one step; onto its own place, refused.
TEST_F(SoundTransfers, DragsReorderInOneStep) {
  struct Case {
    const char* name;
    std::uint64_t from, onto;
    double x;  // from the target's centre
    std::vector<std::string> order;
    std::size_t selected, steps;
  };
  // A move that leaves the order as it was is no step.
  const std::vector<Case> cases = {
      {"first onto the right half of its own tab", 0, 0, 5, {"S0", "S1", "S2"}, 1, 0},
      {"first onto the right half of the second", 0, 1, 5, {"S1", "S0", "S2"}, 2, 1},
      {"last onto the left half of the first", 2, 0, -5, {"S2", "S0", "S1"}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor().undoQueue().clear();
    auto data = take(c.from);
    ASSERT_TRUE(data);
    auto s = support(tab(c.onto), *data, 0, c.x, 3);
    ASSERT_EQ(sounds->transferHandler().canImport(s), KVUi::Transfer::Move);
    EXPECT_EQ(sounds->transferHandler().import(s), KVUi::Transfer::Move);
    EXPECT_EQ(listNames(), c.order);
    EXPECT_EQ(tabNames(), c.order);
    EXPECT_EQ(slot().sounds().lead(), c.selected);
    EXPECT_EQ(editor().undoQueue().position(), c.steps);
    if (c.steps) editor().undo();
    EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S1", "S2"}));
  }
  auto data = take(0);
  auto own = support(tab(0), *data, 0, -5, 3);
  EXPECT_EQ(sounds->transferHandler().canImport(own), KVUi::Transfer::None) << "onto its own place";
  // Only tabs and names start a transfer.
  EXPECT_FALSE(sounds->transferHandler().create(*sounds->header()));
}

// The marker shows where a dragged sound would land, moving with the pointer from tab to tab; it
// sits in the header just before the tab it names, shows nothing after the last tab, on the
// dragged sound's own place, over a name or for a paste, and goes when the drag ends.
TEST_F(SoundTransfers, TheDropMarkerFollowsTheDrag) {
  auto data = take(0);
  ASSERT_TRUE(data);
  auto over = [&](KVUi::Component& target, double x, int kind = 0) {
    auto s = support(target, *data, kind, x, 3);
    return sounds->transferHandler().canImport(s);
  };
  enum Target { Tab, Name, Marker, Header };
  struct Step {
    const char* name;
    Target target;
    std::uint64_t tab;
    double x;
    int kind;
    KVUi::Transfer action;
    std::uint64_t marker;  // KVUi::NoRow: none shown
  };
  const std::vector<Step> steps = {
      {"left half of the second tab", Tab, 1, -5, 0, KVUi::Transfer::Move, 1},
      {"right half of the second tab", Tab, 1, 5, 0, KVUi::Transfer::Move, 2},
      {"onto the marker itself", Marker, 0, 0, 0, KVUi::Transfer::Move, 2},
      {"right half of the last tab", Tab, 2, 5, 0, KVUi::Transfer::Move, KVUi::NoRow},
      {"the header right of all tabs", Header, 0, 100000, 0, KVUi::Transfer::Move, KVUi::NoRow},
      {"back before the second tab", Tab, 1, -5, 0, KVUi::Transfer::Move, 1},
      {"its own place", Tab, 0, -5, 0, KVUi::Transfer::None, KVUi::NoRow},
      {"right half of the first tab", Tab, 0, 5, 0, KVUi::Transfer::Move, 1},
      {"the last tab's name", Name, 2, 0, 0, KVUi::Transfer::Copy, KVUi::NoRow},
      {"a paste on the second tab", Tab, 1, 0, 1, KVUi::Transfer::Move, KVUi::NoRow},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    KVUi::Component* target = nullptr;
    switch (st.target) {
    case Tab: target = &tab(st.tab); break;
    case Name: target = &name(st.tab); break;
    case Marker: target = sounds->dropMarker(); break;
    case Header: target = sounds->header().get(); break;
    }
    ASSERT_NE(target, nullptr);
    const KVUi::Component* before = sounds->dropMarker();
    EXPECT_EQ(over(*target, st.x, st.kind), st.action);
    EXPECT_EQ(sounds->markerIndex(), st.marker);
    KVUi::Component* marker = sounds->dropMarker();
    EXPECT_EQ(marker != nullptr, st.marker != KVUi::NoRow);
    if (!marker) continue;
    if (st.target == Marker) {
      EXPECT_EQ(marker, before) << "the same marker stays";
    }
    EXPECT_EQ(marker->id(), SoundPanel::markerId);
    EXPECT_EQ(marker->transferHandler(), &sounds->transferHandler());
    const KVUi::Panel& bar = *sounds->header();
    EXPECT_EQ(bar.indexOf(marker) + 1, bar.indexOf(sounds->tabButton(st.marker).get())) << "just before its tab";
    std::size_t markers = 0;
    for (const auto& c : bar.children()) markers += c->id() == SoundPanel::markerId;
    EXPECT_EQ(markers, 1u);
  }
  // Nothing from the steps changed the list.
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S1", "S2"}));
  slot().sounds().selectAndNotify(0, true);
  EXPECT_EQ(editor().undoQueue().position(), 0u);

  // A drop on the marker lands at its index; the drag's end takes the marker away.
  ASSERT_EQ(over(tab(1), 5), KVUi::Transfer::Move);
  ASSERT_NE(sounds->dropMarker(), nullptr);
  auto onMarker = support(*sounds->dropMarker(), *data, 0, 0, 3);
  ASSERT_EQ(sounds->transferHandler().canImport(onMarker), KVUi::Transfer::Move);
  EXPECT_EQ(sounds->transferHandler().import(onMarker), KVUi::Transfer::Move);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S1", "S0", "S2"}));
  sounds->transferHandler().dropDone(onMarker, KVUi::Transfer::Move);
  EXPECT_EQ(sounds->dropMarker(), nullptr);
  for (const auto& c : sounds->header()->children()) EXPECT_NE(c->id(), SoundPanel::markerId);

  // A drag that leaves the header ends the same way.
  ASSERT_EQ(over(tab(0), -5), KVUi::Transfer::Move);
  ASSERT_EQ(sounds->markerIndex(), 0u);
  auto left = support(tab(0), *data, 0, -5, 3);
  sounds->transferHandler().dropDone(left, KVUi::Transfer::None);
  EXPECT_EQ(sounds->dropMarker(), nullptr);
}

// The marker outlines its bounds with its pen and leaves the inside clear.
TEST_F(SoundTransfers, TheDropMarkerPaintsItsOutline) {
  auto data = take(0);
  auto s = support(tab(1), *data, 0, -5, 3);
  ASSERT_EQ(sounds->transferHandler().canImport(s), KVUi::Transfer::Move);
  KVUi::Component* marker = sounds->dropMarker();
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->minimalSize().w, 16);
  EXPECT_EQ(marker->minimalSize().h, 0);
  marker->setBounds({0, 0, 16, 12});
  KVUi::Graphics g(16, 12, 0);
  marker->paintComponent(g);
  const KVUi::Graphics::Pixels px = g.pixels();
  ASSERT_EQ(px.width, 16);
  auto alpha = [&](int x, int y) {
    std::uint32_t word;
    std::memcpy(&word, px.data + y * px.stride + x * 4, 4);
    return word >> 24;
  };
  struct Case {
    int x, y;
    bool painted;
  };
  const std::vector<Case> cases = {{0, 0, true}, {15, 0, true}, {0, 11, true}, {8, 0, true}, {0, 6, true}, {15, 11, true}, {8, 6, false}, {4, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    if (c.painted) EXPECT_GT(alpha(c.x, c.y), 0u);
    else EXPECT_EQ(alpha(c.x, c.y), 0u);
  }
}

// Paste on a tab inserts a copy (same name and identity) before it; a cut removes the sound
// from the list only; a paste on a name gives that tab's sound the parameters. One step each.
TEST_F(SoundTransfers, ClipboardCopyCutAndParameterPaste) {
  {
    OM::Ui::ProductLock lock(slot().root());
    p->soundShapes[0]->volume = 0.25f;
    p->soundShapes[0]->modulation[3].amount = 0.5f;
  }
  OM::SoundParams* s0 = p->soundShapes[0].get();
  auto data = take(0);
  auto paste = support(tab(2), *data, 1, 0, 1);
  EXPECT_EQ(sounds->transferHandler().import(paste), KVUi::Transfer::Copy);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S1", "S0", "S2"}));
  EXPECT_NE(p->soundShapes[2].get(), s0);
  EXPECT_EQ(p->soundShapes[2]->id, s0->id);
  EXPECT_EQ(slot().sounds().lead(), 2u);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  ASSERT_EQ(p->soundShapes.size(), 3u);

  // A cut: gone from the list, still played by its group.
  editor().undoQueue().clear();
  auto cut = take(1);
  KVUi::TransferSupport done = support(tab(1), *cut, 1, 0, 2);
  sounds->transferHandler().exportDone(done, KVUi::Transfer::Move);
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S2"}));
  EXPECT_EQ(p->groups[1]->sound->name, "S1");
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(listNames(), (std::vector<std::string>{"S0", "S1", "S2"}));

  // Dropped on the third tab's name: its sound takes the parameters, keeps name and identity.
  editor().undoQueue().clear();
  OM::SoundParams& s2 = *p->soundShapes[2];
  const OM::SoundParams before = s2;
  auto onName = support(name(2), *data, 0, 0, 3);
  ASSERT_EQ(sounds->transferHandler().canImport(onName), KVUi::Transfer::Copy);
  EXPECT_EQ(slot().sounds().lead(), 2u) << "the name's sound is selected";
  EXPECT_EQ(sounds->transferHandler().import(onName), KVUi::Transfer::Copy);
  EXPECT_FLOAT_EQ(s2.volume, 0.25f);
  EXPECT_FLOAT_EQ(s2.modulation[3].amount, 0.5f);
  EXPECT_EQ(s2.name, "S2");
  EXPECT_EQ(s2.id, before.id);
  EXPECT_EQ(p->soundShapes.size(), 3u);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_TRUE(s2 == before);
}

} // namespace

namespace {

// The tab menu's "Paste" is there while the clipboard holds a sound and the pressed part takes it:
// a name does, the close button (no handler) does not.
TEST_F(SoundTransfers, TheTabMenuPastesOnlyWhatThePressedPartTakes) {
  KVUi::clearClipboard();
  KVUi::Component& close = *tab(1).children().back();
  auto onName = sounds->tabMenu(name(1));
  auto onClose = sounds->tabMenu(close);
  ASSERT_EQ(onName->items().size(), 2u);
  EXPECT_EQ(onName->items()[0]->caption(), "Copy");
  EXPECT_EQ(onName->items()[1]->caption(), "Paste");
  EXPECT_FALSE(onName->items()[1]->enabledTest()) << "an empty clipboard";
  KVUi::setClipboard(take(0));
  EXPECT_TRUE(onName->items()[1]->enabledTest());
  EXPECT_FALSE(onClose->items()[1]->enabledTest()) << "the close button takes nothing";
  KVUi::clearClipboard();
  EXPECT_FALSE(onName->items()[1]->enabledTest());
}

} // namespace

namespace {

// A slot on the placeholder program: "new" first makes the slot a program, then its sound, all in
// one undo step; after the next slot edit a slot without a program shows "new" disabled.
class EmptySlotSounds : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    install(build.bank({{"Perf", {{0, "<none>"}}}}));
    slot = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots[0]);
    panel = KVLib::makeRef<SoundPanel>(*slot, SoundPanel::EditorFactory());
    editor().undoQueue().clear();
  }
  void TearDown() override {
    panel = nullptr;
    slot.reset();
    Fixture::TearDown();
  }
  std::unique_ptr<OM::Ui::SlotEditor> slot;
  KVLib::Ref<SoundPanel> panel;
};

TEST_F(EmptySlotSounds, NewMakesTheProgramFirstInOneStep) {
  ASSERT_EQ(&slot->program(), OM::Program::none());
  EXPECT_EQ(panel->tabCount(), 0u);
  KVUi::Component* news = panel->header()->findDescendant(SoundPanel::newButtonId);
  ASSERT_NE(news, nullptr);
  EXPECT_TRUE(news->isEnabled()) << "until the first slot edit";
  OM::Ui::newSound(*slot);
  ASSERT_NE(&slot->program(), OM::Program::none());
  EXPECT_EQ(slot->program().name(), "New Program");
  ASSERT_EQ(slot->program().soundShapes.size(), 1u);
  EXPECT_EQ(panel->tabCount(), 1u);
  EXPECT_EQ(panel->soundAt(0)->name, "New Sound");
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(&slot->program(), OM::Program::none());
  EXPECT_EQ(panel->tabCount(), 0u);
  { OM::Ui::Editor::Edit edit(*slot, OM::Ui::State::ProgramSlot); }
  EXPECT_FALSE(news->isEnabled());
}

} // namespace

namespace {

// Two slots on two programs: a sound dragged from the second slot's tabs onto the first slot's
// header, right of every tab, arrives as a copy at the end (same name and identity, another
// object); the second program keeps it. One step.
class TwoSlotSounds : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S0", {{"kick", 0, 63}}}, {"G1", "S1", {{"snare", 64, 127}}}}});
    q = build.program({"Q", {{"H0", "T0", {{"hat"}}}}});
    install(build.bank({{"Perf", {{0, "P"}, {1, "Q"}}}}));
    panel = KVLib::makeRef<OM::Ui::SlotPanel>(editor(), [](OM::Ui::SlotEditor& s, int n) -> KVLib::Ref<KVUi::Component> {
      return n == 5 ? KVLib::makeRef<SoundPanel>(s, SoundPanel::EditorFactory()) : KVLib::Ref<KVUi::Component>();
    });
    ASSERT_EQ(panel->views().size(), 2u);
    editor().undoQueue().clear();
  }
  void TearDown() override {
    panel = nullptr;
    Fixture::TearDown();
  }
  SoundPanel& sounds(std::size_t view) { return dynamic_cast<SoundPanel&>(*panel->views()[view]->programPanel(5)); }

  KVLib::Ref<OM::Program> p, q;
  KVLib::Ref<OM::Ui::SlotPanel> panel;
};

TEST_F(TwoSlotSounds, ADragFromAnotherSlotCopiesToTheEnd) {
  SoundPanel& to = sounds(0);
  SoundPanel& from = sounds(1);
  OM::SoundParams* t0 = q->soundShapes[0].get();
  auto data = from.transferHandler().create(*from.tabButton(0)->findDescendant(SoundPanel::tabId));
  ASSERT_TRUE(data);
  KVUi::TransferSupport s;
  s.component = to.header().get();
  s.sourceActions = 3;
  s.transferable = data.get();
  s.location = KVUi::DropLocation{KVUi::Point(100000, 1), {}};
  ASSERT_EQ(to.transferHandler().canImport(s), KVUi::Transfer::Copy) << "no Alt: a copy";
  EXPECT_EQ(to.transferHandler().import(s), KVUi::Transfer::Copy);
  ASSERT_EQ(p->soundShapes.size(), 3u);
  EXPECT_EQ(p->soundShapes[2]->name, "T0");
  EXPECT_EQ(p->soundShapes[2]->id, t0->id);
  EXPECT_NE(p->soundShapes[2].get(), t0);
  ASSERT_EQ(q->soundShapes.size(), 1u);
  EXPECT_EQ(q->soundShapes[0].get(), t0);
  EXPECT_EQ(to.tabCount(), 3u);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  editor().undo();
  EXPECT_EQ(p->soundShapes.size(), 2u);
  EXPECT_EQ(to.tabCount(), 2u);
}

} // namespace
