// The token dialog's separator model: what it reads for each stored character, what typed text
// and plain values store, and the refusals.
#include <om/ui/widgets/tokenmodels.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using OM::NameTokenSeparator;

TEST(TokenModels, TheSeparatorReadsAndStoresByItsNames) {
  struct Case {
    NameTokenSeparator stored;
    const char* text;
    std::int64_t index;
  };
  const Case cases[] = {{NameTokenSeparator::Space, "Space", 0},
                        {NameTokenSeparator::Underscore, "Underscore", 1},
                        {NameTokenSeparator::Dash, "Dash", 2},
                        {NameTokenSeparator::None, "None", 3}};
  // The model works on this variable itself: the test writes it directly to play the outside
  // change and reads it back to see what the model stored. It is declared before the model, so it
  // outlives it.
  NameTokenSeparator field = NameTokenSeparator::Space;
  KVPlug::BasicPollSource polls;
  auto model = OM::Ui::separatorModel(&polls, field);
  for (const Case& c : cases) {
    field = c.stored;
    // The field was changed behind the model's back; the poll gives the model its chance to pick
    // that up before it is read.
    polls.poll();
    EXPECT_EQ(model->value().toString(), c.text);
    EXPECT_EQ(model->number(), c.index) << c.text;
    // Put back to Space before each store, so that for the other three separators a store that did
    // nothing would show.
    field = NameTokenSeparator::Space;
    model->setValue(KVUi::Value(std::string(c.text)));
    EXPECT_EQ(field, c.stored) << "typed " << c.text;
    field = NameTokenSeparator::Space;
    model->setNumber(c.index);
    EXPECT_EQ(field, c.stored) << "index " << c.index;
  }
  // Dash, not Space, so that falling back to the default is a visible change.
  field = NameTokenSeparator::Dash;
  model->setValue(KVUi::Value(std::string()));
  EXPECT_EQ(field, NameTokenSeparator::Space) << "empty text: the default";
  // Dash again, so a refused value that still reset the field to Space would be caught.
  field = NameTokenSeparator::Dash;
  // The enumerated parameters' one text grammar refuses it.
  EXPECT_THROW(model->setValue(KVUi::Value(std::string("Comma"))), std::invalid_argument);
  EXPECT_EQ(field, NameTokenSeparator::Dash) << "nothing stored";
  // One past the last index, 3.
  EXPECT_THROW(model->setNumber(4), std::out_of_range);
  EXPECT_EQ(field, NameTokenSeparator::Dash) << "nothing stored";
  EXPECT_EQ(model->minimum(), 0);
  EXPECT_EQ(model->maximum(), 3);
}

TEST(TokenModels, TheActionListsHoldTheActionsInStoredOrder) {
  struct Case {
    std::shared_ptr<KVUi::ListModel> list;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {OM::Ui::autoMapActions(),
       {"Ignore", "Set root key", "Set single key", "Set low key", "Set high key", "Set low vel", "Set high vel", "Set name"}},
      {OM::Ui::matrixGenActions(), {"Ignore", "Matrix", "X Axis", "Y Axis"}},
  };
  for (const Case& c : cases) {
    // Stops the test on a mismatch, since the loop indexes the list by the length of texts.
    ASSERT_EQ(c.list->size(), c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(c.list->valueAt(i).toString(), c.texts[i]);
      EXPECT_FALSE(c.list->isEditable(i));
    }
    // Storing into a fixed entry is ignored without an exception; "Ignore" differs from entry 1 of
    // both lists, so an overwrite would show.
    c.list->store(KVUi::Value(std::string("Ignore")), 1);
    EXPECT_EQ(c.list->valueAt(1).toString(), c.texts[1]) << "entries stay";
    // The size is the first index past the end: 8 for the first list, 4 for the second.
    EXPECT_THROW(c.list->valueAt(c.texts.size()), std::out_of_range);
  }
}

} // namespace
