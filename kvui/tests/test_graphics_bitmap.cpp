// Bitmaps: images written by PIL decode pixel-equal, damaged images fail cleanly, drawing and
// bitmap brushes place pixels by the pixel scale, resolution variants are found and reloaded.
#include <kvui/graphics/bitmap.h>
#include <kvui/graphics/error.h>
#include <kvui/graphics/graphics.h>

#include <kvlib/io/bytestream.h>
#include <kvlib/io/filestream.h>

#include "drawtest.h"
#include "platform/cairo/bitmap_impl.h"

#include <fstream>
#include <iterator>

using namespace KVUi;
using KVLib::Ref;
using KVUiTest::at;

namespace {

std::string folder() {
  static const std::string dir = [] {
    std::string d = std::string(KV_TEST_BINARY_DIR) + "/images_" + std::to_string(getpid());
    std::string src = KV_TEST_DATA_DIR;
    src.resize(src.size() - 4);
    std::string cmd = "/usr/bin/python3 " + src + "witness/images.py " + d;
    if (std::system(cmd.c_str()) != 0) return std::string();
    return d;
  }();
  return dir;
}

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

KVLib::URL urlOf(const std::string& name) { return KVLib::URL::fromPath(folder() + "/" + name); }

TEST(Bitmap, FiveKindsDecodeLikePil) {
  ASSERT_FALSE(folder().empty()) << "python3-pil missing";
  struct Case {
    const char* name;
    int tolerance;
  };
  const Case cases[] = {{"px.png", 1}, {"px.tif", 1}, {"px.tga", 1}, {"px.bmp", 0}, {"px.jpg", 12}};
  for (const Case& c : cases) {
    Bitmap b(urlOf(c.name), 1);
    std::string rgba = bytesOf(folder() + "/" + c.name + ".rgba");
    cairo_surface_t* s = b.impl()->surface;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    ASSERT_EQ(std::size_t(4 * w * h), rgba.size()) << c.name;
    EXPECT_EQ(b.preferredSize(), Size(w, h));
    const unsigned char* data = cairo_image_surface_get_data(s);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + 4 * x);
        const auto* p = reinterpret_cast<const unsigned char*>(rgba.data()) + 4 * (y * w + x);
        int a = p[3];
        int want[4] = {a, (p[0] * a + 127) / 255, (p[1] * a + 127) / 255, (p[2] * a + 127) / 255};
        int got[4] = {int(v >> 24), int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
        for (int i = 0; i < 4; ++i) worst = std::max(worst, std::abs(want[i] - got[i]));
      }
    EXPECT_LE(worst, c.tolerance) << c.name;
  }
  // TGA has no magic bytes: the name picks its decoder.
  std::string tga = bytesOf(folder() + "/tga.bin");
  KVLib::IO::ByteInStream nameless(tga.data(), std::int64_t(tga.size()));
  EXPECT_THROW(Bitmap(nameless, 1), graphics_error);
  KVLib::IO::ByteInStream named(tga.data(), std::int64_t(tga.size()));
  EXPECT_EQ(Bitmap(named, 1, "skin/knob.TGA").preferredSize(), Size(7, 5));
}

TEST(Bitmap, DamagedImages) {
  ASSERT_FALSE(folder().empty());
  struct Case {
    const char* name;
    bool tooLarge;
  };
  const Case cases[] = {{"truncated.png", false}, {"empty.png", false}, {"huge.png", true}, {"wrong.png", false}};
  for (const Case& c : cases) {
    try {
      Bitmap b(urlOf(c.name), 1);
      ADD_FAILURE() << c.name;
    } catch (const std::length_error& e) {
      EXPECT_TRUE(c.tooLarge) << c.name;
      EXPECT_STREQ(e.what(), "Image too large");
    } catch (const graphics_error& e) {
      EXPECT_FALSE(c.tooLarge) << c.name << ": " << e.what();
    }
  }
}

TEST(Bitmap, ScaleAndLogicalSize) {
  ASSERT_FALSE(folder().empty());
  Bitmap odd(urlOf("odd@2x.png"), 2);
  EXPECT_EQ(odd.preferredSize(), Size(50, 30));  // 101 pixels at scale 2: 50 units
  EXPECT_EQ(odd.stretch(), 0);
  EXPECT_EQ(odd.describe(), urlOf("odd@2x.png").text());
  Bitmap::Image twice = Bitmap(urlOf("x@2x.png"), 2).toHBITMAP(Point(2, 2));
  EXPECT_EQ(twice.width, 8);  // 4 units at scale 2
  Bitmap::Image own = Bitmap(urlOf("x@2x.png"), 2).toHBITMAP(Point(1, 1));
  EXPECT_EQ(own.width, 8);    // the pixel size
  EXPECT_EQ(own.pixels[0] >> 24, 255u);
}

