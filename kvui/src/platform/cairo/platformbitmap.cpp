// Bitmaps over gdk-pixbuf decoders and cairo image surfaces.
#include "platform/cairo/bitmap_impl.h"
#include "platform/cairo/graphics_impl.h"

#include <kvui/graphics/error.h>
#include <kvui/types/imageheader.h>

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace KVUi {

namespace {
constexpr const char* kFile = "kvui/src/platform/cairo/platformbitmap.cpp";
constexpr int kMaxSide = int(ImageHeader::maxSide);

// Carries the verdict out of the loader's signal handler, which runs inside C code and can neither
// return a value nor throw. It must outlive the loader's write and close calls.
struct SizeCheck {
  bool tooLarge = false;
};

// The loader emits this from within a write or close, once it knows the dimensions. It measures
// what the decoder itself found, in addition to the header check in decode.
void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  if (w > kMaxSide || h > kMaxSide || w <= 0 || h <= 0) {
    static_cast<SizeCheck*>(data)->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);  // nothing of that size is ever allocated
  }
}

// Takes over the error and frees it, so the message and code are copied out first. A null error is
// allowed and gives code 0 with a general text.
[[noreturn]] void fail(GError* error, int line, const std::string& context) {
  std::string text = error ? error->message : "not an image";
  int code = error ? error->code : 0;
  if (error) g_error_free(error);
  throw graphics_error(code, kFile, line, context, text);
}

// Copies the pixbuf into a new ARGB32 surface whose one reference goes to the caller; the pixbuf
// is only read. Pixbuf bytes come as R, G, B and perhaps A with straight alpha, while cairo wants
// one native-endian 32-bit word with premultiplied colour.
cairo_surface_t* toSurface(GdkPixbuf* pb) {
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  throwIfFailed(cairo_surface_status(s), kFile, __LINE__, "image surface");
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int dstride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    // Both sides may pad their rows, so each row starts from its own stride; the size_t products
    // keep large images from overflowing int.
    const guchar* p = src + std::size_t(y) * std::size_t(stride);
    auto* q = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * std::size_t(dstride));
    for (int x = 0; x < w; ++x, p += channels) {
      unsigned a = alpha ? p[3] : 255;
      // Premultiplies with rounding to nearest: c = 200 and a = 128 give (25600 + 127) / 255 =
      // 100. An alpha of 255 leaves c unchanged and 0 always gives 0.
      auto pre = [a](unsigned c) { return (c * a + 127) / 255; };
      q[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  // Cairo has to be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

// Reads the rest of the stream and judges the header before any decoder exists, so an unknown
// kind, an excessive size or cut-off data each fail with their own exception.
std::shared_ptr<Bitmap::Impl> decode(KVLib::IO::InStream& in, std::uint32_t scale, const std::string& name) {
  std::vector<unsigned char> bytes(std::size_t(std::max<std::int64_t>(0, in.remaining())));
  // A read may deliver less than was announced; the buffer shrinks to what really came.
  if (!bytes.empty()) bytes.resize(in.read(bytes.data(), bytes.size()));
  const ImageHeader header = readImageHeader(bytes.data(), bytes.size(), name);
  const char* type = header.kind;
  if (!type) throw graphics_error(0, kFile, __LINE__, name, "not an image of a known kind");
  if (header.tooLarge()) throw std::length_error("Image too large");
  if (!header.complete) throw graphics_error(0, kFile, __LINE__, name, "the image data ends early");
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &error);
  if (!loader) fail(error, __LINE__, type);
  SizeCheck check;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check);
  bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // The loader must be closed before its last reference goes, even after a failed write. In that
  // case the error is already set and must not be set again, so close gets none.
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  // Checked before the pixbuf, because the 1 by 1 size set by the handler can let decoding succeed
  // with a meaningless image.
  if (check.tooLarge) {
    if (error) g_error_free(error);
    g_object_unref(loader);
    throw std::length_error("Image too large");
  }
  // The pixbuf is borrowed from the loader, so the loader may be released only after toSurface has
  // copied the pixels.
  GdkPixbuf* pb = (written && closed) ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!pb) {
    g_object_unref(loader);
    fail(error, __LINE__, name.empty() ? std::string(type) : name);
  }
  cairo_surface_t* s = toSurface(pb);
  g_object_unref(loader);
  return std::make_shared<Bitmap::Impl>(s, scale);
}
} // namespace

