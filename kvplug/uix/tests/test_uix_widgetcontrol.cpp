// Automated controls over real kvui widgets without a window: a dial's drag, driven through its
// mouse events, becomes the host's begin, perform and end edit of the slot its key is assigned
// to; a right click opens the binding's menu as a kvui menu (header, submenus in columns, check
// marks, greyed items), and the entry chosen from it assigns or removes. The handler is the real
// one over plain integer keys; the menu presenter answers by script.
#include <kvplug/uix/automated.h>
#include <kvplug/uix/widgetcontrol.h>

#include <kvplug/midi/controllers.h>
#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/catalogue.h>

#include <kvui/graphics/d2dsupport.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>

#include "controltest.h"
#include "fonttest.h"  // the leak checker's fontconfig rule
#include "testhost.h"

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <functional>
#include <string>
#include <vector>

using KVPlug::Uix::Source;
using KVUi::MouseEvent;

namespace {

Source slotSource(int i) { return Source(std::in_place_index<0>, i); }
Source ctrlSource(int c) { return Source(std::in_place_index<1>, Midi::Ctrl(c)); }

std::uint64_t intHash(const std::any& k) { return std::uint64_t(std::any_cast<int>(k)); }
bool intEqual(const std::any& a, const std::any& b) { return std::any_cast<int>(a) == std::any_cast<int>(b); }

// Keeps what the tests look at of each opening (the popup lives only while tracked) and answers
// by a chooser over the popup; none dismisses.
struct Presenter : KVUi::MenuPresenter {
  Presenter() { previous = install(this); }
  ~Presenter() override { install(previous); }
  std::optional<int> track(KVUi::Frame*, const KVUi::Point& at, const KVUi::PopupMenu& menu) override {
    ++opened;
    where = at;
    top.clear();
    for (const auto& e : menu.entries)
      top.push_back({e.caption, e.checked, e.grayed, e.submenu ? e.submenu->entries.size() : 0,
                     e.submenu ? e.submenu->columnLength : 0,
                     e.submenu && e.submenu->entries.size() > 32 ? e.submenu->entries[32].caption : "",
                     e.submenu && e.submenu->entries.size() > 32 && e.submenu->entries[32].columnBreak});
    return choose ? choose(menu) : std::nullopt;
  }

  struct Shown {
    std::string caption;
    bool checked, grayed;
    std::size_t subEntries, subColumn;
    std::string subCaption32;
    bool subBreak32;
  };
  std::vector<std::string> captions() const {
    std::vector<std::string> r;
    for (const auto& s : top) r.push_back(s.caption);
    return r;
  }

  KVUi::MenuPresenter* previous;
  std::function<std::optional<int>(const KVUi::PopupMenu&)> choose;
  int opened = 0;
  KVUi::Point where;
  std::vector<Shown> top;
};

// The identifier of entry i of the submenu captioned `sub`.
std::function<std::optional<int>(const KVUi::PopupMenu&)> inSubmenu(std::string sub, std::size_t i) {
  return [sub, i](const KVUi::PopupMenu& m) -> std::optional<int> {
    for (const auto& e : m.entries)
      if (e.caption == sub && e.submenu) return e.submenu->entries.at(i).identifier;
    return std::nullopt;
  };
}
std::function<std::optional<int>(const KVUi::PopupMenu&)> entry(std::size_t i) {
  return [i](const KVUi::PopupMenu& m) -> std::optional<int> { return m.entries.at(i).identifier; };
}

class WidgetControls : public ::testing::Test {
protected:
  // Menus reach the shared UI resources.
  static void SetUpTestSuite() { anchor = new KVUi::UiResourceAchor; }
  static void TearDownTestSuite() {
    delete anchor;
    anchor = nullptr;
  }
  static inline KVUi::UiResourceAchor* anchor = nullptr;

  void SetUp() override {
    handler = std::make_shared<KVPlug::Uix::AutomatedParamHandler>(
        *plugin, 128,
        [this](const std::any& k) {
          return KVPlug::ParameterPtr(new KVPlug::WrapParamAsParameter<KVPlug::ParamTypes::Level_0_1>(
              values.at(std::size_t(std::any_cast<int>(k))), "Cutoff"));
        },
        std::make_unique<KVPlug::Uix::MappingsImpl>(&intHash, &intEqual), KVPlug::Uix::Filter{}, 0);
    plugin->parameterHandler = handler;
    dispatcher = std::make_unique<KVTest::RecordingDispatcher>(plugin, log);
    dial = KVLib::makeRef<KVUi::Dial>(model);
    dial->setBounds({20, 30, 120, 130});
    dial->setMode(KVUi::Dial::Mode::Linear);
    dial->setRootFrame(KVUiTest::fakeFrame());
    log.clear();
  }
  void TearDown() override {
    dial.reset();  // releases the bindings before the handler
    dispatcher.reset();
    plugin->parameterHandler.reset();
    handler.reset();
  }

  void drag() {
    KVUiTest::mouse(*dial, MouseEvent::Pressed, {70, 80}, 1, KVUi::ButtonState::Left);
    KVUiTest::mouse(*dial, MouseEvent::Dragged, {70, 70}, 1, KVUi::ButtonState::Left);
    KVUiTest::mouse(*dial, MouseEvent::Released, {70, 70}, 1, 0);
  }
  void click(std::uint8_t button) { KVUiTest::mouse(*dial, MouseEvent::Clicked, {40, 50}, button); }

