// The head panel without a window: its enable bindings and menu tests, the undo and redo
// tooltips, the size buttons, the meter columns and the version text.
#include <om/ui/panels/head/headpanel.h>

#include <om/ui/core/sharedstate.h>

#include <om/model/buses.h>
#include <om/model/performance.h>

#include <kvplug/uix/dropdownspinner.h>
#include <kvui/graphics/graphics.h>

#include <om/ui/transfer/handlers.h>

#include <kvplug/uix/flavours.h>
#include <kvui/transfer/transferable.h>

#include "paneltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <typeinfo>
#include <vector>

using namespace OM::Ui;

namespace {

std::string tip(const KVUi::Component& c) {
  const auto* s = std::get_if<std::string>(&c.tooltipValue());
  return s ? *s : std::string();
}

class Head : public EditorTest::WidgetFixture {
protected:
  void SetUp() override {
    WidgetFixture::SetUp();
    build.program({"P", {{"G", "S", {{"kick"}}}}});
    install(build.bank({{"A", {{0, "P"}}}, {"B", {{0, "P"}}}}));
    editor().undoQueue().clear();
    panel = KVLib::makeRef<HeadPanel>(editor(), size);
  }
  void TearDown() override {
    panel = KVLib::Ref<HeadPanel>();
    Fixture::TearDown();
  }
  // An undoable edit of the active performance under a name.
  void rename(const std::string& edit, const std::string& name) {
    Editor::Edit scope(editor(), State::Performance, edit);
    const_cast<OM::Performance&>(editor().activePerformance()).setName(std::string(name));
  }
  KVUi::Menu::Item& menuItem(const std::string& text, int nth = 0) {
    for (const auto& i : panel->actionMenu()->items())
      if (i->caption() == text && nth-- == 0) return *i;
    throw std::out_of_range(text);
  }
  static bool enabled(const KVUi::Menu::Item& i) { return !i.enabledTest || i.enabledTest(); }
  static void click(KVUi::Button& b) {
    for (auto [tag, button, state] : {std::tuple{KVUi::MouseEvent::Pressed, 1, int(KVUi::ButtonState::Left)},
                                      std::tuple{KVUi::MouseEvent::Released, 1, 0}}) {
      KVUi::MouseEvent e;
      e.source = &b;
      e.tag = tag;
      e.button = std::uint8_t(button);
      e.state = std::uint16_t(state);
      b.processMouseEvent(e);
    }
  }

  ParamTypes::EditorSize size{Dimensions::Minimal};
  KVLib::Ref<HeadPanel> panel;
};

} // namespace

TEST_F(Head, UndoAndRedoFollowTheQueue) {
  KVUi::Button* undo = panel->button("undo");
  KVUi::Button* redo = panel->button("redo");
  ASSERT_TRUE(undo && redo);
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_FALSE(redo->isEnabled());
  EXPECT_EQ(tip(*undo), "Undo last edit");
  EXPECT_EQ(tip(*redo), "Redo last edit");
  EXPECT_FALSE(enabled(menuItem("Undo")));

  rename("Rename performance", "Verse");
  ASSERT_TRUE(editor().undoQueue().canUndo());
  const std::string name = editor().undoQueue().undoName();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(tip(*undo), "Undo " + name);
  EXPECT_TRUE(enabled(menuItem("Undo")));

  menuItem("Undo").action();
  EXPECT_EQ(editor().activePerformance().name(), "A");
  EXPECT_FALSE(undo->isEnabled());
  EXPECT_TRUE(redo->isEnabled());
  EXPECT_EQ(tip(*redo), "Redo " + name);
  EXPECT_EQ(tip(*undo), "Undo last edit");
  menuItem("Redo").action();
  EXPECT_EQ(editor().activePerformance().name(), "Verse");
}

