// The group tab: the menu's entries and when they are enabled, the toolbar's bindings, the
// program bounds (kept within 0..127, unreadable text refused, one gesture one undo step) and
// the key-switch editor's toggle.
#include "paneltest.h"

#include <om/ui/panels/grouplist/grouplist.h>
#include <om/ui/panels/grouplist/grouppanel.h>
#include <om/ui/panels/grouplist/keyswitch.h>

#include <kvui/widgets/button.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace EditorTest;
using OM::Ui::GroupPanel;
using OM::Ui::SlotEditor;

namespace {

class GroupTab : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    p = build.program({"P", {{"G0", "S", {{"a"}}}, {"G1", "S", {{"b"}}}, {"G2", "S", {{"c"}}}}});
    install(build.bank({{"Perf", {{0, "P"}, {1, "<none>"}}}}));
    editor().setActive(true);
  }
  void TearDown() override {
    panel = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  GroupPanel& open(std::size_t slot) {
    panel = nullptr;
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(slot));
    panel = KVLib::makeRef<GroupPanel>(*se);
    return *panel;
  }
  void select(const std::vector<std::size_t>& indices) {
    se->groups().clearAndNotify();
    for (std::size_t i : indices) se->groups().selectAndNotify(i, false);
  }
  // The menu entry of that text (the submenu's too), null for none.
  static KVUi::Menu::Item* entry(const KVUi::Menu::Items& items, const std::string& text) {
    for (const auto& i : items) {
      if (i->caption() == text) return i.get();
      if (i->submenu)
        for (const auto& sub : i->submenu->items())
          if (sub->caption() == text) return sub.get();
    }
    return nullptr;
  }
  // The toolbar's control with that tooltip.
  KVUi::Component* tool(const std::string& tip) {
    for (const auto& c : panel->children().front()->children())
      if (const auto* t = std::get_if<std::string>(&c->tooltipValue()); t && *t == tip) return c.get();
    return nullptr;
  }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<GroupPanel> panel;
};

TEST_F(GroupTab, TheMenuHoldsFourteenEntriesInOrder) {
  open(0);
  const auto items = GroupPanel::menuItems(*se);
  std::vector<std::string> texts;
  for (const auto& i : items) texts.push_back(i->has(KVUi::Menu::Item::Separator) ? "-" : i->caption());
  const std::vector<std::string> expected = {"New", "Duplicate", "Delete", "-", "Select all", "-", "Merge", "-",
                                             "Delete unused items", "-", "Bake", "-", "Separate overlapping regions",
                                             "Export as multisample"};
  EXPECT_EQ(texts, expected);
  ASSERT_NE(entry(items, "Pitch"), nullptr);
  ASSERT_NE(entry(items, "Volume/pan"), nullptr);
}

struct EnabledCase {
  std::size_t slot;
  std::vector<std::size_t> selected;
  std::vector<std::pair<std::string, bool>> entries;
};

