/*
 * Picks the bitmap variant that suits the display scale from a URL with an @2x or @?x kind of
 * mark, and can exchange the pixels later. findVariants rewrites the mark from the wanted scale
 * downwards until a URL exists, and enters the new bitmap in a Context. Reloading searches again
 * from the stored URL and gives each entered bitmap the fresh pixels. The destructor takes the
 * bitmap out again, so the context's bare pointers do not outlive what they point to.
 */
#include <kvui/graphics/bitmap.h>

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <climits>
#include <cmath>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace KVUi {

DpiAwareBitmap::Context::Context() {
  m_entries.max_load_factor(1.0f);
  m_entries.rehash(8);
}
DpiAwareBitmap::Context::~Context() = default;

const KVLib::Ref<DpiAwareBitmap::Context>& DpiAwareBitmap::Context::global() {
  static const KVLib::Ref<Context> context(new Context);
  return context;
}

void DpiAwareBitmap::Context::reload(std::optional<Point> scale) {
  // The global context can be the one reloaded: its entries change while temporaries come and go.
  std::vector<std::pair<DpiAwareBitmap*, KVLib::URL>> entries(m_entries.begin(), m_entries.end());
  for (auto& [bitmap, url] : entries) {
    DpiAwareBitmap fresh(url, scale);
    // Only the pixels are exchanged, so references to the bitmap itself stay good.
    bitmap->m_impl = fresh.m_impl;
  }
}

void DpiAwareBitmap::reloadAll() { Context::global()->reload(); }

DpiAwareBitmap::DpiAwareBitmap(std::shared_ptr<Impl> impl, KVLib::URL source, KVLib::Ref<Context> context)
    : Bitmap(std::move(impl), std::move(source)), m_context(std::move(context)) {
  if (m_context) m_context->m_entries[this] = m_source;
}

DpiAwareBitmap::~DpiAwareBitmap() {
  if (m_context) m_context->m_entries.erase(this);
}

namespace {

// The module's own pictures cannot change while it runs, and every skin parse and scale change
// asks for them again: each variant is decoded once. Files are decoded each time, since a skin
// being edited must show its new pictures on a reload.
std::shared_ptr<Bitmap::Impl> decodeVariant(const KVLib::URL& u, int n) {
  if (u.scheme() != "res") return Bitmap(u, std::uint32_t(n)).impl();
  static std::mutex lock;
  static std::map<std::pair<std::string, int>, std::shared_ptr<Bitmap::Impl>> decoded;
  std::pair<std::string, int> key(u.text(), n);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (auto it = decoded.find(key); it != decoded.end()) return it->second;
  }
  // Decoded without the lock, so a slow picture does not hold up other threads; if two decode the
  // same one, emplace keeps the first and both get that.
  auto impl = Bitmap(u, std::uint32_t(n)).impl();
  std::lock_guard<std::mutex> hold(lock);
  return decoded.emplace(std::move(key), std::move(impl)).first->second;
}

} // namespace

KVLib::Ref<DpiAwareBitmap> DpiAwareBitmap::findVariants(const KVLib::URL& url, std::optional<Point> scale,
                                                        KVLib::Ref<Context> context) {
  static const std::regex variant(R"(.+(@|%40)(\?|\d+|%3f|%3F)x(?:\.\w+)?)");
  const std::string& text = url.text();
  std::smatch m;
  if (!std::regex_match(text, m, variant)) return {};
  double sx = scale ? scale->x : systemDpiScale().x;
  int target = int(std::ceil(sx));
  std::string token = m[2].str();
  int limit = INT_MAX;
  // A number in the URL caps the search and a question mark does not: @3x at scale 2 starts from
  // 2, @1x from 1.
  if (token != "?" && token[0] != '%') {
    try {
      limit = std::stoi(token);
    } catch (const std::out_of_range&) {
      // The text every platform of ours gives for it.
      throw std::out_of_range("stoi argument out of range");
    }
  }
  std::size_t at = std::size_t(m.position(1)), tokenAt = std::size_t(m.position(2));
  std::size_t afterX = tokenAt + token.size() + 1;
  for (int n = std::min(limit, target); n > 0; --n) {
    std::string candidate = n >= 2 ? text.substr(0, tokenAt) + std::to_string(n) + text.substr(tokenAt + token.size())
                                   : text.substr(0, at) + text.substr(afterX);
    KVLib::URL u(std::move(candidate));
    if (!u.exists()) continue;
    // The URL with its mark, not the variant found, is stored as the source, so that a reload can
    // pick another variant.
    return KVLib::Ref<DpiAwareBitmap>(
        new DpiAwareBitmap(decodeVariant(u, n), url, context ? std::move(context) : Context::global()));
  }
  return {};
}

KVLib::Ref<DpiAwareBitmap> DpiAwareBitmap::findVariants(const KVLib::ResourceID& id, std::optional<Point> scale,
                                                        KVLib::Ref<Context> context) {
  return findVariants(id.url(), scale, std::move(context));
}

static std::shared_ptr<Bitmap::Impl> variantOrFail(const KVLib::URL& url, std::optional<Point> scale,
                                                   const KVLib::Ref<DpiAwareBitmap::Context>& context) {
  // The bitmap found is a temporary, dropped on return; its pixels live on through the shared
  // pointer.
  if (auto found = DpiAwareBitmap::findVariants(url, scale, context)) return found->impl();
  url.openInStream();  // its error, when it fails, says more
  throw std::runtime_error("Could not create bitmap");
}

DpiAwareBitmap::DpiAwareBitmap(const KVLib::URL& url, std::optional<Point> scale, KVLib::Ref<Context> context)
    : Bitmap(variantOrFail(url, scale, context), url) {}

} // namespace KVUi
