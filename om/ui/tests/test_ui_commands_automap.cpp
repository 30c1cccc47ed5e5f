// The token drivers: no dialog for an empty list, the last item's name as the dialog's example,
// the options written back only when the dialog is confirmed, and the matrix generator taking the
// slot's selected matrix as its template.
#include "optionfields.h"
#include "scripted.h"

#include <om/ui/commands/automap.h>
#include <om/ui/core/sloteditor.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using A = OM::MatrixGenOptions::TokenAction;
using Waves = std::vector<KVLib::Ref<OM::Wave>>;

// Answers the matrix token dialog: the queued options confirm, none cancels after scribbling.
struct MatrixTokens : EditorTest::Scripted {
  // The name is recorded before the answer is looked at, so a cancelled dialog counts as shown
  // too.
  bool editMatrixTokens(OM::MatrixGenOptions& options, const std::string& example) override {
    examples.push_back(example);
    if (!answer) {
      // Two Y-axis actions differ from the single Matrix action the test starts with, so a driver
      // that hands over the caller's own options without restoring them is caught.
      options.tokenActions.assign(2, A::YAxis);
      return false;
    }
    // The answer is not used up: it confirms each later dialog as well, which both cases of the
    // test's loop need.
    options = *answer;
    return true;
  }
  std::optional<OM::MatrixGenOptions> answer;
  std::vector<std::string> examples;
};

class MatrixDriver : public EditorTest::ScriptedFixture<MatrixTokens> {
protected:
  void SetUp() override {
    ScriptedFixture::SetUp();
    build.matrix({"Tpl", 3, 2, {"f", "f", "f", "f", "f", "f"}});
    build.program({"P", {{"G", "S", {{"matrix:Tpl"}}}}});
    install(build.bank({{"Perf", {{0, "P"}}}}));
    // The slot is looked up in the installed bank, so the bank has to be in place first.
    se = std::make_unique<OM::Ui::SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    for (const char* n : {"Pad_1", "Pad_2", "Pad_3"}) waves.emplace_back(build.wave(n));
  }
  void TearDown() override {
    se.reset();
    waves.clear();
    ScriptedFixture::TearDown();
  }
  std::unique_ptr<OM::Ui::SlotEditor> se;
  Waves waves;
};

TEST_F(MatrixDriver, AsksWithTheLastNameAndStoresOnlyAConfirmedChoice) {
  OM::MatrixGenOptions options;
  options.tokenActions = {A::Matrix};
  const OM::MatrixGenOptions original = options;
  EXPECT_TRUE(OM::Ui::runMatrixGenerator(*se, {}, options).empty());
  EXPECT_TRUE(ui->examples.empty()) << "no dialog for no waves";
  EXPECT_TRUE(OM::Ui::runMatrixGenerator(*se, waves, options).empty());
  EXPECT_EQ(ui->examples, (std::vector<std::string>{"Pad_3"}));
  EXPECT_TRUE(EditorTest::sameFields(options, original)) << "a cancelled dialog keeps the options";

  OM::MatrixGenOptions answer;
  // Split at the underscore, Pad_1 to Pad_3 give the matrix name Pad and the columns 1 to 3, hence
  // one matrix of 3 by 1; the template Tpl, 3 by 2, adds the second row.
  answer.tokenActions = {A::Matrix, A::XAxis};
  answer.separator = OM::NameTokenSeparator::Underscore;
  answer.useTemplateMatrix = true;
  ui->answer = answer;
  struct Case {
    const char* what;
    bool matrixSelected;
    std::size_t columns, rows;
  };
  for (const Case& c : {Case{"no matrix selected", false, 3, 1}, Case{"the selected matrix as template", true, 3, 2}}) {
    if (c.matrixSelected) se->matrices().selectItem(build.matrices.at("Tpl").get(), true);
    else se->matrices().clearAndNotify();
    const auto made = OM::Ui::runMatrixGenerator(*se, waves, options);
    // The first case shows the write-back; in the second the options already equal the answer and
    // have to stay so.
    EXPECT_TRUE(EditorTest::sameFields(options, answer)) << c.what;
    ASSERT_EQ(made.size(), 1u) << c.what;
    EXPECT_EQ(made[0]->name(), "Pad") << c.what;
    EXPECT_EQ(made[0]->columns(), c.columns) << c.what;
    EXPECT_EQ(made[0]->rows(), c.rows) << c.what;
    // Columns count from 0, so Pad_3 sits in column 2, with the template or without.
    EXPECT_EQ(made[0]->cell(2, 0).wave(), waves[2].get()) << c.what;
  }
}

} // namespace
