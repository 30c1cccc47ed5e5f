// The editor host's knob mode over an editor of 2,000 dials: every dial of the tree gets the
// drag mode, as happens at each opening and whenever the setting or the host's mode changes.
#include <kvplug/uix/editorui.h>

#include <kvui/components/frame.h>
#include <kvui/components/layouts.h>
#include <kvui/models/valuemodel.h>
#include <kvui/widgets/dial.h>

#include <benchmark/benchmark.h>

namespace {

std::shared_ptr<KVUi::NumberModel> numberModel() {
  auto n = std::make_shared<std::int64_t>(64);
  return KVUi::make_number_model([n] { return *n; }, [n](std::int64_t x) { *n = x; }, 0, 127);
}

class DialsEditor : public KVPlug::PluginEditorUi {
public:
  DialsEditor() : PluginEditorUi(nullptr, 0) {}
  ~DialsEditor() override { closeFrame(); }
  KVLib::Ref<KVUi::Frame> createFrame() override {
    auto frame = KVLib::makeRef<KVUi::Frame>();
    for (int p = 0; p < 40; ++p) {
      auto* panel = frame->add(KVLib::makeRef<KVUi::Panel>());
      for (int d = 0; d < 50; ++d) panel->add(KVLib::makeRef<KVUi::Dial>(numberModel()));
    }
    return frame;
  }
  void frameClosed() override {}
  using PluginEditorUi::invokeCreateFrame;
};

void BM_SetKnobMode2000Dials(benchmark::State& state) {
  DialsEditor editor;
  editor.invokeCreateFrame();
  std::int32_t mode = 1;
  for (auto _ : state) {
    editor.setKnobMode(mode);
    mode = 3 - mode;
  }
}
BENCHMARK(BM_SetKnobMode2000Dials)->Unit(benchmark::kMicrosecond);

} // namespace
