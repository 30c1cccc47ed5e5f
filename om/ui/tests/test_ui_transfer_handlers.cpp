// The editor's transfer handlers: insertion rows, the completion of moves within and between
// lists (one undo step), the file-drop handler and the filter that keeps file drops from lists.
#include "editortest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule
#include "scripted.h"

#include <om/ui/transfer/handlers.h>

#include <om/files/saver.h>
#include <om/model/group.h>
#include <om/model/performance.h>
#include <om/model/program.h>

#include <kvplug/core/exceptions.h>
#include <kvplug/uix/flavours.h>
#include <kvui/components/component.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/models/listmodel.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/list.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using OM::Ui::Editor;
using OM::Ui::State;
using OM::Ui::TableTransferHandler;
using Urls = std::vector<KVLib::URL>;
using UrlSelection = KVUi::SimpleSelection<Urls>;

// Joins the names with single spaces, so one string comparison checks both content and order. An
// empty list gives an empty string.
std::string names(const std::vector<KVLib::Ref<OM::Group>>& groups) {
  std::string out;
  for (const auto& g : groups) out += (out.empty() ? "" : " ") + g->name;
  return out;
}

// A handler that takes anything, for the filter's inner handler.
struct Taker : KVUi::TransferHandler {
  // Answers Move whatever the data is, so a None seen through the filter must come from the filter
  // itself.
  KVUi::Transfer canImport(KVUi::TransferSupport&) override { return KVUi::Transfer::Move; }
};

class Handlers : public EditorTest::ScriptedFixture<> {
protected:
  // The programs exist before the bank that names them. After install, a and b are read again from
  // the editor's bank, so that the tests look at the objects the editor works on and not at
  // whatever the builder returned.
  void SetUp() override {
    ScriptedFixture::SetUp();
    a = build.program({"A", {{"A1", "S", {{"kick"}}}, {"A2", "S", {}}, {"A3", "", {}}}});
    b = build.program({"B", {{"B1", "T", {{"snare"}}}}});
    install(build.bank({{"Live", {{0, "A"}, {1, "B"}}}}));
    a = editor().bank().programs.at(0);
    b = editor().bank().programs.at(1);
    ModelTest::soxSine(path("one.wav"), 300);
    std::ofstream(path("notes.txt")) << "text";
  }
  KVLib::URL url(const std::string& name) { return KVLib::URL::fromPath(path(name)); }
  KVLib::Ref<OM::Program> a, b;
};

TEST_F(Handlers, InsertionRows) {
  KVUi::UiResourceAchor anchor;
  TableTransferHandler h;
  auto plain = KVLib::makeRef<KVUi::Component>();
  auto model = std::make_shared<KVUi::ListModelAdaptor<std::string>>(std::vector<std::string>{"x", "y", "z"});
  auto list = KVLib::makeRef<KVUi::List>(model, nullptr, nullptr, 0, 0);
  struct Row {
    KVUi::Component* component;
    std::any location;  // empty: a paste
    std::size_t expected;
  };
  const std::size_t none = TableTransferHandler::noIndex;
  // The list has three rows. A drop on row 1 inserts at 1, while a drop on no row, or no location
  // at all, appends at 3. A plain component has no length to append to, so it gives noIndex unless
  // the location itself holds a row, as with 2. A null component is accepted and gives noIndex
  // too.
  for (const Row& row : {Row{list.get(), std::uint64_t(1), 1}, Row{list.get(), KVUi::NoRow, 3},
                         Row{list.get(), {}, 3}, Row{plain.get(), {}, none}, Row{plain.get(), std::uint64_t(2), 2},
                         Row{plain.get(), KVUi::NoRow, none}, Row{nullptr, {}, none}}) {
    KVUi::TransferSupport s;
    s.component = row.component;
    // The location is set only for rows that have one; otherwise the support keeps its default,
    // which stands for a paste.
    if (row.location.has_value()) s.location = KVUi::DropLocation{{5, 5}, row.location};
    EXPECT_EQ(h.insertIndex(s, true), row.expected);
  }
  // Row 2 is selected so that the expected 2 differs from 3, the append position seen above.
  list->selectionModel()->select(2, KVUi::ListSelectionModel::Replace);
  KVUi::TransferSupport paste;
  paste.component = list.get();
  paste.kind = 1;
  EXPECT_EQ(h.insertIndex(paste, false), 2u) << "a paste goes at the selection's lead";
}

// finishMove runs after the caller has inserted the moved entries, so the list holds them twice.
// The index says where the inserted run starts, counted before anything is removed; entries of the
// run stay and their other occurrences go.
TEST_F(Handlers, AMoveWithinAListDropsTheOldEntriesOnBothSides) {
  auto g = [](const char* n) { return KVLib::makeRef<OM::Group>(n); };
  auto p = g("p"), q = g("q"), r = g("r"), s = g("s");
  struct Row {
    std::vector<KVLib::Ref<OM::Group>> list;
    std::vector<KVLib::Ref<OM::Group>> moved;
    std::size_t index;
    std::string expected;
  };
  // In the first row q stands at 1 and 3; the run starts at 3, so the q at 1 goes. In the second
  // the run covers 4 and 5, and the old q and s at 0 and 1 go. In the last the new s at 1 comes
  // before the old one at 4, so the old entry is found behind the run as well.
  for (Row row : {Row{{p, q, r, q, s}, {q}, 3, "p r q s"}, Row{{q, s, p, r, s, q}, {s, q}, 4, "p r s q"},
                  Row{{p, q, r}, {}, 0, "p q r"}, Row{{p, s, q, r, s}, {s}, 1, "p s q r"}}) {
    // The list is changed in place, which is why the loop takes its rows by value.
    OM::Ui::finishMove(editor(), row.list, row.moved, row.index);
    EXPECT_EQ(names(row.list), row.expected);
  }
}

