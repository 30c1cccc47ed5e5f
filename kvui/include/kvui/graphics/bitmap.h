// Images that paint: a Bitmap is a background (drawn at its own size, never scaled, by paintRect)
// and a brush (tiles from the painted shape's top-left). Its pixels are decoded once into a
// premultiplied 32-bit image with a whole-number pixel scale (2 for an "@2x" image). Decoders
// exist for exactly the skin's image kinds: PNG, JPEG, TIFF and BMP, chosen by their first bytes,
// and TGA, chosen by the name; an image over 32767 pixels a side is refused before it is decoded.
// A DpiAwareBitmap picks the best "@<n>x" variant of a name for the display scale and can be
// re-resolved when the scale changes. UI thread only.
#pragma once

#include <kvui/graphics/background.h>

#include <kvlib/url/url.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace KVLib {
class ResourceID;
namespace IO {
class InStream;
}
} // namespace KVLib

namespace KVUi {

class Bitmap : public Brush {
public:
  struct Impl;

  Bitmap(std::shared_ptr<Impl> impl, KVLib::URL source);
  // Decodes the rest of the stream; `name` (a file name or URL text) picks the TGA decoder.
  // A stream that holds no image of the five kinds throws graphics_error; a larger image than
  // 32767 pixels a side throws std::length_error "Image too large".
  Bitmap(KVLib::IO::InStream& stream, std::uint32_t scale, const std::string& name = {});
  Bitmap(const KVLib::URL& url, std::uint32_t scale);
  Bitmap(const KVLib::ResourceID& id, std::uint32_t scale);
  ~Bitmap() override;

  using Background::paintRect;
  void paint(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state, const Rect& src) const override;
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override;
  Size preferredSize() const override;
  std::string describe() const override { return m_source.text(); }
  std::uint8_t stretch() const override { return 0; }
  void bind(BindContext& ctx) const override;
  void fitTo(FitContext& ctx, const Rect& shape, bool stroke) const override;

  const std::shared_ptr<Impl>& impl() const noexcept { return m_impl; }
  Size size() const override { return preferredSize(); }
  std::uint32_t scale() const noexcept;
  const KVLib::URL& source() const noexcept { return m_source; }

  // The drag image: premultiplied native-endian ARGB words, rows top-down. With the scale
  // (default: the system DPI scale) of (1, 1) the image at its pixel size, else its logical size
  // times the scale.
  struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  Image toHBITMAP(std::optional<Point> scale = std::nullopt) const;

  // Nothing is kept per drawing target here; kept for the callers of the Windows layer.
  static void releaseDeviceBitmaps(const void* target) noexcept { (void)target; }

protected:
  std::shared_ptr<Impl> m_impl;
  KVLib::URL m_source;
};

class DpiAwareBitmap : public Bitmap {
public:
  // Where registered bitmaps come from, to be re-resolved together.
  class Context : public KVLib::RefCounted {
  public:
    Context();
    ~Context() override;
    // Re-resolves every registered bitmap at the scale (default: the current system scale).
    void reload(std::optional<Point> scale = std::nullopt);
    std::size_t size() const noexcept { return m_entries.size(); }
    static const KVLib::Ref<Context>& global();

  private:
    friend class DpiAwareBitmap;
    std::unordered_map<DpiAwareBitmap*, KVLib::URL> m_entries;
  };

  // A name with a variant part ("a@?x.png", "a@2x.png", percent-encoded forms too): the best
  // existing variant for the scale (default: the system scale), registered in the context (default:
  // the global one); empty when the name has no variant part or no variant exists.
  static KVLib::Ref<DpiAwareBitmap> findVariants(const KVLib::URL& url, std::optional<Point> scale = std::nullopt,
                                                 KVLib::Ref<Context> context = {});
  static KVLib::Ref<DpiAwareBitmap> findVariants(const KVLib::ResourceID& id, std::optional<Point> scale = std::nullopt,
                                                 KVLib::Ref<Context> context = {});
  // The variant chosen now, never re-resolved. No variant: the URL's stream error, or
  // std::runtime_error "Could not create bitmap" when the URL itself opens.
  DpiAwareBitmap(const KVLib::URL& url, std::optional<Point> scale = std::nullopt, KVLib::Ref<Context> context = {});
  ~DpiAwareBitmap() override;

  static void reloadAll();
  const KVLib::Ref<Context>& context() const noexcept { return m_context; }

private:
  DpiAwareBitmap(std::shared_ptr<Impl> impl, KVLib::URL source, KVLib::Ref<Context> context);
  KVLib::Ref<Context> m_context;
};

} // namespace KVUi
