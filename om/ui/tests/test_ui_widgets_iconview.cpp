// The program icon's menu button: "<Browse...>" then the 61 built-in icons in the order of their
// URLs, 12 to a column; a choice, a confirmed "Load Icon" dialog or one dropped picture file is
// one undo step "Assign Icon", a cancelled dialog nothing; a built-in icon takes the slot's
// colour, a large picture file is fitted to the default icon's size.
#include "paneltest.h"

#include <om/ui/commands/items.h>
#include <om/ui/widgets/iconview.h>
#include <om/ui/widgets/programicons.h>

#include <kvplug/uix/flavours.h>
#include <kvui/files/fileselector.h>
#include <kvui/components/transferhandler.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/label.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::IconView;
using OM::Ui::SlotEditor;
namespace Icons = OM::Ui::ProgramIcons;

namespace {

// Drives one IconView through its value model, its label update and its transfer handler, and
// reads the outcome from the program's icon, the undo queue and the view's mask. SetUp installs a
// bank whose slot 0 plays program "P" and whose slot 1 has no program, then builds a SlotEditor on
// slot 0 and the view on that editor. A test sets a value on the view's model or hands it a
// dropped file, then checks p->icon. Edits are counted as the difference between two positions of
// the undo queue.
class Icon : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    p = build.program({"P", {{"G", "S", {{"a"}}}}});
    install(build.bank({{"Perf", {{0, "P"}, {1, "<none>"}}}}));
    editor().setActive(true);
    se = std::make_unique<SlotEditor>(editor(), plugin->bank().currentPerformance->slots.at(0));
    view = KVLib::makeRef<IconView>(*se, 0, &OM::Ui::assignIcon);
  }
  void TearDown() override {
    // The scripted answer is set through a static call and may hold references to a finished
    // test's locals, so it is cleared here before another test can open a dialog.
    KVUi::FileSelector::setScriptedAnswer({});
    // The view was built on *se, so it is let go before the slot editor, and both go before the
    // base fixture takes the editor down.
    view = nullptr;
    se.reset();
    PanelFixture::TearDown();
  }
  std::size_t steps() { return editor().undoQueue().position(); }

  KVLib::Ref<OM::Program> p;
  std::unique_ptr<SlotEditor> se;
  KVLib::Ref<IconView> view;
};

TEST_F(Icon, TheMenuListsBrowseThenTheIconsInUrlOrder) {
  const auto& items = view->items();
  ASSERT_EQ(items.size(), 62u);
  EXPECT_EQ(items[0]->caption(), IconView::browseText);
  EXPECT_EQ(view->columnLength(), 12u);
  std::vector<std::string> urls;
  // Starts at 1 because item 0 is the browse text and holds no Choice; the other 61 each hold one.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const auto* choice = items[i]->value.get<IconView::Choice>();
    ASSERT_NE(choice, nullptr) << i;
    // A picture without a caption, at the popup rows' size.
    EXPECT_EQ(items[i]->caption(), "") << i;
    ASSERT_TRUE(items[i]->icon) << i;
    EXPECT_EQ(items[i]->icon->size(), KVUi::Size(IconView::pictureSide, IconView::pictureSide)) << i;
    urls.push_back(choice->url.text());
  }
  EXPECT_TRUE(std::is_sorted(urls.begin(), urls.end()));
  const auto at = [&](const char* n) { return std::find(urls.begin(), urls.end(), Icons::url(n).text()) - urls.begin(); };
  // The order is that of the plain characters: both names begin "music", then '-' (0x2D) sorts
  // before 'a' (0x61).
  EXPECT_LT(at("music-record"), at("musical-notes"));
  // The program has no icon of its own yet, so this is the picture shown in place of one.
  EXPECT_EQ(view->shownUrl(), Icons::url("music"));
}

TEST_F(Icon, AChoiceIsOneUndoStep) {
  const std::size_t before = steps();
  // The model takes a bare URL as well as the Choice that a popup entry carries; both end as the
  // program's icon.
  view->model()->setValue(KVUi::Value(Icons::url("violin")));
  ASSERT_TRUE(p->icon);
  EXPECT_EQ(p->icon->url(), Icons::url("violin"));
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(editor().undoQueue().undoName(), "Assign Icon");
  editor().undo();
  // Undo brings back the state without an icon, not the default icon's URL.
  EXPECT_FALSE(p->icon);
  // As the popup's entry hands it over.
  view->model()->setValue(KVUi::Value(IconView::Choice{Icons::url("harp")}));
  ASSERT_TRUE(p->icon);
  EXPECT_EQ(p->icon->url(), Icons::url("harp"));
}

