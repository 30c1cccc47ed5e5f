// The setup panel's performance and program lists over the current bank.
#include "paneltest.h"

#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/panels/setup/programlist.h>

#include <om/model/bank.h>

#include <kvui/transfer/transferable.h>
#include <om/ui/core/sharedstate.h>

#include "testhost.h"
#include <kvui/widgets/textfield.h>

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SetupPanel::ProgramList;

namespace {

// The bank's list of T, and what a test needs to know of the type.
template <class T> struct Kind;
// The primary template has no body, so a type without its own specialization fails to compile. The
// typed tests reach either list through these three members: the bank's vector, the flavour used
// for transfers and the undo action's expected name.
template <> struct Kind<OM::Performance> {
  static std::vector<KVLib::Ref<OM::Performance>>& of(OM::Bank& b) { return b.performances; }
  static const KVUi::DataFlavour& flavour() { return OM::Ui::SetupPanel::performanceFlavour(); }
  static constexpr const char* rename = "Rename class OM::Performance";
};
template <> struct Kind<OM::Program> {
  static std::vector<KVLib::Ref<OM::Program>>& of(OM::Bank& b) { return b.programs; }
  static const KVUi::DataFlavour& flavour() { return OM::Ui::SetupPanel::programFlavour(); }
  static constexpr const char* rename = "Rename class OM::Program";
};

// Programs Keys, Bass, Lead; performances P1 (Keys, Bass), P2 (Keys), P3 (Lead).
template <class T> class ItemPage : public PanelFixture {
protected:
  using Model = typename ProgramList<T>::Model;
  // The bank names its programs, so the three programs are described first, then the bank is built
  // and installed, and the page comes last, over an editor that already has its bank. Both kinds
  // end up with three items, and the shared tests rely on that for their row numbers.
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    build.program({"Keys", {{"G", "S", {{"kick", 0, 127}}}}});
    build.program({"Bass", {{"G", "S", {{"kick", 0, 127}}}}});
    build.program({"Lead", {{"G", "S", {{"kick", 0, 127}}}}});
    install(build.bank({{"P1", {{0, "Keys"}, {1, "Bass"}}}, {"P2", {{0, "Keys"}}}, {"P3", {{0, "Lead"}}}}));
    page = KVLib::makeRef<ProgramList<T>>(editor());
  }
  // The page works on the fixture's editor, so its reference is dropped before the base class
  // tears down.
  void TearDown() override {
    page = nullptr;
    PanelFixture::TearDown();
  }
  Model& model() { return *page->model(); }
  OM::Bank& bank() { return plugin->editedBank(); }
  std::vector<KVLib::Ref<T>>& items() { return Kind<T>::of(bank()); }
  // Joins the names with single blanks, as in "Keys Bass Lead", so one comparison checks count,
  // order and content together. An empty list gives an empty string.
  std::string names() {
    std::string out;
    for (const auto& i : items()) out += (out.empty() ? "" : " ") + i->name();
    return out;
  }
  // Selects the rows, the last one the lead.
  void select(const std::vector<std::uint64_t>& rows) {
    // The qualified call runs the base class's clear directly, whatever the model itself declares
    // or overrides under that name.
    model().KVUi::ListSelectionModel::clear();
    // Add keeps the rows picked before, so {0, 2, 1} ends with three rows selected and row 1 as
    // the lead.
    for (std::uint64_t r : rows) model().select(r, KVUi::ListSelectionModel::Add);
  }
  std::string cell(std::uint64_t column, std::uint64_t row) { return model().valueAt({column, row}).toString(); }
  // The widget belongs to the column, not to a row, so one field serves the whole list and edits
  // whatever is selected. The static_cast is unchecked and relies on the Name column holding a
  // TextField.
  KVUi::TextField& nameField() { return static_cast<KVUi::TextField&>(*model().columnList().at(Model::Name).widget); }
  // One gesture of the name editor committing the text.
  void enter(const std::string& text) {
    // No row is passed in: the text goes to the current selection, so a test calls select() first.
    // The value is set between beginEdit and endEdit, which makes the change one gesture and lets
    // tests expect one undo step.
    KVUi::TextField& f = nameField();
    f.beginEdit();
    f.model()->setValue(KVUi::Value(text));
    f.endEdit();
  }
  // A click on a button cell of the lead row, as the table opens it: the release activates it.
  void click(std::uint64_t column) {
    // The cell opened is the lead's, so the row has to be selected before the click.
    page->table().edit({column, model().lead()});
    // A cast to a reference throws std::bad_cast when the column holds no button, so a wrong
    // column fails the test instead of being clicked blindly.
    auto& button = dynamic_cast<KVUi::Button&>(*model().columnList().at(column).widget);
    // The release has to come while the button is still armed, as it is the release that activates
    // it; disarming and ending the edit follow.
    button.model()->pressed(false);
    button.model()->setArmed(false);
    button.endEdit();
  }
  // Tests take this count beforehand and compare against it, so steps left by the set-up don't
  // matter.
  std::size_t undoSteps() { return editor().undoQueue().undoActions().size(); }

