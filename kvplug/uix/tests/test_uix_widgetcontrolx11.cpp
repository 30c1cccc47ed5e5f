// A bound dial in a real frame under Xvfb, driven through XTEST: a right click opens the
// binding's menu in the editor's own popup windows, and "Midi CC" > controller 1 chosen by the
// keyboard assigns the dial's key to that controller. Its own executable: the window-less tests
// install a scripted menu presenter, this one needs the frame's.
#include <kvplug/uix/automated.h>
#include <kvplug/uix/widgetcontrol.h>

#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/catalogue.h>

#include <kvui/widgets/dial.h>
#include <kvui/widgets/menuwindows.h>

#include "controltest.h"
#include "controlx11.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <any>

using KVPlug::Uix::Source;

namespace {

std::uint64_t intHash(const std::any& k) { return std::uint64_t(std::any_cast<int>(k)); }
bool intEqual(const std::any& a, const std::any& b) { return std::any_cast<int>(a) == std::any_cast<int>(b); }

class BoundDialWindow : public KVUiTest::ControlWindow {
protected:
  void TearDown() override {
    ControlWindow::TearDown();
    plugin->parameterHandler.reset();
  }
  KVPlug::ParamTypes::Level_0_1 value;
  KVTest::CallLog log;
  KVLib::Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
};

TEST_F(BoundDialWindow, RightClickChoosesAController) {
  auto handler = std::make_shared<KVPlug::Uix::AutomatedParamHandler>(
      *plugin, 128,
      [this](const std::any&) {
        return KVPlug::ParameterPtr(new KVPlug::WrapParamAsParameter<KVPlug::ParamTypes::Level_0_1>(value, "Cutoff"));
      },
      std::make_unique<KVPlug::Uix::MappingsImpl>(&intHash, &intEqual), KVPlug::Uix::Filter{}, 0);
  plugin->parameterHandler = handler;
  KVUi::Dial* dial = place(KVLib::makeRef<KVUi::Dial>(KVUiTest::testModel(0, 127, 64)), {40, 40, 100, 100});
  KVPlug::Uix::bindWidget(*handler, KVPlug::Uix::WidgetControl(*dial), std::any(3), {});
  open();

  // Down: "Midi CC" (the greyed header is passed over); Right opens it at controller 0; Down: 1.
  bool wasOpen = false;
  KVUiTest::Script choose({{[] { return KVUi::MenuWindows::open(); }, [&] { wasOpen = true; tap("Down"); }},
                           {[] { return true; }, [&] { tap("Right"); }},
                           {[] { return true; }, [] {}},
                           {[] { return true; }, [&] { tap("Down"); }},
                           {[] { return true; }, [&] { tap("Return"); }}},
                          [] { KVUi::MenuWindows::dismiss(); });
  click({70, 70}, 3);
  for (int i = 0; i < 100 && !choose.done(); ++i) settle(30);
  settle();
  EXPECT_TRUE(wasOpen) << "the right click opened the menu";
  EXPECT_FALSE(choose.bailed());
  EXPECT_EQ(handler->mappingsOf(std::any(3)), (std::vector<Source>{Source(std::in_place_index<1>, Midi::Ctrl(1))}));
}

} // namespace
