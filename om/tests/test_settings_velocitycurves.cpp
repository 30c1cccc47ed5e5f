// The preset velocity curves against an independent recomputation in Python, and how the shared
// and the user curves are handed out.
#include <om/settings/velocitycurve.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Shape = KVPlug::Modulation::Curve::Shape;

// Fourteen lines of 128 numbers each, shapes 0 to 13.
std::vector<std::vector<int>> pythonTables() {
  const char* script = R"(python3 -c '
import math
k = 1.0 / (math.e - 1.0)
fs = [lambda x: x, lambda x: (math.exp(x) - 1) * k, lambda x: x * x, lambda x: x * x * x,
      lambda x: 1 - (math.exp(1 - x) - 1) * k, lambda x: 1 - (1 - x) ** 2, lambda x: 1 - (1 - x) ** 3]
c = 1.0 / 127
for s in range(14):
    t = [int(fs[s % 7](min(max(i * c, 0.0), 1.0)) * 127) for i in range(128)]
    if s >= 7: t.reverse()
    print(" ".join(map(str, t)))
')";
  std::vector<std::vector<int>> tables;
  FILE* p = popen(script, "r");
  if (!p) return tables;
  std::string text;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  pclose(p);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<int> row;
    for (int v; l >> v;) row.push_back(v);
    tables.push_back(row);
  }
  return tables;
}

TEST(VelocityCurves, PresetTablesMatchAPythonRecomputation) {
  const auto expected = pythonTables();
  ASSERT_EQ(expected.size(), 14u);
  for (int s = 0; s < 14; ++s) {
    const auto curve = OM::builtinVelocityCurve(s);
    ASSERT_EQ(int(curve->shape), s);
    EXPECT_EQ(curve->step, 1);
    EXPECT_TRUE(curve->smooth);
    EXPECT_TRUE(curve->knots.empty());
    for (int i = 0; i < 128; ++i) ASSERT_EQ(int(curve->points[i]), expected[s][i]) << "shape " << s << " point " << i;
  }
}

TEST(VelocityCurves, KnownPoints) {
  struct Row {
    Shape shape;
    int at[5];
  } rows[] = {
      {Shape::Exponential1, {0, 21, 48, 83, 127}},  {Shape::Exponential2, {0, 8, 32, 72, 127}},
      {Shape::Exponential3, {0, 2, 16, 54, 127}},   {Shape::Logarithmic1, {0, 44, 79, 106, 127}},
      {Shape::Logarithmic2, {0, 55, 95, 119, 127}}, {Shape::Logarithmic3, {0, 73, 111, 125, 127}},
  };
  for (const auto& r : rows) {
    const auto c = OM::builtinVelocityCurve(int(r.shape));
    const int positions[5] = {0, 32, 64, 96, 127};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(int(c->points[positions[k]]), r.at[k]) << int(r.shape) << " @" << positions[k];
  }
  // Where i * (1/127) * 127 falls short of i, the linear table holds i - 1.
  const auto linear = OM::builtinVelocityCurve(0);
  for (int i : {17, 21, 25, 29, 34, 42, 50, 58, 68, 84, 100, 116}) EXPECT_EQ(int(linear->points[i]), i - 1) << i;
  EXPECT_EQ(int(linear->points[16]), 16);
  const auto inverse = OM::builtinVelocityCurve(int(Shape::Inverse));
  EXPECT_EQ(int(inverse->points[0]), 127);
  EXPECT_EQ(int(inverse->points[127]), 0);
  EXPECT_EQ(int(inverse->points[64]), int(linear->points[63]));
}

TEST(VelocityCurves, SharedPresetsAndFreshUserCurves) {
  EXPECT_EQ(OM::builtinVelocityCurve(3).get(), OM::builtinVelocityCurve(3).get());
  for (int shape : {14, 20}) {
    const auto a = OM::builtinVelocityCurve(shape), b = OM::builtinVelocityCurve(shape);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->shape, Shape::User);
    for (char p : a->points) EXPECT_EQ(p, 0);
  }
  EXPECT_THROW(OM::VelocityCurve(Shape(15)), std::out_of_range);
  EXPECT_THROW(OM::VelocityCurve(Shape(-1)), std::out_of_range);
}

TEST(VelocityCurves, PresetsSharedByInstancesOnSeveralThreads) {
  // Hosts make instances on more than one thread; each takes the preset curves from its settings.
  const int before = OM::builtinVelocityCurve(2)->refCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 20000; ++i) {
        const auto c = OM::builtinVelocityCurve(2 + i % 2);
        if (c->shape != Shape(2 + i % 2)) std::abort();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(OM::builtinVelocityCurve(2)->refCount(), before);
}

} // namespace