  KVLib::Ref<ProgramList<T>> page;
};

// Offers bytes of a list flavour as the platform's channel does: unpacked when read.
struct PackedOffer : KVUi::Transferable {
  // The bytes are moved in, but the flavour is kept by reference, so it has to outlive the offer.
  PackedOffer(const KVUi::DataFlavour& f, KVUi::DataFlavour::Bytes b) : flavour(f), bytes(std::move(b)) {}
  // Flavours are matched by name, not by address. Unpacking waits until the data is read, so
  // damaged bytes are still advertised by flavours() and come to light only when a handler asks
  // for them.
  std::any data(const KVUi::DataFlavour& f) const override {
    if (f.name() != flavour.name()) KVUi::throwUnsupportedFlavour();
    return flavour.unpackBytes(bytes);
  }
  KVUi::FlavourSet flavours() const override { return {&flavour}; }
  const KVUi::DataFlavour& flavour;
  KVUi::DataFlavour::Bytes bytes;
};

using Kinds = ::testing::Types<OM::Performance, OM::Program>;
// GoogleTest asks this class for the suffix of each typed suite, giving ItemPage/Performances and
// ItemPage/Programs. Any type other than Performance reads "Programs", so a third type needs a
// branch of its own.
class KindName {
public:
  template <class T> static std::string GetName(int) {
    return std::is_same_v<T, OM::Performance> ? "Performances" : "Programs";
  }
};
TYPED_TEST_SUITE(ItemPage, Kinds, KindName);

} // namespace

TYPED_TEST(ItemPage, ShowsTheBankListInOrderWithPositionsAndNames) {
  using Model = typename TestFixture::Model;
  auto& m = this->model();
  EXPECT_EQ(m.rowCount(), 3);
  EXPECT_EQ(m.columns(), 4u);
  const char* titles[] = {"", "", "#", "Name"};
  // The first two columns hold the Remove and Duplicate buttons and have no title.
  for (std::uint64_t c = 0; c < 4; ++c) EXPECT_EQ(m.columnTitle(c).toString(), titles[c]) << c;
  const char* positions[] = {"001", "002", "003"};
  for (std::uint64_t r = 0; r < 3; ++r) {
    // Positions count from one and are padded to three digits: row 0 reads "001".
    EXPECT_EQ(this->cell(Model::Position, r), positions[r]);
    EXPECT_EQ(this->cell(Model::Name, r), this->items()[r]->name());
    // A button cell's value is false at rest. The template keyword is needed because the type of m
    // depends on the test's type parameter.
    EXPECT_FALSE(m.valueAt({Model::Remove, r}).template as<bool>());
  }
  // The placeholder item is in no list; its position reads as a plain "-1", without the padding.
  EXPECT_EQ(m.positionText(TypeParam::none()), "-1");
  // Columns run from 0 to 3, so 4 is the first one outside and has to throw instead of giving an
  // empty value.
  EXPECT_THROW(m.valueAt({4, 0}), std::out_of_range);
  // "#" never edits, not even on a double click; the buttons edit on a left press over a row.
  KVUi::ButtonState dbl;
  dbl.bits = KVUi::ButtonState::Left | KVUi::ButtonState::DoubleClick;
  EXPECT_FALSE(m.shouldEdit(this->page->table(), {Model::Position, 0}, dbl));
  EXPECT_FALSE(m.isCellEditable({Model::Position, 0}));
  // Row 2 is the last of three and row 3 the first outside, so this pair pins the boundary. The
  // state without the left button, tried next on Duplicate, must not open an editor either.
  EXPECT_TRUE(m.shouldEdit(this->page->table(), {Model::Remove, 2}, dbl));
  EXPECT_FALSE(m.shouldEdit(this->page->table(), {Model::Remove, 3}, dbl));
  EXPECT_FALSE(m.shouldEdit(this->page->table(), {Model::Duplicate, 0}, KVUi::ButtonState()));
  EXPECT_TRUE(m.shouldEdit(this->page->table(), {Model::Name, 1}, dbl));
}