// The performance buttons and menu entries run their commands, one undo step each; "Delete
// unused" drops what nothing plays.
TEST_F(Head, PerformanceAndBankCommandsRunFromTheirButtonsAndEntries) {
  const auto names = [&] {
    std::vector<std::string> n;
    for (const auto& p : editor().bank().performances) n.push_back(p->name());
    return n;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(enabled(menuItem("Duplicate performance")));
  click(*panel->button("duplicate", "performance"));
  EXPECT_EQ(editor().bank().performances.size(), 3u);
  EXPECT_EQ(editor().undoQueue().position(), 1u);
  menuItem("Delete performance").action();
  EXPECT_EQ(editor().bank().performances.size(), 2u);
  EXPECT_EQ(editor().undoQueue().position(), 2u);
  editor().undo();
  editor().undo();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));

  const_cast<OM::Bank&>(editor().bank()).programs.push_back(KVLib::makeRef<OM::Program>());
  const std::size_t programs = editor().bank().programs.size();
  menuItem("Delete unused").action();
  EXPECT_EQ(editor().bank().programs.size(), programs - 1) << "the program no slot plays";
  EXPECT_FALSE(editor().bank().waves.empty()) << "the played wave stays";
}

TEST_F(Head, SaveAndFolderCommandsAreEnabledByTheModel) {
  KVUi::Button* saveBank = panel->button("save", "bank");
  KVUi::Button* savePerf = panel->button("save", "performance");
  ASSERT_TRUE(saveBank && savePerf);
  const_cast<OM::Bank&>(editor().bank()).markSaved();
  const_cast<OM::Performance&>(editor().activePerformance()).markSaved();
  editor().notify(State::Bank, EditorTags::editChange);
  EXPECT_FALSE(saveBank->isEnabled()) << "nothing to save";
  EXPECT_FALSE(savePerf->isEnabled());
  EXPECT_FALSE(enabled(menuItem("Save bank")));
  EXPECT_TRUE(panel->button("save-as", "bank")->isEnabled());
  EXPECT_TRUE(enabled(menuItem("Save bank as...")));

  rename("Rename", "Chorus");
  EXPECT_TRUE(savePerf->isEnabled());
  EXPECT_TRUE(enabled(menuItem("Save performance")));

  EXPECT_FALSE(enabled(menuItem("Open folder", 0))) << "the bank has no location";
  EXPECT_TRUE(enabled(menuItem("Export all groups as multisamples")));
  install(build.bank({}));
  EXPECT_FALSE(enabled(menuItem("Export all groups as multisamples"))) << "no programs";
  EXPECT_EQ(panel->actionMenu()->items().size(), 21u);
}

TEST_F(Head, TheSizeButtonsAreOneGroupOverTheSetting) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(panel->sizeButton(i));
  EXPECT_TRUE(panel->sizeButton(0)->isSelected());
  EXPECT_EQ(panel->sizeButton(1)->id(), int(0x4D454449));  // 'MEDI'
  EditorTest::Recorder events(editor());
  click(*panel->sizeButton(1));
  EXPECT_EQ(size.value, Dimensions::Medium);
  editor().notify(State::Settings, EditorTags::editChange);
  EXPECT_FALSE(panel->sizeButton(0)->isSelected());
  EXPECT_TRUE(panel->sizeButton(1)->isSelected());
  EXPECT_FALSE(panel->sizeButton(2)->isSelected());
  bool edited = false;
  for (const std::string& e : events.take()) edited = edited || e == "EDITBEGI 32";
  EXPECT_TRUE(edited) << "the press is an edit of the settings";
  ASSERT_TRUE(editor().undoQueue().canUndo());
  editor().undo();
  EXPECT_EQ(size.value, Dimensions::Minimal) << "one undo step";
  EXPECT_TRUE(panel->sizeButton(0)->isSelected());
  EXPECT_FALSE(panel->sizeButton(1)->isSelected());
}

