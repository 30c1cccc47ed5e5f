#include "content.h"

#include <kvui/graphics/caretformat.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/lookup.h>
#include <kvui/skin/style.h>

#include <kvlib/text/utf.h>

#include <cmath>
#include <memory>

namespace KVUi::SkinContent {

namespace {

class ContentBg final : public Background {
public:
  ContentBg(const TextAttributes& attributes, const std::string& text)
      : m_attributes(attributes), m_layout(attributes.createLayout(text)) {}
  void paintRect(Graphics& g, const Rect& r, std::uint32_t, std::uint8_t state) const override {
    Graphics::StateScope s(g, state);
    m_attributes.paint(g, *m_layout, r, 0);
  }
  Size preferredSize() const override {
    const Size s = m_layout->size();
    return {std::ceil(s.w), std::ceil(s.h)};
  }
  std::string describe() const override { return "content gen"; }
  std::uint8_t stretch() const override { return 0; }
  bool handlesState(std::uint8_t) const override { return false; }

private:
  TextAttributes m_attributes;
  std::unique_ptr<CaretFormat> m_layout;
};

class ContentBgGen final : public Skin::BackgroundGenerator {
public:
  explicit ContentBgGen(std::string text) : m_text(std::move(text)) {}
  KVLib::Ref<Background> generate(const Skin::StyleImpl& style) const override {
    TextAttributes attributes;
    attributes.applyStyle(style);
    return KVLib::makeRef<ContentBg>(attributes, m_text);
  }
  std::string describe() const override { return "content gen"; }

private:
  std::string m_text;
};

bool isHex(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::string text(const std::vector<std::string>& tokens) {
  std::string out;
  bool first = true;
  for (std::string t : tokens) {
    if (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.erase(0, 1);
    if (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.pop_back();
    if (t.empty()) continue;
    if (!first) out += ' ';
    first = false;
    bool escape = t.size() > 1 && t.front() == '\\';
    for (std::size_t i = 1; escape && i < t.size(); ++i) escape = isHex(t[i]);
    // More digits than a code point has are taken as written.
    if (escape && t.size() <= 9) {
      const unsigned long cp = std::stoul(t.substr(1), nullptr, 16);
      if (cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
        const char32_t c = char32_t(cp);
        KVLib::appendUtf8(out, &c, &c + 1);
        continue;
      }
    }
    out += t;
  }
  return out;
}

KVLib::Ref<Skin::BackgroundGenerator> generator(std::string text) { return KVLib::makeRef<ContentBgGen>(std::move(text)); }

} // namespace KVUi::SkinContent
