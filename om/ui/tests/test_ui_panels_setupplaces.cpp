// The setup panel's places list over the settings' bookmarked folders.
#include "paneltest.h"

#include <om/ui/panels/setup/itemtransfer.h>
#include <om/ui/panels/setup/placeslist.h>

#include <om/settings/settings.h>

#include <kvlib/url/url.h>
#include <kvlib/vfs/item.h>
#include <kvui/files/fileselector.h>
#include <kvui/loop/runloop.h>
#include <kvui/transfer/platform.h>
#include <kvui/transfer/transferable.h>
#include <kvui/widgets/textfield.h>
#include <kvplug/uix/flavours.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace EditorTest;
using OM::Ui::SetupPanel::PlacesList;
using PlacesModel = PlacesList::PlacesModel;

namespace {

// Places of the folders "a", "b" (alias "Bee") and "a" again (alias "A2"), in that order.
class PlacesPage : public PanelFixture {
protected:
  void SetUp() override {
    PanelFixture::SetUp();
    make();
    for (const char* f : {"a", "b", "c"}) std::filesystem::create_directories(dir / f);
    settings().places = {place("a", ""), place("b", "Bee"), place("a", "A2")};
    list = KVLib::makeRef<PlacesList>(editor());
  }
  void TearDown() override {
    KVUi::FileSelector::setScriptedAnswer({});
    list = nullptr;
    PanelFixture::TearDown();
  }
  OM::Settings& settings() { return editor().settings(); }
  KVLib::Ref<OM::Place> place(const std::string& folder, const std::string& alias) {
    return KVLib::makeRef<OM::Place>(KVLib::VFS::Item::forURL(KVLib::URL::fromPath(std::string_view(path(folder)))), alias);
  }
  PlacesModel& model() { return *list->model(); }
  void select(const std::vector<std::uint64_t>& rows) {
    model().KVUi::ListSelectionModel::clear();
    for (std::uint64_t r : rows) model().select(r, KVUi::ListSelectionModel::Add);
  }
  // "a|b:Bee|a:A2": the folders' last names and the aliases.
  std::string places() {
    std::string out;
    for (const auto& p : settings().places) {
      if (!out.empty()) out += "|";
      out += std::filesystem::path(p->path()).filename().string();
      if (!p->alias().empty()) out += ":" + p->alias();
    }
    return out;
  }
  void click(std::uint64_t column) {
    list->table().edit({column, model().lead()});
    auto& button = dynamic_cast<KVUi::Button&>(*model().columnList().at(column).widget);
    button.model()->pressed(false);
    button.model()->setArmed(false);
    button.endEdit();
  }
  void enterAlias(const std::string& text) {
    auto& f = static_cast<KVUi::TextField&>(*model().columnList().at(PlacesModel::Alias).widget);
    f.beginEdit();
    f.model()->setValue(KVUi::Value(text));
    f.endEdit();
  }
  static void dispatch() { KVUi::RunLoop::instance().dispatch(); }
  std::size_t undoSteps() { return editor().undoQueue().undoActions().size(); }

  KVLib::Ref<PlacesList> list;
};

} // namespace

