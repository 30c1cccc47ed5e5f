// The setup page in components: its tabs and their pages, the reload question, the settings
// tab's controls (one undo step a gesture, the disk-streaming buffer kept on Cancel, the skin
// kept when it fails), the log tab ticking only while shown, the about tab's one check at a time
// and the outputs tab's rows.
#include "paneltest.h"
#include "inireader.h"
#include "scripted.h"

#include <om/ui/panels/setup/autolist.h>
#include <om/ui/panels/setup/placeslist.h>
#include <om/ui/panels/setup/programlist.h>
#include <om/ui/panels/setup/setuppanel.h>
#include <om/ui/core/settingsfile.h>
#include <om/ui/panels/setup/xcontrollist.h>
#include <om/ui/widgets/curvebutton.h>
#include <om/ui/widgets/midieditor.h>

#include <om/model/bank.h>
#include <om/settings/settings.h>

#include <kvlib/version/fullversion.h>

#include <kvui/components/events.h>
#include <kvui/widgets/checkbox.h>
#include <kvui/widgets/label.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/scrollpane.h>
#include <kvui/widgets/textfield.h>
#include <kvui/widgets/textslider.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace EditorTest;
namespace Setup = OM::Ui::SetupPanel;
using Setup::Services;
using Tab = Setup::Panel::Tab;
using WindowServices = OM::Ui::WindowServices;

class SetupPage : public ScriptedFixture<Scripted, PanelFixture> {
protected:
  void TearDown() override {
    page = nullptr;
    ScriptedFixture::TearDown();
  }
  Setup::Panel& build() {
    page = KVLib::makeRef<Setup::Panel>(editor(), services);
    return *page;
  }
  Setup::SettingsPanel& settingsTab() { return static_cast<Setup::SettingsPanel&>(page->page(Tab::SettingsTab)); }
  OM::Settings& settings() { return editor().settings(); }
  // One gesture of a widget, setting its model's value.
  template <class W> static void gesture(W& w, const KVUi::Value& v) {
    w.beginEdit();
    w.model()->setValue(v);
    w.endEdit();
  }
  // A press and release of a push button: the press activates it.
  static void press(KVUi::Button& b) {
    b.setSelected(true);
    b.model()->setValue(KVUi::Value(false));
  }
  static WindowServices::Answer pressed(int button) {
    WindowServices::Answer a;
    a.button = button;
    return a;
  }

  Services services;
  KVLib::Ref<Setup::Panel> page;
};

TEST_F(SetupPage, TabsHoldTheirPagesInOrderAndOpenOnSettings) {
  Setup::Panel& p = build();
  KVUi::TabbedPane& tabs = p.tabs();
  const std::vector<std::string> titles = {"Settings", "Outputs", "Performances", "Programs", "Places",
                                           "Ext. Controls", "Automation", "Library", "Log", "About"};
  ASSERT_EQ(tabs.tabCount(), titles.size());
  EXPECT_EQ(tabs.selectedIndex(), 0u);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* label = dynamic_cast<KVUi::Label*>(tabs.tabButton(i)->content());
    ASSERT_NE(label, nullptr) << i;
    EXPECT_EQ(label->text(), titles[i]);
  }
  struct Case {
    Tab tab;
    const std::type_info& type;
    const char* styleId;  // of the tab's page
  };
  const Case cases[] = {
      {Tab::SettingsTab, typeid(Setup::SettingsPanel), ""},
      {Tab::OutputsTab, typeid(OM::Ui::OutputEditor), ""},
      {Tab::PerformancesTab, typeid(Setup::ProgramList<OM::Performance>), "performances"},
      {Tab::ProgramsTab, typeid(Setup::ProgramList<OM::Program>), "programs"},
      {Tab::PlacesTab, typeid(Setup::PlacesList), "places"},
      {Tab::XControlsTab, typeid(Setup::XControlList), "xcontrols"},
      {Tab::AutomationTab, typeid(Setup::AutoList), "autoparams"},
      {Tab::LibraryTab, typeid(KVUi::Panel), ""},
      {Tab::LogTab, typeid(KVUi::Panel), "log"},
      {Tab::AboutTab, typeid(Setup::AboutView), "about"},
  };
  for (const Case& c : cases) {
    KVUi::Component& inner = p.page(c.tab);
    EXPECT_EQ(typeid(inner), c.type) << c.tab;
    EXPECT_EQ(static_cast<const KVUi::StyleSelector&>(*tabs.page(c.tab)).id(), c.styleId) << c.tab;
  }
  // The first two are in vertical scroll panes.
  EXPECT_NE(dynamic_cast<KVUi::ScrollPane*>(tabs.page(0).get()), nullptr);
  EXPECT_NE(dynamic_cast<KVUi::ScrollPane*>(tabs.page(1).get()), nullptr);
}

