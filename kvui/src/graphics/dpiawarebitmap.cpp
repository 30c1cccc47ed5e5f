#include <kvui/graphics/bitmap.h>

#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include <climits>
#include <cmath>
#include <regex>
#include <stdexcept>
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

void DpiAwareBitmap::Context::reload() {
  // The global context can be the one reloaded: its entries change while temporaries come and go.
  std::vector<std::pair<DpiAwareBitmap*, KVLib::URL>> entries(m_entries.begin(), m_entries.end());
  for (auto& [bitmap, url] : entries) {
    DpiAwareBitmap fresh(url);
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
    Bitmap decoded(u, std::uint32_t(n));
    return KVLib::Ref<DpiAwareBitmap>(
        new DpiAwareBitmap(decoded.impl(), url, context ? std::move(context) : Context::global()));
  }
  return {};
}

KVLib::Ref<DpiAwareBitmap> DpiAwareBitmap::findVariants(const KVLib::ResourceID& id, std::optional<Point> scale,
                                                        KVLib::Ref<Context> context) {
  return findVariants(id.url(), scale, std::move(context));
}

static std::shared_ptr<Bitmap::Impl> variantOrFail(const KVLib::URL& url, std::optional<Point> scale,
                                                   const KVLib::Ref<DpiAwareBitmap::Context>& context) {
  if (auto found = DpiAwareBitmap::findVariants(url, scale, context)) return found->impl();
  url.openInStream();  // its error, when it fails, says more
  throw std::runtime_error("Could not create bitmap");
}

DpiAwareBitmap::DpiAwareBitmap(const KVLib::URL& url, std::optional<Point> scale, KVLib::Ref<Context> context)
    : Bitmap(variantOrFail(url, scale, context), url) {}

} // namespace KVUi
