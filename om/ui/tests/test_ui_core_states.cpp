// Editor states as sets (position order, not value order) and the events of one edit: which
// tags in which order for which states, the catch-all state's nesting, and what a listener of
// one tag receives.
#include <om/ui/core/states.h>

#include "editortest.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace EditorTest;
using OM::Ui::StateSet;
namespace Tags = OM::Ui::EditorTags;

namespace {

std::vector<int> forward(const StateSet& s) {
  std::vector<int> out;
  for (State x : s) out.push_back(int(x));
  return out;
}

std::vector<int> backward(const StateSet& s) {
  std::vector<int> out;
  for (State x : s.reversed()) out.push_back(int(x));
  return out;
}

TEST(EditorStates, SetsIterateByPositionBothWays) {
  struct Case {
    std::vector<int> built;
    std::vector<int> order;
  };
  const std::vector<Case> cases = {
      {{22, 3, 40}, {3, 22, 40}},
      {{28, 29}, {29, 28}},
      {{25, 3}, {3, 25}},
      {{22, 23, 24, 27, 26, 25, 30, 28, 29}, {29, 28, 30, 25, 26, 27, 24, 23, 22}},
      {{32, 31, 34, 33, 35}, {33, 34, 31, 32, 35}},
      {{40, 18, 0, 38}, {0, 18, 38, 40}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    StateSet s;
    for (int v : c.built) s.add(State(v));
    EXPECT_EQ(forward(s), c.order);
    std::vector<int> reversed(c.order.rbegin(), c.order.rend());
    EXPECT_EQ(backward(s), reversed);
    EXPECT_EQ(s.size(), c.order.size());
  }
}

TEST(EditorStates, AddRemoveAndContainsAnswerChanges) {
  StateSet s{State::GroupList, State::All};
  EXPECT_FALSE(s.add(State::GroupList));
  EXPECT_TRUE(s.add(State::Saved));
  EXPECT_TRUE(s.contains(State::Saved));
  EXPECT_TRUE(s.remove(State::All));
  EXPECT_FALSE(s.remove(State::All));
  EXPECT_EQ(forward(s), (std::vector<int>{25, 39}));
  EXPECT_TRUE(s.intersects(StateSet{State::Saved, State::Program}));
  EXPECT_FALSE(s.intersects(StateSet{State::Program}));
}

TEST(EditorStates, AValueOutsideTheListIsRejected) {
  for (int v : {-1, 41, 64}) {
    EXPECT_THROW(StateSet::position(State(v)), std::out_of_range) << v;
    StateSet s;
    EXPECT_THROW(s.add(State(v)), std::out_of_range) << v;
  }
  EXPECT_EQ(StateSet::position(State::SegmentList), 22u);
  EXPECT_EQ(StateSet::position(State::PerformanceList), 30u);
  EXPECT_EQ(StateSet::at(31), State::Bank);
}

TEST(EditorStates, TagsKeepTheirEightCharacters) {
  EXPECT_EQ(Tags::editEnd, KVUi::Event::tag("EDITEND "));
  EXPECT_NE(Tags::editEnd, KVUi::Event::tag("EDITEND\0"));
  EXPECT_EQ(describe(Tags::beforeAction, State::All), "BEFOUNAC 40");
  EXPECT_EQ(describe(Tags::editEdit, State::Program), "EDITEDIT 2");
}

class EditorEvents : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
  }
};

TEST_F(EditorEvents, AnEditWithoutChangesAnnouncesItsStateInOrder) {
  Recorder r(editor());
  { Editor::Edit edit(editor(), State::GroupList); }
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 25", "EDITBEGI 25", "EDITEND  25", "EDITCHNG 25"}));
}

TEST_F(EditorEvents, ASetBeginsInPositionOrderAndEndsInReverse) {
  Recorder r(editor());
  {
    Editor::Edit edit(editor(), Editor::States{State::GroupList, State::GroupParams});
    edit.edited();
  }
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 3", "EDITBEGI 3", "BEFOUNAC 25", "EDITBEGI 25",
                                                "EDITEDIT 3", "EDITEDIT 25", "EDITEND  25", "EDITCHNG 25",
                                                "EDITEND  3", "EDITCHNG 3"}));
}

TEST_F(EditorEvents, OnlyTheOutermostCatchAllEditActs) {
  Recorder r(editor());
  {
    Editor::Edit outer(editor(), State::All);
    {
      Editor::Edit inner(editor(), State::All);
      EXPECT_EQ(shared().catchAllDepth(), 2);
    }
    EXPECT_TRUE(editor().isEditing(State::All));
  }
  EXPECT_FALSE(editor().isEditing());
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 40", "EDITBEGI 40", "BEFOUNAC 40", "EDITEND  40",
                                                "EDITCHNG 40"}));
}

TEST_F(EditorEvents, NestedEditsOfOtherStatesEndOneByOne) {
  Recorder r(editor());
  {
    Editor::Edit outer(editor(), State::GroupParams);
    { Editor::Edit inner(editor(), State::GroupList); }
    EXPECT_TRUE(editor().isEditing(State::GroupParams));
    EXPECT_FALSE(editor().isEditing(State::GroupList));
  }
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 3", "EDITBEGI 3", "BEFOUNAC 25", "EDITBEGI 25",
                                                "EDITEND  25", "EDITCHNG 25", "EDITEND  3", "EDITCHNG 3"}));
}

TEST_F(EditorEvents, AListenerOfOneTagHearsEveryStateAndTheRootHearsEverything) {
  std::vector<int> states;
  auto h = editor().events().addListener(Tags::editChange, [&](const Editor::Event& e) { states.push_back(int(e.state)); });
  std::vector<std::string> rootSeen;
  KVLib::NotificationBinder::Handle rh(plugin->editorUi()->events.bind(
      [&](const OM::EditorRoot::Event& e) { rootSeen.push_back(describe(e.tag, e.state)); }));
  editor().notify(State::WaveList, Tags::editChange);
  editor().notify(State::Saved, Tags::editChange);
  editor().notify(State::Saved, Tags::editEnd);
  editor().notifyChanged();
  EXPECT_EQ(states, (std::vector<int>{28, 39, 40}));
  EXPECT_EQ(rootSeen, (std::vector<std::string>{"EDITCHNG 28", "EDITCHNG 39", "EDITEND  39", "EDITCHNG 40"}));
  // What the plug-in announces reaches the editor's listeners too.
  plugin->setProgramName(0, "x");
  EXPECT_EQ(states.back(), 0);
}

TEST_F(EditorEvents, TheEventCarriesTheHandleItWasSentThrough) {
  Editor copy(editor());
  const Editor* sender = nullptr;
  auto h = editor().events().addListener([&](const Editor::Event& e) { sender = e.source; });
  copy.notify(State::Bank, Tags::editChange);
  EXPECT_EQ(sender, &copy);
  { Editor::Edit edit(copy, State::WaveList); }
  EXPECT_EQ(sender, &copy);
}

} // namespace