TEST_F(Handlers, AGroupMovedToAnotherProgramLeavesItsOwnInOneUndoStep) {
  const std::size_t steps = editor().undoQueue().position();
  KVLib::Ref<OM::Group> moved = a->groups.at(0);
  {
    // The edit spans both the insertion and finishMove, and the inner braces end it before the
    // checks. That makes the two changes one undo step: the position grows by one, and a single
    // undo brings A1 back to its program.
    Editor::Edit edit(editor(), State::GroupList);
    b->groups.insert(b->groups.begin(), moved);
    // The target list holds A1 once, at the inserted position, so nothing is removed there. The
    // old entry is found in the other program of the editor's bank.
    OM::Ui::finishMove(editor(), b->groups, {moved}, 0);
  }
  EXPECT_EQ(names(a->groups), "A2 A3");
  EXPECT_EQ(names(b->groups), "A1 B1");
  EXPECT_EQ(editor().undoQueue().position(), steps + 1);
  editor().undo();
  EXPECT_EQ(names(a->groups), "A1 A2 A3");

  // Found in no list: it stays where it is.
  auto stray = KVLib::makeRef<OM::Group>("stray");
  // The sole occurrence is the inserted one at index 0, and no program of the bank has this group,
  // so there is no old entry to remove.
  std::vector<KVLib::Ref<OM::Group>> list{stray};
  OM::Ui::finishMove(editor(), list, {stray}, 0);
  EXPECT_EQ(names(list), "stray");
  EXPECT_EQ(names(a->groups), "A1 A2 A3");
}

TEST_F(Handlers, ARegionAndASoundSetMovedOutOfTheirProgram) {
  KVLib::Ref<OM::Region> region = a->groups.at(0)->regions.at(0);
  KVLib::Ref<OM::SoundParams> sound = a->soundShapes.at(0);
  {
    // The edit is opened for the region list, yet the sound set moved inside it comes back with
    // the same undo.
    Editor::Edit edit(editor(), State::RegionList);
    b->groups.at(0)->regions.push_back(region);
    // B1 had one region and B one sound set, so both pushed entries sit at index 1.
    OM::Ui::finishMove(editor(), b->groups.at(0)->regions, {region}, 1);
    b->soundShapes.push_back(sound);
    OM::Ui::finishMove(editor(), b->soundShapes, {sound}, 1);
  }
  EXPECT_TRUE(a->groups.at(0)->regions.empty());
  EXPECT_TRUE(a->soundShapes.empty());
  EXPECT_EQ(b->groups.at(0)->regions.size(), 2u);
  editor().undo();
  EXPECT_EQ(a->groups.at(0)->regions.size(), 1u);
  EXPECT_EQ(a->soundShapes.size(), 1u);
}

TEST_F(Handlers, FileDropsAreTakenWhenTheFilterKnowsAFile) {
  auto handler = KVLib::makeRef<OM::Ui::GlobalTransferHandler>(editor(), OM::Loader::KindFilter{});
  std::vector<std::string> heard;
  // The listener hears of an import after the loading: the bank it is given already has the
  // dropped wave as its first.
  [[maybe_unused]] auto bound = handler->bind([&](const KVUi::TransferSupport& s, Editor& e, OM::Bank& bank) {
    EXPECT_TRUE(e.sharesStateWith(editor()));
    EXPECT_NE(s.transferable, nullptr);
    heard.push_back(bank.waves.empty() ? "none" : bank.waves.front()->name());
  });
  const KVUi::DataFlavour& files = KVPlug::Uix::URLListFlavour::instance();
  UrlSelection unknown(files, Urls{url("notes.txt")});
  UrlSelection mixed(files, Urls{url("notes.txt"), url("one.wav")});
  // This selection claims the file list flavour but carries a plain string. canImport lets the bad
  // cast out instead of answering None.
  KVUi::SimpleSelection<std::string> wrongType(files, std::string("file:///x.wav"));
  KVUi::TransferSupport s;
  s.transferable = &unknown;
  EXPECT_EQ(handler->canImport(s), KVUi::Transfer::None);
  s.transferable = &wrongType;
  EXPECT_THROW(handler->canImport(s), std::bad_any_cast);
  // One loadable file is enough for the whole drop to be accepted. The text file is passed over on
  // import, so the bank gains one wave.
  s.transferable = &mixed;
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  const std::size_t waves = editor().bank().waves.size();
  EXPECT_EQ(handler->import(s), KVUi::Transfer::Copy);
  EXPECT_EQ(editor().bank().waves.size(), waves + 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"one"}));

  // A failing load is reported, not thrown.
  std::vector<std::string> reports;
  // The handler lambda captures nothing and reaches the local vector through this static pointer.
  // The old handler must therefore be back in place before reports goes out of scope.
  static std::vector<std::string>* sink;
  sink = &reports;
  auto old = KVPlug::setExceptionHandler([](const std::string& t, const std::string& m) { sink->push_back(t + ": " + m); });
  // The length is given because the header contains zero bytes, at which a plain C string would
  // end. The size field says 16, but just 8 bytes follow it.
  std::ofstream(path("broken.wav"), std::ios::binary) << std::string("RIFF\x10\0\0\0WAVEjunk", 16);
  UrlSelection broken(files, Urls{url("broken.wav")});
  s.transferable = &broken;
  EXPECT_EQ(handler->import(s), KVUi::Transfer::None);
  KVPlug::setExceptionHandler(old);
  EXPECT_EQ(reports.size(), 1u);
  // Still the one call from the good import: the listener is not told of a load that failed.
  EXPECT_EQ(heard.size(), 1u);
}

