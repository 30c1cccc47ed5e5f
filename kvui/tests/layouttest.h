// Whether two formatted texts lay out alike: the same lines, carets and clusters at every position,
// hits over an area, selection pieces; and whether two drawings have the same pixels.
#pragma once

#include <kvui/graphics/caretformat.h>
#include <kvui/graphics/graphics.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace KVUiTest {

// Compares two formatted texts by what they answer to layout queries, and two drawings by their
// bytes. Both functions stop at the first difference and return a failure that names the place,
// leaving it to the calling test to assert on the result. The cheap checks come first because the
// later ones rely on them: equal texts and equal line counts let one index run over both sides.
// All numbers are compared exactly, without a tolerance.
inline ::testing::AssertionResult sameLayout(const KVUi::CaretFormat& a, const KVUi::CaretFormat& b, KVUi::Size area) {
  using KVUi::CaretFormat;
  if (a.text() != b.text()) return ::testing::AssertionFailure() << "texts differ";
  if (a.size().w != b.size().w || a.size().h != b.size().h)
    return ::testing::AssertionFailure() << "sizes " << a.size().w << "x" << a.size().h << " and " << b.size().w << "x" << b.size().h;
  const auto la = a.lineMetrics(), lb = b.lineMetrics();
  if (la.size() != lb.size()) return ::testing::AssertionFailure() << la.size() << " and " << lb.size() << " lines";
  for (std::size_t i = 0; i < la.size(); ++i)
    if (la[i].length != lb[i].length || la[i].height != lb[i].height || la[i].baseline != lb[i].baseline)
      return ::testing::AssertionFailure() << "line " << i;
  // The end position is included, so the caret behind the last character is compared too, and an
  // empty text still gets one round.
  for (std::size_t pos = 0; pos <= a.text().size(); ++pos) {
    for (std::size_t trailing : {0, 1}) {
      const KVUi::Rect ra = a.caretRect({pos, trailing}), rb = b.caretRect({pos, trailing});
      if (ra.x1 != rb.x1 || ra.y1 != rb.y1 || ra.x2 != rb.x2 || ra.y2 != rb.y2)
        return ::testing::AssertionFailure() << "caret at " << pos << "+" << trailing;
    }
    const auto na = a.normalizeCaret({pos, 0}, true, false), nb = b.normalizeCaret({pos, 0}, true, false);
    if (na.position != nb.position || na.trailing != nb.trailing) return ::testing::AssertionFailure() << "cluster at " << pos;
  }
  // The grid starts at -4, so hits left of and above the text are compared as well; x runs -4, 3,
  // 10 and so on.
  for (double y = -4; y < area.h; y += 5)
    for (double x = -4; x < area.w; x += 7) {
      CaretFormat::HitTestMetrics ma, mb;
      if (a.hitTestPoint({x, y}, &ma) != b.hitTestPoint({x, y}, &mb) || ma.textPosition != mb.textPosition)
        return ::testing::AssertionFailure() << "hit at " << x << "," << y;
    }
  // A text of length 10 is tried from 0, 3 and 5. In a text shorter than 3, the start 3 lies past
  // the end, and both sides must still agree.
  for (std::size_t start : {std::size_t(0), std::size_t(3), a.text().size() / 2}) {
    const auto ra = a.hitTestRange(start, a.text().size(), {0, 0}), rb = b.hitTestRange(start, b.text().size(), {0, 0});
    if (ra.size() != rb.size()) return ::testing::AssertionFailure() << "selection pieces from " << start;
    for (std::size_t i = 0; i < ra.size(); ++i)
      if (ra[i].textPosition != rb[i].textPosition || ra[i].length != rb[i].length || ra[i].left != rb[i].left ||
          ra[i].top != rb[i].top || ra[i].width != rb[i].width || ra[i].height != rb[i].height)
        return ::testing::AssertionFailure() << "selection piece " << i << " from " << start;
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult samePixels(KVUi::Graphics& a, KVUi::Graphics& b) {
  const auto pa = a.pixels(), pb = b.pixels();
  if (pa.width != pb.width || pa.height != pb.height) return ::testing::AssertionFailure() << "sizes differ";
  // Just the four bytes of each visible pixel are compared: a row 10 wide gives 40 bytes. Padding
  // up to the stride is left out, and the two strides may differ.
  for (int y = 0; y < pa.height; ++y)
    if (!std::equal(pa.data + y * pa.stride, pa.data + y * pa.stride + pa.width * 4, pb.data + y * pb.stride))
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

} // namespace KVUiTest
