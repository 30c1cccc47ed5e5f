// Widgets: one keystroke into a 10,000-character text view (insert, relayout, caret rectangle) of
// one paragraph and of many, the view's first paint, and opening a 500-entry menu with 20 submenus
// (building the popup and painting its first level).
#include <kvui/components/frame.h>
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/graphics.h>
#include <kvui/widgets/menu.h>
#include <kvui/widgets/popupmenu.h>
#include <kvui/widgets/textview.h>

#include "benchfonts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace KVUi;

namespace {

using BenchUi::fonts;

// 10,000 characters of one paragraph (arg 0) or of paragraphs of five sentences (arg 1).
std::string tenThousand(bool paragraphs) {
  std::string text;
  for (int n = 1; text.size() < 10000; ++n)
    text += paragraphs && n % 5 == 0 ? "The quick brown fox jumps over the lazy dog.\n"
                                     : "The quick brown fox jumps over the lazy dog. ";
  text.resize(10000);
  return text;
}

KVLib::Ref<TextView> tenThousandView(bool paragraphs) {
  auto view = KVLib::makeRef<TextView>(tenThousand(paragraphs), 0);
  view->setBounds({0, 0, 600, 400});
  view->resized();
  return view;
}

void BM_KeystrokeInto10kTextView(benchmark::State& state) {
  fonts();
  auto view = tenThousandView(state.range(0) != 0);
  view->moveCaret(TextView::AbsoluteLeading, 5000, false, true);
  InputEvent e;
  e.source = view.get();
  e.tag = InputEvent::Text;
  e.text = U"x";
  bool insert = true;
  for (auto _ : state) {
    if (insert) {
      view->processInputEvent(e);
    } else {
      KeyEvent k;
      k.source = view.get();
      k.tag = KeyEvent::Down;
      k.key.special = TextView::Backspace;
      view->processKeyEvent(k);
    }
    insert = !insert;
    benchmark::DoNotOptimize(view->layout().caretRect());
  }
}
BENCHMARK(BM_KeystrokeInto10kTextView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Building the view and painting it for the first time.
void BM_FirstPaint10kTextView(benchmark::State& state) {
  fonts();
  const bool paragraphs = state.range(0) != 0;
  for (auto _ : state) {
    auto view = tenThousandView(paragraphs);
    Graphics g(view->bounds().size(), 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      view->paintComponent(g);
    }
    benchmark::DoNotOptimize(g.pixels().data);
  }
}
BENCHMARK(BM_FirstPaint10kTextView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct Showing : MenuPresenter {
  std::optional<int> track(Frame*, const Point&, const PopupMenu& menu) override {
    MenuView view(menu);
    Graphics g(view.size(), 0, Point(1, 1));
    {
      Graphics::DrawScope d(g);
      view.paint(g, 0);
    }
    benchmark::DoNotOptimize(g.pixels().data);
    return std::nullopt;
  }
};

void BM_OpenMenu500Entries20Submenus(benchmark::State& state) {
  fonts();
  Showing presenter;
  MenuPresenter* before = MenuPresenter::install(&presenter);
  Menu::Items top;
  for (int s = 0; s < 20; ++s) {
    Menu::Items sub;
    for (int i = 0; i < 24; ++i) sub.push_back(KVLib::makeRef<Menu::Item>(Value("Entry " + std::to_string(s * 24 + i))));
    auto entry = KVLib::makeRef<Menu::Item>(sub);
    entry->value = Value("Group " + std::to_string(s));
    top.push_back(entry);
  }
  auto menu = KVLib::makeRef<Menu>(top, std::uint64_t(0), 0u);
  menu->setColumnLength(10);
  // A frame that is never opened: attaching now reaches the frame's hooks.
  static Frame* const frame = new Frame();
  menu->setRootFrame(frame);
  for (auto _ : state) benchmark::DoNotOptimize(menu->showPopup());
  menu->setRootFrame(nullptr);
  MenuPresenter::install(before);
}
BENCHMARK(BM_OpenMenu500Entries20Submenus)->Unit(benchmark::kMillisecond);

} // namespace