// Another program's drag: it names the file list while it moves, the names come with the drop.
struct ForeignDrag : KVUi::Transferable {
  // Throws for any flavour, even the one that flavours() names, so a handler that tries to read
  // the list during the drag fails.
  std::any data(const KVUi::DataFlavour&) const override { KVUi::throwUnsupportedFlavour(); }
  KVUi::FlavourSet flavours() const override { return {&KVPlug::Uix::URLListFlavour::instance()}; }
};

TEST_F(Handlers, AnotherProgramsFileDragIsTakenOnTrustUntilTheDrop) {
  auto handler = KVLib::makeRef<OM::Ui::GlobalTransferHandler>(editor(), OM::Loader::KindFilter{});
  ForeignDrag foreign;
  KVUi::TransferSupport s;
  s.transferable = &foreign;
  // While dragging, the named flavour alone has to suffice for Copy, since reading the data would
  // throw.
  s.dragging = true;
  EXPECT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  // Outside a drag the data is there or it is not: unreadable data is no file list.
  s.dragging = false;
  EXPECT_THROW(handler->canImport(s), std::invalid_argument);
}

TEST_F(Handlers, ACancelledFileDropChangesNothing) {
  OM::Saver saver(editor().settings(), {});
  // Built after the installation and only saved to disk, so the editor's bank stays the one from
  // SetUp.
  auto whole = build.bank({{"Other", {{0, "B"}}}});
  saver.save(OM::Saver::Item(std::in_place_index<0>, whole.get()), KVLib::FS::Filename(path("Whole.ombank")));
  auto handler = KVLib::makeRef<OM::Ui::GlobalTransferHandler>(editor(), OM::Loader::KindFilter{});
  int heard = 0;
  [[maybe_unused]] auto bound = handler->bind([&](const KVUi::TransferSupport&, Editor&, OM::Bank&) { ++heard; });
  UrlSelection drop(KVPlug::Uix::URLListFlavour::instance(), Urls{url("one.wav"), url("Whole.ombank")});
  KVUi::TransferSupport s;
  s.transferable = &drop;
  ASSERT_EQ(handler->canImport(s), KVUi::Transfer::Copy);
  // Taken just before the import, to show that even one.wav, which needs no question by itself, is
  // not added once the user cancels.
  const std::size_t waves = editor().bank().waves.size(), steps = editor().undoQueue().position();
  EditorTest::Scripted::Answer cancel;
  cancel.button = 1;
  // The answer must be queued before import, which asks its question during the call.
  ui->answers.push_back(cancel);
  EXPECT_EQ(handler->import(s), KVUi::Transfer::None);
  EXPECT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(heard, 0);
  EXPECT_EQ(editor().bank().waves.size(), waves);
  EXPECT_EQ(editor().undoQueue().position(), steps);
  EXPECT_FALSE(editor().isEditing());
}

TEST_F(Handlers, TheFilterKeepsFileDropsFromItsList) {
  auto filter = KVLib::makeRef<OM::Ui::TransferFilter>(KVLib::makeRef<Taker>());
  const KVUi::DataFlavour& files = KVPlug::Uix::URLListFlavour::instance();
  UrlSelection loadable(files, Urls{url("notes.txt"), url("one.wav")});
  UrlSelection unknown(files, Urls{url("notes.txt")});
  KVUi::TextSelection text("words");
  struct Row {
    const KVUi::Transferable* data;
    KVUi::Transfer expected;
  };
  // A list with one loadable file is held back, even beside an unknown one. A list of unknown
  // files and plain text both reach the inner handler, whose Move comes back unchanged.
  for (Row row : {Row{&loadable, KVUi::Transfer::None}, Row{&unknown, KVUi::Transfer::Move},
                  Row{&text, KVUi::Transfer::Move}}) {
    KVUi::TransferSupport s;
    s.transferable = row.data;
    EXPECT_EQ(filter->canImport(s), row.expected);
  }
}

} // namespace