TEST_F(PlacesPage, ShowsTheSettingsListWithPathAndAlias) {
  auto& m = model();
  EXPECT_EQ(m.rowCount(), 3);
  const char* titles[] = {"", "", "Path", "Alias"};
  for (std::uint64_t c = 0; c < 4; ++c) EXPECT_EQ(m.columnTitle(c).toString(), titles[c]);
  EXPECT_EQ(m.valueAt({PlacesModel::Path, 1}).toString(), path("b"));
  EXPECT_EQ(m.valueAt({PlacesModel::Alias, 1}).toString(), "Bee");
  EXPECT_FALSE(m.valueAt({PlacesModel::Remove, 0}).as<bool>());
  EXPECT_THROW(m.valueAt({4, 0}), std::out_of_range);
  // No held-press edit: a left press edits any cell but a path at once.
  KVUi::ButtonState left;
  left.bits = KVUi::ButtonState::Left;
  KVUi::Table& t = list->table();
  EXPECT_FALSE(m.shouldEdit(t, {PlacesModel::Path, 0}, left));
  EXPECT_TRUE(m.shouldEdit(t, {PlacesModel::Alias, 0}, left));
  EXPECT_TRUE(m.shouldEdit(t, {PlacesModel::Browse, 2}, left));
  EXPECT_FALSE(m.shouldEdit(t, {PlacesModel::Remove, 3}, left));
  EXPECT_FALSE(m.shouldEdit(t, {PlacesModel::Alias, 0}, KVUi::ButtonState()));
  EXPECT_FALSE(m.deferredArmed());
  settings().places.clear();
  EXPECT_EQ(m.rowCount(), 0);
}

TEST_F(PlacesPage, RemoveTakesEveryPlaceOfTheFolderAfterThePressAndOneUndoBringsThemBack) {
  select({0});
  click(PlacesModel::Remove);
  EXPECT_EQ(places(), "a|b:Bee|a:A2") << "not during the press";
  dispatch();
  EXPECT_EQ(places(), "b:Bee");
  EXPECT_TRUE(model().isEmpty()) << "a changed list leaves no row selected";
  editor().undo();
  EXPECT_EQ(places(), "a|b:Bee|a:A2");
}

TEST_F(PlacesPage, QueuedChangesOfAPageThatWentAreDropped) {
  select({1});
  click(PlacesModel::Remove);
  list = nullptr;
  dispatch();
  EXPECT_EQ(places(), "a|b:Bee|a:A2");
}

TEST_F(PlacesPage, BrowseReplacesThePlaceByTheChosenFolderWithoutAlias) {
  int asked = 0;
  std::vector<std::string> starts;
  std::optional<std::vector<std::string>> answer = std::vector<std::string>{path("c")};
  KVUi::FileSelector::setScriptedAnswer([&](KVUi::FileSelector::Options& o, KVUi::FileSelectCallbacks*) {
    ++asked;
    starts.push_back(o.folder);
    EXPECT_EQ(o.mode, 2);
    return answer;
  });
  // The folder it already names still becomes a new place, without its alias.
  answer = std::vector<std::string>{path("b")};
  select({1});
  click(PlacesModel::Browse);
  dispatch();
  EXPECT_EQ(places(), "a|b|a:A2");
  EXPECT_EQ(starts, std::vector<std::string>{path("b")});
  answer = std::vector<std::string>{path("c")};
  select({1});
  click(PlacesModel::Browse);
  dispatch();
  EXPECT_EQ(places(), "a|c|a:A2");
  // Cancelled: nothing changes.
  answer.reset();
  select({1});
  click(PlacesModel::Browse);
  dispatch();
  EXPECT_EQ(places(), "a|c|a:A2");
  // A place gone before the change runs: the folder is added instead.
  asked = 0;
  answer = std::vector<std::string>{path("b")};
  model().browse(settings().places[1], true);
  settings().places.erase(settings().places.begin() + 1);
  dispatch();
  EXPECT_EQ(places(), "a|a:A2|b");
  EXPECT_EQ(asked, 1);
}

