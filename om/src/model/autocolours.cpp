/*
 * Chooses a colour for a group from a palette, or from twelve built-in hues when the palette is
 * missing or empty. A group that follows another gets the next colour after it in the list, while
 * one without a predecessor takes its colour from a running counter. The result depends on that
 * counter as well as on the arguments.
 */
#include <om/model/autocolours.h>

#include <om/model/group.h>

#include <algorithm>
#include <array>

namespace OM {

namespace {

// Twelve hues a step apart, starting at a new group's own default blue.
constexpr std::array<KVUi::Color, 12> builtin = {
    KVUi::Color(0, 0, 255),   KVUi::Color(255, 0, 0),   KVUi::Color(0, 160, 0),   KVUi::Color(255, 160, 0),
    KVUi::Color(160, 0, 255), KVUi::Color(0, 192, 192), KVUi::Color(255, 0, 160), KVUi::Color(128, 192, 0),
    KVUi::Color(0, 96, 192),  KVUi::Color(192, 96, 0),  KVUi::Color(96, 96, 96),  KVUi::Color(192, 160, 255)};

// Alpha is in the top byte, then red, green and blue: 0x80FF0000 is red 255 with alpha 128.
KVUi::Color paletteColour(std::uint32_t c) {
  return KVUi::Color(std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24));
}

} // namespace

std::span<const KVUi::Color> builtinColours() noexcept { return builtin; }

KVUi::Color automaticColour(const std::optional<KVUi::Color>& previous, const Settings::Palette* palette) {
  std::vector<KVUi::Color> own;
  if (palette)
    for (std::uint32_t c : palette->colours) own.push_back(paletteColour(c));
  const std::span<const KVUi::Color> list = own.empty() ? builtinColours() : std::span<const KVUi::Color>(own);
  if (!previous) {
    // The counter is kept per thread and shared by all palettes. With the built-in list the
    // thirteenth call gets the first hue again.
    static thread_local std::size_t counter = 0;
    return list[counter++ % list.size()];
  }
  const auto at = std::find(list.begin(), list.end(), *previous);
  // Both a colour that is not in the list and the last one in it lead to the first. The end test
  // comes before the step forward, so the end is not dereferenced.
  return at == list.end() || at + 1 == list.end() ? list.front() : *(at + 1);
}

void assignGroupColor(Group& group, const std::vector<KVLib::Ref<Group>>& previous, const Settings::Palette& palette) {
  group.color = automaticColour(previous.empty() ? std::nullopt : std::optional<KVUi::Color>(previous.back()->color),
                                &palette);
}

} // namespace OM
