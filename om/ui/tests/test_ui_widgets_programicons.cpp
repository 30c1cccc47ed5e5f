// The built-in program icons: all 61 embedded at 32 and 64 pixels with transparency, listed in
// the order of their URLs, and found by URL.
#include <om/ui/widgets/programicons.h>

#include <kvlib/res/resource.h>
#include <kvui/graphics/bitmap.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Icons = OM::Ui::ProgramIcons;

namespace {

TEST(ProgramIcons, EveryIconIsEmbeddedAtBothSizesWithTransparency) {
  for (std::string_view name : Icons::names()) {
    for (std::uint32_t scale : {1u, 2u}) {
      const std::string resource = "icons/" + std::string(name) + "@" + std::to_string(scale) + "x.png";
      SCOPED_TRACE(resource);
      const KVUi::Bitmap b{KVLib::ResourceID(resource), scale};
      const auto image = b.toHBITMAP(KVUi::Point(1, 1));
      ASSERT_EQ(image.width, int(32 * scale));
      ASSERT_EQ(image.height, int(32 * scale));
      // White strokes on a clear ground: both fully clear and fully covered pixels.
      const auto alpha = [](std::uint32_t p) { return p >> 24; };
      EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [&](std::uint32_t p) { return alpha(p) == 0; }));
      EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(), [&](std::uint32_t p) { return p == 0xFFFFFFFFu; }));
    }
  }
}

TEST(ProgramIcons, TheMenuOrderIsTheOrderOfTheUrls) {
  const auto& table = Icons::bitmaps();
  ASSERT_EQ(table.size(), 61u);
  std::vector<std::string> order;
  for (const auto& [url, bitmap] : table) {
    EXPECT_EQ(url.scheme(), "res");
    EXPECT_TRUE(bitmap) << url.text();
    order.push_back(url.text());
  }
  // Only the two names after "music" move: '-' sorts before 'a'.
  const auto at = [&](const char* name) {
    return std::find(order.begin(), order.end(), Icons::url(name).text()) - order.begin();
  };
  EXPECT_LT(at("music"), at("music-conductor"));
  EXPECT_LT(at("music-conductor"), at("music-record"));
  EXPECT_LT(at("music-record"), at("musical-notes"));
  EXPECT_LT(at("musical-notes"), at("piano"));
  EXPECT_EQ(order.front(), Icons::url("accordion").text());
  EXPECT_EQ(order.back(), Icons::url("xylophone").text());
}

TEST(ProgramIcons, FoundByTheirUrlOnly) {
  EXPECT_EQ(Icons::url(Icons::defaultName).text(), "res://#music");
  EXPECT_TRUE(Icons::bitmap(Icons::url("violin")));
  EXPECT_FALSE(Icons::bitmap(Icons::url("kazoo")));
  EXPECT_FALSE(Icons::bitmap(KVLib::URL("file:///tmp/violin.png")));
}

} // namespace