TEST_F(Icon, BrowseAsksForOneImageFileAndACancelChangesNothing) {
  std::vector<std::string> titles, types;
  // Empty stands for a cancelled dialog. The script below captures it by reference, so filling it
  // later turns the next browse into a confirmed one without a new script.
  std::optional<std::vector<std::string>> answer;
  KVUi::FileSelector::setScriptedAnswer([&](KVUi::FileSelector::Options& o, KVUi::FileSelectCallbacks*) {
    titles.push_back(o.title);
    for (const auto& t : o.types) types.push_back(t.get().name);
    return answer;
  });
  const std::size_t before = steps();
  view->model()->setValue(KVUi::Value(std::string(IconView::browseText)));
  // Comparing the whole list also proves that the dialog was opened exactly once.
  EXPECT_EQ(titles, std::vector<std::string>{"Load Icon"});
  EXPECT_EQ(types, (std::vector<std::string>{"PNG Images", "JPG Images", "BMP Images"}));
  EXPECT_FALSE(p->icon);
  EXPECT_EQ(steps(), before);
  // Confirmed: the file becomes the icon, fitted to the default icon's size and not tinted.
  const std::string picture = std::string(KV_TEST_DATA_DIR) + "/keyswitch/keyswitch@1x.png";
  answer = std::vector<std::string>{picture};
  view->model()->setValue(KVUi::Value(std::string(IconView::browseText)));
  ASSERT_TRUE(p->icon);
  EXPECT_EQ(p->icon->url(), KVLib::URL::fromPath(picture));
  EXPECT_EQ(steps(), before + 1);
  KVUi::LabelValueEvent e;
  view->updateLabel(e);
  EXPECT_FALSE(view->mask());
}

TEST_F(Icon, ABuiltInIconTakesTheSlotsColour) {
  se->slot().color = KVUi::Color(200, 40, 40, 255);
  KVUi::LabelValueEvent e;
  view->updateLabel(e);
  ASSERT_TRUE(view->mask());
  EXPECT_EQ(view->mask()->color(), KVUi::Color(200, 40, 40, 255));
  // Here updateLabel is not called again: the poll alone has to carry the new colour to the mask.
  se->slot().color = KVUi::Color(10, 90, 250, 255);
  editor().pollSource().poll();
  EXPECT_EQ(view->mask()->color(), KVUi::Color(10, 90, 250, 255));
}

TEST_F(Icon, OnePictureFileDroppedIsTaken) {
  using Urls = std::vector<KVLib::URL>;
  struct Case {
    const char* what;
    Urls urls;
    KVUi::Transfer answer;
  };
  // The upper-case "JPG" shows that the extension's case does not matter. Two pictures are refused
  // as a whole rather than the first one being taken, and a picture's extension does not help a
  // URL that is no file.
  const Case cases[] = {
      {"one png", {KVLib::URL("file:///nowhere/pad.png")}, KVUi::Transfer::Copy},
      {"one JPG", {KVLib::URL("file:///nowhere/Pad.JPG")}, KVUi::Transfer::Copy},
      {"one bmp", {KVLib::URL("file:///nowhere/pad.bmp")}, KVUi::Transfer::Copy},
      {"two pictures", {KVLib::URL("file:///nowhere/a.png"), KVLib::URL("file:///nowhere/b.png")}, KVUi::Transfer::None},
      {"a gif", {KVLib::URL("file:///nowhere/pad.gif")}, KVUi::Transfer::None},
      {"not a file", {KVLib::URL("http://example.com/pad.png")}, KVUi::Transfer::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KVUi::SimpleSelection<Urls> files(KVPlug::Uix::URLListFlavour::instance(), c.urls);
    KVUi::TransferSupport support;
    support.component = view.get();
    support.transferable = &files;
    support.dragging = true;
    EXPECT_EQ(view->transferHandler()->canImport(support), c.answer);
    // A refused selection is never imported, so the steps below run for the accepted cases only.
    if (c.answer == KVUi::Transfer::None) continue;
    EXPECT_EQ(view->transferHandler()->import(support), c.answer);
    ASSERT_TRUE(p->icon);
    EXPECT_EQ(p->icon->url(), c.urls[0]);
    // One undo must remove the icon again, which also gives the next case a program without one.
    editor().undo();
    EXPECT_FALSE(p->icon);
  }
}

TEST_F(Icon, OffWithoutAProgram) {
  EXPECT_TRUE(view->isEnabled());
  SlotEditor bare(editor(), plugin->bank().currentPerformance->slots.at(1));
  IconView off(bare, 0, &OM::Ui::assignIcon);
  EXPECT_FALSE(off.isEnabled());
  EXPECT_EQ(off.computeMinimalSize(), KVUi::Size(38, 38));
}

} // namespace
