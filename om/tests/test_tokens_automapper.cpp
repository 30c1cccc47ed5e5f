#include <om/tokens/automapper.h>

#include "modeltest.h"

#include <kvlib/text/lexical.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using OM::AutoMapper;
using OM::AutoMapperOptions;
using A = AutoMapperOptions::TokenAction;

TEST(AutoMapper, NotesAndVelocitiesFromTokens) {
  struct Note {
    std::string token;
    int offset, key;
  };
  for (const Note& n : {Note{"C4", 0, 60}, Note{"C-1", 0, 0}, Note{"c#4", 0, 61}, Note{"Db4", 0, 61}, Note{"B3", 0, 59},
                        Note{"C4", 1, 48}, Note{"60", 0, 60}, Note{"200", 0, 127}, Note{"G9", 0, 127},
                        Note{"soft", 0, 255}, Note{"", 0, 255}})
    EXPECT_EQ(AutoMapper::readNote(n.token, n.offset), n.key) << n.token << " offset " << n.offset;

  struct Vel {
    std::string token;
    int velocity;
  };
  // A number longer than any integer keeps its low 8 bits: 10^20 is 0 modulo 256, so 10^20 + 44
  // reads 44.
  for (const Vel& v : {Vel{"64", 64}, Vel{"300", 44}, Vel{"200", 0}, Vel{"127", 127}, Vel{"128", 0}, Vel{"", 0},
                       Vel{"100abc", 100}, Vel{"-5", 0}, Vel{"100000000000000000044", 44}})
    EXPECT_EQ(AutoMapper::readVelocity(v.token), v.velocity) << v.token;
  for (const char* bad : {"loud", "-", "+x", " 5"}) EXPECT_THROW(AutoMapper::readVelocity(bad), KVLib::bad_lexical_cast) << bad;
}

namespace {

struct Layout : ::testing::Test {
  ModelTest::Builder model;

  // A region on a wave of that name, with a root of its own when asked.
  KVLib::Ref<OM::Region> region(const std::string& wave, std::optional<int> root = std::nullopt) {
    std::optional<OM::Mapping::Tuning> tuning;
    if (root) tuning = OM::Mapping::Tuning{std::uint8_t(*root), 0};
    return KVLib::makeRef<OM::Region>(model.source(wave), OM::Mapping::Mode::Auto, tuning, OM::Region::fullBounds);
  }
  static AutoMapperOptions options(std::vector<A> actions, bool useWaveRoot, bool fill, bool removeOverlaps = true) {
    AutoMapperOptions o;
    o.tokenActions = std::move(actions);
    o.useWaveRoot = useWaveRoot;
    o.fillKeyRange = fill;
    o.removeOverlaps = removeOverlaps;
    o.separator = OM::NameTokenSeparator::Underscore;
    return o;
  }
  struct Keys {
    int low, high;
    friend bool operator==(const Keys&, const Keys&) = default;
  };
  static std::vector<Keys> keys(const OM::AutoMapResult& r) {
    std::vector<Keys> out;
    for (const auto& g : r.regions) out.push_back({g->bounds().low.key, g->bounds().high.key});
    return out;
  }
};

std::ostream& operator<<(std::ostream& o, const Layout::Keys& k) { return o << k.low << ".." << k.high; }

} // namespace

TEST_F(Layout, RootsSpreadOverTheKeysAsTheSwitchesSay) {
  struct Case {
    const char* what;
    AutoMapperOptions o;
    std::vector<int> roots;
    std::vector<Keys> expect;
  };
  const Case cases[] = {
      {"roots only: neighbours meet at the mean", options({}, true, false), {48, 60}, {{48, 54}, {55, 60}}},
      {"three roots", options({}, true, false), {40, 50, 70}, {{40, 45}, {46, 60}, {61, 70}}},
      {"filled, overlaps split at the means", options({}, true, true), {48, 60}, {{0, 54}, {55, 127}}},
      {"filled, overlaps kept", options({}, true, true, false), {48, 60}, {{0, 127}, {0, 127}}},
      {"equal roots stay on their key", options({}, true, false), {60, 60}, {{60, 60}, {60, 60}}},
      // The split's upper half would start at 128: it stays on the top key, not the whole keyboard.
      {"equal roots on the top key", options({}, true, false), {127, 127}, {{127, 127}, {127, 127}}},
  };
  for (const auto& c : cases) {
    std::vector<KVLib::Ref<OM::Region>> in;
    for (int root : c.roots) in.push_back(region("w" + std::to_string(in.size()), root));
    const auto r = AutoMapper(c.o, 0).map(in);
    EXPECT_EQ(keys(r), c.expect) << c.what;
    EXPECT_FALSE(r.name) << c.what;
    for (const auto& g : in) EXPECT_EQ(g->bounds(), OM::Region::fullBounds) << c.what << ": an input changed";
  }
}

TEST_F(Layout, TokensSetKeysVelocitiesAndTheName) {
  const auto in = std::vector{region("Piano_C4_soft_30"), region("Piano_E4_hard_300")};
  const auto r = AutoMapper(options({A::SetName, A::SetSingleKey, A::SetName, A::SetLowVel}, false, false), 0).map(in);
  EXPECT_EQ(keys(r), (std::vector<Keys>{{60, 60}, {64, 64}}));  // both key switches on: no filling
  EXPECT_EQ(r.regions[0]->rootKey(), 60);
  EXPECT_EQ(r.regions[0]->bounds().low.velocity, 30);
  EXPECT_EQ(r.regions[1]->bounds().low.velocity, 44);
  EXPECT_EQ(r.name, "Piano_hard");  // the last region's, joined with the separator

  // With the octave offset one up, C4 is key 48.
  EXPECT_EQ(keys(AutoMapper(options({A::Ignore, A::SetSingleKey}, false, false), 1).map({region("Piano_C4")})),
            (std::vector<Keys>{{48, 48}}));
}

TEST_F(Layout, WithoutWaveRootOrRootTokenTheRootIsTheLowKey) {
  const auto a = AutoMapper(options({}, false, true), 0).map({region("pad")});
  EXPECT_EQ(a.regions[0]->rootKey(), 0);
  const auto b = AutoMapper(options({A::Ignore, A::SetLowKey}, false, true), 0).map({region("pad_D3")});
  EXPECT_EQ(b.regions[0]->rootKey(), 50);
  EXPECT_EQ(keys(b), (std::vector<Keys>{{50, 127}}));
}

TEST_F(Layout, AVelocityTokenThatIsNoNumberEndsTheRun) {
  const auto in = std::vector{region("Kick_70"), region("Kick_loud")};
  EXPECT_THROW(AutoMapper(options({A::Ignore, A::SetLowVel}, true, false), 0).map(in), KVLib::bad_lexical_cast);
  for (const auto& g : in) EXPECT_EQ(g->bounds(), OM::Region::fullBounds);
}

TEST_F(Layout, NoRegionsGiveNoRegions) {
  const auto r = AutoMapper(options({}, true, false), 0).map({});
  EXPECT_TRUE(r.regions.empty());
  EXPECT_FALSE(r.name);
}