TEST(Bitmap, DrawingAndBrushesFollowThePixelScale) {
  // A 2 x 2 checker of scale 2 is one unit square; on a scale-2 target each of its pixels is one pixel.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2);
  auto* d = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s));
  int stride = cairo_image_surface_get_stride(s) / 4;
  d[0] = 0xFFFF0000u; d[1] = 0xFF0000FFu; d[stride] = 0xFF0000FFu; d[stride + 1] = 0xFFFF0000u;
  cairo_surface_mark_dirty(s);
  auto checker = KVLib::makeRef<Bitmap>(std::make_shared<Bitmap::Impl>(s, 2), KVLib::URL());
  EXPECT_EQ(checker->preferredSize(), Size(1, 1));

  Graphics g(10, 4, 0, Point(2, 2));
  {
    Graphics::DrawScope draw(g);
    g.setFill(checker);
    g.paintRect({3, 0, 10, 4}, Graphics::Fill);  // tiles start at x = 3
    checker->paintRect(g, {0, 0, 2, 2});         // own size: one unit, the rest stays empty
  }
  auto red = [&](int x, int y) { return KVUiTest::pixel(g, x, y).r == 255 && KVUiTest::pixel(g, x, y).b == 0; };
  EXPECT_TRUE(red(6, 0));
  EXPECT_FALSE(red(7, 0));
  EXPECT_FALSE(red(6, 1));
  EXPECT_TRUE(red(8, 0));
  EXPECT_TRUE(red(0, 0));
  EXPECT_EQ(KVUiTest::pixel(g, 2, 2).a, 0);
}

TEST(Bitmap, OffscreenDrawingSharedThroughToBitmap) {
  Graphics g(4, 4, 0, Point(2, 2));
  Ref<Bitmap> b = g.toBitmap();
  EXPECT_EQ(b->scale(), 2u);
  EXPECT_EQ(b->preferredSize(), Size(4, 4));
  {
    Graphics::DrawScope draw(g);
    g.setFillColor(Color(0, 255, 0));
    g.paintRect({0, 0, 4, 4}, Graphics::Fill);
  }
  Graphics h(4, 4, 0, Point(1, 1));
  {
    Graphics::DrawScope draw(h);
    h.drawBitmap(*b, {0, 0, 4, 4}, Point(0, 0));  // drawn after toBitmap, seen through it
  }
  EXPECT_EQ(at(h, 2, 2).g, 255);
  EXPECT_EQ(Graphics(4, 4, 0, Point(1, 1)).toBitmap()->scale(), 1u);
}

TEST(DpiAwareBitmap, VariantSearch) {
  ASSERT_FALSE(folder().empty());
  struct Case {
    const char* request;
    double scale;
    std::uint32_t wantScale;  // 0: nothing found
    double units;
  };
  const Case cases[] = {
      {"x@?x.png", 1.5, 2, 4}, {"x@?x.png", 1, 1, 4}, {"x@?x.png", 5, 4, 4}, {"x@2x.png", 5, 2, 4},
      {"x@1x.png", 4, 1, 4},   {"x@0x.png", 4, 0, 0}, {"x.png", 2, 0, 0},    {"x%40%3fx.png", 2, 2, 4},
      {"missing@?x.png", 2, 0, 0},
  };
  for (const Case& c : cases) {
    std::string text = urlOf("").text() + c.request;
    Ref<DpiAwareBitmap> b = DpiAwareBitmap::findVariants(KVLib::URL(text), Point(c.scale, c.scale));
    if (!c.wantScale) {
      EXPECT_FALSE(b) << c.request;
      continue;
    }
    ASSERT_TRUE(b) << c.request;
    EXPECT_EQ(b->scale(), c.wantScale) << c.request;
    EXPECT_EQ(b->preferredSize(), Size(c.units, c.units)) << c.request;
    EXPECT_EQ(b->source().text(), text);
  }
  try {
    DpiAwareBitmap::findVariants(KVLib::URL(urlOf("").text() + "x@99999999999x.png"), Point(2, 2));
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "stoi argument out of range");
  }
  try {
    DpiAwareBitmap plain(urlOf("only.png"));
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Could not create bitmap");
  }
}

// A skin being edited shows its new pictures: a variant read from a file is decoded again on
// each search, never kept from an earlier one.
TEST(DpiAwareBitmap, AFileVariantIsReadAgainAfterItChanged) {
  ASSERT_FALSE(folder().empty());
  const std::string path = folder() + "/edited@2x.png";
  auto write = [&](const char* from) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytesOf(folder() + "/" + from);
  };
  const KVLib::URL u(urlOf("").text() + "edited@?x.png");
  write("x@2x.png");
  Ref<DpiAwareBitmap> first = DpiAwareBitmap::findVariants(u, Point(2, 2));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->preferredSize(), Size(4, 4));
  write("x@4x.png");   // twice the pixels, read at scale 2
  Ref<DpiAwareBitmap> second = DpiAwareBitmap::findVariants(u, Point(2, 2));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->preferredSize(), Size(8, 8));
  EXPECT_NE(first->impl(), second->impl());
}

TEST(DpiAwareBitmap, ReloadFollowsTheSystemScale) {
  ASSERT_FALSE(folder().empty());
  auto saved = systemDpiScale();
  systemDpiScale() = {1, 1};
  KVLib::URL u(urlOf("").text() + "x@?x.png");
  auto context = KVLib::makeRef<DpiAwareBitmap::Context>();
  Ref<DpiAwareBitmap> registered = DpiAwareBitmap::findVariants(u, std::nullopt, context);
  DpiAwareBitmap fixed(u);
  EXPECT_EQ(context->size(), 1u);
  EXPECT_EQ(registered->scale(), 1u);
  systemDpiScale() = {2, 2};
  context->reload();
  EXPECT_EQ(registered->scale(), 2u);
  EXPECT_EQ(registered->preferredSize(), Size(4, 4));
  EXPECT_EQ(fixed.scale(), 1u);
  registered.reset();
  EXPECT_EQ(context->size(), 0u);
  systemDpiScale() = saved;
}

} // namespace