TYPED_TEST(ItemPage, RenamesEverySelectedItemOneActionEachAndOneUndoPutsThemBack) {
  const std::string before = this->names();
  // The rows are picked out of order and the lead is the middle one, so the rename can't depend on
  // the order of selection.
  this->select({0, 2, 1});
  const std::size_t steps = this->undoSteps();
  this->enter("Same");
  EXPECT_EQ(this->names(), "Same Same Same");
  // Three items were renamed, yet the queue grows by a single step: the renames of one gesture are
  // grouped.
  ASSERT_EQ(this->undoSteps(), steps + 1);
  for (const auto& i : this->items()) EXPECT_TRUE(i->isModified());
  this->editor().undo();
  EXPECT_EQ(this->names(), before);
  // Undo has to bring back the modified mark as well as the name; otherwise an item that is back
  // to its old state would still count as changed.
  for (const auto& i : this->items()) EXPECT_FALSE(i->isModified()) << i->name();
  this->editor().redo();
  EXPECT_EQ(this->names(), "Same Same Same");
}

TYPED_TEST(ItemPage, RenameActionsCarryTheTypeNameAndAnUnchangedNameAddsNone) {
  auto& m = this->model();
  TypeParam* first = this->items()[0].get();
  const std::size_t steps = this->undoSteps();
  // Renaming to the name already there is dropped before it reaches the queue.
  m.rename(first, first->name());
  EXPECT_EQ(this->undoSteps(), steps);
  m.rename(first, "Other");
  ASSERT_EQ(this->undoSteps(), steps + 1);
  // The newest action is at the back of the list.
  EXPECT_EQ(this->editor().undoQueue().undoActions().back()->name(), Kind<TypeParam>::rename);
  // A commit equal to the lead's name changes nothing, whatever the others are called.
  this->select({1, 0});
  // The lead is row 0, already called "Other" by the rename above. The commit is compared with the
  // lead alone, so row 1 keeps its own name although it is selected too.
  this->enter("Other");
  EXPECT_EQ(this->undoSteps(), steps + 1);
  EXPECT_NE(this->items()[1]->name(), "Other");
}

TYPED_TEST(ItemPage, RowButtonsRemoveAndDuplicateTheLeadItemAndTheSelectionFollows) {
  using Model = typename TestFixture::Model;
  const std::string before = this->names();
  // Row 2 is the last row, so after the removal its index no longer exists and the selection has
  // to move to row 1.
  this->select({2});
  this->click(Model::Remove);
  ASSERT_EQ(this->items().size(), 2u);
  EXPECT_EQ(this->model().rowCount(), 2);
  // The last and only selected row went: the new last row is selected.
  EXPECT_EQ(this->model().lead(), 1u);
  EXPECT_TRUE(this->model().isSelected(1));
  this->editor().undo();
  // The full string is compared, so the removed item has to return at its old place and not merely
  // somewhere in the list.
  EXPECT_EQ(this->names(), before);
  EXPECT_EQ(this->model().rowCount(), 3);

  this->select({0});
  this->click(Model::Duplicate);
  // Only the count is checked here, not where the copy lands.
  ASSERT_EQ(this->items().size(), 4u);
  this->editor().undo();
  EXPECT_EQ(this->names(), before);
  // The actions themselves do nothing unless on.
  this->model().remove(this->items()[0].get(), false);
  this->model().duplicate(this->items()[0].get(), false);
  EXPECT_EQ(this->names(), before);
}

