// Zeroed pages: read as zeros, writable, moved without copying, and given back.
#include <kvlib/core/zeropages.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace {

TEST(ZeroedPages, ZerosThatCanBeWrittenAndMoved) {
  const std::size_t n = 64 << 20;  // far more than a test touches
  KVLib::ZeroedPages a(n);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.size(), n);
  auto* bytes = static_cast<std::uint8_t*>(a.data());
  for (std::size_t i = 0; i < n; i += 4096 * 97) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[n - 1], 0);
  bytes[12345] = 7;
  bytes[n - 1] = 9;

  KVLib::ZeroedPages b(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(static_cast<std::uint8_t*>(b.data())[12345], 7);
  EXPECT_EQ(static_cast<std::uint8_t*>(b.data())[n - 1], 9);

  // A fresh block after one was given back reads as zeros again.
  b = KVLib::ZeroedPages(n);
  EXPECT_EQ(static_cast<std::uint8_t*>(b.data())[12345], 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(b.data())[n - 1], 0);

  KVLib::ZeroedPages none(0);
  EXPECT_EQ(none.data(), nullptr);
}

} // namespace
