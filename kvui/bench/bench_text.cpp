// Text drawing: a table-like grid of 40 rows by 20 columns drawn again unchanged (what a repaint
// does), beside the same grid with new text in every round (each label laid out afresh), at
// scales 1 and 2.
#include <kvui/graphics/font.h>
#include <kvui/graphics/graphics.h>

#include "platform/cairo/graphics_impl.h"

#include "benchfonts.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace KVUi;

namespace {

// Together these give 800 labels on an area of 840 by 720.
constexpr int kRows = 40, kColumns = 20;
constexpr double kCellW = 42, kCellH = 18;

// Salts lie 100,000 apart, far more than the 800 labels, so two grids share no text: salt 0 gives
// 0 to 799, salt 1 gives 100000 to 100799.
std::vector<std::string> grid(int salt) {
  std::vector<std::string> out;
  for (int i = 0; i < kRows * kColumns; ++i) out.push_back(std::to_string(i + salt * 100000) + " dB");
  return out;
}

void drawGrid(Graphics& g, const std::vector<std::string>& text) {
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      // Labels are stored row by row: row 1, column 3 is label 23, drawn in the rectangle from
      // (126, 18) to (168, 36).
      Rect r(column * kCellW, row * kCellH, (column + 1) * kCellW, (row + 1) * kCellH);
      g.drawText(text[std::size_t(row * kColumns + column)], r, 0, column % 3, 1);
    }
}

void BM_DrawTextUnchanged(benchmark::State& state) {
  // Sets the font configuration path, so it must come before the first Font is made.
  BenchUi::fonts();
  const double scale = double(state.range(0));
  KVLib::Ref<Font> font(new Font("normal", 11));
  Graphics g(kColumns * kCellW, kRows * kCellH, 0, Point(scale, scale));
  const auto text = grid(0);
  for (auto _ : state) {
    Graphics::DrawScope draw(g);
    g.setFont(font.get());
    g.setTextColor(Color(20, 20, 20));
    drawGrid(g, text);
    // Cairo may put drawing off; the flush completes it inside the round that asked for it.
    cairo_surface_flush(g.impl().surface);
  }
}
BENCHMARK(BM_DrawTextUnchanged)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DrawTextChangedEveryRound(benchmark::State& state) {
  BenchUi::fonts();
  const double scale = double(state.range(0));
  KVLib::Ref<Font> font(new Font("normal", 11));
  Graphics g(kColumns * kCellW, kRows * kCellH, 0, Point(scale, scale));
  int salt = 0;
  for (auto _ : state) {
    // Building the 800 strings is kept out of the measured time, which leaves the layout and
    // drawing of new text.
    state.PauseTiming();
    const auto text = grid(++salt);
    state.ResumeTiming();
    Graphics::DrawScope draw(g);
    g.setFont(font.get());
    g.setTextColor(Color(20, 20, 20));
    drawGrid(g, text);
    cairo_surface_flush(g.impl().surface);
  }
}
BENCHMARK(BM_DrawTextChangedEveryRound)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