TEST_F(Head, OneMeterColumnPerOutputAndEffectBus) {
  const KVPlug::BusLayout& buses = OM::productBuses();
  const auto& columns = panel->meterColumns();
  ASSERT_EQ(columns.size(), buses.outputs.size() + buses.internal.size());
  std::size_t i = 0;
  for (const auto* kind : {&buses.outputs, &buses.internal})
    for (const KVPlug::BusInfo& bus : *kind) {
      EXPECT_EQ(columns[i].name, bus.name);
      EXPECT_EQ(columns[i].meters.size(), std::size_t(KVPlug::busModeChannels(bus.mode))) << bus.name;
      ++i;
    }
}

TEST_F(Head, VersionText) {
  EXPECT_EQ(HeadPanel::versionText("1.2.3", ""), "1.2.3");
  EXPECT_EQ(HeadPanel::versionText("1.2.3", "beta"), "1.2.3 (beta)");
  ASSERT_TRUE(panel->versionLabel());
}

// The overlay shows only while a bank that came from a file has unsaved changes.
TEST_F(Head, TheSaveOverlayMarksAnUnsavedFileBank) {
  KVUi::Button* save = panel->button("save", "bank");
  save->setBounds(KVUi::Rect(0, 0, 20, 20));
  auto red = [&] {
    KVUi::Graphics g(20, 20, 0, KVUi::Point(1, 1));
    {
      KVUi::Graphics::DrawScope draw(g);
      save->paintAll(g);
    }
    auto p = g.pixels();
    const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(p.data + 10 * p.stride + 4 * 10);
    return (v >> 24) == 255 && ((v >> 16) & 255) == 255 && ((v >> 8) & 255) == 0;
  };
  auto& bank = const_cast<OM::Bank&>(editor().bank());
  auto changed = [&] { editor().notify(State::Bank, EditorTags::editChange); };
  bank.touch();
  changed();
  ASSERT_TRUE(save->isEnabled());
  EXPECT_FALSE(red()) << "never saved to a file";
  bank.setUrl("file:///tmp/songs.bank");
  changed();
  EXPECT_TRUE(red());
  bank.markSaved();
  changed();
  EXPECT_FALSE(red()) << "saved";
}

// The selector's arrows step the active performance.
TEST_F(Head, TheSelectorStepsThePerformances) {
  ASSERT_TRUE(panel->selector());
  EXPECT_EQ(editor().activePerformance().name(), "A");
  panel->selector()->stepUp();
  const std::string after = editor().activePerformance().name();
  panel->selector()->stepDown();
  EXPECT_NE(after, "A") << "a step moves to the neighbour";
  EXPECT_EQ(editor().activePerformance().name(), "A");
}

// Every handler of the bar is wrapped so that loadable files dropped on it reach the editor's
// file handler further out.
TEST_F(Head, DropsOfLoadableFilesFallThroughEveryHandler) {
  std::vector<KVUi::Component*> handled;
  std::function<void(KVUi::Component&)> collect = [&](KVUi::Component& c) {
    if (c.transferHandler()) handled.push_back(&c);
    for (const auto& child : c.children()) collect(*child);
  };
  collect(*panel);
  ASSERT_FALSE(handled.empty()) << "the performance name takes text drops";
  std::filesystem::create_directories(dir / "drop");
  const std::string wave = (dir / "drop" / "a.wav").string();
  ModelTest::soxSine(wave, 100);
  for (KVUi::Component* c : handled) {
    SCOPED_TRACE(typeid(*c).name());
    EXPECT_NE(dynamic_cast<TransferFilter*>(c->transferHandler()), nullptr);
    KVUi::SimpleSelection<std::vector<KVLib::URL>> files(KVPlug::Uix::URLListFlavour::instance(),
                                                        {KVLib::URL::fromPath(KVLib::FS::Filename(wave))});
    KVUi::TransferSupport s;
    s.component = c;
    s.transferable = &files;
    s.dragging = true;
    EXPECT_EQ(c->transferHandler()->canImport(s), KVUi::Transfer::None);
  }
}
