// The editor's first present inside the host's window: a 900x600 editor of 300 components
// (panels of dials and labels) opened in a host window, its frame built, laid out, painted and
// shown on a private Xvfb, up to the server having handled the drawing.
#include <kvplug/uix/editorui.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/loop/runloop.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/dial.h>
#include <kvui/widgets/label.h>

#include "platform/xcb/display.h"
#include "xserver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

constexpr KVUi::Size editorSize{900, 600};

std::shared_ptr<KVUi::NumberModel> numberModel() {
  auto n = std::make_shared<std::int64_t>(64);
  return KVUi::make_number_model([n] { return *n; }, [n](std::int64_t x) { *n = x; }, 0, 127);
}

class Pane final : public KVUi::Panel {
public:
  Pane() : Panel(KVLib::makeRef<KVUi::FlowLayout>(0, 4.0, KVUi::Size(4, 4)), 3) {}
  KVUi::Size computeMinimalSize() override { return editorSize; }
  KVUi::Size computePreferredSize() override { return editorSize; }
};

// The last component painted: the frame's first paint reached the bottom of the tree.
class LastLeaf final : public KVUi::Label {
public:
  explicit LastLeaf(bool& painted) : Label("end", 40, 0), m_painted(painted) {}
  void paintComponent(KVUi::Graphics& g) override {
    Label::paintComponent(g);
    m_painted = true;
  }

private:
  bool& m_painted;
};

// 1 pane, 9 rows, 290 leaves: 300 components below the frame.
class WideEditor : public KVPlug::PluginEditorUi {
public:
  WideEditor() : PluginEditorUi(nullptr, 0) {}
  ~WideEditor() override { closeFrame(); }
  KVLib::Ref<KVUi::Frame> createFrame() override {
    auto frame = KVLib::makeRef<KVUi::Frame>();
    auto pane = KVLib::makeRef<Pane>();
    int leaves = 0;
    for (int r = 0; r < 9; ++r) {
      auto row = KVLib::makeRef<KVUi::Panel>(KVLib::makeRef<KVUi::FlowLayout>(0, 2.0, KVUi::Size()), 3);
      const int count = r < 2 ? 33 : 32;
      for (int i = 0; i < count; ++i, ++leaves) {
        if (leaves == 289) row->add(KVLib::makeRef<LastLeaf>(painted));
        else if (i % 2) row->add(KVLib::makeRef<KVUi::Label>(std::string("P").append(std::to_string(leaves)), 24, 0));
        else row->add(KVLib::makeRef<KVUi::Dial>(numberModel()));
      }
      pane->add(std::move(row));
    }
    frame->add(std::move(pane));
    return frame;
  }
  void frameClosed() override {}
  bool painted = false;
};

void roundTrip(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

void BM_FirstPresent900x600Of300(benchmark::State& state) {
  KVUiTest::XServerCore x;
  if (!x.start().empty()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  x.setDpi(96);
  const xcb_window_t host = x.hostWindow(900, 600);
  for (auto _ : state) {
    auto editor = KVLib::makeRef<WideEditor>();
    editor->open(KVPlug::ParentWindow::x11(host), false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!editor->painted && std::chrono::steady_clock::now() < until) KVUi::RunLoop::instance().pump(1);
    // A round trip on the editor's own connection: the server has handled all of its drawing.
    roundTrip(KVUi::X11::Display::current()->conn());
    state.PauseTiming();
    if (!editor->painted) state.SkipWithError("the editor never painted");
    editor->close();
    KVUiTest::pumpFor(5);
    state.ResumeTiming();
    if (!editor->painted) break;
  }
}
BENCHMARK(BM_FirstPresent900x600Of300)->Unit(benchmark::kMillisecond);

} // namespace