TEST_F(SetupPage, TheLibraryTabTakesTheRootsPage) {
  KVUi::Component* made = nullptr;
  services.library = [&made] {
    auto c = KVLib::makeRef<KVUi::Label>(std::string("lib"), 0, 0);
    made = c.get();
    return KVLib::Ref<KVUi::Component>(c);
  };
  Setup::Panel& p = build();
  EXPECT_EQ(&p.page(Tab::LibraryTab), made);
  // A factory that gives nothing leaves an empty page.
  services.library = [] { return KVLib::Ref<KVUi::Component>(); };
  Setup::Panel& q = build();
  const auto& empty = q.page(Tab::LibraryTab);
  EXPECT_EQ(typeid(empty), typeid(KVUi::Panel));
  EXPECT_EQ(q.page(Tab::LibraryTab).firstChild(), nullptr);
}

TEST_F(SetupPage, ReloadAsksAndCancelTouchesNothing) {
  Setup::Panel& p = build();
  const bool before = settings().previewWaves;
  settings().previewWaves = !before;  // not on disk
  Recorder events(editor());
  p.reload();  // closed: Cancel
  ui->answers.push_back(pressed(1));
  p.reload();  // Cancel
  ASSERT_EQ(ui->questions.size(), 2u);
  EXPECT_EQ(ui->questions[0].title, "Reload settings");
  EXPECT_EQ(ui->questions[0].text, "Really reload settings? All changes will be lost.");
  EXPECT_EQ(ui->questions[0].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(settings().previewWaves, !before);
  EXPECT_TRUE(events.take().empty());

  // Saved, changed, reloaded: the saved value is back and every control heard of it.
  p.save();
  settings().previewWaves = before;
  ui->answers.push_back(pressed(0));
  p.reload();
  EXPECT_EQ(settings().previewWaves, !before);
  const auto seen = events.take();
  EXPECT_NE(std::find(seen.begin(), seen.end(), describe(OM::Ui::EditorTags::editChange, State::Settings)), seen.end());
  auto& box = static_cast<KVUi::Checkbox&>(settingsTab().control(5));
  EXPECT_EQ(box.model()->value().as<bool>(), settings().previewWaves);
}

TEST_F(SetupPage, SettingsRowsShowTheirLabelsAndControls) {
  build();
  Setup::SettingsPanel& s = settingsTab();
  const auto& rows = s.page().rows();
  ASSERT_EQ(s.rowCount(), 57u);
  using K = OM::Ui::SettingsPage::Kind;
  auto is = [](KVUi::Component& c, K kind) {
    switch (kind) {
    case K::Switch: return dynamic_cast<KVUi::Checkbox*>(&c) != nullptr;
    case K::Key: return dynamic_cast<OM::Ui::MidiEditor*>(&c) != nullptr;
    case K::Number: return dynamic_cast<KVUi::TextSlider*>(&c) != nullptr && !dynamic_cast<OM::Ui::MidiEditor*>(&c);
    case K::Enumeration: return dynamic_cast<KVUi::Menu*>(&c) != nullptr;
    case K::Text: return dynamic_cast<KVUi::TextField*>(&c) != nullptr;
    case K::Curve: return dynamic_cast<OM::Ui::ModCurveButton<OM::Settings>*>(&c) != nullptr;
    case K::Skin:
    case K::DfdBuffer:
    case K::Threads: return dynamic_cast<KVUi::Dropdown*>(&c) != nullptr;
    }
    return false;
  };
  for (std::size_t r = 1; r <= rows.size(); ++r) {
    EXPECT_EQ(static_cast<KVUi::Label&>(s.label(r)).text(), rows[r - 1].label) << r;
    EXPECT_TRUE(is(s.control(r), rows[r - 1].kind)) << r << " " << rows[r - 1].label;
  }
  // A menu lists every item of its setting.
  auto& quality = static_cast<KVUi::Menu&>(s.control(53));
  EXPECT_EQ(quality.items().size(), 7u);
}

TEST_F(SetupPage, AGestureIsOneUndoStepOfTheSettings) {
  build();
  Setup::SettingsPanel& s = settingsTab();
  struct Case {
    std::size_t row;
    KVUi::Value value;
    std::function<std::string(const OM::Settings&)> read;
  };
  const Case cases[] = {
      {2, KVUi::Value(true), [](const OM::Settings& x) { return std::to_string(x.saveAllWavesInFXB); }},
      {18, KVUi::Value(std::string("100")), [](const OM::Settings& x) { return std::to_string(int(x.fixedKeyRange)); }},
      {51, KVUi::Value(std::string("7")), [](const OM::Settings& x) { return std::to_string(x.undoQueueSize); }},
  };
  for (const Case& c : cases) {
    const std::string before = c.read(settings());
    const auto steps = editor().undoQueue().undoActions().size();
    KVUi::Component& w = s.control(c.row);
    if (auto* box = dynamic_cast<KVUi::Checkbox*>(&w)) gesture(*box, c.value);
    else gesture(static_cast<KVUi::TextSlider&>(w), c.value);
    EXPECT_NE(c.read(settings()), before) << c.row;
    EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1) << c.row;
    editor().undo();
    EXPECT_EQ(c.read(settings()), before) << c.row;
  }
}