// An alias is written into the listed places themselves, whether typed into the table's field
// or given to the model: the list keeps its places, so no undo step is made, and an undo goes
// back past it to the step before.
TEST_F(PlacesPage, AnAliasGoesIntoEverySelectedPlaceWithoutAnUndoStep) {
  select({1});
  click(PlacesModel::Remove);
  dispatch();
  ASSERT_EQ(places(), "a|a:A2");
  const std::size_t steps = undoSteps();
  const KVLib::Ref<OM::Place> first = settings().places[0];
  const struct {
    const char* how;
    std::function<void(const std::string&)> enter;
  } ways[] = {{"typed into the field", [this](const std::string& a) { enterAlias(a); }},
              {"given to the model", [this](const std::string& a) { model().setAlias(a); }}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    const std::string alias = std::string("Home ") + way.how;
    select({0, 1});
    way.enter(alias);
    EXPECT_EQ(places(), "a:" + alias + "|a:" + alias);
    EXPECT_EQ(settings().places[0].get(), first.get()) << "the place itself takes the alias";
    EXPECT_EQ(first->displayName(false), alias);
    EXPECT_EQ(undoSteps(), steps);
    EXPECT_TRUE(model().isEmpty()) << "the edit's end rebuilt the table";
  }
  editor().undo();
  EXPECT_EQ(places(), "a:Home given to the model|b:Bee|a:Home given to the model")
      << "the removal undone, the aliases kept";
}

TEST_F(PlacesPage, BrowseOverThreeSelectedRowsAsksThreeTimes) {
  int asked = 0;
  KVUi::FileSelector::setScriptedAnswer([&](KVUi::FileSelector::Options&, KVUi::FileSelectCallbacks*) {
    ++asked;
    return std::optional<std::vector<std::string>>(std::vector<std::string>{path("c")});
  });
  select({0, 1, 2});
  auto& browse = dynamic_cast<KVUi::Button&>(*model().columnList().at(PlacesModel::Browse).widget);
  browse.setSelected(true);
  EXPECT_EQ(asked, 3);
  dispatch();
  // Each replacement runs on the list the one before left: the first "a", then "b" become "c";
  // the second "a" is then the first place of its folder.
  EXPECT_EQ(places(), "c|c|c");
}

TEST_F(PlacesPage, OneDroppedFolderBecomesAPlace) {
  using T = KVUi::Transfer;
  writeFile("f.wav", "x");
  auto url = [&](const char* name) { return KVLib::URL::fromPath(std::string_view(path(name))); };
  struct Case {
    const char* what;
    std::vector<KVLib::URL> urls;
    std::uint64_t row;
    T answer;
    std::string after;
  };
  const Case cases[] = {
      {"a folder past the last row is added", {url("c")}, 3, T::Copy, "a|b:Bee|a:A2|c"},
      {"a folder on a row replaces that place", {url("c")}, 1, T::Copy, "a|c|a:A2"},
      {"a place already is not added twice", {url("b")}, 3, T::Copy, "a|b:Bee|a:A2"},
      {"two folders are refused", {url("b"), url("c")}, 3, T::None, "a|b:Bee|a:A2"},
      {"a file is refused", {url("f.wav")}, 3, T::None, "a|b:Bee|a:A2"},
      {"a missing folder is refused", {url("gone")}, 3, T::None, "a|b:Bee|a:A2"},
  };
  KVLib::Ref<KVUi::TransferHandler> handler(list->table().transferHandler());
  for (const Case& c : cases) {
    settings().places = {place("a", ""), place("b", "Bee"), place("a", "A2")};
    KVUi::SimpleSelection<std::vector<KVLib::URL>> data(KVPlug::Uix::URLListFlavour::instance(), c.urls);
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.kind = 0;
    s.transferable = &data;
    s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{PlacesModel::Alias, c.row})};
    EXPECT_EQ(handler->canImport(s), c.answer) << c.what;
    if (c.answer != T::None) {
      EXPECT_EQ(handler->import(s), c.answer) << c.what;
    }
    EXPECT_EQ(places(), c.after) << c.what;
  }
}

