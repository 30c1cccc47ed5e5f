// The wave-matrix list's transfers: matrices dragged within the list move, refused on their own
// row; pastes insert copies before the lead row; a cut removes and one undo restores; only saved,
// unmodified matrices also leave as files. And the list widget over the slot editor's selection.
#include "matrixtest.h"

#include <om/ui/panels/matrix/matrixlist.h>
#include <om/ui/panels/matrix/matrixlisttransfer.h>

#include <om/ui/transfer/flavours.h>

#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace {

using Matrices = std::vector<KVLib::Ref<OM::WaveMatrix>>;
using Names = std::vector<std::string>;

// Puts four matrices, A to D, in the bank and works on them through a transfer handler of its own,
// next to the list widget. A test makes a transferable, either from the selection with create() or
// by hand with carry(), wraps it in a support, and passes that to canImport, import or exportDone.
// Results are read as the order of names in the bank, with pointer comparisons where a copy must
// be told from its original.
class MatrixListTransfers : public MatrixTest::SlotFixture<EditorTest::WidgetFixture> {
protected:
  void SetUp() override {
    SlotFixture::SetUp();
    makeSlot();
    for (const char* name : {"A", "B", "C", "D"}) addMatrix({name, 2, 1, {"kick", "snare"}});
    se->matrices().setListAndSelectIndex(&plugin->editedBank().waveMatrices, 0);
    list = OM::Ui::makeMatrixList(*se);
    handler = KVLib::makeRef<OM::Ui::MatrixListTransferHandler>(*se);
    // Whether a drop copies or moves depends on the modifiers, so they start out empty; the test
    // with foreign matrices sets Alt itself.
    handler->modifiers = KVUi::ButtonState{};
  }
  void TearDown() override {
    // The handler and the list were both made from *se and are released before the base teardown.
    handler = nullptr;
    list = nullptr;
    SlotFixture::TearDown();
  }
  // The bank's own vector, not a copy, so names() and at() show the order as it is at the time of
  // the call.
  Matrices& bankList() { return plugin->editedBank().waveMatrices; }
  Names names() {
    Names out;
    for (const auto& m : bankList()) out.push_back(m->name());
    return out;
  }
  KVLib::Ref<OM::WaveMatrix> at(std::size_t i) { return bankList().at(i); }
  // The first row replaces the old selection and the others are added to it, which makes the last
  // row given the lead. With no rows the selection stays as it was.
  void selectRows(std::initializer_list<std::size_t> rows) {
    bool first = true;
    for (std::size_t r : rows) {
      se->matrices().selectAndNotify(r, first);
      first = false;
    }
  }
  // A drag (kind 0) onto a row, or a paste (kind 1, no row: the lead row).
  KVUi::TransferSupport support(const KVUi::Transferable& t, int kind, std::optional<std::uint64_t> row,
                                KVUi::TransferSet actions = KVUi::transferBit(KVUi::Transfer::Copy) |
                                                            KVUi::transferBit(KVUi::Transfer::Move)) {
    KVUi::TransferSupport s;
    // Only the address is kept, so the transferable has to outlive the support; the tests hold it
    // in a local variable.
    s.transferable = &t;
    s.kind = kind;
    s.component = list.get();
    s.sourceActions = actions;
    if (row) s.location = KVUi::DropLocation{{}, std::uint64_t(*row)};
    return s;
  }
  // Makes a transferable without the handler, so a test can carry matrices that are not selected
  // or not in the bank.
  static KVUi::SimpleSelection<Matrices> carry(Matrices m) {
    return KVUi::SimpleSelection<Matrices>(OM::Ui::matrixFlavour(), std::move(m));
  }

  KVLib::Ref<KVUi::List> list;
  KVLib::Ref<OM::Ui::MatrixListTransferHandler> handler;
};

TEST_F(MatrixListTransfers, DraggedMatricesMoveToTheDropRowInOneStep) {
  selectRows({0, 1});
  auto t = handler->create(*list);
  ASSERT_TRUE(t);
  auto s = support(*t, 0, 3);
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Move);
  const std::size_t before = steps();
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Move);
  // Row 3 is counted before anything is removed, and is D. A and B go in before D, and taking them
  // from the front moves C up to row 0.
  EXPECT_EQ(names(), (Names{"C", "A", "B", "D"}));
  EXPECT_EQ(steps(), before + 1);
  // The drop row is selected alone, whatever moved into it.
  EXPECT_EQ(se->matrices().size(), 1u);
  // Two matrices left from above and two came in below, so row 3 is D again: the lead is none of
  // the moved ones.
  EXPECT_EQ(se->matrices().lead(), 3u);
  EXPECT_EQ(list->selectionModel()->lead(), 3u);
  editor().undo();
  EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));
}

