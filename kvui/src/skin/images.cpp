// Images named by skins: url(...) tokens with frame strips, pseudo-state blocks and nine tiles.
#include <kvui/graphics/backgrounds.h>
#include <kvui/skin/attribute.h>
#include <kvui/skin/skin.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace KVUi {
namespace {

// The frames of each pseudo-state stacked in blocks: normal, over, active.
class FrameMap final : public Background {
public:
  // The order of states is the order of the blocks in the strip. It must not be empty, because
  // frameCount() divides by its size.
  FrameMap(KVLib::Ref<Background> inner, std::vector<std::uint8_t> states)
      : m_inner(std::move(inner)), m_states(std::move(states)) {}

  void paint(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state, const Rect& src) const override {
    m_inner->paint(g, r, value + first(state), state, src);
  }
  void paintRect(Graphics& g, const Rect& r, std::uint32_t value, std::uint8_t state) const override {
    m_inner->paintRect(g, r, value + first(state), state);
  }
  using Background::paintRect;
  Size size() const override { return m_inner->size(); }
  Size preferredSize() const override { return m_inner->preferredSize(); }
  std::string describe() const override { return m_inner->describe(); }
  // Reports the frames of one block, not of the whole strip, so callers count frames without
  // knowing about states.
  std::uint32_t frameCount() const override { return m_inner->frameCount() / std::uint32_t(m_states.size()); }
  std::uint8_t stretch() const override { return m_inner->stretch(); }
  bool handlesState(std::uint8_t state) const override {
    return std::find(m_states.begin(), m_states.end(), state) != m_states.end();
  }

  // With states 0, 1, 2 over an inner strip of 12 frames, a block has 4 frames and the blocks
  // begin at 0, 4 and 8. With states 0 and 2 only, active is the second block. A state without a
  // block uses the normal one.
  std::uint32_t first(std::uint8_t state) const {
    const auto it = std::find(m_states.begin(), m_states.end(), state);
    if (it == m_states.end()) return 0;
    return std::uint32_t(it - m_states.begin()) * frameCount();
  }

private:
  KVLib::Ref<Background> m_inner;
  std::vector<std::uint8_t> m_states;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

KVLib::Ref<Bitmap> lookFor(const KVLib::URL& url, const Skin::Context& ctx) {
  if (auto b = DpiAwareBitmap::findVariants(url, ctx.scale, ctx.bitmapContext)) return b;
  // A name without a resolution marker is the file itself.
  if (url.exists()) return KVLib::Ref<Bitmap>(new Bitmap(url, 1));
  return {};
}

} // namespace

// Returns false when the token is no image, so the caller can try another reading of it, but
// throws when it names an image that can't be found. Without a background pointer only the bitmap
// is delivered, and frames, states and margins are ignored.
bool Skin::Context::parse(const std::string& token, KVLib::Ref<Bitmap>& bitmap, KVLib::Ref<Background>* background) {
  // Groups: 1 the name, 2 the extension after an "@?x." marker, 3 the frame count, 4 the state
  // letters, 5 the nine-tile margins. A numbered marker such as "@2x." is taken up by the greedy
  // start of group 1 and leaves group 2 empty.
  static const boost::regex image(
      "url\\(\"?\\s*([^,)\"?]+(?:@(?:\\d+|\\?)x\\.([^,)\"?]+))?)(?:\\?(\\d+)?([TtAaOo]+)?)?\"?(?:\\s*,\\s*([^)]+))?\\s*\\)",
      boost::regex::perl);
  static const char* const extensions[] = {"png", "jpg", "jpeg", "tif", "tiff", "tga", "bmp"};
  if (token.compare(0, 4, "url(") != 0) return false;   // most tokens: spare the pattern
  boost::smatch m;
  if (!boost::regex_match(token, m, image)) return false;
  const std::string name = m.str(1);
  std::string ext = m.str(2);
  if (ext.empty()) {
    const auto dot = name.rfind('.');
    const auto slash = name.find_last_of("/\\");
    // The dot has to come after the last slash; otherwise a dotted folder name would pass for an
    // extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = name.substr(dot + 1);
  }
  ext = lower(ext);
  if (std::find_if(std::begin(extensions), std::end(extensions), [&](const char* e) { return ext == e; }) ==
      std::end(extensions))
    return false;

  // Keyed by the name alone, so tokens that differ only in frames, states or margins share one
  // bitmap. A failed search throws before anything is stored and is repeated next time.
  auto cached = images.find(name);
  if (cached == images.end()) {
    KVLib::Ref<Bitmap> found = lookFor(resolve(name), *this);
    for (std::size_t i = 0; !found && i < resourcePaths.size(); ++i) {
      auto folder = KVLib::URL::fromPath(resourcePaths[i] + "/");
      found = lookFor(folder.resolve(KVLib::URL(name)), *this);
    }
    if (!found) throw std::runtime_error("Could not locate " + name);
    cached = images.emplace(name, found).first;
  }
  bitmap = cached->second;
  if (!background) return true;

  // A strip of no frames still shows its one picture.
  const int frames = m[3].matched && m[3].length() ? std::max(1, std::stoi(m.str(3))) : 1;
  // "o" adds over, "a" adds active and "t" adds both; "?4t" therefore means three blocks of four
  // frames, 12 in all.
  std::vector<std::uint8_t> states{0};
  const auto letters = lower(m.str(4));
  if (letters.find('o') != std::string::npos || letters.find('t') != std::string::npos) states.push_back(1);
  if (letters.find('a') != std::string::npos || letters.find('t') != std::string::npos) states.push_back(2);
  const int blocks = int(states.size());

  KVLib::Ref<Background> result(bitmap.get());
  // The wrapping order matters: the strip is cut into frames first, margins then apply to a single
  // frame, and FrameMap goes outermost so that its shifted frame index passes inward through the
  // others.
  if (frames > 1 || blocks > 1) result = KVLib::Ref<Background>(new MultiFrameMap(result, frames * blocks));
  if (m[5].matched && m[5].length()) {
    double l, t, r, b;
    const auto margins = m.str(5);
    if (std::sscanf(margins.c_str(), "%lf,%lf,%lf,%lf", &l, &t, &r, &b) != 4)
      throw std::invalid_argument("malformed 9-tile: " + margins);
    result = KVLib::Ref<Background>(new NinePartTiledMap(result, l, t, r, b));
  }
  if (blocks > 1) result = KVLib::Ref<Background>(new FrameMap(result, states));
  *background = result;
  return true;
}

bool Skin::Context::parseBackground(const std::string& token, KVLib::Ref<Background>& out) {
  // Keyed by the whole token, unlike the bitmaps, since frames and margins belong to the
  // background. Tokens that are neither image nor brush are not remembered.
  if (auto it = backgrounds.find(token); it != backgrounds.end()) {
    out = it->second;
    return true;
  }
  KVLib::Ref<Bitmap> bitmap;
  KVLib::Ref<Background> b;
  if (!parse(token, bitmap, &b)) {
    KVLib::Ref<Brush> brush;
    if (!parseBrush(token, brush)) return false;
    b = brush;
  }
  backgrounds.emplace(token, b);
  out = b;
  return true;
}

} // namespace KVUi
