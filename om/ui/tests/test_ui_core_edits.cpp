// Edit scopes and undo: one gesture (however many nested edits) becomes one undo step, named by
// the first name given; nothing changed, no step; a failing begin leaves the editor usable; the
// queue keeps 20 steps; undo and redo restore the model and announce it. A test root snapshots
// the bank's program names for the program and group-list states.
#include "editortest.h"

#include <om/ui/core/wavecontext.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace EditorTest;
namespace Tags = OM::Ui::EditorTags;

namespace {

// Swaps a program's name with the one it saw when made.
class NameAction : public Editor::Action {
public:
  // The name seen at construction is the snapshot, so the action has to be made before the change
  // it is to undo.
  NameAction(KVLib::Ref<OM::Program> program, State state, std::string label = "Rename")
      : m_program(std::move(program)), m_name(m_program->name()), m_state(state), m_label(std::move(label)) {}
  // Undo and redo are the same exchange and rely on being called in turn. Made at A and followed
  // by a rename to A2, undo puts A back and keeps A2, and redo exchanges them again.
  void redo() override { swap(); }
  void undo() override { swap(); }
  std::string name() const override { return m_label; }
  void notify(Editor& editor) override { editor.notify(m_state, Tags::editChange); }
  // True while the program still has the name seen at the start. The commit uses this to drop
  // snapshots of programs that the edit did not touch.
  bool isEmpty() const override { return m_name == m_program->name(); }

private:
  void swap() {
    // The current name is copied out first, because setName replaces it. m_name is moved from and
    // refilled straight away, so it is not left in a moved-from state.
    std::string now = m_program->name();
    m_program->setName(std::move(m_name));
    m_name = std::move(now);
  }
  // Has to stay declared before m_name. Members are initialized in declaration order, and the
  // constructor reads the name through m_program after moving the argument into it.
  KVLib::Ref<OM::Program> m_program;
  std::string m_name;
  State m_state;
  std::string m_label;
};

// Sets a name when executed; undone by the snapshot it took.
class RenameAction : public NameAction {
public:
  // The base is initialized first and receives a copy of the reference, and only then is the
  // argument moved into m_target. The order cannot be turned round.
  RenameAction(KVLib::Ref<OM::Program> program, std::string to, std::string label, std::vector<std::string>* log = nullptr)
      : NameAction(program, State::Program, label), m_target(std::move(program)), m_to(std::move(to)), m_log(log) {}
  void redo() override {
    if (m_log) m_log->push_back("redo " + name());
    // A copy is passed so that m_to is still there for another redo.
    m_target->setName(std::string(m_to));
  }
  void undo() override {
    if (m_log) m_log->push_back("undo " + name());
    NameAction::undo();
  }
  // The action is made before its change, when the name still equals the snapshot. The inherited
  // comparison would call it empty at that point.
  bool isEmpty() const override { return false; }

private:
  KVLib::Ref<OM::Program> m_target;
  std::string m_to;
  // Not owned and may be null, in which case nothing is logged. A log that is given must live for
  // as long as the action can be undone or redone.
  std::vector<std::string>* m_log;
};

// The root that the editor asks for snapshots when an edit begins. Only Program and GroupList
// record anything, one NameAction per program, so edits of other states add a step only through
// what is nested in them or executed.
class Snapshots : public OM::Ui::EditingRoot {
public:
  using EditingRoot::EditingRoot;
  static KVLib::Ref<OM::EditorRoot> make(OM::Ombrix& p) { return KVLib::makeRef<Snapshots>(p); }

  void createUndo(State state) override {
    if (state == State::Program || state == State::GroupList)
      for (const auto& p : bank().programs) addAction(std::make_unique<NameAction>(p, state));
    // Thrown after the snapshots were added, so a failing Program begin has already put actions
    // into the batch that the editor must deal with.
    if (failOn == state) throw std::runtime_error("snapshot failed");
  }