TYPED_TEST(ItemPage, MergeJoinsTheSelectionAndSelectsTheFirstIndexAlone) {
  const std::size_t steps = this->undoSteps();
  // One item: the command does nothing; the selection stays that item alone.
  this->select({1});
  ProgramList<TypeParam>::mergeSelection(this->model());
  EXPECT_EQ(this->items().size(), 3u);
  EXPECT_EQ(this->undoSteps(), steps);
  EXPECT_EQ(this->model().count(), 1u);

  // Two of three items become one, leaving two. The merged item sits at row 1, the lower of the
  // selected indexes, and is then the whole selection.
  this->select({2, 1});
  ProgramList<TypeParam>::mergeSelection(this->model());
  ASSERT_EQ(this->items().size(), 2u);
  EXPECT_EQ(this->undoSteps(), steps + 1);
  EXPECT_EQ(this->model().count(), 1u);
  EXPECT_EQ(this->model().lead(), 1u);
  this->editor().undo();
  EXPECT_EQ(this->items().size(), 3u);
  // Nothing selected: nothing happens.
  this->model().KVUi::ListSelectionModel::clear();
  ProgramList<TypeParam>::mergeSelection(this->model());
  EXPECT_EQ(this->items().size(), 3u);
}

TYPED_TEST(ItemPage, AnEmptyListReadsThePlaceholder) {
  // The page was built over the old bank and isn't rebuilt, so its model has to read the editor's
  // current bank.
  this->install(KVLib::makeRef<OM::Bank>());
  auto& m = this->model();
  if constexpr (std::is_same_v<TypeParam, OM::Performance>) {
    // A bank always plays a performance: an empty one gets a new one.
    if (!this->items().empty()) GTEST_SKIP() << "the bank made a performance";
  }
  EXPECT_EQ(m.rowCount(), 0);
  // With no rows the lead is the placeholder item, and the name field shows that item's name.
  EXPECT_EQ(m.leadItem(), TypeParam::none());
  EXPECT_EQ(this->nameField().model()->value().toString(), TypeParam::none()->name());
  ProgramList<TypeParam>::mergeSelection(m);
  EXPECT_TRUE(this->items().empty());
}

TYPED_TEST(ItemPage, SelectionGesturesStayInsideTheList) {
  auto& m = this->model();
  struct Case {
    const char* what;
    std::vector<std::uint64_t> start;
    std::uint64_t index;
    KVUi::ListSelectionModel::Mode mode;
    std::vector<std::uint64_t> expected;
  };
  // Three rows make index 3 the first invalid one. 2^63 turns negative when read as a signed
  // number, so a signed comparison would let it through, and a loop running up to it would
  // practically not end. Extending from row 0 therefore has to stop at row 2.
  const Case cases[] = {
      {"toggle at the size is ignored", {1}, 3, KVUi::ListSelectionModel::Toggle, {1}},
      {"toggle far past the end is ignored", {0}, std::uint64_t(1) << 63, KVUi::ListSelectionModel::Toggle, {0}},
      {"extend to 2^63 stops at the last row", {0}, std::uint64_t(1) << 63, KVUi::ListSelectionModel::Extend, {0, 1, 2}},
      {"toggle drops a selected row", {0, 2}, 0, KVUi::ListSelectionModel::Toggle, {2}},
  };
  for (const Case& c : cases) {
    this->select(c.start);
    m.select(c.index, c.mode);
    std::vector<std::uint64_t> got;
    // Only rows 0 to 2 are read back, so a stray index past the end would go unnoticed here; the
    // rename after the loop covers that.
    for (std::uint64_t r = 0; r < 3; ++r)
      if (m.isSelected(r)) got.push_back(r);
    EXPECT_EQ(got, c.expected) << c.what;
  }
  // Rename and Merge never meet an index past the list.
  this->select({0});
  // The extension reaches past the list, and the rename then goes through the selected rows, so an
  // index kept beyond row 2 would show up as an exception.
  m.select(std::uint64_t(1) << 63, KVUi::ListSelectionModel::Extend);
  EXPECT_NO_THROW(this->enter("All"));
  EXPECT_EQ(this->names(), "All All All");
}

TYPED_TEST(ItemPage, ModifiedNamesPaintInTheModifiedLook) {
  using Model = typename TestFixture::Model;
  auto& m = this->model();
  KVUi::Table& t = this->page->table();
  const KVUi::Value v(std::string("x"));
  // A null component is the answer for a name without a special look.
  EXPECT_EQ(m.cellComponent(t, v, {Model::Name, 0}, false), nullptr);
  this->items()[0]->touch();
  auto c = m.cellComponent(t, v, {Model::Name, 0}, false);
  // The model hands out its own renderer object, not a new one per cell. Its text is the value
  // passed in, "x", and not the item's name.
  ASSERT_EQ(c.get(), &m.modifiedNameRenderer());
  EXPECT_TRUE(m.modifiedNameRenderer().modified());
  EXPECT_EQ(m.modifiedNameRenderer().text(), "x");
  // Saving clears the mark, and the name goes back to the plain look without any change to the
  // name itself.
  this->items()[0]->markSaved();
  EXPECT_EQ(m.cellComponent(t, v, {Model::Name, 0}, false), nullptr);
  EXPECT_EQ(m.cellComponent(t, v, {Model::Remove, 0}, false).get(), &m.removeRenderer());
  EXPECT_EQ(m.cellComponent(t, v, {Model::Duplicate, 0}, false).get(), &m.duplicateRenderer());
  EXPECT_EQ(m.cellComponent(t, v, {Model::Position, 0}, false), nullptr);
}

