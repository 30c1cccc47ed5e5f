// The shared drawing resources of the process: here one private fontconfig configuration (the
// font set of every text, resource fonts included), its pango font map, and the look and feel.
// Anchors keep it alive: the first UiResourceAchor builds it, the last one destroys it. The names
// are those of the Windows layer (D2DSupport: the Direct2D and DirectWrite support object). UI
// thread only; the accessors need a living anchor.
#pragma once

#include <kvlib/core/refcount.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVLib::IO {
class InStream;
}

namespace KVUi {

class LookAndFeel;

class UiResourceAchor {
public:
  class Impl;
  UiResourceAchor();
  ~UiResourceAchor();
  UiResourceAchor(const UiResourceAchor&) = delete;
  UiResourceAchor& operator=(const UiResourceAchor&) = delete;

  Impl& impl() const noexcept { return *m_impl; }

private:
  KVLib::Ref<Impl> m_impl;
};

// Fonts from bytes, added to the anchor's configuration.
class ResourceFontContext {
public:
  // One font file in memory, added to the configuration; the descriptor names it there.
  struct Collection {
    std::string family;
    int fd = -1;
    Collection() = default;
    ~Collection();
    Collection(const Collection&) = delete;
    Collection& operator=(const Collection&) = delete;
  };
  ResourceFontContext() = default;
  ~ResourceFontContext();
  ResourceFontContext(const ResourceFontContext&) = delete;
  ResourceFontContext& operator=(const ResourceFontContext&) = delete;

  // Never throws: 0 on success; -1 for bytes that hold no font, -2 for a failed allocation or
  // system call. The stream is read from its position to its end.
  int CreateFontCollection(KVLib::IO::InStream& stream, const Collection*& out) noexcept;
  std::size_t size() const noexcept { return m_collections.size(); }

private:
  std::vector<std::unique_ptr<Collection>> m_collections;
};

class UiResourceAchor::Impl : public KVLib::WeakRefCounted {
public:
  ~Impl() override;
  static KVLib::Ref<Impl> acquire();

protected:
  Impl();

  struct Data;

private:
  friend class D2DSupport;
  std::unique_ptr<Data> m_data;
};

class D2DSupport final : public UiResourceAchor::Impl {
public:
  D2DSupport();
  ~D2DSupport() override;

  static D2DSupport* current() noexcept;
  // The font map (a PangoFontMap*) and the configuration (an FcConfig*) as opaque pointers.
  static void* fontMap();
  static void* fontConfig();
  static ResourceFontContext* resourceFonts();
  // The built-in look and feel, built on first request and kept until the support object goes.
  static LookAndFeel* lookAndFeel();
  // Runs when the support object goes, before its members are released (the clipboard flush).
  static void setOnDestroy(std::function<void()> f);

private:
  static Data& data();
};

} // namespace KVUi
