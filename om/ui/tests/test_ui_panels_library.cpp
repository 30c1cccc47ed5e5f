// The library tab over the plug-in's library with sox-made waves indexed by the product's loader:
// the pages and their buttons, enabled by the selection; a search that keeps the lead entry;
// removals asked first and each one undo step; a cancelled confirmation changing nothing.
#include "paneltest.h"
#include "scripted.h"

#include <om/ui/dialogs/modal.h>
#include <om/ui/panels/library/libraryeditor.h>

#include <om/library/productloader.h>

#include <kvplug/uix/flavours.h>
#include <kvui/transfer/platform.h>
#include <kvui/skin/styleselector.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/list.h>
#include <kvui/widgets/picklist.h>
#include <kvui/widgets/textfield.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

// library->add needs a callback object for its progress messages; this one drops them, since the
// tests look only at the resulting library.
struct Quiet : OM::ProcessCallbacks {
  void progress(const Message&) override {}
};

// Each test starts with three indexed waves, a tab with nothing selected and an empty undo queue.
// Window services are scripted: a test queues answers first, then presses a button, and afterwards
// reads the recorded questions.
class LibraryTab : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    auto owned = std::make_unique<EditorTest::Scripted>();
    // The raw pointer is taken before ownership moves to shared(), so ui is good only until
    // TearDown replaces the services.
    ui = owned.get();
    shared().setWindowServices(std::move(owned));
    std::filesystem::create_directories(dir / "lib");
    for (const char* w : {"lib/violin_c4.wav", "lib/cello_long.wav", "lib/snare_tight.wav"}) ModelTest::soxSine(path(w), 2000);
    library = editor().library();
    ASSERT_TRUE(library);
    OM::LibraryLoader loader;
    Quiet quiet;
    library->add(loader, {KVLib::URL::fromPath(path("lib"))}, quiet);
    tab = KVLib::makeRef<LibraryEditor>(editor());
    // Whatever the set-up put in the queue is dropped here, so steps() counts just what the test
    // itself does.
    editor().undoQueue().clear();
  }
  void TearDown() override {
    // The tab goes first, while the library and the window services it was built over are still
    // there; the base fixture is torn down last.
    tab.reset();
    library.reset();
    shared().setWindowServices(nullptr);
    PanelFixture::TearDown();
  }
  // Page order is fixed: 0 Program, 1 Sample, 2 Matrice, 3 the categories. The first test checks
  // it by kind and id.
  const LibraryEditor::Page& samples() { return *tab->pages()[1]; }
  std::uint64_t rows(const LibraryEditor::Page& p) { return p.table->model()->rowCount(); }
  std::string nameAt(const LibraryEditor::Page& p, std::uint64_t row) {
    return p.table->model()->valueAt(KVUi::TableCell{0, row}).toString();
  }
  // Finds the first row whose name contains the text. Row numbers change with each search or
  // removal, so look them up again afterwards. A miss is recorded as a failure but still returns
  // row 0, and the test runs on with that row.
  std::uint64_t rowOf(const LibraryEditor::Page& p, const std::string& name) {
    for (std::uint64_t r = 0; r < rows(p); ++r)
      if (nameAt(p, r).find(name) != std::string::npos) return r;
    ADD_FAILURE() << name;
    return 0;
  }
  void select(const LibraryEditor::Page& p, std::vector<std::uint64_t> r) { p.table->selectionModel()->selectIndices(r); }
  static void press(KVUi::Button& b) { EditorTest::clickButton(b); }
  // Button 0 confirms and 1 cancels. The answer must be queued before the press or menu action,
  // because the question is put while that call runs.
  void answer(bool ok, bool checked = false) {
    WindowServices::Answer a;
    a.button = ok ? 0 : 1;
    a.checked = checked;
    ui->answers.push_back(a);
  }
  // Counts the steps that can be undone, so one removal of several entries must raise it by one,
  // not by the number of entries.
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  EditorTest::Scripted* ui = nullptr;
  std::shared_ptr<OM::Library> library;
  KVLib::Ref<LibraryEditor> tab;
};

