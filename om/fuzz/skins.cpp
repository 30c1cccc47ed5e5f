// Fuzz entry of the skin language: the bytes are a ".skin" style sheet, parsed into a context of
// its own without the built-in look; every brush and background a sheet that parses made is
// painted into a small bitmap, gradients with any number of stops among them. The parser's
// errors are the expected outcome and are swallowed; a crash, a sanitizer report or a hang is a
// fault to find.
//
// Built with GCC into the ctest loop (om/tests/test_fuzz_skins.cpp); with clang it links alone:
//   clang++ -fsanitize=fuzzer,address om/fuzz/skins.cpp <the kvui and kvlib libraries>
#include <kvui/graphics/background.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/skin.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KVUi::Skin skin("fuzz", KVUi::Point(1, 1));
  try {
    skin.parse(std::string_view(reinterpret_cast<const char*>(data), size), false);
  } catch (const std::exception&) {
    return 0;
  }
  KVUi::Graphics g(48, 24, 0, KVUi::Point(1, 1));
  KVUi::Graphics::DrawScope draw(g);
  const auto& context = *skin.context();
  try {
    for (const auto& [token, brush] : context.brushes)
      if (brush) brush->paintRect(g, KVUi::Rect(0, 0, 48, 24));
    for (const auto& [token, background] : context.backgrounds)
      if (background) background->paintRect(g, KVUi::Rect(2, 2, 40, 20));
  } catch (const std::exception&) {
    // A background may refuse to paint (a bitmap that failed to decode): the painter's own error.
  }
  return 0;
}
