// The shared font set: one fontconfig configuration (FONTCONFIG_FILE, else the system's) with its
// pango font map, alive while an anchor lives.
#include <kvui/graphics/d2dsupport.h>
#include <kvui/graphics/error.h>
#include <kvui/skin/lookandfeel.h>

#include <kvlib/io/stream.h>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

namespace KVUi {

namespace {
// Weak, so that this slot does not keep the support alive: it goes with its last strong reference,
// and the next acquire() builds a new one.
KVLib::WeakRef<UiResourceAchor::Impl>& currentSupport() {
  static KVLib::WeakRef<UiResourceAchor::Impl> ref;
  return ref;
}
std::function<void()>& onDestroy() {
  static std::function<void()> f;
  return f;
}
} // namespace

// config and fontMap are raw and released by ~D2DSupport. fonts goes later, with the base class's
// m_data, so its descriptors are still open while the configuration is torn down.
struct UiResourceAchor::Impl::Data {
  FcConfig* config = nullptr;
  PangoFontMap* fontMap = nullptr;
  ResourceFontContext fonts;
  std::unique_ptr<LookAndFeel> lookAndFeel;
};

UiResourceAchor::Impl::Impl() : m_data(std::make_unique<Data>()) {}
UiResourceAchor::Impl::~Impl() = default;

KVLib::Ref<UiResourceAchor::Impl> UiResourceAchor::Impl::acquire() {
  if (auto r = currentSupport().lock()) return r;
  KVLib::Ref<Impl> r(new D2DSupport);
  // Registered only once fully built; a constructor that throws leaves no current support behind.
  currentSupport() = r.get();
  return r;
}

UiResourceAchor::UiResourceAchor() : m_impl(Impl::acquire()) {}
UiResourceAchor::~UiResourceAchor() = default;

D2DSupport::D2DSupport() {
  Data& d = *m_data;
  d.config = FcInitLoadConfigAndFonts();
  if (!d.config) throw graphics_error(0, "kvui/src/platform/cairo/d2dsupport.cpp", __LINE__, "fontconfig");
  d.fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  if (!d.fontMap) {
    // The destructor does not run for an object whose constructor throws, so the configuration is
    // released by hand.
    FcConfigDestroy(d.config);
    throw graphics_error(0, "kvui/src/platform/cairo/d2dsupport.cpp", __LINE__, "pango font map");
  }
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(d.fontMap), d.config);
}

D2DSupport::~D2DSupport() {
  // The callback runs first, while the font map and configuration still exist. Its exceptions stop
  // here, since one leaving a destructor would end the process.
  if (onDestroy()) {
    try {
      onDestroy()();
    } catch (...) {
    }
  }
  Data& d = *m_data;
  d.lookAndFeel.reset();
  g_object_unref(d.fontMap);
  FcConfigDestroy(d.config);
}

// The reference taken by lock() is gone on return, so the pointer is good only while an anchor
// lives. The cast relies on acquire() registering nothing but a D2DSupport.
D2DSupport* D2DSupport::current() noexcept {
  KVLib::WeakRef<UiResourceAchor::Impl>& w = currentSupport();
  if (w.expired()) return nullptr;
  return static_cast<D2DSupport*>(w.lock().get());
}

// The static accessors below go through here, so they throw when no anchor is alive.
UiResourceAchor::Impl::Data& D2DSupport::data() {
  D2DSupport* s = D2DSupport::current();
  if (!s) throw std::logic_error("No UI resource anchor is alive");
  return *s->m_data;
}

void* D2DSupport::fontMap() { return data().fontMap; }
void* D2DSupport::fontConfig() { return data().config; }
ResourceFontContext* D2DSupport::resourceFonts() { return &data().fonts; }
LookAndFeel* D2DSupport::lookAndFeel() {
  Data& d = data();
  if (!d.lookAndFeel) d.lookAndFeel = std::make_unique<LookAndFeel>();
  return d.lookAndFeel.get();
}
// The callback is held outside the support and is not cleared after it runs, so it also applies to
// supports created later.
void D2DSupport::setOnDestroy(std::function<void()> f) { onDestroy() = std::move(f); }

ResourceFontContext::Collection::~Collection() {
  if (fd >= 0) close(fd);
}

ResourceFontContext::~ResourceFontContext() = default;

// Returns 0 on success, -1 where the data is empty or not accepted as a font, and -2 for system
// errors, exceptions or no live anchor. The collection stays owned by this context; the caller
// only borrows it.
int ResourceFontContext::CreateFontCollection(KVLib::IO::InStream& stream, const Collection*& out) noexcept {
  out = nullptr;
  try {
    std::vector<unsigned char> bytes(std::size_t(std::max<std::int64_t>(0, stream.remaining())));
    if (!bytes.empty()) bytes.resize(stream.read(bytes.data(), bytes.size()));
    if (bytes.empty()) return -1;
    int fd = memfd_create("kvui-font", MFD_CLOEXEC);
    if (fd < 0) return -2;
    auto c = std::make_unique<Collection>();
    c->fd = fd;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // write may take only part of the data, so the loop goes on from done; a result of 0 counts
      // as failure rather than looping forever.
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -2;
      done += std::size_t(n);
    }
    // Fontconfig loads fonts by file name, and this path names the memory file for as long as its
    // descriptor is open.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int count = 0;
    FcPattern* face = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    FcChar8* family = nullptr;
    if (!face || FcPatternGetString(face, FC_FAMILY, 0, &family) != FcResultMatch || !family) {
      if (face) FcPatternDestroy(face);
      return -1;
    }
    // The family text belongs to face, so it is used before the pattern is destroyed.
    c->family = reinterpret_cast<const char*>(family);
    FcPatternDestroy(face);
    D2DSupport* support = D2DSupport::current();
    if (!support) return -2;
    auto* config = static_cast<FcConfig*>(D2DSupport::fontConfig());
    auto* fontMap = static_cast<PangoFontMap*>(D2DSupport::fontMap());
    if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return -1;
    // Pango caches what it has looked up; without this call it could go on missing the new family.
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap));
    out = c.get();
    // Keeping the collection keeps the descriptor open, which the path given to fontconfig depends
    // on.
    m_collections.push_back(std::move(c));
    return 0;
  } catch (const std::bad_alloc&) {
    return -2;
  } catch (...) {
    return -2;
  }
}

} // namespace KVUi