  // Static, so that it can be set without access to the root that the factory made. It outlives
  // each test for the same reason, hence the reset in both SetUp and TearDown.
  inline static std::optional<State> failOn;
};

class Edits : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    Snapshots::failOn.reset();
    make(&Snapshots::make);
    program("A");
    program("B");
    install(build.bank({{"Perf", {{0, "A"}, {1, "B"}}}}));
  }
  void TearDown() override {
    Snapshots::failOn.reset();
    Fixture::TearDown();
  }
  // Bank programs are A and B (installed before the builder made more).
  OM::Program& at(std::size_t i) { return *plugin->bank().programs.at(i); }
  void rename(std::size_t i, const std::string& name) { at(i).setName(std::string(name)); }
  std::size_t steps() { return editor().undoQueue().size(); }
};

TEST_F(Edits, OneGestureIsOneStepWhateverItsNesting) {
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }
  EXPECT_EQ(steps(), 1u);
  {
    // GroupParams takes no snapshot in the test root. The step's content comes from the two edits
    // nested in it, its name from the inner one.
    Editor::Edit outer(editor(), State::GroupParams);
    {
      Editor::Edit inner(editor(), State::Program, "Inner");
      rename(1, "B2");
    }
    EXPECT_EQ(steps(), 1u) << "nothing is committed while the outer edit is open";
    Editor::Edit third(editor(), State::GroupList);
    rename(0, "A3");
  }
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(editor().undoQueue().undoName(), "Inner");
  // Takes back the whole second gesture: program 0 goes from A3 to A2, the name it had when the
  // outer edit opened, and program 1 from B2 to B. The first step is untouched until the next
  // undo.
  editor().undo();
  EXPECT_EQ(at(0).name(), "A2");
  EXPECT_EQ(at(1).name(), "B");
  editor().undo();
  EXPECT_EQ(at(0).name(), "A");
  editor().redo();
  editor().redo();
  EXPECT_EQ(at(0).name(), "A3");
  EXPECT_EQ(at(1).name(), "B2");
}

TEST_F(Edits, AnEditThatChangedNothingAddsNoStep) {
  // Made before the edit so that the Begin line is caught too. The 2 in the lines is the number of
  // State::Program.
  EditorLog log;
  { Editor::Edit edit(editor(), State::Program, "Nothing"); }
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"Begin edit 2 (Nothing)", "End edit 2", "No changes"}));
  // The name ended with its edit: a later unnamed change is not called after it.
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }
  EXPECT_EQ(editor().undoQueue().undoName(), "Rename");
}

TEST_F(Edits, TheStepIsNamedByTheFirstNameGiven) {
  struct Case {
    std::string outer, inner, expected;
  };
  for (const Case& c : std::vector<Case>{{"", "", "Rename"}, {"", "Inner", "Inner"}, {"Outer", "Inner", "Outer"}}) {
    {
      Editor::Edit outer(editor(), State::GroupParams, c.outer);
      Editor::Edit inner(editor(), State::Program, c.inner);
      // Appending makes every row a real change. Without one there would be no new step, and
      // undoName would still show that of the row before.
      rename(0, at(0).name() + "+");
    }
    EXPECT_EQ(editor().undoQueue().undoName(), c.expected) << c.outer << "/" << c.inner;
  }
}

TEST_F(Edits, AFailingBeginLeavesNothingOpen) {
  // Program (2) begins first, then the group parameters (3) fail.
  Snapshots::failOn = State::GroupParams;
  Recorder r(editor());
  // GroupParams is listed first, yet the events below show state 2 beginning before 3: the set is
  // worked through by state number, not in the order written.
  const Editor::States both{State::GroupParams, State::Program};
  EXPECT_THROW({ Editor::Edit e(editor(), both); }, std::runtime_error);
  EXPECT_FALSE(editor().isEditing());
  EXPECT_TRUE(editor().canEdit());
  EXPECT_EQ(shared().batchSize(), 0u) << "the program snapshots went with the failed edit";
  // State 3 is announced before its snapshot fails, so it needs its end event as well. The ends
  // come in reverse order, 3 and then 2, which leaves every begin matched for listeners.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 2", "EDITBEGI 2", "BEFOUNAC 3", "EDITBEGI 3",
                                                "EDITEND  3", "EDITEND  2"}));
  Snapshots::failOn = State::Program;
  // Inside an open catch-all edit the failure lowers its own depth only.
  {
    Editor::Edit all(editor(), State::All);
    EXPECT_THROW({ Editor::Edit e(editor(), State::Program); }, std::runtime_error);
    EXPECT_TRUE(editor().isEditing(State::All));
    // The depth is back at 1, not 0: the failed inner edit took away only its own level, and the
    // outer scope still closes normally.
    EXPECT_EQ(shared().catchAllDepth(), 1);
  }
  Snapshots::failOn.reset();
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }
  // The catch-all edit changed no name, so the single step is that of the last edit.
  EXPECT_EQ(steps(), 1u);
}