TEST_F(MatrixListTransfers, AMatrixDroppedOnItsOwnRowIsRefused) {
  struct Case {
    std::vector<std::size_t> dragged;
    std::uint64_t row;
    KVUi::Transfer expected;
  } cases[] = {
      {{0}, 0, KVUi::Transfer::None},
      {{1}, 1, KVUi::Transfer::None},
      {{1, 2}, 1, KVUi::Transfer::None},
      {{1, 2}, 2, KVUi::Transfer::Move},  // the first one is not on its row
  };
  // The first dragged matrix decides. B and C dropped on row 1 are refused because B is already
  // there; dropped on row 2 they may move, although C is on that row.
  for (const Case& c : cases) {
    Matrices dragged;
    for (std::size_t i : c.dragged) dragged.push_back(at(i));
    auto t = carry(dragged);
    auto s = support(t, 0, c.row);
    EXPECT_EQ(handler->canImport(s), c.expected) << c.row;
    // The permitted move is only asked about, not carried out, so the rows keep their order.
    if (c.expected != KVUi::Transfer::None) continue;
    const std::size_t before = steps();
    // import has to refuse as well, leaving neither a changed order nor an empty undo step.
    EXPECT_EQ(handler->import(s), KVUi::Transfer::None);
    EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));
    EXPECT_EQ(steps(), before);
  }
}

TEST_F(MatrixListTransfers, APasteInsertsCopiesBeforeTheLeadRow) {
  // References to the originals C and D, kept to compare pointers later: a copy has the same name,
  // so names() can't tell the two apart.
  const Matrices pasted{at(2), at(3)};
  auto t = carry(pasted);
  selectRows({1});
  auto s = support(t, 1, std::nullopt, KVUi::transferBit(KVUi::Transfer::Copy));
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  // Row 1 was B, so the copies of C and D go in before it while the originals stay at the end.
  EXPECT_EQ(names(), (Names{"A", "C", "D", "B", "C", "D"}));
  EXPECT_NE(at(1).get(), pasted[0].get());
  EXPECT_NE(at(2).get(), pasted[1].get());
  // The lead is still row 1, which now holds the first pasted copy.
  EXPECT_EQ(se->matrices().lead(), 1u);
  // Nothing selected: at the end.
  se->matrices().setListAndNotify(&bankList());
  se->matrices().clearAndNotify();
  auto s2 = support(t, 1, std::nullopt, KVUi::transferBit(KVUi::Transfer::Copy));
  EXPECT_EQ(handler->import(s2), KVUi::Transfer::Copy);
  // Six rows from the first paste plus two more.
  EXPECT_EQ(names().size(), 8u);
  EXPECT_EQ(names().back(), "D");
  // A paste that allows a move (a cut's) still copies: the list never holds one matrix twice.
  se->matrices().selectAndNotify(0, true);
  // The default actions allow both copy and move, as a cut does.
  auto s3 = support(t, 1, std::nullopt);
  EXPECT_EQ(handler->canImport(s3), KVUi::Transfer::Copy);
  handler->import(s3);
  ASSERT_EQ(names().size(), 10u);
  // With row 0 as the lead, the new copies are rows 0 and 1.
  EXPECT_NE(at(0).get(), pasted[0].get());
  EXPECT_NE(at(1).get(), pasted[1].get());
}

TEST_F(MatrixListTransfers, ACutRemovesTheMatricesAndOneUndoBringsThemBack) {
  selectRows({1, 2});
  auto t = handler->create(*list);
  ASSERT_TRUE(t);
  KVUi::TransferSupport cut = support(*t, 1, std::nullopt);
  const std::size_t before = steps();
  // The source side of a cut: B and C leave the bank when the export is reported as a move, not
  // when the transferable is created.
  handler->exportDone(cut, KVUi::Transfer::Move);
  EXPECT_EQ(names(), (Names{"A", "D"}));
  EXPECT_EQ(steps(), before + 1);
  editor().undo();
  EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));
  // A copy removes nothing; pasting afterwards inserts copies.
  KVUi::TransferSupport copy = support(*t, 1, std::nullopt, KVUi::transferBit(KVUi::Transfer::Copy));
  handler->exportDone(copy, KVUi::Transfer::Copy);
  EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));
  // D becomes the lead, so the paste goes in before row 3 and the copy of B lands on that row.
  se->matrices().setListAndSelectIndex(&bankList(), 3);
  // Taken after the undo, so this is the B now in the list, to be compared with its copy on row 3.
  const OM::WaveMatrix* b = at(1).get();
  EXPECT_EQ(handler->import(copy), KVUi::Transfer::Copy);
  EXPECT_EQ(names(), (Names{"A", "B", "C", "B", "C", "D"}));
  EXPECT_NE(at(3).get(), b);
}