TYPED_TEST(ItemPage, CellsChangeEventsOnlyWhileUndoOrRedoApplies) {
  auto& m = this->model();
  int changed = 0, structure = 0;
  // The model is a selection model as well as a table model, so the qualified name settles whose
  // addListener is meant. The listener writes to the two counters, which are declared first and so
  // outlive the registration.
  auto reg = m.KVUi::TableModel::addListener([&](const KVUi::TableModelEvent& e) {
    if (e.tag == KVUi::TableChangedTag) ++changed;
    if (e.tag == KVUi::TableStructureTag) ++structure;
  });
  this->select({0});
  this->enter("New");
  EXPECT_EQ(changed, 0);
  this->editor().undo();
  EXPECT_GT(changed, 0);
  const int afterUndo = changed;
  // The same kind of notification outside an undo or redo must not refresh the cells, so the count
  // stays where the undo left it.
  this->editor().notify(OM::Ui::State::Program, OM::Ui::EditorTags::editChange);
  this->editor().notify(OM::Ui::State::Performance, OM::Ui::EditorTags::editChange);
  EXPECT_EQ(changed, afterUndo);
  EXPECT_EQ(structure, 0);
  // Removing an item changes the number of rows, which is reported as a change of structure and
  // not of cells.
  this->model().remove(this->items()[0].get(), true);
  EXPECT_GT(structure, 0);
}