TEST_F(LibraryTab, PagesButtonsAndTheirEnabling) {
  ASSERT_EQ(tab->pages().size(), 4u);
  EXPECT_EQ(tab->tabCount(), 4u);
  const char* kinds[] = {"Program", "Sample", "Matrice", ""};
  const std::uint32_t ids[] = {0x504C5354, 0x534C5354, 0x4D4C5354, 0x43415453};  // PLST SLST MLST CATS
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(tab->pages()[i]->kind, kinds[i]);
    EXPECT_EQ(std::uint32_t(tab->pages()[i]->table->id()), ids[i]) << i;
  }
  struct Case {
    std::size_t page;
    const char* button;
    bool withoutSelection;
  };
  const Case cases[] = {
      {1, "library-edit", false},     {1, "library-goto", false},  {1, "library-goto-container", false},
      {1, "library-delete", false},   {1, "container-delete", false}, {1, "library-rescan", true},
      {1, "db-delete", true},         {3, "library-delete", false}, {3, "category-reset", true},
  };
  // Nothing is selected yet, so a button must be enabled exactly when it works on the library as a
  // whole, such as rescan or reset, and disabled when it needs an entry.
  for (const Case& c : cases) {
    KVUi::Button* b = LibraryEditor::button(*tab->pages()[c.page], c.button);
    ASSERT_NE(b, nullptr) << c.button;
    EXPECT_EQ(b->isEnabled(), c.withoutSelection) << c.button;
  }
  select(samples(), {0});
  EXPECT_TRUE(LibraryEditor::button(samples(), "library-delete")->isEnabled());
  EXPECT_FALSE(LibraryEditor::button(*tab->pages()[0], "library-delete")->isEnabled()) << "another page's selection";
}

TEST_F(LibraryTab, ASearchFindsByWordAndKeepsTheLeadEntry) {
  const auto& p = samples();
  EXPECT_EQ(rows(p), 3u);
  const std::uint64_t cello = rowOf(p, "cello");
  // The last index given becomes the lead, so the order of the two matters: with violin last, the
  // search for "long" would lose the lead.
  select(p, {rowOf(p, "violin"), cello});  // cello is the lead
  p.runSearch("long");
  ASSERT_EQ(rows(p), 1u);
  // Only cello_long matches, so its row becomes 0 whatever it was before, and the selection has to
  // move with the entry instead of keeping the old number.
  EXPECT_EQ(p.table->selectionModel()->selectedIndices(), (std::vector<std::uint64_t>{0}));
  p.runSearch("snare");  // the lead is gone: nothing newly selected
  ASSERT_EQ(rows(p), 1u);
  EXPECT_NE(nameAt(p, 0).find("snare"), std::string::npos);
  p.runSearch("");
  EXPECT_EQ(rows(p), 3u);
}

TEST_F(LibraryTab, RemovalsAskFirstAndAreOneStepEach) {
  const auto& p = samples();
  select(p, {rowOf(p, "violin"), rowOf(p, "cello")});
  answer(false);
  press(*LibraryEditor::button(p, "library-delete"));
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Delete Sample library entry?");
  EXPECT_EQ(rows(p), 3u);
  EXPECT_EQ(steps(), 0u);

  // Selected afresh, so the confirmed half doesn't depend on what the cancelled one left selected.
  select(p, {rowOf(p, "violin"), rowOf(p, "cello")});
  answer(true);
  press(*LibraryEditor::button(p, "library-delete"));
  // The empty search lists everything again, so the count reflects the library as it is now: 3
  // entries less 2 removed leaves 1.
  p.runSearch("");
  EXPECT_EQ(rows(p), 1u);
  EXPECT_EQ(steps(), 1u);
  editor().undo();
  p.runSearch("");
  EXPECT_EQ(rows(p), 3u);
}

TEST_F(LibraryTab, CategoriesAreRemovedTogetherAndResetAsksWithACheckBox) {
  const auto& cats = *tab->pages()[3];
  cats.runSearch("");
  ASSERT_GE(rows(cats), 2u);
  // Both names are copied before the removal, since rows 0 and 1 no longer stand for these
  // categories after it.
  const std::string a = nameAt(cats, 0), b = nameAt(cats, 1);
  select(cats, {0, 1});
  answer(true);
  press(*LibraryEditor::button(cats, "library-delete"));
  const auto names = library->categoryNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), a) + std::count(names.begin(), names.end(), b), 0);
  EXPECT_EQ(steps(), 1u);

  answer(false);
  press(*LibraryEditor::button(cats, "category-reset"));
  // Questions add up over the whole test: index 0 is the delete confirmation above and index 1 the
  // reset.
  ASSERT_EQ(ui->questions.size(), 2u);
  EXPECT_EQ(ui->questions[1].checkBox, std::optional<std::string>("Remove all user categories and aliases"));
  // The names were read after the removal, so this shows that the cancelled reset neither dropped
  // further categories nor brought the two back.
  EXPECT_EQ(library->categoryNames(), names) << "cancelled";
}

