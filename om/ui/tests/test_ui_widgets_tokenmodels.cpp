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
  NameTokenSeparator field = NameTokenSeparator::Space;
  KVPlug::BasicPollSource polls;
  auto model = OM::Ui::separatorModel(&polls, field);
  for (const Case& c : cases) {
    field = c.stored;
    polls.poll();
    EXPECT_EQ(model->value().toString(), c.text);
    EXPECT_EQ(model->number(), c.index) << c.text;
    field = NameTokenSeparator::Space;
    model->setValue(KVUi::Value(std::string(c.text)));
    EXPECT_EQ(field, c.stored) << "typed " << c.text;
    field = NameTokenSeparator::Space;
    model->setNumber(c.index);
    EXPECT_EQ(field, c.stored) << "index " << c.index;
  }
  field = NameTokenSeparator::Dash;
  model->setValue(KVUi::Value(std::string()));
  EXPECT_EQ(field, NameTokenSeparator::Space) << "empty text: the default";
  field = NameTokenSeparator::Dash;
  // The enumerated parameters' one text grammar refuses it.
  EXPECT_THROW(model->setValue(KVUi::Value(std::string("Comma"))), std::invalid_argument);
  EXPECT_EQ(field, NameTokenSeparator::Dash) << "nothing stored";
  EXPECT_THROW(model->setNumber(4), std::out_of_range);
  EXPECT_EQ(field, NameTokenSeparator::Dash) << "nothing stored";
  EXPECT_EQ(model->minimum(), 0);
  EXPECT_EQ(model->maximum(), 3);
}

} // namespace
