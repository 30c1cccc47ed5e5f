#include <om/tokens/matrixgen.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using OM::MatrixGenerator;
using OM::MatrixGenOptions;
using A = MatrixGenOptions::TokenAction;

TEST(TokenKeyLess, NumbersByValueOtherKeysByBytes) {
  const OM::TokenKeyLess less;
  struct Case {
    const char *a, *b;
    bool less;
  };
  const Case cases[] = {
      {"2", "10", true},   {"10", "9", false},   {"-3", "2", true},   {"", "1", true},  {"", "-1", false},
      {"a10", "a9", true}, {"a", "a1", true},    {"B", "a", true},    {"\xC3", "z", false},
      {"5", "a", true},    {"a", "5", false},    {"+7", "8", true},   {"99999999999", "2147483647", false},
      {"1", "01", false},  {"01", "1", true},  // equal values stay apart, ordered by bytes
      {"x", "x", false},   {"3", "3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(less(c.a, c.b), c.less) << '"' << c.a << "\" < \"" << c.b << '"';
}

namespace {

struct Generate : ::testing::Test {
  ModelTest::Builder model;

  std::vector<KVLib::Ref<OM::Wave>> waves(std::initializer_list<const char*> names) {
    std::vector<KVLib::Ref<OM::Wave>> out;
    for (const char* n : names) out.push_back(model.wave(n));
    return out;
  }
  static MatrixGenOptions options(std::vector<A> actions, OM::NameTokenSeparator sep = OM::NameTokenSeparator::Underscore) {
    MatrixGenOptions o;
    o.tokenActions = std::move(actions);
    o.separator = sep;
    return o;
  }
  // Each matrix by name as rows of cell wave names ("" for an empty cell).
  static std::map<std::string, std::vector<std::vector<std::string>>> grids(const std::vector<KVLib::Ref<OM::WaveMatrix>>& ms) {
    std::map<std::string, std::vector<std::vector<std::string>>> out;
    for (const auto& m : ms) {
      auto& g = out[m->name()];
      for (std::size_t y = 0; y < m->rows(); ++y) {
        g.emplace_back();
        for (std::size_t x = 0; x < m->columns(); ++x) {
          const OM::Wave* w = m->cell(x, y).isMatrix() ? nullptr : m->cell(x, y).wave();
          g.back().push_back(w && w != OM::Wave::none() ? w->name() : "");
        }
      }
    }
    return out;
  }
};

} // namespace

TEST_F(Generate, KeysBecomePositionsInKeyOrder) {
  using G = std::map<std::string, std::vector<std::vector<std::string>>>;
  struct Case {
    const char* what;
    MatrixGenOptions o;
    std::vector<KVLib::Ref<OM::Wave>> in;
    G expect;
  };
  const Case cases[] = {
      {"two by two, Y in byte order",
       options({A::Matrix, A::XAxis, A::YAxis}),
       waves({"Pad_1_soft", "Pad_1_loud", "Pad_2_soft", "Pad_2_loud"}),
       {{"Pad", {{"Pad_1_loud", "Pad_2_loud"}, {"Pad_1_soft", "Pad_2_soft"}}}}},
      {"numeric X order",
       options({A::Matrix, A::XAxis}),
       waves({"Str_2", "Str_10", "Str_9"}),
       {{"Str", {{"Str_2", "Str_9", "Str_10"}}}}},
      {"byte X order", options({A::Matrix, A::XAxis}), waves({"Str_a9", "Str_a10"}), {{"Str", {{"Str_a10", "Str_a9"}}}}},
      {"no matrix token", options({A::XAxis}), waves({"1", "2"}), {{"New Matrix", {{"1", "2"}}}}},
      {"no keys: the last wave of a name wins", options({A::Matrix}), waves({"Kit_a", "Kit_b"}), {{"Kit", {{"Kit_b"}}}}},
      {"two matrix tokens, no separator",
       options({A::Matrix, A::Matrix}, OM::NameTokenSeparator::None),
       waves({"Pad_Soft"}),
       {{"PadSoft", {{"Pad_Soft"}}}}},
      {"two matrix tokens, underscore", options({A::Matrix, A::Matrix}), waves({"Pad_Soft"}), {{"Pad_Soft", {{"Pad_Soft"}}}}},
      {"two matrices share the key positions",
       options({A::Matrix, A::XAxis}),
       waves({"A_1", "A_2", "B_1", "B_2"}),
       {{"A", {{"A_1", "A_2"}}}, {"B", {{"B_1", "B_2"}}}}},
  };
  for (const auto& c : cases) {
    const auto got = MatrixGenerator(c.o).generate(c.in, nullptr);
    EXPECT_EQ(grids(got), c.expect) << c.what;
  }
}

// Key sets that differ between matrices or columns: no wave overwrites another's cell, whatever
// order the matrices are built in.
TEST_F(Generate, DifferingKeySetsGiveEveryWaveItsOwnCell) {
  const auto got = MatrixGenerator(options({A::Matrix, A::XAxis, A::YAxis}))
                       .generate(waves({"A_1", "A_2", "A_3", "B_3", "C_1_b", "C_1_c", "C_2_a", "C_2_c", "C_3_a", "C_3_b"}),
                                 nullptr);
  const auto g = grids(got);
  using Rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(g.at("A"), (Rows{{"A_1", "A_2", "A_3"}}));
  EXPECT_EQ(g.at("B"), (Rows{{"B_3"}}));
  EXPECT_EQ(g.at("C"), (Rows{{"", "C_2_a", "C_3_a"}, {"C_1_b", "", "C_3_b"}, {"C_1_c", "C_2_c", ""}}));
}

TEST_F(Generate, ATemplateGivesSizeAndSettingsAndTakesTheName) {
  auto templ = model.matrix({"tpl", 4, 4, std::vector<std::string>(16, "fill")});
  MatrixGenOptions on = options({A::Matrix});
  on.useTemplateMatrix = true;  // a new record starts without the template
  const auto got = MatrixGenerator(on).generate(waves({"Solo"}), templ.get());
  ASSERT_EQ(got.size(), 1u);
  const auto& m = *got[0];
  EXPECT_EQ(m.name(), "Solo");
  EXPECT_EQ(m.columns(), 4u);
  EXPECT_EQ(m.rows(), 4u);
  EXPECT_EQ(m.cell(0, 0).wave()->name(), "Solo");
  EXPECT_EQ(m.cell(3, 3).wave()->name(), "fill");
  EXPECT_EQ(templ->name(), "tpl");
  EXPECT_EQ(templ->cell(0, 0).wave()->name(), "fill");

  MatrixGenOptions off = options({A::Matrix});
  off.useTemplateMatrix = false;
  const auto plain = MatrixGenerator(off).generate(waves({"Solo"}), templ.get());
  EXPECT_EQ(plain[0]->columns(), 1u);
  EXPECT_EQ(MatrixGenerator(on).generate(waves({"Solo"}), OM::WaveMatrix::none())[0]->name(), "Solo");
  EXPECT_TRUE(MatrixGenerator(on).generate({}, nullptr).empty());
}