TEST_F(Edits, AListenerThatFailsAtTheEndStillLetsTheStepCommit) {
  // The end event is sent while the scope is being destroyed. An exception that got out of a
  // destructor there would terminate the program, so the editor has to catch it.
  auto h = editor().events().addListener(Tags::editEnd, [](const Editor::Event&) { throw std::runtime_error("end"); });
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }  // reported through the plug-in, not thrown
  h.reset();
  EXPECT_FALSE(editor().isEditing());
  EXPECT_EQ(steps(), 1u);
}

TEST_F(Edits, TheQueueKeepsTheLastTwentySteps) {
  for (int i = 0; i < 25; ++i) {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A" + std::to_string(i));
  }
  EXPECT_EQ(steps(), 20u);
  while (editor().undoQueue().canUndo()) editor().undo();
  // The edits set A0 to A24. The twenty steps kept are those that set A5 to A24, and undoing them
  // all stops at A4, the name before the oldest one kept.
  EXPECT_EQ(at(0).name(), "A4");
}

TEST_F(Edits, UndoAndRedoRestoreTheModelAndMoveTheCounter) {
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }
  const std::uint32_t afterCommit = shared().changeCounter();
  Recorder r(editor());
  editor().undo();
  EXPECT_EQ(at(0).name(), "A");
  // Undo counts as a further change: it raises the counter instead of setting it back to an
  // earlier value.
  EXPECT_GT(shared().changeCounter(), afterCommit);
  // EDITCHNG 2 is sent by the action's own notify. The two events for 40 frame the undo as a
  // whole.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 40", "EDITCHNG 2", "EDITCHNG 40"}));
  editor().undoQueue().redo();  // the window's own command sends nothing before
  EXPECT_EQ(at(0).name(), "A2");
  EXPECT_EQ(r.take(), (std::vector<std::string>{"EDITCHNG 2", "EDITCHNG 40"}));
}

TEST_F(Edits, ASingleUnnamedActionIsTheStepAndAnnouncesTwice) {
  Recorder r(editor());
  {
    Editor::Edit edit(editor(), State::Program);
    rename(0, "A2");
  }
  // Only program A changed: B's snapshot is dropped as empty.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 2", "EDITBEGI 2", "EDITEND  2", "EDITCHNG 2", "EDITCHNG 2",
                                                "EDITCHNG 40"}));
  // The cast works because a lone action is stored as it is, without a composite around it. One
  // EDITCHNG 2 above is the action's, the other the edit's.
  EXPECT_NE(dynamic_cast<NameAction*>(editor().undoQueue().undoActions().back().get()), nullptr);
}

TEST_F(Edits, ExecuteJoinsAnOpenEditOrMakesItsOwnStep) {
  editor().execute(std::make_unique<RenameAction>(plugin->bank().programs[0], "X", "To X"));
  editor().execute(std::make_unique<RenameAction>(plugin->bank().programs[0], "Y", "To Y"));
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(at(0).name(), "Y");
  {
    Editor::Edit edit(editor(), State::GroupList);
    rename(1, "B2");
    editor().execute(std::make_unique<RenameAction>(plugin->bank().programs[0], "Z", "To Z"));
    EXPECT_EQ(steps(), 2u);
  }
  EXPECT_EQ(steps(), 3u);
  // The rename by hand and the executed action went into one step, so a single undo takes back
  // both: Z to Y and B2 to B.
  editor().undo();
  EXPECT_EQ(at(0).name(), "Y");
  EXPECT_EQ(at(1).name(), "B");
}

