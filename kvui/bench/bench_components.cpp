// The component core on 2,000-component trees: re-packing nested stack and grid-bag layouts after
// a root recompute, focus traversal and lookup by id.
#include <kvui/components/layouts.h>

#include <benchmark/benchmark.h>

using namespace KVUi;

namespace {

class Box : public Component {
public:
  explicit Box(int id) : Component(id) { setFocusable(true); }
  Size computeMinimalSize() override { return {40, 16}; }
};

// 40 stacks of 10 grid-bag rows of 4 boxes: 2,000 components with the containers.
KVLib::Ref<LayoutComponent> editorTree() {
  auto root = KVLib::makeRef<LayoutComponent>(KVLib::makeRef<FlowLayout>(Align::Left | Align::Top, 2, Size(2, 2)), 3);
  int id = 1;
  for (int s = 0; s < 40; ++s) {
    auto* stack = root->add(KVLib::makeRef<LayoutComponent>(KVLib::makeRef<StackLayout>(Align::Left | Align::Top, 2, Size(1, 1)), 3));
    for (int r = 0; r < 10; ++r) {
      auto* row = stack->add(KVLib::makeRef<LayoutComponent>(KVLib::makeRef<GridBagLayout2>(Align::Left | Align::Top, 2, Size()), 3));
      for (int c = 0; c < 4; ++c) row->add(KVLib::makeRef<Box>(id++));
    }
  }
  root->setBounds({0, 0, 8000, 400});
  return root;
}

void repackAll(Component& c) {
  c.pack();
  for (auto& k : c.children()) repackAll(*k);
}

void BM_RepackAfterRootRecompute(benchmark::State& state) {
  auto root = editorTree();
  repackAll(*root);
  for (auto _ : state) {
    root->forceRecomputeTree(true);
    repackAll(*root);
  }
}
BENCHMARK(BM_RepackAfterRootRecompute)->Unit(benchmark::kMillisecond);

void BM_FocusNextAcrossTree(benchmark::State& state) {
  auto root = editorTree();
  // Only the last box takes the focus: from the first one the search crosses the whole tree.
  for (int id = 1; id < 1600; ++id) static_cast<Box*>(root->find(id))->setFocusable(false);
  Component* first = root->find(1);
  for (auto _ : state) benchmark::DoNotOptimize(first->nextFocus(false));
}
BENCHMARK(BM_FocusNextAcrossTree)->Unit(benchmark::kMicrosecond);

void BM_FindById(benchmark::State& state) {
  auto root = editorTree();
  for (auto _ : state) benchmark::DoNotOptimize(root->find(1600));
}
BENCHMARK(BM_FindById)->Unit(benchmark::kMicrosecond);

} // namespace
