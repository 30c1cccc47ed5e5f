// Tagging library entries through the picker dialog, over a library of sox-made waves and an SFZ
// program indexed by the product's loader: what the dialog offers, the tags added and taken away
// in one undo step, the propagate option only for programs, and Cancel changing nothing.
#include "paneltest.h"

#include <om/ui/dialogs/modal.h>
#include <om/ui/dialogs/picker.h>

#include <om/library/productloader.h>

#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/picklist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace OM::Ui;

namespace {

struct Quiet : OM::ProcessCallbacks {
  void progress(const Message&) override {}
};

// The user in the dialog: sees the pick list (and the check box), may move names, answers.
struct User {
  std::vector<std::string> offered, chosenAtOpen;
  bool sawPropagate = false;
  std::string title;
  std::function<void(KVUi::PickList&)> act;
  bool accept = true;
};

using EditorTest::findIn;

class Tagging : public EditorTest::PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    for (const char* d : {"db", "lib"}) std::filesystem::create_directories(dir / d);
    for (const char* w : {"lib/violin_c4.wav", "lib/cello_long.wav"}) ModelTest::soxSine(path(w), 2000);
    writeFile("lib/orchestra.sfz", "<region> sample=violin_c4.wav lokey=60 hikey=60\n");
    lib = std::make_unique<OM::Library>(KVLib::FS::Filename(path("db")));
    OM::LibraryLoader loader;
    Quiet quiet;
    lib->add(loader, {KVLib::URL::fromPath(path("lib"))}, quiet);
    previous = setDialogStandIn([this](KVUi::DialogFrame& dialog, const std::string& title) {
      user.title = title;
      auto* picks = findIn<KVUi::PickList>(dialog);
      if (!picks) return false;
      user.offered.clear();
      user.chosenAtOpen.clear();
      for (const auto& v : picks->left()) user.offered.push_back(v.toString());
      for (const auto& v : picks->right()) user.chosenAtOpen.push_back(v.toString());
      user.sawPropagate = findIn<KVUi::Checkbox>(dialog) != nullptr;
      if (user.act) user.act(*picks);
      return user.accept;
    });
    editor().undoQueue().clear();
  }
  void TearDown() override {
    setDialogStandIn(previous);
    lib.reset();
    PanelFixture::TearDown();
  }
  // The rows of the page showing `text`, and their categories.
  // Sorted; names carry categories of their words from the start (cello: CELLO, STRING, ...).
  std::vector<std::string> categoriesOf(const OM::Library::ItemModel& m, const std::string& text) {
    auto& ops = *std::get<2>(m);
    ops.setSearchText(text);
    auto c = ops.categories({0});
    std::sort(c.begin(), c.end());
    return c;
  }
  static std::vector<std::string> with(std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    std::sort(v.begin(), v.end());
    return v;
  }
  void tag(const OM::Library::ItemModel& m, const std::string& text) {
    auto& ops = *std::get<2>(m);
    ops.setSearchText(text);
    tagItems<std::uint64_t>(editor(), *lib, ops, nullptr, {0});
  }
  // Moves the named entries of the left list to the chosen side.
  static std::function<void(KVUi::PickList&)> choose(std::vector<std::string> names) {
    return [names](KVUi::PickList& p) {
      for (const std::string& n : names) {
        const auto& left = p.left();
        for (std::size_t i = 0; i < left.size(); ++i)
          if (left[i].toString() == n) {
            p.leftList().selectionModel()->selectIndices({std::uint64_t(i)});
            p.moveSelectedRight();
            break;
          }
      }
    };
  }
  std::size_t steps() { return editor().undoQueue().undoActions().size(); }

  std::unique_ptr<OM::Library> lib;
  User user;
  DialogStandIn previous;
};

TEST_F(Tagging, ASampleIsTaggedInOneStepWithoutPropagation) {
  const auto samples = lib->sampleModel();
  const auto before = categoriesOf(samples, "cello");
  ASSERT_FALSE(before.empty());
  // Two names the sample does not carry yet.
  std::vector<std::string> fresh;
  for (const std::string& n : lib->categoryNames())
    if (fresh.size() < 2 && !std::binary_search(before.begin(), before.end(), n)) fresh.push_back(n);
  ASSERT_EQ(fresh.size(), 2u);
  const std::string a = fresh[0], b = fresh[1];
  user.act = choose({b, a});
  tag(samples, "cello");
  EXPECT_EQ(user.title, "Tag/Untag categories");
  EXPECT_FALSE(user.sawPropagate);
  EXPECT_EQ(user.chosenAtOpen, before);
  EXPECT_TRUE(std::is_sorted(user.offered.begin(), user.offered.end()));
  EXPECT_EQ(categoriesOf(samples, "cello"), with(before, {a, b}));
  EXPECT_EQ(steps(), 1u);

  // Taking one away and keeping the other.
  user.act = [&](KVUi::PickList& p) {
    for (std::size_t i = 0; i < p.right().size(); ++i)
      if (p.right()[i].toString() == a) {
        p.rightList().selectionModel()->selectIndices({std::uint64_t(i)});
        p.moveSelectedLeft();
      }
  };
  tag(samples, "cello");
  EXPECT_EQ(user.chosenAtOpen, with(before, {a, b}));
  EXPECT_EQ(categoriesOf(samples, "cello"), with(before, {b}));
  EXPECT_EQ(steps(), 2u);
  editor().undo();
  EXPECT_EQ(categoriesOf(samples, "cello"), with(before, {a, b}));
}

TEST_F(Tagging, AProgramOffersPropagationSwitchedOn) {
  const auto programs = lib->programModel();
  const auto samples = lib->sampleModel();
  const auto before = categoriesOf(programs, "orchestra");
  const std::string a = "ACCORDION";
  ASSERT_FALSE(std::binary_search(before.begin(), before.end(), a));
  bool checked = false;
  user.act = [&](KVUi::PickList& p) {
    choose({a})(p);
    checked = user.sawPropagate;
  };
  tag(programs, "orchestra");
  EXPECT_TRUE(checked);
  EXPECT_EQ(categoriesOf(programs, "orchestra"), with(before, {a}));
  // Propagated to the sample the program uses, not to the other.
  const auto violin = categoriesOf(samples, "violin");
  EXPECT_TRUE(std::binary_search(violin.begin(), violin.end(), a));
  const auto cello = categoriesOf(samples, "cello");
  EXPECT_FALSE(std::binary_search(cello.begin(), cello.end(), a));
}

TEST_F(Tagging, CancelAndAnUnchangedChoiceChangeNothing) {
  const auto samples = lib->sampleModel();
  const auto before = categoriesOf(samples, "cello");
  user.act = choose({"ACCORDION"});
  user.accept = false;
  tag(samples, "cello");
  EXPECT_EQ(categoriesOf(samples, "cello"), before);
  EXPECT_EQ(steps(), 0u);
  user.act = nullptr;
  user.accept = true;
  tag(samples, "cello");  // Ok with the current choice: nothing to add or take away
  EXPECT_EQ(categoriesOf(samples, "cello"), before);
}

} // namespace