TEST_F(SetupPage, TheDfdListKeepsTheSizeWhenTheQuestionIsCancelled) {
  settings().dfdBufferSize = 8192;
  build();
  KVUi::Dropdown& list = settingsTab().dfdList();
  EXPECT_EQ(list.selectionModel()->lead(), 1u);
  EXPECT_EQ(list.valueAt(3).toString(), "16384");
  ui->answers.push_back(pressed(1));
  list.select(3);
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Change DFD buffer size");
  EXPECT_EQ(settings().dfdBufferSize, 8192u);
  EXPECT_EQ(list.selectionModel()->lead(), 1u);  // shows the kept size again
  ui->answers.push_back(pressed(0));
  list.select(3);
  EXPECT_EQ(settings().dfdBufferSize, 16384u);
  EXPECT_EQ(list.selectionModel()->lead(), 3u);
  EXPECT_EQ(ui->questions.size(), 2u);
}

TEST_F(SetupPage, TheThreadsListStoresTheCountAndAStoredCountOutsideSelectsNone) {
  const auto choices = OM::Ui::processingThreadChoices();
  if (choices.size() < 3) GTEST_SKIP() << "fewer than three hardware threads";
  settings().numProcessingCores = 200;
  build();
  KVUi::Dropdown& list = settingsTab().threadList();
  EXPECT_EQ(list.selectionModel()->lead(), KVUi::NoRow);
  list.select(2);
  EXPECT_EQ(settings().numProcessingCores, 3u);
  editor().undo();
  EXPECT_EQ(settings().numProcessingCores, 200u);
}