TEST_F(GroupTab, MenuEntriesAreEnabledByTheSelection) {
  const EnabledCase cases[] = {
      {0, {1}, {{"Merge", false}, {"Duplicate", true}, {"Delete", true}, {"Pitch", true}, {"Select all", true}}},
      {0, {0, 2}, {{"Merge", true}, {"Volume/pan", true}}},
      {0, {}, {{"Merge", false}, {"Duplicate", false}, {"Delete", false}, {"Pitch", false}, {"Select all", true},
               {"Delete unused items", true}}},
      {1, {}, {{"Select all", false}, {"Delete unused items", false}, {"Duplicate", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot * 100 + c.selected.size());
    open(c.slot);
    select(c.selected);
    const auto items = GroupPanel::menuItems(*se);
    for (const auto& [text, enabled] : c.entries) {
      KVUi::Menu::Item* i = entry(items, text);
      ASSERT_NE(i, nullptr) << text;
      ASSERT_TRUE(bool(i->enabledTest)) << text;
      EXPECT_EQ(i->enabledTest(), enabled) << text;
    }
  }
}

TEST_F(GroupTab, SelectAllKeepsTheLead) {
  open(0);
  select({1});
  entry(GroupPanel::menuItems(*se), "Select all")->action();
  EXPECT_EQ(se->groups().size(), 3u);
  EXPECT_EQ(se->groups().lead(), 1u);
}

TEST_F(GroupTab, TheToolbarFollowsTheProgramAndTheGroupSelection) {
  open(1);
  for (const char* tip : {"Duplicate group(s)", "Program MIDI bounds low key", "Program MIDI bounds high velocity"}) {
    ASSERT_NE(tool(tip), nullptr) << tip;
    EXPECT_FALSE(tool(tip)->isEnabled()) << tip;
  }
  EXPECT_TRUE(tool("Create new group")->isEnabled());
  // The none program's bounds.
  EXPECT_EQ(panel->boundsModel(2)->number(), OM::Program::none()->bounds.high.key);
  open(0);
  select({});
  EXPECT_TRUE(tool("Duplicate group(s)")->isEnabled());
  EXPECT_TRUE(tool("Program MIDI bounds low key")->isEnabled());
  EXPECT_FALSE(tool("Delete group")->isEnabled());
  select({2});
  EXPECT_TRUE(tool("Delete group")->isEnabled());
}

struct BoundsCase {
  std::size_t byte;
  KVUi::Value value;
  std::optional<int> stored;  // none: refused
};

TEST_F(GroupTab, ProgramBoundsStayWithinTheirRange) {
  open(0);
  const BoundsCase cases[] = {
      {1, KVUi::Value(std::string("64")), 64},
      {1, KVUi::Value(std::int8_t(-5)), 0},
      {3, KVUi::Value(std::string("loud")), std::nullopt},
      {3, KVUi::Value(std::string("300")), 127},
      {0, KVUi::Value(std::string("60")), 60},
  };
  auto byte = [this](std::size_t i) {
    const Midi::Bounds& b = p->bounds;
    const Midi::Note& n = i < 2 ? b.low : b.high;
    return int(i % 2 == 0 ? n.key : n.velocity);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toString());
    const int before = byte(c.byte);
    if (c.stored) {
      panel->boundsModel(c.byte)->setValue(c.value);
      EXPECT_EQ(byte(c.byte), *c.stored);
    } else {
      EXPECT_ANY_THROW(panel->boundsModel(c.byte)->setValue(c.value));
      EXPECT_EQ(byte(c.byte), before);
    }
  }
  panel->boundsModel(0)->setNumber(-20);
  EXPECT_EQ(byte(0), 0);
}

TEST_F(GroupTab, ABoundsGestureIsOneUndoStep) {
  open(0);
  auto* low = dynamic_cast<KVUi::TextSlider*>(tool("Program MIDI bounds low velocity"));
  ASSERT_NE(low, nullptr);
  const int before = p->bounds.low.velocity;
  const std::size_t steps = editor().undoQueue().size();
  low->beginEdit();
  low->model()->setNumber(10);
  low->model()->setNumber(20);
  low->endEdit();
  EXPECT_EQ(p->bounds.low.velocity, 20);
  EXPECT_EQ(editor().undoQueue().size(), steps + 1);
  editor().undo();
  EXPECT_EQ(p->bounds.low.velocity, before);
}

TEST_F(GroupTab, TheKeySwitchEditorStartsHiddenAndFollowsItsToggle) {
  open(0);
  auto& ks = panel->keySwitchEditor();
  EXPECT_FALSE(ks.isVisible());
  EXPECT_EQ(ks.id(), OM::Ui::KeySwitchEditor::componentId);
  EXPECT_EQ(panel->groupList().id(), GroupPanel::listId);
  auto* toggle = dynamic_cast<KVUi::Button*>(tool("Open key switch editor"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_EQ(toggle->id(), GroupPanel::toggleId);
  // Pressed as a toggle: shown, then hidden again.
  toggle->setSelected(true);
  EXPECT_TRUE(ks.isVisible());
  EXPECT_TRUE(toggle->isSelected());
  toggle->setSelected(false);
  EXPECT_FALSE(ks.isVisible());
  panel->toggleModel()->setNumber(1);
  EXPECT_TRUE(ks.isVisible());
}

} // namespace
