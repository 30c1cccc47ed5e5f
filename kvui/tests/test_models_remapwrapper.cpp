// The power-law curve over a model's own range: worked positions of a cutoff dial (20 Hz to
// 20 kHz, cube) and of a time dial (fifth power), the mirrored curve of a range about 0, and a
// remapped model that keeps showing and reading the target's values.
#include <kvui/models/remapwrapper.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Cube = KVLib::Math::RemapExpFixed<3>;
using Fifth = KVLib::Math::RemapExpFixed<5>;

std::shared_ptr<KVUi::NumberModel> plain(std::int64_t& x, std::int64_t lo, std::int64_t hi) {
  return KVUi::make_number_model([&x] { return x; }, [&x](std::int64_t n) { x = n; }, lo, hi);
}

TEST(RemapWrapper, WorkedPositions) {
  struct Case {
    const char* name;
    std::int64_t lo, hi, position, number;
    int exponent;
  };
  const std::vector<Case> cases = {
      {"cutoff, position 1000", 20, 20000, 1000, 22, 3},
      {"cutoff, half way", 20, 20000, 10010, 2518, 3},
      {"cutoff, ends", 20, 20000, 20000, 20000, 3},
      {"cutoff, low end", 20, 20000, 20, 20, 3},
      {"time, half way", 0, 10000000, 5000000, 312500, 5},
      {"mirrored, three quarters", -5000, 5000, 2500, 625, 3},
      {"mirrored, below", -5000, 5000, -2500, -625, 3},
      {"mirrored, centre", -5000, 5000, 0, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t x = c.lo;
    auto m = plain(x, c.lo, c.hi);
    const auto n = c.exponent == 3 ? KVUi::RemapWrapper<Cube>::toValue(*m, c.position)
                                   : KVUi::RemapWrapper<Fifth>::toValue(*m, c.position);
    EXPECT_EQ(n, c.number);
    auto r = c.exponent == 3 ? KVUi::remapped<Cube>(m) : KVUi::remapped<Fifth>(m);
    EXPECT_EQ(r->minimum(), c.lo);
    EXPECT_EQ(r->maximum(), c.hi);
    r->setNumber(c.position);
    EXPECT_EQ(x, c.number);
    // And back: the position shown stands for the same number (integers are coarse at the
    // steep low end, so the position itself may differ).
    const auto back = c.exponent == 3 ? KVUi::RemapWrapper<Cube>::toValue(*m, r->number())
                                      : KVUi::RemapWrapper<Fifth>::toValue(*m, r->number());
    EXPECT_EQ(back, c.number);
  }
}

TEST(RemapWrapper, TheRemappedModelShowsAndReadsTheTargetsValues) {
  std::int64_t x = 20000;
  auto m = plain(x, 20, 20000);
  auto r = KVUi::remapped<Cube>(m);
  EXPECT_EQ(r->value(), m->value());
  // The default's position: the target's default (9990) lands there again.
  EXPECT_NEAR(double(KVUi::RemapWrapper<Cube>::toValue(*m, r->defaultNumber())), 9990.0, 3.0);
  int heard = 0;
  auto handle = r->addChangeListener([&](const KVUi::ValueModelEvent&) { ++heard; });
  r->setValue(KVUi::Value(std::string("1000")));  // typed: the target's number
  EXPECT_EQ(x, 1000);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(r->valueOf(1000).toString(), "22");
}

} // namespace
