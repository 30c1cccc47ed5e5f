// The import format registry (classification, loading in registry order, banks of one item) and
// the loading delegate's shared operations.
#include <om/import/akai.h>
#include <om/import/akp.h>
#include <om/import/delegate.h>
#include <om/import/emu.h>
#include <om/import/exs.h>
#include <om/import/format.h>
#include <om/import/lms.h>
#include <om/import/roland.h>
#include <om/import/sf2format.h>
#include <om/import/sfz.h>
#include <om/model/autocolours.h>
#include <om/model/group.h>

#include "modeltest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using KVLib::URL;
using namespace OM;
using OM::Import::Format;

namespace {

// Loads a program of its name, or nothing when told to; counts its loads.
class TestFormat : public Format {
public:
  TestFormat(std::string name, KindTable kinds, bool empty = false)
      : Format(std::move(kinds)), m_name(std::move(name)), m_empty(empty) {}
  LoadResult load(const URL& url, const Import::LoadingDelegate&) const override {
    ++loads;
    if (m_empty) return {};
    auto p = KVLib::makeRef<Program>(url);
    p->setName(std::string(m_name));
    return p;
  }
  mutable int loads = 0;

private:
  std::string m_name;
  bool m_empty;
};

using Registered = KVLib::AutoRegistered<TestFormat>;

Format::KindTable kinds(std::initializer_list<std::pair<Bank::Item, std::vector<std::string>>> entries) {
  Format::KindTable table;
  for (const auto& [kind, patterns] : entries) table[std::size_t(kind)] = Format::KindTypes{kind, {{"Files", patterns}}};
  return table;
}

struct Delegate : Import::LoadingDelegate {
  mutable Bank target;
  Settings::Palette palette;
  LoadResult loadItem(Bank::Item, const Source&) const override { return {}; }
  KVLib::Ref<WaveContext> context = KVLib::makeRef<DefaultContext>();
  WaveContext& waveContext() const override { return *context; }
  Bank& bank() const override { return target; }
  const Settings::Palette& groupColors() const override { return palette; }
  URL resolve(const URL& base, const std::string& name) const override { return base.resolvePath(name, true); }
};

} // namespace

TEST(ImportFormats, ClassifyAndLoadInRegistryOrder) {
  // The formats of the product are registered too; these extensions are none of theirs.
  const std::size_t before = Format::formats().size();
  const std::size_t realProgramTypes = Format::kindFileTypes(Bank::Item::Program).size();
  {
    Registered sfz("aaz", kinds({{Bank::Item::Program, {"aaz"}}}));
    Registered both("both", kinds({{Bank::Item::Wave, {"aaz", "aaw"}}, {Bank::Item::Program, {"bb?"}}}));
    Registered emptyFirst("empty", kinds({{Bank::Item::Program, {"aax"}}}), true);
    Registered exs("aax", kinds({{Bank::Item::Program, {"aax"}}}));
    ASSERT_EQ(Format::formats().size(), before + 4);
    EXPECT_EQ(both.kindCount(), 2u);

    const struct { std::string url; std::optional<Bank::Item> kind; } cases[] = {
        {"file:///a/x.aaz", Bank::Item::Program},
        {"file:///a/x.AAZ", Bank::Item::Program},
        // A format with two matching entries answers the lower kind.
        {"file:///a/x.bb2", Bank::Item::Program},
        {"file:///a/x.aaw", Bank::Item::Wave},
        {"file:///a/x.aax", Bank::Item::Program},
        {"vfs://disk/x.aaz", std::nullopt},
        {"file:///a/aaz", std::nullopt},
        {"file:///a.aaz/x", std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.url);
      EXPECT_EQ(Format::classifyAny(URL(c.url)), c.kind);
    }

    Delegate d;
    // The first format whose load gives something wins; an empty answer lets the next try.
    const LoadResult r = Format::loadAny(Bank::Item::Program, URL("file:///a/x.aax"), d);
    ASSERT_EQ(r.index(), 3u);
    EXPECT_EQ(std::get<3>(r)->name(), "aax");
    EXPECT_EQ(emptyFirst.loads, 1);
    EXPECT_EQ(Format::loadAny(Bank::Item::Bank, URL("file:///a/x.aax"), d).index(), 0u);

    // A bank of one program; an unknown URL is an empty bank without a load.
    const Bank bank = sfz.loadBank(URL("file:///a/x.aaz"), d);
    ASSERT_EQ(bank.programs.size(), 1u);
    EXPECT_EQ(bank.programs[0]->name(), "aaz");
    EXPECT_TRUE(sfz.loadBank(URL("file:///a/x.aax"), d).empty());
    EXPECT_EQ(sfz.loads, 1);

    const auto types = Format::kindFileTypes(Bank::Item::Program);
    ASSERT_EQ(types.size(), realProgramTypes + 4);
    EXPECT_EQ(types[realProgramTypes + 1].extensions, std::vector<std::string>{"bb?"});
  }
  EXPECT_EQ(Format::formats().size(), before);
}

TEST(LoadingDelegate, SharedOperations) {
  Delegate d;
  EXPECT_EQ(&d.loadFilter(), LoadFilter::loadNothing);
  EXPECT_EQ(&d.processCallbacks(), static_cast<ProcessCallbacks*>(LoadFilter::loadNothing));
  // Without an import cache nothing is remembered, and the item given is released.
  KVLib::Ref<KVPlug::SoundItem> item = KVLib::makeRef<Program>(URL("file:///p.omprog"));
  d.cacheItem(&d, std::move(item), 1);
  EXPECT_FALSE(item);
  EXPECT_FALSE(d.cachedItem(&d, 1));
}