// Takes over the caller's surface reference. A scale of 0 counts as 1, which keeps the divisions
// below valid; they drop the remainder, so 101 pixels at scale 2 are 50 units.
Bitmap::Impl::Impl(cairo_surface_t* s, std::uint32_t sc) : surface(s), scale(sc ? sc : 1) {
  width = double(std::uint32_t(cairo_image_surface_get_width(s)) / scale);
  height = double(std::uint32_t(cairo_image_surface_get_height(s)) / scale);
}

Bitmap::Impl::~Impl() {
  if (surface) cairo_surface_destroy(surface);
}

Bitmap::Bitmap(std::shared_ptr<Impl> impl, KVLib::URL source) : m_impl(std::move(impl)), m_source(std::move(source)) {}
Bitmap::Bitmap(KVLib::IO::InStream& stream, std::uint32_t scale, const std::string& name)
    : m_impl(decode(stream, scale, name)) {}
Bitmap::Bitmap(const KVLib::URL& url, std::uint32_t scale) : m_source(url) {
  auto in = url.openInStream();
  m_impl = decode(*in, scale, std::string(url.path()));
}
Bitmap::Bitmap(const KVLib::ResourceID& id, std::uint32_t scale) : Bitmap(id.url(), scale) {}
Bitmap::~Bitmap() = default;

std::uint32_t Bitmap::scale() const noexcept { return m_impl->scale; }
Size Bitmap::preferredSize() const { return {m_impl->width, m_impl->height}; }

void Bitmap::paint(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t, const Rect& src) const {
  g.drawBitmap(*this, r, src);
}

// The source has the destination's size, so the bitmap appears unstretched from its top-left
// corner: it is cut off in a smaller r and leaves the rest of a larger one untouched.
void Bitmap::paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const {
  paint(g, r, value, state, Rect(0, 0, r.width(), r.height()));
}

// The pattern is made once per graphics context and bitmap, then found again by the bitmap's
// address. Its position is left to fitTo.
void Bitmap::bind(BindContext& ctx) const {
  cairo_pattern_t* p = ctx.graphics->cached(this, [&] {
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(m_impl->surface);
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
    throwIfFailed(cairo_pattern_status(pat), kFile, __LINE__, "bitmap brush");
    return pat;
  });
  ctx.pattern = detail::opaque(p);
}

void Bitmap::fitTo(FitContext& ctx, const Rect&, bool) const {
  // One bitmap pixel covers 1/s units; the tiles start at the bounds' top-left.
  double s = m_impl->scale ? m_impl->scale : 1;
  cairo_matrix_t m;
  // A pattern matrix leads from user space to bitmap pixels. With s = 2 and bounds starting at x =
  // 10, x = 10 maps to pixel 0 and x = 15 to pixel 10.
  cairo_matrix_init(&m, s, 0, 0, s, -ctx.bounds.x1 * s, -ctx.bounds.y1 * s);
  cairo_pattern_set_matrix(detail::native(ctx.pattern), &m);
}

Bitmap::Image Bitmap::toHBITMAP(std::optional<Point> scale) const {
  Point f = scale ? *scale : Point(systemDpiScale().x, systemDpiScale().y);
  cairo_surface_t* src = m_impl->surface;
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  int w = sw, h = sh;
  if (!(f.x == 1 && f.y == 1)) {
    w = int(std::trunc(f.x * m_impl->width));
    h = int(std::trunc(f.y * m_impl->height));
  }
  Image out;
  if (w <= 0 || h <= 0) return out;
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(dst);
  // Uses the truncated sizes rather than f, so the source fills the target exactly to its last row
  // and column.
  cairo_scale(cr, double(w) / sw, double(h) / sh);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(dst);
  out.width = w;
  out.height = h;
  out.pixels.resize(std::size_t(w) * std::size_t(h));
  const unsigned char* data = cairo_image_surface_get_data(dst);
  int stride = cairo_image_surface_get_stride(dst);
  // The output rows are packed while cairo chooses its own stride, hence the copy row by row. The
  // pixels stay premultiplied.
  for (int y = 0; y < h; ++y) std::memcpy(&out.pixels[std::size_t(y) * std::size_t(w)], data + y * stride, std::size_t(w) * 4);
  cairo_surface_destroy(dst);
  return out;
}

