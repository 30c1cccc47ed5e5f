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

} // namespace