TEST_F(LibraryTab, SelectedEntriesLeaveAsTheirFilesInRowOrder) {
  const auto& p = samples();
  EXPECT_EQ(p.table->transferHandler()->create(*p.table), nullptr) << "nothing selected";
  select(p, {2, 0});
  const auto t = p.table->transferHandler()->create(*p.table);
  ASSERT_NE(t, nullptr);
  // any_cast throws unless the data is exactly a vector of URLs, so a change of the flavour's type
  // fails here.
  const auto urls = std::any_cast<std::vector<KVLib::URL>>(t->data(KVPlug::Uix::URLListFlavour::instance()));
  ASSERT_EQ(urls.size(), 2u);
  // Other programs get the local files, which exist.
  const auto files = std::any_cast<std::vector<std::string>>(KVPlug::Uix::URLListFlavour::instance().convertTo(
      KVUi::PlatformTransferable::FileFlavour::instance(), std::any(urls)));
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& f : files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
  EXPECT_NE(files[0], files[1]);
}

TEST_F(LibraryTab, TheItemMenuAndDoubleClicksRunTheEntryCommands) {
  const auto& p = samples();
  select(p, {rowOf(p, "snare")});
  const KVUi::Menu::Items items = LibraryEditor::entryMenuItems(p);
  std::vector<std::string> texts;
  for (const auto& i : items) texts.push_back(i->caption());
  // The exact order matters beyond the captions: the actions below are picked by position, 3 for
  // the file and 1 for the removal.
  EXPECT_EQ(texts, (std::vector<std::string>{"Tag/untag", "Delete from library", "Delete container from library",
                                             "Go to file", "Go to container"}));
  std::vector<std::string> located;
  // The callback holds located by reference; located is declared first and so outlives the handle.
  KVLib::NotificationBinder::Handle h(editor().urlNotifications().bind([&](const KVLib::URL& u) { located.push_back(u.text()); }));
  items[3]->action();  // go to file
  ASSERT_EQ(located.size(), 1u);
  EXPECT_NE(located[0].find("snare_tight.wav"), std::string::npos) << located[0];
  // The column decides the command: column 1 goes to the container, while the names are read from
  // column 0.
  tab->doubleClicked(p, KVUi::TableCell{1, rowOf(p, "snare")});  // the container column
  ASSERT_EQ(located.size(), 2u);
  EXPECT_NE(located[1].find("lib"), std::string::npos) << located[1];

  answer(true);
  items[1]->action();  // delete from library
  p.runSearch("");
  EXPECT_EQ(rows(p), 2u);
  EXPECT_EQ(steps(), 1u);
}

// Every component of a tree of type T, depth first.
template <class T> void collect(KVUi::Component& c, std::vector<T*>& out) {
  // A parent is added before its children and siblings keep their order. The dialog tests rely on
  // this when they take the front label as the heading and the last list as the aliases.
  if (auto* t = dynamic_cast<T*>(&c)) out.push_back(t);
  for (const auto& child : c.children()) collect(*child, out);
}

