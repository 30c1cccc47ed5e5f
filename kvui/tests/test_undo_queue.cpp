// The undo queue without a window: adds, trimming at the limit, undo and redo with their events,
// refusals, listeners that undo again, and actions that add while they are undone or redone.
#include <kvui/undo/queue.h>

#include "tagname.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace KVUi::Undo;

namespace {

// Records its applications in a shared log; can be told to refuse or to run something inside.
struct Step : Action {
  std::string label;
  std::vector<std::string>& log;
  bool refuse = false;
  std::function<void()> inside;
  Step(std::string l, std::vector<std::string>& g) : label(std::move(l)), log(g) {}
  void redo() override { apply("redo"); }
  void undo() override { apply("undo"); }
  std::string name() const override { return label; }
  void apply(const char* what) {
    if (inside) inside();
    if (refuse) throw AbortUndo("no " + label);
    log.push_back(std::string(what) + " " + label);
  }
};

struct Fixture {
  Queue q;
  std::vector<std::string> log, events;
  KVUi::Event::Registration reg;
  explicit Fixture(std::size_t limit = 20) : q(limit) {
    reg = q.addListener([this](const QueueEvent& e) {
      events.push_back(KVUiTest::shortTagName(e.tag) + (e.action ? " " + e.action->name() : "") + " @" + std::to_string(q.position()) + "/" +
                        std::to_string(q.size()) + (q.isApplying() ? " applying" : ""));
    });
  }
  Step* add(const std::string& name) {
    auto s = std::make_unique<Step>(name, log);
    Step* p = s.get();
    q.add(std::move(s));
    return p;
  }
};

} // namespace

TEST(UndoQueue, AddUndoRedoAndTheirEvents) {
  Fixture f;
  EXPECT_EQ(f.q.undoName(), "");
  EXPECT_EQ(f.q.redoName(), "");
  f.q.undo();
  f.q.redo();
  EXPECT_TRUE(f.events.empty()) << "nothing to undo or redo fires nothing";
  f.add("a");
  f.add("b");
  f.add("c");
  f.q.undo();
  f.q.undo();
  EXPECT_EQ(f.q.undoName(), "a");
  EXPECT_EQ(f.q.redoName(), "b");
  f.q.redo();
  f.add("d");  // drops c, the rest of the redo branch
  EXPECT_FALSE(f.q.canRedo());
  f.q.clear();
  const std::vector<std::string> expected{
      "UNDOADD a @1/1", "UNDOADD b @2/2", "UNDOADD c @3/3", "UNDOUNDO c @2/3 applying", "UNDOUNDO b @1/3 applying",
      "UNDOREDO b @2/3 applying", "UNDOADD d @3/3", "UNDOCLEA @0/0"};
  EXPECT_EQ(f.events, expected);
  EXPECT_EQ(f.log, (std::vector<std::string>{"undo c", "undo b", "redo b"}));
}

TEST(UndoQueue, TheLimitDropsTheOldestAfterTheAddEvent) {
  Fixture f(20);
  for (int i = 0; i < 21; ++i) f.add("s" + std::to_string(i));
  EXPECT_EQ(f.events.back(), "UNDOADD s20 @21/21") << "the listener still sees 21 actions";
  EXPECT_EQ(f.q.size(), 20u);
  EXPECT_EQ(f.q.position(), 20u);
  EXPECT_EQ(f.q.undoActions().front()->name(), "s1");
  for (int i = 0; i < 20; ++i) f.q.undo();
  EXPECT_FALSE(f.q.canUndo());
  EXPECT_EQ(f.q.redoActions().size(), 20u);
}

TEST(UndoQueue, RefusalsKeepThePositionOtherErrorsMoveIt) {
  Fixture f;
  Step* a = f.add("a");
  Step* b = f.add("b");
  b->refuse = true;
  EXPECT_THROW(f.q.undo(), AbortUndo);
  EXPECT_EQ(f.q.undoName(), "b");
  EXPECT_TRUE(f.q.canUndo());
  EXPECT_FALSE(f.q.isApplying());
  b->refuse = false;
  f.q.undo();
  b->refuse = true;
  EXPECT_THROW(f.q.redo(), AbortUndo);
  EXPECT_EQ(f.q.redoName(), "b");
  // Another error passes on with the position moved.
  a->inside = [] { throw std::logic_error("broken"); };
  EXPECT_THROW(f.q.undo(), std::logic_error);
  EXPECT_EQ(f.q.position(), 0u);
  EXPECT_FALSE(f.q.isApplying());
  EXPECT_EQ(f.events.size(), 3u) << "two adds and one undo: failures fire nothing";
}

TEST(UndoQueue, NestedAppliesFollowTheState) {
  Fixture f;
  f.add("a");
  f.add("b");
  // A listener of an undo that undoes again finds an undo running: nothing happens.
  int inner = 0;
  auto reg = f.q.addListener(Queue::Undone, [&](const QueueEvent&) {
    ++inner;
    f.q.undo();
  });
  f.q.undo();
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(f.q.position(), 1u);
  EXPECT_FALSE(f.q.canUndoNow() && f.q.isUndoing());
  reg.reset();
  // An undo from inside a redo is carried out.
  auto* c = f.add("c");
  f.q.undo();
  c->inside = [&] {
    if (f.q.isRedoing()) f.q.undo();
  };
  f.q.redo();
  EXPECT_EQ(f.log.back(), "redo c");
  EXPECT_EQ(f.q.position(), 1u);
}

TEST(UndoQueue, AnActionAddingDuringItsOwnUndoOrRedoStaysAlive) {
  // A model listener that records its own change adds while the action runs. In an undo the add
  // discards the running action's own slot; it must live on (ASan watches) and be reported, and a
  // refusal afterwards leaves the position where the add put it.
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse);
    Fixture f;
    f.add("a");
    Step* b = f.add("b");
    b->inside = [&] {
      if (f.q.isUndoing()) f.add("echo");
    };
    b->refuse = refuse;
    if (refuse) EXPECT_THROW(f.q.undo(), AbortUndo);
    else f.q.undo();
    EXPECT_EQ(f.q.position(), f.q.size()) << "never past the end";
    EXPECT_EQ(f.q.size(), 2u);
    EXPECT_EQ(f.q.undoName(), "echo");
    if (!refuse) {
      EXPECT_EQ(f.log.back(), "undo b");
      EXPECT_EQ(f.events.back(), "UNDOUNDO b @2/2 applying");
    }
  }
  // In a redo at the limit the add trims the oldest, the running action itself.
  Fixture f(1);
  Step* a = f.add("a");
  f.q.undo();
  a->inside = [&] {
    if (f.q.isRedoing()) f.add("echo");
  };
  f.q.redo();
  EXPECT_EQ(f.log.back(), "redo a");
  EXPECT_EQ(f.events.back(), "UNDOREDO a @1/1 applying");
  EXPECT_EQ(f.q.undoName(), "echo");
}

TEST(UndoQueue, PushedFunctionsAndEmptyOnes) {
  Queue q;
  int value = 0;
  q.push("set", [&] { value = 1; }, [&] { value = 0; });
  EXPECT_EQ(value, 0) << "push applies nothing";
  q.undo();
  EXPECT_EQ(value, 0);
  q.redo();
  EXPECT_EQ(value, 1);
  EXPECT_EQ(q.undoName(), "set");
  q.push("half", [] {}, nullptr);
  EXPECT_THROW(q.undo(), std::bad_function_call);
}