TEST_F(PlacesPage, PlacesMoveWithinTheListAndCopiesComeFromElsewhereEachOneUndoStep) {
  using T = KVUi::Transfer;
  using List = std::vector<KVLib::Ref<OM::Place>>;
  auto& handler = *list->table().transferHandler();
  // Index 3 of offered: a place of no list.
  const KVLib::Ref<OM::Place> outsider = place("c", "Sea");
  struct Case {
    const char* what;
    std::vector<std::size_t> offered;
    int kind;           // 0 drop, 1 paste
    std::uint64_t row;  // a drop's row; a paste goes in front of the selected row
    T answer;
    std::string after;
  };
  const Case cases[] = {
      {"the first place onto its own row is refused", {1}, 0, 1, T::None, "a|b:Bee|a:A2"},
      {"a drop within the list moves", {0}, 0, 2, T::Move, "b:Bee|a|a:A2"},
      {"two places moved to the end keep their order", {0, 1}, 0, 3, T::Move, "a:A2|a|b:Bee"},
      {"a place of elsewhere is copied in with its alias", {3}, 0, 1, T::Copy, "a|c:Sea|b:Bee|a:A2"},
      {"a paste copies in front of the selected row", {1}, 1, 0, T::Copy, "b:Bee|a|b:Bee|a:A2"},
  };
  for (const Case& c : cases) {
    settings().places = {place("a", ""), place("b", "Bee"), place("a", "A2")};
    List offered;
    for (std::size_t i : c.offered) offered.push_back(i < 3 ? settings().places[i] : outsider);
    KVUi::SimpleSelection<List> data(OM::Ui::SetupPanel::placesFlavour(), offered);
    select({c.row});
    KVUi::TransferSupport s;
    s.component = &list->table();
    s.kind = c.kind;
    s.transferable = &data;
    s.sourceActions = KVUi::transferBit(T::Move) | KVUi::transferBit(T::Copy);
    if (c.kind == 0) s.location = KVUi::DropLocation{{0, 0}, std::any(KVUi::TableCell{PlacesModel::Alias, c.row})};
    const std::size_t steps = undoSteps();
    EXPECT_EQ(handler.canImport(s), c.answer) << c.what;
    EXPECT_EQ(handler.import(s), c.answer) << c.what;
    EXPECT_EQ(places(), c.after) << c.what;
    EXPECT_EQ(undoSteps(), steps + (c.answer == T::None ? 0 : 1)) << c.what;
    if (c.answer == T::Copy) {
      const auto& now = settings().places;
      EXPECT_EQ(std::count(now.begin(), now.end(), offered.front()), c.offered.front() < 3 ? 1 : 0)
          << c.what << ": a copy, not the place";
    }
    editor().undo();
    EXPECT_EQ(places(), "a|b:Bee|a:A2") << c.what;
  }
  // A cut removes the selected places in one step; the places leave as the flavour only.
  select({0, 2});
  std::unique_ptr<KVUi::Transferable> exported = handler.create(list->table());
  ASSERT_TRUE(exported);
  EXPECT_TRUE(exported->isDataFlavourSupported(OM::Ui::SetupPanel::placesFlavour()));
  EXPECT_FALSE(exported->isDataFlavourSupported(KVUi::PlatformTransferable::FileFlavour::instance()));
  KVUi::TransferSupport cut;
  cut.component = &list->table();
  cut.kind = 1;
  cut.transferable = exported.get();
  cut.sourceActions = KVUi::transferBit(T::Move);
  const std::size_t steps = undoSteps();
  handler.exportDone(cut, T::Move);
  EXPECT_EQ(places(), "b:Bee");
  EXPECT_EQ(undoSteps(), steps + 1);
  editor().undo();
  EXPECT_EQ(places(), "a|b:Bee|a:A2");
}

TEST_F(PlacesPage, APlacePayloadNamesOnlyLivePlacesOfThisLoad) {
  const auto& flavour = OM::Ui::SetupPanel::placesFlavour();
  KVLib::Ref<OM::Place> gone = place("c", "");
  const KVUi::DataFlavour::Bytes packed = flavour.pack(std::vector<KVLib::Ref<OM::Place>>{settings().places[1], gone});
  gone = nullptr;  // the payload keeps no place alive
  const auto back = std::any_cast<std::vector<KVLib::Ref<OM::Place>>>(flavour.unpackBytes(packed));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].get(), settings().places[1].get());
}