TEST(LoadingDelegate, GroupColoursInTurn) {
  Settings::Palette palette;
  palette.colours = {0xFF112233, 0xFF445566, 0x80778899};
  const std::vector<KVUi::Color> expected = {KVUi::Color(0x11, 0x22, 0x33, 0xFF), KVUi::Color(0x44, 0x55, 0x66, 0xFF),
                                             KVUi::Color(0x77, 0x88, 0x99, 0x80)};
  const auto position = [&](const KVUi::Color& c) {
    return std::size_t(std::find(expected.begin(), expected.end(), c) - expected.begin());
  };
  // Without previous groups the colours follow each other, from wherever this thread is.
  Group first("a");
  assignGroupColor(first, {}, palette);
  const std::size_t start = position(first.color);
  ASSERT_LT(start, 3u);
  for (std::size_t i = 1; i <= 4; ++i) {
    Group g("b");
    assignGroupColor(g, {}, palette);
    EXPECT_EQ(g.color, expected[(start + i) % 3]) << i;
  }
  // After a previous group: the colour after its colour, the first after one in no palette.
  std::vector<KVLib::Ref<Group>> previous{KVLib::makeRef<Group>("p")};
  for (const auto& [last, next] : std::vector<std::pair<KVUi::Color, std::size_t>>{
           {expected[0], 1}, {expected[2], 0}, {KVUi::Color(1, 2, 3), 0}}) {
    previous[0]->color = last;
    Group g("c");
    assignGroupColor(g, previous, palette);
    EXPECT_EQ(g.color, expected[next]);
  }
}

// Without a palette, imported and read groups alike take the built-in colours: in turn from the
// first on a fresh thread, and after a previous group the colour that follows its colour.
TEST(LoadingDelegate, GroupColoursWithoutAPalette) {
  const auto builtin = builtinColours();
  ASSERT_GE(builtin.size(), 3u);
  std::vector<KVUi::Color> seen;
  std::thread([&] {
    for (int i = 0; i < int(builtin.size()) + 2; ++i) {
      Group g("g");
      g.color = KVUi::Color(1, 2, 3);
      assignGroupColor(g, {}, Settings::Palette{});
      seen.push_back(g.color);
    }
  }).join();
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], builtin[i % builtin.size()]) << i;

  std::vector<KVLib::Ref<Group>> previous{KVLib::makeRef<Group>("p")};
  for (const auto& [last, next] : std::vector<std::pair<KVUi::Color, std::size_t>>{
           {builtin[0], 1}, {builtin[1], 2}, {builtin.back(), 0}, {KVUi::Color(1, 2, 3), 0}}) {
    previous[0]->color = last;
    Group g("c");
    assignGroupColor(g, previous, Settings::Palette{});
    EXPECT_EQ(g.color, builtin[next]);
    // The readers' entry gives the same colour.
    EXPECT_EQ(automaticColour(last, nullptr), builtin[next]);
  }
}

TEST(LoadingDelegate, SegmentIndex) {
  using Mode = KVPlug::Wave::SegmentBase::Mode;
  ModelTest::Builder build;
  Delegate d;
  auto wave = build.wave("w");
  wave->info().loops.clear();
  // An empty list gains a segment named "1".
  EXPECT_EQ(d.segmentIndex(*wave, {0, 0}, std::nullopt), 0u);
  ASSERT_EQ(wave->info().loops.size(), 1u);
  EXPECT_EQ(wave->info().loops[0].name, "1");
  EXPECT_EQ(d.segmentIndex(*wave, {10, 500}, Mode::Forward), 1u);
  // The same range in another mode is another segment; an empty range takes any of the mode.
  EXPECT_EQ(d.segmentIndex(*wave, {10, 500}, Mode::Backward), 2u);
  EXPECT_EQ(d.segmentIndex(*wave, {10, 500}, Mode::Forward), 1u);
  EXPECT_EQ(d.segmentIndex(*wave, {0, 0}, Mode::Backward), 2u);
  EXPECT_EQ(d.segmentIndex(*wave, {0, 0}, std::nullopt), 0u);
  EXPECT_EQ(wave->info().loops[2].name, "3");
  EXPECT_EQ(wave->info().loops.size(), 3u);
}

// The product's formats stand in the registry in their start-up order, whatever the link order.
TEST(ImportFormats, StartUpOrder) {
  std::vector<std::string> seen;
  for (const Format* f : Format::formats()) {
    if (dynamic_cast<const AkaiDisk::VFS::Provider*>(f)) seen.push_back("akai");
    else if (dynamic_cast<const EmuDisk::VFS::Provider*>(f)) seen.push_back("emu");
    else if (dynamic_cast<const LMS::Provider*>(f)) seen.push_back("lms");
    else if (dynamic_cast<const Import::Roland::VFS::Provider*>(f)) seen.push_back("roland");
    else if (dynamic_cast<const SFVFSItem::Provider*>(f)) seen.push_back("sf2");
    else if (dynamic_cast<const SFZFormat*>(f)) seen.push_back("sfz");
    else if (dynamic_cast<const AKPFormat*>(f)) seen.push_back("akp");
    else if (dynamic_cast<const EXSFormat*>(f)) seen.push_back("exs");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"akai", "emu", "sf2", "sfz", "akp", "exs", "lms", "roland"}));
  EXPECT_EQ(Format::classifyAny(URL("file:///a/b.sfz")), Bank::Item::Program);
  EXPECT_EQ(Format::classifyAny(URL("file:///a/b.akp")), Bank::Item::Program);
  EXPECT_EQ(Format::classifyAny(URL("file:///a/b.exs")), Bank::Item::Program);
  EXPECT_EQ(Format::classifyAny(URL("file:///a/b.sf2")), Bank::Item::Performance);
  EXPECT_EQ(Format::classifyAny(URL("sf2:///a/b.sf2?presets#0")), Bank::Item::Program);
}