TEST_F(Edits, ACompositeUndoesInReverseAndRedoesInOrder) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Editor::Action>> actions;
  actions.push_back(std::make_unique<RenameAction>(plugin->bank().programs[0], "X", "first", &log));
  actions.push_back(std::make_unique<RenameAction>(plugin->bank().programs[1], "Y", "second", &log));
  // Takes the actions over and leaves the vector empty. All of them run as one step.
  editor().executeAll(actions);
  EXPECT_TRUE(actions.empty());
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(editor().undoQueue().undoName(), "first") << "an unnamed composite shows its first action's name";
  Recorder r(editor());
  editor().undo();
  editor().redo();
  EXPECT_EQ(log, (std::vector<std::string>{"redo first", "redo second", "undo second", "undo first", "redo first",
                                           "redo second"}));
  // Each action in the composite announces itself, hence two EDITCHNG 2, followed by one closing
  // event for 40.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 40", "EDITCHNG 2", "EDITCHNG 2", "EDITCHNG 40",
                                                "BEFOUNAC 40", "EDITCHNG 2", "EDITCHNG 2", "EDITCHNG 40"}));
}

TEST_F(Edits, CanEditRefusesDuringUndoAndExclusiveEdits) {
  {
    Editor::Edit edit(editor(), State::Performance);
    EXPECT_FALSE(editor().canEdit());
  }
  {
    Editor::Edit edit(editor(), State::All);
    EXPECT_TRUE(editor().canEdit());
    Editor::Edit list(editor(), State::WaveList);
    EXPECT_TRUE(editor().canEdit());
  }
  // Begin and end are called by hand, without a scope. EXPECT is used because it carries on after
  // a failure, so endEdit still runs and the next state is not tested inside an open edit.
  for (int s : {0, 1, 2, 3, 6, 11, 14, 15, 18}) {
    editor().beginEdit(State(s));
    EXPECT_FALSE(editor().canEdit()) << s;
    editor().endEdit(State(s));
  }
  // Starts without a value, so the comparison with false below also fails if the undo callback was
  // never run.
  std::optional<bool> duringUndo;
  editor().undoQueue().push("probe", [] {}, [&] { duringUndo = editor().canEdit(); });
  editor().undo();
  EXPECT_EQ(duringUndo, false);
}

TEST_F(Edits, DestroyedActionsAreCounted) {
  // The counter is shared by the whole process and other tests add to it, so only the difference
  // means anything.
  const std::uint64_t before = OM::Ui::destroyedEditorActions().load();
  { NameAction a(plugin->bank().programs[0], State::Program); }
  EXPECT_EQ(OM::Ui::destroyedEditorActions().load(), before + 1);
}

TEST_F(Edits, MovedScopesEndTheirEditOnce) {
  Recorder r(editor());
  {
    Editor::Edit a(editor(), State::WaveList);
    // The edit passes to b, and a is left with nothing to end.
    Editor::Edit b(std::move(a));
    Editor::Edit c(editor(), State::MatrixList);
    c = std::move(b);  // ends 30 first
    EXPECT_FALSE(editor().isEditing(State::MatrixList));
    EXPECT_TRUE(editor().isEditing(State::WaveList));
  }
  // Four scopes' worth of moves but one end per state: 30 when c is overwritten, 28 when c is
  // destroyed. The moved-from a and b send nothing.
  EXPECT_EQ(r.take(), (std::vector<std::string>{"BEFOUNAC 28", "EDITBEGI 28", "BEFOUNAC 30", "EDITBEGI 30",
                                                "EDITEND  30", "EDITCHNG 30", "EDITEND  28", "EDITCHNG 28"}));
}

} // namespace