TEST_F(SetupPage, ASkinIsStoredOnlyWhenItLoaded) {
  std::vector<std::string> applied;
  bool loads = false;
  services.skinNames = [] { return std::vector<std::string>{"default.skin", "dark.skin", "broken.skin"}; };
  services.skinName = [] { return std::string("dark.skin"); };
  services.applySkin = [&](const std::string& name) {
    applied.push_back(name);
    return loads;
  };
  settings().skin = "dark.skin";
  settings().skinFileVerified = false;
  build();
  KVUi::Dropdown& list = settingsTab().skinList();
  EXPECT_EQ(list.selectionModel()->lead(), 1u);
  const auto steps = editor().undoQueue().undoActions().size();
  list.select(2);
  EXPECT_EQ(applied, (std::vector<std::string>{"broken.skin"}));
  EXPECT_EQ(settings().skin, "dark.skin");
  EXPECT_FALSE(settings().skinFileVerified);
  loads = true;
  list.select(0);
  EXPECT_EQ(settings().skin, "default.skin");
  EXPECT_TRUE(settings().skinFileVerified);
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps);  // not undoable
}

TEST_F(SetupPage, BrowsingChoosesThePeakFolderAndThePalette) {
  settings().peaksFolder = "/old/peaks";
  build();
  Setup::SettingsPanel& s = settingsTab();
  ui->files.push_back({std::vector<std::string>{"/new/peaks"}, {}, {}, {}});
  press(s.peaksBrowse());
  ASSERT_EQ(ui->requests.size(), 1u);
  EXPECT_EQ(ui->requests[0].mode, WindowServices::Folder);
  EXPECT_EQ(ui->requests[0].folder, "/old/peaks");
  EXPECT_EQ(settings().peaksFolder, "/new/peaks");
  editor().undo();
  EXPECT_EQ(settings().peaksFolder, "/old/peaks");
  // A palette file that does not read keeps the palette; the dialog opens on the old one.
  settings().groupPalette.file = dir.string() + "/old.pal";
  ui->files.push_back({std::vector<std::string>{dir.string() + "/missing.pal"}, {}, {}, {}});
  press(s.paletteBrowse());
  ASSERT_EQ(ui->requests.size(), 2u);
  EXPECT_EQ(ui->requests[1].mode, WindowServices::Open);
  EXPECT_EQ(ui->requests[1].folder, dir.string());
  EXPECT_EQ(ui->requests[1].fileName, dir.string() + "/old.pal");
  EXPECT_EQ(settings().groupPalette.file, dir.string() + "/old.pal");
}

TEST_F(SetupPage, TheLogTicksOnlyWhileItsTabIsShown) {
  Setup::Panel& p = build();
  Setup::LogView& view = p.logView();
  editor().setActive(true);
  plugin->logger().setLevel(KVLib::Logger::TRACE);
  plugin->logger().log(KVLib::Logger::INFO, "before shown");
  tick(3);
  EXPECT_EQ(view.text(), "");
  EXPECT_FALSE(view.feed().idleRunning());
  p.tabs().setSelectedIndex(Tab::LogTab);
  EXPECT_TRUE(view.feed().idleRunning());
  EXPECT_NE(view.text().find("before shown"), std::string::npos);
  plugin->logger().log(KVLib::Logger::INFO, "while shown");
  tick(2);
  EXPECT_NE(view.text().find("while shown"), std::string::npos);
  view.feed().clear();
  tick(2);
  EXPECT_EQ(view.text(), "");
  p.tabs().setSelectedIndex(Tab::AboutTab);
  EXPECT_FALSE(view.feed().idleRunning());
  // The view may be narrower than its longest line.
  EXPECT_EQ(view.computeMinimalSize().w, 0);
}