// The drawing context's side of bitmaps.

void Graphics::drawBitmap(const Bitmap& b, const Rect& dst, const Rect& src) {
  Impl& d = *m_impl;
  const Bitmap::Impl& bi = *b.impl();
  double s = bi.scale;
  Rect px(src.x1 * s, src.y1 * s, src.x1 * s + src.width() * s, src.y1 * s + src.height() * s);
  // Besides saving work, the empty checks keep the divisions by both rectangles' sizes below from
  // dividing by zero.
  if (dst.isEmpty() || px.isEmpty() || d.missesClip(dst)) return;
  // A source beyond the image shows nothing there: cut both rectangles alike.
  Rect image(0, 0, cairo_image_surface_get_width(bi.surface), cairo_image_surface_get_height(bi.surface));
  Rect cut = px;
  cut.clampTo(image);
  if (cut.isEmpty()) return;
  // Destination units per source pixel. Asking for 20 pixels of a 10 pixel wide image across a dst
  // from 0 to 40 gives ux = 2, a cut from 0 to 10 and a shown part from 0 to 20.
  double ux = dst.width() / px.width(), uy = dst.height() / px.height();
  Rect shown(dst.x1 + (cut.x1 - px.x1) * ux, dst.y1 + (cut.y1 - px.y1) * uy, dst.x1 + (cut.x2 - px.x1) * ux,
             dst.y1 + (cut.y2 - px.y1) * uy);
  cairo_t* cr = d.cr;
  cairo_save(cr);
  cairo_rectangle(cr, shown.x1, shown.y1, shown.width(), shown.height());
  cairo_clip(cr);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(bi.surface);
  cairo_pattern_set_filter(pat, CAIRO_FILTER_BILINEAR);
  // Smoothing at the image's border then repeats the edge pixels instead of blending with
  // transparency.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  // The source pixels stretched onto the destination.
  double kx = px.width() / dst.width(), ky = px.height() / dst.height();
  cairo_matrix_t m;
  // Built from the uncut rectangles, so cutting neither shifts nor rescales the picture: dst.x1
  // always lands on px.x1.
  cairo_matrix_init(&m, kx, 0, 0, ky, px.x1 - dst.x1 * kx, px.y1 - dst.y1 * ky);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  cairo_paint_with_alpha(cr, d.opacity);
  cairo_pattern_destroy(pat);
  cairo_restore(cr);
}

void Graphics::drawBitmap(const Bitmap& b, const Rect& dst, Point origin) {
  drawBitmap(b, dst, Rect(origin, dst.size()));
}

// Only the address matters, as the key of the user data below.
static cairo_user_data_key_t kSharedPixels;

KVLib::Ref<Bitmap> Graphics::toBitmap() {
  Impl& d = *m_impl;
  // Drawing still pending in cairo has to reach the memory before another surface reads it.
  cairo_surface_flush(d.surface);
  // The same pixels without the device scale, which the Bitmap's scale stands for.
  cairo_surface_t* alias = cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(d.surface), cairo_image_surface_get_format(d.surface),
      cairo_image_surface_get_width(d.surface), cairo_image_surface_get_height(d.surface),
      cairo_image_surface_get_stride(d.surface));
  // The alias does not own the pixels, so it holds a reference to the real surface and drops it
  // when destroyed. The bitmap can thus outlive this context; as the memory is shared, later
  // drawing here changes it too.
  cairo_surface_set_user_data(alias, &kSharedPixels, cairo_surface_reference(d.surface),
                              [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); });
  // A Bitmap has one whole-number scale: the larger axis rounded up, so 1.25 by 1.5 gives 2.
  auto scale = std::uint32_t(std::ceil(std::max(d.scale.x, d.scale.y)));
  return KVLib::Ref<Bitmap>(new Bitmap(std::make_shared<Bitmap::Impl>(alias, scale), KVLib::URL()));
}

} // namespace KVUi
