// The skin handle, its shared context and the reading of skin sources.
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <kvlib/core/env.h>
#include <kvlib/io/stream.h>
#include <kvlib/res/resource.h>

#include "graphics/boxcache.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <stdexcept>

namespace KVUi {
namespace {

std::uint32_t nextId() noexcept {
  static std::uint32_t counter = 0;
  if (++counter == 0) ++counter;   // 0 is never an id
  return counter;
}

// Accepts both kinds of slash: "skins/dark.css" gives "dark.css", and a path that ends in a slash
// gives an empty name.
std::string nameOfUrl(const KVLib::URL& url) {
  const std::string_view path = url.path();
  const auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

Skin::FrameOwner g_frameOwner = nullptr;

bool hasScheme(std::string_view name) {
  // \w+://.+
  std::size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '_')) ++i;
  // At least one character must follow "://", otherwise the name is treated as relative.
  return i > 0 && name.substr(i, 3) == "://" && name.size() > i + 3;
}

} // namespace

Skin::Context::Context(KVLib::URL base, std::optional<Point> s)
    : resourcePaths(KVLib::getenv("KVUI_RESOURCES_PATHS")),
      scale(s ? *s : Point(systemDpiScale().x, systemDpiScale().y)),
      baseUrl(std::move(base)), bitmapContext(new DpiAwareBitmap::Context()) {}

Skin::Context::~Context() = default;

// The order of the tests matters: a leading "#" always means a resource, a name with a scheme
// ignores the base, and only then does the base decide. With a "res" base a plain name is a
// resource too; with an empty base it is taken as it stands.
KVLib::URL Skin::Context::resolve(std::string_view name) const {
  if (!name.empty() && name.front() == '#') return KVLib::ResourceID(std::string(name.substr(1))).url();
  if (hasScheme(name)) return KVLib::URL(std::string(name));
  if (baseUrl.scheme() == "res") return KVLib::ResourceID(std::string(name)).url();
  if (baseUrl.empty()) return KVLib::URL(std::string(name));
  return baseUrl.resolve(KVLib::URL(std::string(name)));
}

// The first definition wins. The result is the stored value, which may differ from the one passed
// in.
const std::string& Skin::Context::defineVariable(const std::string& name, const std::string& value) {
  return variables.emplace(name, value).first->second;
}

// Keeps the list flat and without duplicates. A skin from another context brings its own imports
// first and then itself; one that shares this context has them in the list already.
void Skin::Context::addImport(const KVLib::Ref<Skin>& skin) {
  if (!skin) return;
  auto add = [this](const KVLib::Ref<Skin>& s) {
    if (std::find(imports.begin(), imports.end(), s) == imports.end()) imports.push_back(s);
  };
  if (skin->context().get() != this)
    for (const auto& inner : skin->context()->imports) add(inner);
  add(skin);
}

KVLib::URL Skin::resolveLocation(std::string_view text) const { return m_context->resolve(text); }

// The name is interned in the context, so m_name stays usable by the rules after this handle is
// gone. Every handle gets its own id, copies included.
void Skin::attach(std::shared_ptr<Context> context, std::string name) {
  m_context = std::move(context);
  m_name = &*m_context->names.insert(std::move(name)).first;
  m_id = nextId();
}

// The base is the parent of the outermost skin's URL. Nested imports share the context and so
// resolve against that same base, not against their own location.
Skin::Skin(const KVLib::URL& url, std::optional<Point> scale)
    : Skin(url, std::make_shared<Context>(url.parent(), scale)) {}

Skin::Skin(const KVLib::URL& url, std::shared_ptr<Context> context) {
  attach(std::move(context), nameOfUrl(url));
  auto& stack = m_context->parsing;
  // Must come before parse, which looks for this URL to detect an import cycle. Pop takes it off
  // again on an exception as well.
  stack.push_back(url.text());
  struct Pop {
    std::vector<std::string>& s;
    ~Pop() { s.pop_back(); }
  } pop{stack};
  parse(readSkinSource(url), true);
}

Skin::Skin(std::string name, std::optional<Point> scale) {
  attach(std::make_shared<Context>(KVLib::URL(), scale), std::move(name));
}

// A copy shares the context, so rules, variables and scale are common to both; only the id is new.
Skin::Skin(const Skin& other) : BaseObject() { attach(other.m_context, *other.m_name); }

Skin::~Skin() = default;

void Skin::setScale(Point s) {
  if (s.x == m_context->scale.x && s.y == m_context->scale.y) return;
  m_context->scale = s;
  // At the skin's scale, as its images were first found: a frame's scale need not be the system's.
  m_context->bitmapContext->reload(s);
  BoxCache::drop();
}

Point Skin::scale() const { return m_context->scale; }

// The size is checked up front for files and again while reading, because other sources announce
// none and a file may grow. A failed status check falls through to the open call, which reports
// the error.
std::string readSkinSource(const KVLib::URL& url) {
  const auto scheme = url.scheme();
  if (scheme.empty() || scheme == "file") {
    // Only regular files: a FIFO or a device would be read without end.
    std::error_code ec;
    const std::filesystem::path path(url.localPath());
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status)) {
      if (!std::filesystem::is_regular_file(status)) throw std::runtime_error("Not a file: " + url.text());
      const auto size = std::filesystem::file_size(path, ec);
      if (!ec && size > std::uintmax_t(Skin::maxSourceSize))
        throw std::runtime_error("Skin source too large: " + url.text());
    }
  }
  auto in = url.openInStream();   // the URL layer's error for what does not open
  std::string bytes;
  char buf[65536];
  for (;;) {
    const auto got = in->read(buf, sizeof buf);
    if (got == 0) break;
    // Tested before appending, so bytes never exceeds the limit; a source of exactly the maximum
    // size still passes.
    if (std::int64_t(bytes.size() + got) > Skin::maxSourceSize)
      throw std::runtime_error("Skin source too large: " + url.text());
    bytes.append(buf, got);
  }
  return bytes;
}

void Skin::setFrameOwner(FrameOwner owner) noexcept { g_frameOwner = owner; }
Skin::FrameOwner Skin::frameOwner() noexcept { return g_frameOwner; }

// Unlike defineVariable, a later definition replaces the earlier one.
void Skin::defineBackground(std::string name, KVLib::Ref<Background> background) {
  m_context->backgrounds.insert_or_assign(std::move(name), std::move(background));
}

void Skin::defineBrush(std::string name, KVLib::Ref<Brush> brush) {
  m_context->brushes.insert_or_assign(std::move(name), std::move(brush));
}

} // namespace KVUi