  std::array<KVPlug::ParamTypes::Level_0_1, 2> values;
  KVTest::CallLog log;
  KVLib::Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  std::shared_ptr<KVPlug::Uix::AutomatedParamHandler> handler;
  std::unique_ptr<KVTest::RecordingDispatcher> dispatcher;
  std::shared_ptr<KVUiTest::TestNumberModel> model = KVUiTest::testModel(0, 127, 64);
  KVLib::Ref<KVUi::Dial> dial;
  Presenter presenter;
};

TEST_F(WidgetControls, DialDragEditsTheAssignedSlot) {
  KVPlug::Uix::bindWidget(*handler, KVPlug::Uix::WidgetControl(*dial), std::any(0), {});
  drag();
  EXPECT_GT(model->number(), 64) << "the drag moved the dial";
  EXPECT_TRUE(log.take().empty()) << "no slot, no host edits";

  handler->assign(std::any(0), slotSource(7), handler->parameterFor(std::any(0)), {});
  values[0] = 0.25f;
  drag();
  const auto calls = log.take();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front(), "beginEdit 7");
  EXPECT_EQ(calls.back(), "endEdit 7");
  for (std::size_t i = 1; i + 1 < calls.size(); i += 2) {
    EXPECT_EQ(calls[i], "parameterChanged 7");
    EXPECT_EQ(calls[i + 1], "performEdit 7 0.25");
  }

  // A control for controllers only forwards nothing; releasing the dial releases its bindings.
  auto other = KVLib::makeRef<KVUi::Dial>(KVUiTest::testModel(0, 127, 64));
  KVPlug::Uix::bindWidget(*handler, KVPlug::Uix::WidgetControl(*other), std::any(0), {},
                          KVPlug::Uix::ControllersOnly);
  KVUiTest::mouse(*other, MouseEvent::Pressed, {10, 10}, 1, KVUi::ButtonState::Left);
  KVUiTest::mouse(*other, MouseEvent::Dragged, {10, 0}, 1, KVUi::ButtonState::Left);
  KVUiTest::mouse(*other, MouseEvent::Released, {10, 0}, 1, 0);
  EXPECT_TRUE(log.take().empty());
  other.reset();
}

TEST_F(WidgetControls, RightClickMenuAssignsAndRemoves) {
  KVPlug::Uix::bindWidget(*handler, KVPlug::Uix::WidgetControl(*dial), std::any(1), {});
  click(1);
  EXPECT_EQ(presenter.opened, 0) << "only the right button opens";

  click(3);
  ASSERT_EQ(presenter.opened, 1);
  EXPECT_EQ(presenter.where.x, 40);
  EXPECT_EQ(presenter.where.y, 50);
  EXPECT_EQ(presenter.captions(), (std::vector<std::string>{"Cutoff", "Midi CC", "Auto", "Listen"}));
  EXPECT_TRUE(presenter.top[0].grayed);
  EXPECT_FALSE(presenter.top[3].grayed || presenter.top[3].checked);
  for (int i : {1, 2}) {
    SCOPED_TRACE(presenter.top[std::size_t(i)].caption);
    EXPECT_EQ(presenter.top[std::size_t(i)].subEntries, 128u);
    EXPECT_EQ(presenter.top[std::size_t(i)].subColumn, 32u);
    EXPECT_TRUE(presenter.top[std::size_t(i)].subBreak32);
  }
  EXPECT_EQ(presenter.top[1].subCaption32, Midi::ctrlName(32));
  EXPECT_EQ(presenter.top[2].subCaption32, "Param032");

  // "Midi CC" > controller 1, then "Auto" > slot 7: both are the key's sources, checked.
  presenter.choose = inSubmenu("Midi CC", 1);
  click(3);
  presenter.choose = inSubmenu("Auto", 7);
  click(3);
  EXPECT_EQ(handler->mappingsOf(std::any(1)), (std::vector<Source>{slotSource(7), ctrlSource(1)}));
  presenter.choose = nullptr;
  click(3);
  ASSERT_EQ(presenter.top.size(), 6u);
  EXPECT_EQ(presenter.top[4].caption, "Cutoff") << "slot 7 shows its parameter";
  EXPECT_EQ(presenter.top[5].caption, Midi::ctrlName(1));
  EXPECT_TRUE(presenter.top[4].checked && presenter.top[5].checked);
  EXPECT_TRUE(presenter.top[3].grayed) << "Listen while the key has a source";

  // The greyed header does nothing; a source entry removes that assignment only.
  presenter.choose = entry(0);
  click(3);
  presenter.choose = entry(5);
  click(3);
  EXPECT_EQ(handler->mappingsOf(std::any(1)), (std::vector<Source>{slotSource(7)}));

  // "Listen" on a key without sources starts a learn, shown checked the next time.
  handler->assign(std::any(1), slotSource(7), {}, {});
  presenter.choose = entry(3);
  click(3);
  EXPECT_TRUE(handler->isListening());
  presenter.choose = nullptr;
  click(3);
  EXPECT_TRUE(presenter.top[3].checked);
}

TEST_F(WidgetControls, NoFrameNoMenu) {
  auto loose = KVLib::makeRef<KVUi::Dial>(KVUiTest::testModel(0, 127, 64));
  KVPlug::Uix::WidgetControl control(*loose);
  KVPlug::Uix::bindWidget(*handler, control, std::any(0), {});
  KVUiTest::mouse(*loose, MouseEvent::Clicked, {1, 1}, 3);
  EXPECT_EQ(presenter.opened, 0);
  EXPECT_TRUE(handler->mappingsOf(std::any(0)).empty());
}

} // namespace
