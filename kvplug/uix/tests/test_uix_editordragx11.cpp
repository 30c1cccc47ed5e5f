// A dial of the open editor, bound to a host slot by bindWidget and dragged by XTEST inside the
// host's window, reaches the host as one begin, the performs and one end.
#include <kvplug/uix/automated.h>
#include <kvplug/uix/editorui.h>
#include <kvplug/uix/widgetcontrol.h>

#include <kvplug/param/typed/adaptors.h>
#include <kvplug/param/typed/catalogue.h>

#include <kvui/components/frame.h>
#include <kvui/widgets/dial.h>

#include "controltest.h"
#include "controlx11.h"
#include "hostwindow.h"
#include "testhost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>

namespace {

// Keys travel as std::any holding exactly an int, and any_cast throws std::bad_any_cast for
// another type: std::any(0) hashes to 0, std::any(0u) would throw.
std::uint64_t intHash(const std::any& k) { return std::uint64_t(std::any_cast<int>(k)); }
bool intEqual(const std::any& a, const std::any& b) { return std::any_cast<int>(a) == std::any_cast<int>(b); }

class DialEditor : public KVPlug::PluginEditorUi {
public:
  DialEditor(KVPlug::AudioPlugin* plugin, KVPlug::Uix::Automated& automated)
      : PluginEditorUi(plugin, 0), m_automated(automated) {}
  // Closes the frame while this class's frameClosed override can still be reached; from the base
  // destructor a virtual call no longer gets here.
  ~DialEditor() override { closeFrame(); }
  KVLib::Ref<KVUi::Frame> createFrame() override {
    auto frame = KVLib::makeRef<KVUi::Frame>(KVLib::makeRef<KVUiTest::FixedLayout>());
    dial = static_cast<KVUi::Dial*>(frame->add(KVLib::makeRef<KVUi::Dial>(model)));
    // Left, top, right, bottom: a dial of 100 x 100 whose centre is (90, 90), the point the test
    // presses.
    dial->setBounds({40, 40, 140, 140});
    // The key 0 ties the dial to the slot; the test assigns the same key to slot 7.
    KVPlug::Uix::bindWidget(m_automated, KVPlug::Uix::WidgetControl(*dial), std::any(0), {});
    return frame;
  }
  KVUi::Size hostSize() override { return frame() ? KVUi::Size(300, 200) : KVUi::Size(); }
  // The frame holds the dial, so this raw pointer must not outlive it.
  void frameClosed() override { dial = nullptr; }
  KVUi::Dial* dial = nullptr;
  std::shared_ptr<KVUiTest::TestNumberModel> model = KVUiTest::testModel(0, 127, 64);

private:
  KVPlug::Uix::Automated& m_automated;
};

class EditorDrag : public KVPlugTest::HostWindowTest {
protected:
  void SetUp() override {
    if (!openHostWindow(600, 400)) GTEST_SKIP() << "X tests skipped: " << why;
  }
  // Also runs after a skipped SetUp, hence the check for null. The editor holds a plain reference
  // to the handler, so it closes before the handler is let go.
  void TearDown() override {
    if (editor) editor->close();
    editor = nullptr;
    closeHostWindow();
    dispatcher.reset();
    plugin->parameterHandler.reset();
  }
  KVPlug::ParamTypes::Level_0_1 value;
  // Stands before the plug-in, whose initialiser takes it: members are built in the order of their
  // declaration.
  KVTest::CallLog log;
  KVLib::Ref<KVTest::TestPlugin> plugin = KVLib::makeRef<KVTest::TestPlugin>(log);
  std::unique_ptr<KVTest::RecordingDispatcher> dispatcher;
  KVLib::Ref<DialEditor> editor;
};

TEST_F(EditorDrag, ADraggedBoundDialIsOneGestureForTheHost) {
  auto handler = std::make_shared<KVPlug::Uix::AutomatedParamHandler>(
      *plugin, 128,
      [this](const std::any&) {
        return KVPlug::ParameterPtr(new KVPlug::WrapParamAsParameter<KVPlug::ParamTypes::Level_0_1>(value, "Cutoff"));
      },
      std::make_unique<KVPlug::Uix::MappingsImpl>(&intHash, &intEqual), KVPlug::Uix::Filter{}, 0);
  plugin->parameterHandler = handler;
  dispatcher = std::make_unique<KVTest::RecordingDispatcher>(plugin, log);
  handler->assign(std::any(0), KVPlug::Uix::Source(std::in_place_index<0>, 7), handler->parameterFor(std::any(0)), {});
  editor = KVLib::makeRef<DialEditor>(plugin.get(), *handler);
  plugin->setEditor(editor);
  editor->setKnobMode(KVPlug::PluginEditor::KnobLinear);
  editor->open(KVPlug::ParentWindow::x11(parent), false);
  KVUiTest::pumpFor(60);
  server->sync();
  ASSERT_NE(editor->dial, nullptr);
  // Drops what opening logged, so that the first entry left can be the gesture's begin.
  log.clear();

  const KVUi::Point origin = editor->frame()->position();
  const int x = int(std::lround(origin.x + 90)), y = int(std::lround(origin.y + 90));
  server->moveTo(x, y);
  KVUiTest::pumpFor(30);
  server->button(1, true);
  for (int step = 1; step <= 6; ++step) {
    // Screen y grows downwards, so the pointer climbs 8 pixels a step, 48 in all, and the linear
    // dial turns up from 64.
    server->moveTo(x, y - 8 * step);
    KVUiTest::pumpFor(20);
  }
  server->button(1, false);
  KVUiTest::pumpFor(60);

  std::vector<std::string> calls = log.take();
  // rfind(prefix, 0) == 0 tests for a prefix; change reports may fall between the gesture's calls
  // and are not counted.
  std::erase_if(calls, [](const std::string& c) { return c.rfind("parameterChanged", 0) == 0; });
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), "beginEdit 7");
  EXPECT_EQ(calls.back(), "endEdit 7");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "beginEdit 7"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "endEdit 7"), 1);
  // Skips the first and last entry; with the minimum of 3 calls only index 1 is checked.
  for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("performEdit 7 ", 0), 0u) << calls[i];
  EXPECT_GT(editor->model->number(), 64) << "the drag moved the dial";
}

} // namespace