TEST_F(MatrixListTransfers, OnlySavedUnmodifiedMatricesLeaveAsFiles) {
  se->matrices().clearAndNotify();
  EXPECT_FALSE(handler->create(*list)) << "nothing selected";
  const auto& files = KVUi::PlatformTransferable::FileFlavour::instance();
  at(0)->setUrl("file:///tmp/a.omx");
  at(1)->setUrl("file:///tmp/b.omx");
  at(0)->markSaved();
  at(1)->markSaved();
  struct Case {
    std::vector<std::size_t> rows;
    bool touchFirst;
    bool asFiles;
  } cases[] = {
      {{0, 1}, false, true},
      {{0, 1, 2}, false, false},  // C was never saved
      {{0, 1}, true, false},      // A has unsaved changes
  };
  // Order matters: touch() on A is not taken back, so the case that needs A modified comes last.
  for (const Case& c : cases) {
    if (c.touchFirst) at(0)->touch();
    se->matrices().clearAndNotify();
    for (std::size_t r : c.rows) se->matrices().selectAndNotify(r, false);
    auto t = handler->create(*list);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isDataFlavourSupported(OM::Ui::matrixFlavour()));
    // One matrix that can't go as a file withdraws the file flavour for the whole selection; the
    // matrix flavour is offered regardless.
    EXPECT_EQ(t->isDataFlavourSupported(files), c.asFiles) << c.rows.size() << c.touchFirst;
    const Matrices carried = OM::Ui::takeMatrixList(OM::Ui::matrixFlavour(), *t);
    ASSERT_EQ(carried.size(), c.rows.size());
    // The transfer carries the bank's own matrices, not copies. Copying is left to import, which
    // is how it can tell a move within the list from a foreign matrix.
    EXPECT_EQ(carried.front().get(), at(c.rows.front()).get());
    if (c.asFiles) {
      // any_cast throws if the data is not a vector of strings, so this line checks the type too.
      const auto paths = std::any_cast<std::vector<std::string>>(t->data(files));
      EXPECT_EQ(paths.size(), 2u);
    }
  }
}

TEST_F(MatrixListTransfers, ForeignMatricesAreCopiedAndOtherDataRefused) {
  auto foreign = build.matrix({"X", 1, 1, {"kick"}});
  auto t = carry({foreign});
  // Alt makes the drop a move, which for a matrix the list does not hold still inserts a copy.
  for (bool alt : {false, true}) {
    handler->modifiers = KVUi::ButtonState(alt ? KVUi::ButtonState::Alt : 0);
    auto s = support(t, 0, 1);
    EXPECT_EQ(handler->canImport(s), alt ? KVUi::Transfer::Move : KVUi::Transfer::Copy);
    handler->import(s);
    EXPECT_EQ(names(), (Names{"A", "X", "B", "C", "D"})) << alt;
    // Even when the drop counts as a move, the foreign matrix itself does not enter the bank.
    EXPECT_NE(at(1).get(), foreign.get());
    // Restores A to D, so the pass with Alt starts from the same rows.
    editor().undo();
  }
  // The text equals the name of a matrix in the list and is still refused: the flavour counts, not
  // the content.
  KVUi::TextSelection text("A");
  auto s = support(text, 0, 1);
  EXPECT_EQ(handler->canImport(s), KVUi::Transfer::None);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::None);
  EXPECT_EQ(names(), (Names{"A", "B", "C", "D"}));
}

TEST_F(MatrixListTransfers, TheListFollowsTheSlotEditorsSelectionAndMarksUnsavedRows) {
  // Checked in both directions: a row selected in the widget reaches the slot editor, and one
  // selected in the slot editor reaches the widget.
  list->selectionModel()->select(2, KVUi::ListSelectionModel::Replace);
  EXPECT_EQ(se->matrices().lead(), 2u);
  se->matrices().selectAndNotify(3, true);
  EXPECT_EQ(list->selectionModel()->lead(), 3u);
  // The list's transfers reach the matrix handler first.
  auto t = list->transferHandler()->create(*list);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->isDataFlavourSupported(OM::Ui::matrixFlavour()));
  auto model = std::static_pointer_cast<OM::Ui::MatrixListModel>(list->model());
  OM::Ui::MatrixRowEditor rows(model);
  at(2)->touch();
  for (std::size_t r = 0; r < 4; ++r) {
    // The row editor has one field that takes on the row asked for, so it is read before the next
    // call.
    auto c = rows.cellComponent(*list, model->valueAt(r), r, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(rows.field().modified(), r == 2) << r;
    EXPECT_EQ(rows.field().model()->value().toString(), at(r)->name());
  }
  EXPECT_FALSE(rows.cellComponent(*list, model->valueAt(0), 0, true)) << "editing uses the list's own field";
}

} // namespace
