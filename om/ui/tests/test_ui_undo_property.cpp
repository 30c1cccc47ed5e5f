// Random gestures of every state, undone and redone to the bytes of each position.
#include "undoproperty.h"

namespace {

using UndoTest::UndoProperty;

TEST_F(UndoProperty, RandomSequencesUndoAndRedoToTheBytesOfEachPosition) {
  EXPECT_EQ(UndoTest::failingSequence(*this, 12), "");
}

// Every kind of step on its own, so a kind that fails is named at once.
TEST_F(UndoProperty, EachStepAloneUndoesAndRedoes) {
  for (std::size_t i = 0; i < steps().size(); ++i) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(steps()[i].name);
      EXPECT_EQ(check({{i, seed}, {i, seed + 10}}), "");
    }
  }
}

// Sequences the random runs once found failing, kept as they were shrunk.
TEST_F(UndoProperty, SequencesOnceFoundFailing) {
  auto step = [](const char* name) {
    for (std::size_t i = 0; i < steps().size(); ++i)
      if (std::string(steps()[i].name) == name) return i;
    ADD_FAILURE() << "no step " << name;
    return std::size_t(0);
  };
  // An assignment on a duplicated performance, undone: the duplicate reads unmodified again.
  EXPECT_EQ(check({{step("slot list"), 2576268116u}, {step("active performance"), 3488152891u},
                   {step("automation assignment"), 353738851u}}),
            "");
}

} // namespace