TYPED_TEST(ItemPage, TransfersReorderCopyPasteAndCutEachOneUndoStep) {
  using Model = typename TestFixture::Model;
  using T = KVUi::Transfer;
  using List = std::vector<KVLib::Ref<TypeParam>>;
  auto& handler = dynamic_cast<KVUi::TransferHandler&>(*this->page->table().transferHandler());
  // Index 3 of offered: an item of no list (another editor's).
  auto outsider = KVLib::makeRef<TypeParam>();
  outsider->setName("X");
  struct Case {
    const char* what;
    std::vector<std::size_t> offered;
    int kind;          // 0 drop, 1 paste
    std::uint64_t row; // a drop's row; a paste goes to the lead row (this one selected)
    T answer;
    std::string after;
  };
  // The names are taken once, before the cases install new banks, so the expected strings work for
  // both kinds, P1 P2 P3 or Keys Bass Lead.
  const std::vector<std::string> n = {this->items()[0]->name(), this->items()[1]->name(), this->items()[2]->name()};
  // A drop row counts positions before anything is taken out. Item 0 dropped at row 2 goes in
  // front of the old third item, which gives second, first, third. Item 1 dropped at row 1 would
  // leave the order as it is, so it is refused and adds no step.
  const Case cases[] = {
      {"the first item onto its own row is refused", {1}, 0, 1, T::None, n[0] + " " + n[1] + " " + n[2]},
      {"a drop within the list moves", {0}, 0, 2, T::Move, n[1] + " " + n[0] + " " + n[2]},
      {"two items moved to the front keep their order", {1, 2}, 0, 0, T::Move, n[1] + " " + n[2] + " " + n[0]},
      {"an item of elsewhere is copied in", {3}, 0, 1, T::Copy, n[0] + " X " + n[1] + " " + n[2]},
      {"a paste copies in front of the lead row", {0}, 1, 2, T::Copy, n[0] + " " + n[1] + " " + n[0] + " " + n[2]},
  };
  for (const Case& c : cases) {
    // A fresh bank for each case gives the same three items to start from, whatever the case
    // before did.
    this->install(this->build.bank({{"P1", {{0, "Keys"}, {1, "Bass"}}}, {"P2", {{0, "Keys"}}}, {"P3", {{0, "Lead"}}}}));
    if constexpr (std::is_same_v<TypeParam, OM::Program>) {
      // The bank lists the programs its performances play: keep the order of the table.
      ASSERT_EQ(this->names(), n[0] + " " + n[1] + " " + n[2]);
    }
    List offered;
    // The items are looked up after the install, so they belong to the bank now shown; an index of
    // 3 picks the outsider instead.
    for (std::size_t i : c.offered) offered.push_back(i < 3 ? this->items()[i] : outsider);
    KVUi::SimpleSelection<List> data(Kind<TypeParam>::flavour(), offered);
    this->select({c.row});
    KVUi::TransferSupport s;
    s.component = &this->page->table();
    s.kind = c.kind;
    s.transferable = &data;
    // The source allows both actions, so the answer shows the handler's own choice: move for a
    // drop of its own items, copy otherwise.
    s.sourceActions = KVUi::transferBit(T::Move) | KVUi::transferBit(T::Copy);
    // Only a drop carries a location. A paste leaves it unset, and the row comes from the
    // selection made above.
    if (c.kind == 0) s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{Model::Name, c.row})};
    const std::size_t steps = this->undoSteps();
    const std::string before = this->names();
    // canImport has to promise just what import then does, so both are held to the same answer.
    EXPECT_EQ(handler.canImport(s), c.answer) << c.what;
    EXPECT_EQ(handler.import(s), c.answer) << c.what;
    EXPECT_EQ(this->names(), c.after) << c.what;
    // An accepted transfer adds one step however many items it carries; a refused one adds none.
    EXPECT_EQ(this->undoSteps(), steps + (c.answer == T::None ? 0 : 1)) << c.what;
    if (c.answer == T::Copy) {
      // Names can't tell a copy from the original, so pointers are counted. An item of this list
      // must still be there once, and the outsider itself must not appear.
      EXPECT_EQ(std::count_if(this->items().begin(), this->items().end(),
                              [&](const auto& i) { return i.get() == offered.front().get(); }),
                c.offered.front() < 3 ? 1 : 0)
          << c.what << ": a copy, not the item";
    }
    this->editor().undo();
    EXPECT_EQ(this->names(), before) << c.what;
  }
  // A cut removes the selected items, one step; a copy and a drag leave the list alone.
  this->select({0, 2});
  std::unique_ptr<KVUi::Transferable> exported = handler.create(this->page->table());
  ASSERT_TRUE(exported);
  EXPECT_TRUE(exported->isDataFlavourSupported(Kind<TypeParam>::flavour()));
  KVUi::TransferSupport cut;
  cut.component = &this->page->table();
  cut.kind = 1;
  // The support holds a plain pointer; the unique_ptr above keeps the export alive through both
  // exportDone calls.
  cut.transferable = exported.get();
  cut.sourceActions = KVUi::transferBit(T::Copy);
  const std::string before = this->names();
  handler.exportDone(cut, T::Copy);
  EXPECT_EQ(this->names(), before);
  cut.sourceActions = KVUi::transferBit(T::Move);
  // Only now are the items removed: create() took rows 0 and 2 without touching the list, so the
  // middle item is what remains.
  handler.exportDone(cut, T::Move);
  EXPECT_EQ(this->names(), n[1]);
  this->editor().undo();
  EXPECT_EQ(this->names(), before);
  // Nothing selected: nothing to offer.
  this->model().KVUi::ListSelectionModel::clear();
  EXPECT_FALSE(handler.create(this->page->table()));
}