TEST_F(SetupPage, TheAboutPageRunsOneCheckAtATime) {
  std::vector<Services::CheckDone> started;
  services.checkForUpdates = [&started](Services::CheckDone done) { started.push_back(std::move(done)); };
  Setup::Panel& p = build();
  auto& about = static_cast<Setup::AboutView&>(p.page(Tab::AboutTab));
  EXPECT_NE(about.text().text().find(KVLib::moduleVersion().versionText), std::string::npos);
  KVUi::Button& check = about.checkButton();
  press(check);
  press(check);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_FALSE(check.isEnabled());
  started[0](Services::CheckResult());
  EXPECT_TRUE(check.isEnabled());
  ASSERT_EQ(ui->questions.size(), 1u);
  EXPECT_EQ(ui->questions[0].title, "Up to date");
  EXPECT_EQ(ui->questions[0].text, "You are already on the latest version. (" + KVLib::moduleVersion().versionText + ")");
  // A newer build or a failure: the root tells it; the page only enables its button.
  press(check);
  ASSERT_EQ(started.size(), 2u);
  started[1](Services::CheckResult(std::any(42)));
  EXPECT_TRUE(check.isEnabled());
  EXPECT_EQ(ui->questions.size(), 1u);
  // A page gone before the result never hears it.
  press(check);
  ASSERT_EQ(started.size(), 3u);
  page = nullptr;
  started[2](Services::CheckResult());
  EXPECT_EQ(ui->questions.size(), 1u);
}

TEST_F(SetupPage, TheOutputsTabListsEveryOutputBus) {
  Setup::Panel& p = build();
  auto& outputs = static_cast<OM::Ui::OutputEditor&>(p.page(Tab::OutputsTab));
  const auto& rows = outputs.modes().rows();
  ASSERT_EQ(rows.size(), plugin->buses(KVPlug::AudioPlugin::Output).size());
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(outputs.currentPicture(i).isEnabled(), rows[i].switchable) << i;
    EXPECT_TRUE(outputs.storedPicture(i).isEnabled()) << i;
  }
  // A click on a switchable output's current layout stores the next one.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].switchable) continue;
    const auto before = rows[i].stored->read();
    KVUi::MouseEvent e;
    e.tag = KVUi::MouseEvent::Clicked;
    e.button = 1;
    outputs.currentPicture(i).mouseEvents().notify(e);
    EXPECT_NE(rows[i].stored->read(), before) << i;
    break;
  }
}

} // namespace

namespace {

TEST_F(SetupPage, ASettingChangedOnThePageIsSavedAndOneUndoBeforeSavingPutsTheOldOneBack) {
  Setup::Panel& p = build();
  auto& slider = static_cast<KVUi::TextSlider&>(settingsTab().control(51));  // "Max undo queue size"
  const int old = settings().undoQueueSize;
  const std::string file = settings().file().str();
  const std::string key = "Settings|undoQueueSize";
  gesture(slider, KVUi::Value(std::string("23")));
  press(p.saveButton());
  EXPECT_EQ(iniValues(file, key, dir.string()), key + "=23\n");
  gesture(slider, KVUi::Value(std::string("42")));
  editor().undo();
  press(p.saveButton());
  EXPECT_EQ(settings().undoQueueSize, 23);
  EXPECT_EQ(iniValues(file, key, dir.string()), key + "=23\n");
  editor().undo();
  EXPECT_EQ(settings().undoQueueSize, old);
}

} // namespace

namespace {

TEST_F(SetupPage, TheCurveRowChangesTheSettingsCurveAsOneUndoStep) {
  build();
  Setup::SettingsPanel& s = settingsTab();
  using Shape = KVPlug::Modulation::Curve::Shape;
  const OM::SettingsBase::CurveRef before = settings().velocityCurve;
  const std::size_t steps = editor().undoQueue().undoActions().size();
  {
    OM::Ui::Editor::Edit edit(editor(), State::Settings);
    s.changeCurve([](KVLib::Ref<OMEngine::VelocityCurve>& c) {
      c = KVLib::makeRef<OMEngine::VelocityCurve>(Shape(3));
      c->setStride(4);
    });
  }
  ASSERT_TRUE(settings().velocityCurve);
  const OMEngine::VelocityCurve engine(Shape(3));
  EXPECT_EQ(settings().velocityCurve->shape, Shape(3));
  EXPECT_EQ(settings().velocityCurve->step, 4);
  for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(int(settings().velocityCurve->points[i]), int(engine.values[i])) << i;
  EXPECT_EQ(editor().undoQueue().undoActions().size(), steps + 1);
  editor().undo();
  EXPECT_TRUE(settings().velocityCurve == before);
}

} // namespace