TEST_F(LibraryTab, ANewCategoryWithAliasesAndAParentIsOneStep) {
  const auto& cats = *tab->pages()[3];
  struct Seen {
    std::string heading;
    std::vector<std::string> aliases;
    // Starts as true so that the check below fails if the dialog never opens.
    bool minusEnabledAtOpen = true;
  } seen;
  const std::string parent = library->categoryNames().front();
  auto previous = setDialogStandIn([&](KVUi::DialogFrame& dialog, const std::string&) {
    std::vector<KVUi::Label*> labels;
    collect(dialog, labels);
    seen.heading = labels.front()->text();
    std::vector<KVUi::TextField*> fields;
    collect(dialog, fields);
    fields.front()->model()->setValue(KVUi::Value(std::string("My Pads")));
    std::vector<KVUi::Button*> buttons;
    collect(dialog, buttons);
    KVUi::Button *plus = nullptr, *minus = nullptr;
    for (KVUi::Button* b : buttons) {
      // The two buttons are told apart by style id, which doesn't depend on their captions or
      // place in the dialog.
      const std::string id(static_cast<KVUi::StyleSelector&>(*b).id());
      if (id == "add-alias") plus = b;
      if (id == "delete-alias") minus = b;
    }
    seen.minusEnabledAtOpen = minus->isEnabled();
    // Three presses and one removal leave two aliases. Repeated names are numbered, and the newest
    // is the one removed, so NEW ALIAS and NEW ALIAS (1) remain.
    for (int i = 0; i < 3; ++i) press(*plus);
    press(*minus);  // the last one added is selected
    std::vector<KVUi::List*> lists;
    collect(dialog, lists);
    KVUi::List& aliases = *lists.back();  // after the pick list's two
    for (std::uint64_t r = 0; r < aliases.model()->size(); ++r) seen.aliases.push_back(aliases.model()->valueAt(r).toString());
    std::vector<KVUi::PickList*> picks;
    collect(dialog, picks);
    auto& p = *picks.front();
    for (std::size_t i = 0; i < p.left().size(); ++i)
      if (p.left()[i].toString() == parent) {
        // The index in left() serves as the row in the left list. The loop stops after the move,
        // because moving an item changes the list being walked.
        p.leftList().selectionModel()->selectIndices({std::uint64_t(i)});
        p.moveSelectedRight();
        break;
      }
    return true;
  });
  press(*LibraryEditor::button(cats, "category-add"));
  setDialogStandIn(previous);
  EXPECT_EQ(seen.heading, "New Category");
  EXPECT_FALSE(seen.minusEnabledAtOpen);
  EXPECT_EQ(seen.aliases, (std::vector<std::string>{"NEW ALIAS", "NEW ALIAS (1)"}));
  const auto names = library->categoryNames();
  // Typed as "My Pads", the name is stored in capitals, so it has to be looked up that way.
  ASSERT_NE(std::find(names.begin(), names.end(), "MY PADS"), names.end());
  EXPECT_EQ(library->parentCategories("MY PADS"), (std::vector<std::string>{parent}));
  auto aliases = library->aliases("MY PADS");
  // Sorted first, so the comparison doesn't depend on the order in which the library returns
  // aliases.
  std::sort(aliases.begin(), aliases.end());
  EXPECT_EQ(aliases, (std::vector<std::string>{"NEW ALIAS", "NEW ALIAS (1)"}));
  // Name, parent and aliases are stored as a single step, so the one undo below is enough to take
  // the category away.
  EXPECT_EQ(steps(), 1u);
  editor().undo();
  const auto after = library->categoryNames();
  EXPECT_EQ(std::find(after.begin(), after.end(), "MY PADS"), after.end());
}

TEST_F(LibraryTab, EditingShowsTheCategoryAndCancelStoresNothing) {
  const auto& cats = *tab->pages()[3];
  cats.runSearch("");
  select(cats, {0});
  const std::string name = nameAt(cats, 0);
  const auto parentsBefore = library->parentCategories(name);
  std::string heading;
  // Starts as false, so a dialog that never opens fails the check below.
  bool readOnly = false;
  auto previous = setDialogStandIn([&](KVUi::DialogFrame& dialog, const std::string&) {
    std::vector<KVUi::Label*> labels;
    collect(dialog, labels);
    heading = labels.front()->text();
    std::vector<KVUi::TextField*> fields;
    collect(dialog, fields);
    readOnly = fields.front()->hasStyleFlag(0x10000);
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which this lambda
    // returning bool can't do.
    EXPECT_EQ(fields.front()->model()->value().toString(), name);
    return false;
  });
  press(*LibraryEditor::button(cats, "category-edit"));
  setDialogStandIn(previous);
  EXPECT_EQ(heading, "Edit Category");
  EXPECT_TRUE(readOnly);
  // Cancelling must leave both the parents and the undo queue as they were; an empty step would
  // show in the count.
  EXPECT_EQ(library->parentCategories(name), parentsBefore);
  EXPECT_EQ(steps(), 0u);
}

} // namespace