TYPED_TEST(ItemPage, ADragToTheListOfAnotherEditorCopiesThereAndLeavesTheSource) {
  using Model = typename TestFixture::Model;
  using T = KVUi::Transfer;
  KVTest::CallLog calls;
  auto other = KVLib::makeRef<OM::Ombrix>(KVLib::FS::Filename(this->dir.string()), 0, nullptr, &OM::Ui::EditingRoot::make);
  KVTest::HeadlessHost host(KVLib::Ref<KVPlug::AudioPlugin>(other), calls);
  host.start(48000, 256);
  OM::Ui::Editor& second = OM::Ui::EditingRoot::of(*other);
  auto target = KVLib::makeRef<ProgramList<TypeParam>>(second);
  // This is a reference into the other plug-in's bank, so it follows the drop and the undo below
  // without being fetched again.
  auto& theirs = Kind<TypeParam>::of(other->editedBank());
  // The other bank's starting contents aren't assumed, so its size is compared with this count.
  const std::size_t before = theirs.size();
  const std::string source = this->names();

  this->select({2});
  std::unique_ptr<KVUi::Transferable> dragged = this->page->table().transferHandler()->create(this->page->table());
  ASSERT_TRUE(dragged);
  KVUi::TransferSupport s;
  s.component = &target->table();
  s.kind = 0;
  s.transferable = dragged.get();
  // Moving is allowed by the source, yet the target has to answer copy, as the item isn't in its
  // own list.
  s.sourceActions = KVUi::transferBit(T::Move) | KVUi::transferBit(T::Copy);
  s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{Model::Name, 0})};
  auto& handler = *target->table().transferHandler();
  const std::size_t steps = second.undoQueue().undoActions().size();
  const std::size_t ours = this->undoSteps();
  EXPECT_EQ(handler.canImport(s), T::Copy);
  EXPECT_EQ(handler.import(s), T::Copy);
  ASSERT_EQ(theirs.size(), before + 1);
  EXPECT_EQ(theirs[0]->name(), this->items()[2]->name());
  EXPECT_NE(theirs[0].get(), this->items()[2].get()) << "a copy, not the item";
  // The two editors keep separate undo queues: the target gains one step, the source none.
  EXPECT_EQ(second.undoQueue().undoActions().size(), steps + 1);
  EXPECT_EQ(this->undoSteps(), ours);
  EXPECT_EQ(this->names(), source);
  second.undo();
  EXPECT_EQ(theirs.size(), before);
  // Drops the second page while its editor and plug-in still exist.
  target = nullptr;
}

TYPED_TEST(ItemPage, APayloadThatIsForeignCutShortOrOfDeadItemsIsRefused) {
  using Model = typename TestFixture::Model;
  using T = KVUi::Transfer;
  const KVUi::DataFlavour& flavour = Kind<TypeParam>::flavour();
  const KVUi::DataFlavour::Bytes packed = flavour.pack(std::vector<KVLib::Ref<TypeParam>>{this->items()[0]});
  // The item is packed while alive and then loses its last reference, so the payload is well
  // formed but refers to something gone. Unpacking has to notice this and not hand out the old
  // pointer.
  auto dead = KVLib::makeRef<TypeParam>();
  const KVUi::DataFlavour::Bytes ofDead = flavour.pack(std::vector<KVLib::Ref<TypeParam>>{dead});
  dead = nullptr;
  KVUi::DataFlavour::Bytes foreign = packed;
  foreign[0] ^= 0x01;  // another process
  struct Case {
    const char* what;
    KVUi::DataFlavour::Bytes bytes;
    T answer;
  };
  // The intact payload is the control: it goes through the same offer class, so the refusals of
  // the other three come from their bytes.
  const Case cases[] = {
      {"an intact payload of this list moves", packed, T::Move},
      {"another process's payload", foreign, T::None},
      {"a payload cut short", KVUi::DataFlavour::Bytes(packed.begin(), packed.end() - 3), T::None},
      {"a payload of items gone", ofDead, T::None},
  };
  const std::string before = this->names();
  auto& handler = *this->page->table().transferHandler();
  for (const Case& c : cases) {
    PackedOffer offer(flavour, c.bytes);
    for (int kind : {0, 1}) {
      KVUi::TransferSupport s;
      s.component = &this->page->table();
      s.kind = kind;
      s.transferable = &offer;
      s.sourceActions = KVUi::transferBit(T::Move) | KVUi::transferBit(T::Copy);
      // Row 2 makes the drop of item 0 a real move; dropped on its own row it would be refused for
      // that reason alone.
      if (kind == 0) s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{Model::Name, 2})};
      // A paste copies where a drop moves, so only the intact payload has different answers for
      // the two kinds.
      const T expected = c.answer == T::Move && kind == 1 ? T::Copy : c.answer;
      EXPECT_EQ(handler.canImport(s), expected) << c.what << " kind " << kind;
      // Import runs for the refused offers alone. The intact one is merely asked about, so the
      // list stays as it was for the cases that follow.
      if (expected == T::None) {
        const std::size_t steps = this->undoSteps();
        EXPECT_EQ(handler.import(s), T::None) << c.what;
        EXPECT_EQ(this->undoSteps(), steps) << c.what;
        EXPECT_EQ(this->names(), before) << c.what;
      }
    }
  }
}
