// The drop-down without a window: the shown value, the saved lead index, the layout with and
// without the arrow button, the in-place editor's commit as one gesture, and the transfer handler.
#include <kvui/skin/lookandfeel.h>
#include <kvui/skin/skin.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/dropdown.h>
#include <kvui/widgets/textfield.h>

#include "controltest.h"
#include "fonttest.h"

using namespace KVUi;
using namespace KVUiTest;

namespace {

using DropdownTest = FontTest;
using Bytes = std::vector<std::uint8_t>;

// Row i reads "Item i", so a test can tell from the text which row it got; items(3) ends with
// "Item 2".
std::vector<Value> items(int n) {
  std::vector<Value> v;
  for (int i = 0; i < n; ++i) v.emplace_back(std::string("Item ") + std::to_string(i));
  return v;
}

// A text set by code is kept beside the selection and is not written to the model. It outlives a
// change of selection and changes to other rows; only a change to the value of the row then
// selected replaces it.
TEST_F(DropdownTest, ShownValueLastsUntilTheSelectedElementChanges) {
  auto model = std::make_shared<ListModelAdaptor<Value>>(items(4), true);
  auto d = KVLib::makeRef<Dropdown>(model, nullptr, nullptr, 8, StyleFlags{Dropdown::ReadOnly});
  EXPECT_TRUE(d->value().empty());  // nothing selected: the model's empty element
  d->selectionModel()->select(2, ListSelectionModel::Replace);
  EXPECT_EQ(d->text(), "Item 2");
  d->setText("Custom");
  EXPECT_EQ(d->text(), "Custom");
  d->selectionModel()->select(1, ListSelectionModel::Replace);
  EXPECT_EQ(d->text(), "Custom");  // another selection keeps it
  model->setValue(Value(std::string("Renamed 3")), 3);
  EXPECT_EQ(d->text(), "Custom");  // not the selected row
  // Row 1 is the selected row by now, so the custom text gives way to the row's new value.
  model->setValue(Value(std::string("Renamed 1")), 1);
  EXPECT_EQ(d->text(), "Renamed 1");
}

TEST_F(DropdownTest, ViewStateIsTheLeadIndexAsEightBytes) {
  auto d = KVLib::makeRef<Dropdown>(items(10), 8, StyleFlags{Dropdown::ReadOnly});
  d->selectionModel()->select(5, ListSelectionModel::Replace);
  // The lowest byte comes first: lead 5 is a 5 followed by seven zeros.
  EXPECT_EQ(d->saveState(), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  struct Case { Bytes bytes; std::uint64_t lead; };
  // The cases run in order on one drop-down, and the second depends on the first: its seven bytes
  // are too short to count, so the lead is still the 7 restored before. In the third, 0x02 + 0x01
  // * 256 = 258, although there are only ten items.
  const Case cases[] = {
      {{7, 0, 0, 0, 0, 0, 0, 0}, 7},
      {{3, 0, 0, 0, 0, 0, 0}, 7},  // short: ignored
      {{0x02, 0x01, 0, 0, 0, 0, 0, 0}, 258},  // beyond the items: the selection model takes it
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, NoRow},  // -1: none
  };
  for (const auto& k : cases) {
    d->restoreState(k.bytes);
    EXPECT_EQ(d->selectionModel()->lead(), k.lead) << k.bytes.size();
  }
  // With no lead the saved bytes are those of -1, the same ones that restore to NoRow above, so an
  // empty selection survives the round trip.
  d->selectionModel()->clear();
  EXPECT_EQ(d->saveState(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DropdownTest, TheButtonSitsAtTheRightUnlessFlaggedAway) {
  auto d = KVLib::makeRef<Dropdown>(items(3), 8, StyleFlags{Dropdown::ReadOnly});
  ASSERT_TRUE(d->button());
  auto bare = KVLib::makeRef<Dropdown>(items(3), 8, StyleFlags{Dropdown::ReadOnly | Dropdown::NoButton});
  EXPECT_FALSE(bare->button());
  EXPECT_FALSE(bare->hasChildren());
  auto editable = KVLib::makeRef<Dropdown>(items(3), 8, StyleFlags{Dropdown::NoButton});
  EXPECT_TRUE(editable->button());  // NoButton counts only for read-only ones

  // The sizes below come from the skin, so it has to be applied before they are measured.
  LookAndFeel::skin()->apply(*d, nullptr, true);
  LookAndFeel::skin()->apply(*bare, nullptr, true);
  const Size bs = d->button()->minimalSize();
  ASSERT_GT(bs.w, 0);
  const Size ms = d->minimalSize();
  EXPECT_GE(ms.w, 2 * bs.w);
  EXPECT_GE(ms.h, bs.h);
  d->setBounds({0, 0, 150, 24});
  d->pack();
  // The button gets its minimal width at the right end and the full height; if it were 20 wide, it
  // would span 130 to 150.
  EXPECT_EQ(d->button()->bounds(), Rect(150 - bs.w, 0, 150, 24));
  EXPECT_LT(bare->minimalSize().w, ms.w);
}

TEST_F(DropdownTest, AnEditableOneCommitsTheEditorIntoTheModelAsOneGesture) {
  auto model = std::make_shared<ListModelAdaptor<Value>>(items(3), true);
  // Without ReadOnly the drop-down can be edited in place, which is what the rest of this test
  // needs.
  auto d = KVLib::makeRef<Dropdown>(model, nullptr, nullptr, 8, StyleFlags{});
  d->setBounds({0, 0, 150, 24});
  d->pack();
  d->selectionModel()->select(1, ListSelectionModel::Replace);
  // No model is given to the log, so it holds the drop-down's own gesture events and no value
  // changes.
  EventLog log(*d, static_cast<ValueModel*>(nullptr));
  // Called directly, as there is no window to give focus; after it the editor is there, filled
  // with the selected row's text and covering everything left of the button.
  d->focusGained();
  auto* field = dynamic_cast<TextField*>(d->editor());
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), "Item 1");
  EXPECT_EQ(field->bounds(), Rect(0, 0, 150 - d->button()->bounds().width(), 24));
  field->commitText("abc");
  // The commit goes to the selected row, and one commit is one complete gesture: begin, change,
  // end.
  EXPECT_EQ(model->valueAt(1).toString(), "abc");
  EXPECT_EQ(log.log, (Strings{"EDITBEGI", "EDITCHNG", "EDITEND "}));
  // The editor's end takes it away.
  d->notify(Event::Object<Component>{field, Tags::editDone});
  EXPECT_FALSE(d->editor());
  EXPECT_EQ(d->text(), "abc");
}

TEST_F(DropdownTest, TransferHandlerTakesTextOnlyForEditableOnes) {
  auto ro = KVLib::makeRef<Dropdown>(items(3), 8, StyleFlags{Dropdown::ReadOnly});
  auto ed = KVLib::makeRef<Dropdown>(items(3), 8, StyleFlags{});
  ro->selectionModel()->select(2, ListSelectionModel::Replace);
  auto& h = *Dropdown::DropdownTransferHandler::shared();
  EXPECT_EQ(ro->transferHandler(), &h);
  SimpleSelection<std::string> text(PlatformTransferable::TextFlavour::instance(), "x");
  struct Case { Dropdown* d; const Transferable* data; Transfer expect; };
  // An editable drop-down without data to import also answers None, so the handler has to cope
  // with a null transferable.
  const Case cases[] = {{ro.get(), &text, Transfer::None}, {ed.get(), &text, Transfer::Copy}, {ed.get(), nullptr, Transfer::None}};
  for (const auto& k : cases) {
    TransferSupport s;
    s.component = k.d;
    s.transferable = k.data;
    EXPECT_EQ(h.canImport(s), k.expect);
  }
  // Handing out text does not depend on being editable: the read-only one offers its selected row.
  auto out = h.create(*ro);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::any_cast<std::string>(out->data(PlatformTransferable::TextFlavour::instance())), "Item 2");
}

} // namespace
