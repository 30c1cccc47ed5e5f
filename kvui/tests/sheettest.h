// The reviewed screenshot sheets: a painted Graphics compared with its reviewed PNG within 2 per
// channel, or written as the new reference when KVUI_WRITE_REFERENCES=1.
#pragma once

#include <kvui/graphics/graphics.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace KVUiTest {

// Wraps the painted pixels in a cairo surface, then either saves them as the reference or loads
// the reference and compares byte by byte. Status and size are asserted before the loop, which
// indexes both buffers with the same x and y. A failed ASSERT leaves just this function, so the
// calling test goes on.
inline void expectMatchesReview(KVUi::Graphics& g, const std::string& reference, const std::string& what = {}) {
  using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
  auto px = g.pixels();
  // The surface borrows the pixels of g without copying them; cairo takes a non-const pointer,
  // hence the cast.
  Surface ours(cairo_image_surface_create_for_data(const_cast<unsigned char*>(px.data), CAIRO_FORMAT_ARGB32, px.width,
                                                   px.height, px.stride),
               cairo_surface_destroy);
  if (const char* w = std::getenv("KVUI_WRITE_REFERENCES"); w && *w == '1') {
    ASSERT_EQ(cairo_surface_write_to_png(ours.get(), reference.c_str()), CAIRO_STATUS_SUCCESS);
    return;
  }
  Surface ref(cairo_image_surface_create_from_png(reference.c_str()), cairo_surface_destroy);
  ASSERT_EQ(cairo_surface_status(ref.get()), CAIRO_STATUS_SUCCESS) << reference;
  cairo_surface_flush(ref.get());
  ASSERT_EQ(cairo_image_surface_get_width(ref.get()), px.width);
  ASSERT_EQ(cairo_image_surface_get_height(ref.get()), px.height);
  const unsigned char* r = cairo_image_surface_get_data(ref.get());
  const int rs = cairo_image_surface_get_stride(ref.get());
  long over = 0;
  int worst = 0;
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < 4 * px.width; ++x) {
      const int d = std::abs(int(px.data[y * px.stride + x]) - int(r[y * rs + x]));
      worst = std::max(worst, d);
      // A difference of 2 passes and 3 counts. The loop runs on, so worst covers the whole sheet.
      if (d > 2) ++over;
    }
  EXPECT_EQ(over, 0) << what << "worst channel difference " << worst;
}

} // namespace KVUiTest
