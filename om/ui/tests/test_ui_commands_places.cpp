// Bookmarked folders: one undo step "bookmark" per change, none for a change that changes
// nothing; local folders compare by the node they reach, so a symlink is its target's place.
#include "editortest.h"

#include <om/ui/commands/places.h>

#include <kvlib/vfs/item.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace EditorTest;
using namespace OM::Ui;

namespace {

// Runs the bookmark commands on real folders A, B and C and on linkA, a symlink to A, all made
// inside the fixture's folder. The commands change the place list in the editor's settings, and
// the tests read it back as folder names in order. Each test starts with an empty list and an
// empty undo queue, and compares the queue's position before and after to see whether a step was
// made.
class Places : public Fixture {
protected:
  void SetUp() override {
    Fixture::SetUp();
    make();
    for (const char* name : {"A", "B", "C"}) std::filesystem::create_directory(dir / name);
    std::filesystem::create_directory_symlink(dir / "A", dir / "linkA");
    editor().settings().places.clear();
    // Comes last in the setup, so that steps() starts from zero in every test.
    editor().undoQueue().clear();
  }
  KVLib::VFS::ItemRef folder(const std::string& name) {
    return KVLib::VFS::Item::forURL(KVLib::URL::fromPath((dir / name).string()));
  }
  // The folders' last names, in list order.
  std::vector<std::string> list() {
    std::vector<std::string> out;
    for (const auto& p : editor().settings().places) out.push_back(std::filesystem::path(p->url().localPath()).filename());
    return out;
  }
  std::size_t steps() { return editor().undoQueue().position(); }
  using V = std::vector<std::string>;
};

TEST_F(Places, EachChangeIsOneBookmarkStepAndUndoes) {
  Editor& e = editor();
  Recorder events(e);
  addPlace(e, folder("A"));
  addPlace(e, folder("B"));
  EXPECT_EQ(list(), (V{"A", "B"}));
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(e.undoQueue().undoName(), "bookmark");
  // Searched for rather than compared with the whole record, so other events may come along with
  // it.
  EXPECT_NE(std::find(events.seen.begin(), events.seen.end(), "EDITCHNG 37"), events.seen.end());

  // The new folder takes the old one's index: A at 0 becomes C at 0 and B stays at 1.
  replacePlace(e, folder("A"), folder("C"));
  EXPECT_EQ(list(), (V{"C", "B"}));
  e.undo();
  EXPECT_EQ(list(), (V{"A", "B"})) << "the old entry back at its old position";
  e.redo();
  EXPECT_EQ(list(), (V{"C", "B"}));
}

TEST_F(Places, NothingChangedNoStep) {
  Editor& e = editor();
  addPlace(e, folder("A"));
  const std::size_t before = steps();
  addPlace(e, folder("A"));
  // Refused like the second A above it, since the link leads to a folder already in the list.
  addPlace(e, folder("linkA"));
  removePlace(e, folder("B"));
  // An empty reference is accepted and ignored, by the query below as well.
  removePlace(e, {});
  EXPECT_FALSE(isPlace(e, {}));
  EXPECT_EQ(list(), (V{"A"}));
  EXPECT_EQ(steps(), before);
}

TEST_F(Places, ASymlinkedFolderIsTheSamePlace) {
  Editor& e = editor();
  addPlace(e, folder("linkA"));
  EXPECT_TRUE(isPlace(e, folder("A")));
  EXPECT_FALSE(isPlace(e, folder("B")));
  // The entry was added as linkA, yet toggling A has to find it and take it out; a comparison by
  // path would add a second entry.
  togglePlace(e, folder("A"));
  EXPECT_TRUE(list().empty());
}

TEST_F(Places, ToggleTwiceLeavesTheListWithTwoSteps) {
  Editor& e = editor();
  addPlace(e, folder("B"));
  const std::size_t before = steps();
  // Adds A, then removes it. The second toggle is a step of its own and doesn't cancel the first.
  togglePlace(e, folder("A"));
  togglePlace(e, folder("A"));
  EXPECT_EQ(list(), (V{"B"}));
  EXPECT_EQ(steps(), before + 2);
}

TEST_F(Places, RemoveTakesEveryEntryOfTheFolder) {
  Editor& e = editor();
  // Written straight into the settings, because addPlace would refuse linkA beside A. Removing A
  // then has to drop the entries at 0 and 2 and keep B.
  e.settings().places = {KVLib::makeRef<OM::Place>(folder("A"), ""), KVLib::makeRef<OM::Place>(folder("B"), ""),
                         KVLib::makeRef<OM::Place>(folder("linkA"), "")};
  removePlace(e, folder("A"));
  EXPECT_EQ(list(), (V{"B"}));
}

TEST_F(Places, SetAtAndReplaceOutsideTheListAppend) {
  Editor& e = editor();
  addPlace(e, folder("A"));
  // Index 1 is just past the end of a list of one, so B is appended; index 0 below does exist, so
  // C takes A's place there.
  setPlaceAt(e, 1, folder("B"));
  EXPECT_EQ(list(), (V{"A", "B"}));
  setPlaceAt(e, 0, folder("C"));
  EXPECT_EQ(list(), (V{"C", "B"}));
  // A was overwritten above, so there is nothing to replace and it goes to the end.
  replacePlace(e, folder("A"), folder("A"));
  EXPECT_EQ(list(), (V{"C", "B", "A"})) << "a folder that is no place is bookmarked at the end";
  // Index 7 is past the end, but B is already in the list, so no second B appears.
  setPlaceAt(e, 7, folder("B"));
  EXPECT_EQ(list(), (V{"C", "B", "A"}));
}

} // namespace
