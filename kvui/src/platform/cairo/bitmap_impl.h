// The decoded pixels behind KVUi::Bitmap: a cairo image surface without a device scale.
#pragma once

#include <kvui/graphics/bitmap.h>

#include <cairo.h>

namespace KVUi {

struct Bitmap::Impl {
  cairo_surface_t* surface = nullptr;  // one reference
  double width = 0, height = 0;        // units: pixels / scale, whole numbers
  std::uint32_t scale = 1;

  Impl(cairo_surface_t* s, std::uint32_t sc);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

} // namespace KVUi
