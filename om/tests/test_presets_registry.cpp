// The registry of preset stores over data folders the tests lay out: which stores exist and
// where, lookups that fail, and the write-back when the registry goes.
#include <om/presets/automapper.h>
#include <om/presets/presetstores.h>
#include <om/presets/splicemap.h>

#include <omengine/modpreset.h>

#include <kvplug/fx/arpeggiator.h>
#include <kvplug/fx/unit.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <any>
#include <filesystem>
#include <stdexcept>
#include <string>

using OM::PresetStores;
using KVPlug::FX::Unit;

namespace {

// Each test gets a temporary folder as the registry's data folder. Tests lay out preset files
// before they construct the stores, or look at what the stores left behind.
class Registry : public KVTest::TempDir {
protected:
  KVLib::FS::Filename data() const { return KVLib::FS::Filename(dir.string()); }
  // The parent folders are made first, so rel may name a file at any depth.
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories((dir / rel).parent_path());
    writeFile(rel, bytes);
  }
  // Counts regular files at every depth and leaves folders out, so a test can show that nothing
  // beyond the expected files was written.
  std::size_t fileCount() const {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) n += e.is_regular_file();
    return n;
  }
};

// "(none)" stands for a call that threw nothing, so a lookup that succeeds where it should fail is
// caught.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(none)";
}

} // namespace

TEST_F(Registry, WithoutFoldersEveryStoreIsEmptyAndNothingIsCreated) {
  PresetStores r(data());
  EXPECT_EQ(r.get<OM::AutoMapperOptions>().size(), 0u);
  EXPECT_EQ(r.get<OMEngine::Modulation::Matrix>().size(), 0u);
  for (std::int32_t type : Unit::KindList::values) EXPECT_EQ(r.effect(type).size(), 0u);
  // Checked after the lookups, so neither the constructor nor asking for a store may create a
  // folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  // Effect presets have no store by type; they are reached by effect number, and numbers without a
  // store, such as 24 and -1, fail with the same message.
  EXPECT_EQ(message([&] { r.get<Unit::Preset>(); }), "invalid unordered_map<K, T> key");
  EXPECT_EQ(message([&] { r.effect(24); }), "invalid unordered_map<K, T> key");
  EXPECT_EQ(message([&] { r.effect(-1); }), "invalid unordered_map<K, T> key");
}

TEST_F(Registry, StoresListTheirOwnFolders) {
  const char* folders[] = {"modulation", "curves", "velocity", "automapper", "matrixgenerator",
                           "arpeggiator", "sampler", "wavereorder", "splicemapper"};
  for (const char* f : folders) put(std::string("presets/") + f + "/a.preset", "[Preset]\nName=a\n");
  put("presets/fx/convolutionreverb/Hall.preset", "[Global]\nType=ConvolutionReverb\n");
  put("presets/fx/_none_/Nothing.preset", "[Global]\nType=<none>\n");
  // This file lies one folder below the delay store's own, and the store of effect 7 still has to
  // list it.
  put("presets/fx/delay/deeper/Echo.preset", "[Global]\nType=Delay\n");
  PresetStores r(data());
  EXPECT_EQ(r.get<KVPlug::FX::Arpeggiator::Params>().size(), 1u);
  EXPECT_EQ(r.get<KVLib::Ref<OMEngine::VelocityCurve>>().size(), 1u);
  EXPECT_EQ(r.get<OM::SpliceMapOptions>().path().str(), (dir / "presets/splicemapper").string());
  EXPECT_EQ(PresetStores::effectFolder(15), "fx/convolutionreverb");
  ASSERT_EQ(r.effect(15).size(), 1u);
  // The document holds no name, so this one comes from the file name, Hall.preset.
  EXPECT_EQ(r.effect(15)[0].name(), "Hall");
  // Local file names hold no "<" or ">": the store of "<none>" lists the folder its name maps to.
  EXPECT_EQ(r.effect(Unit::emptyKind).size(), 1u);
  EXPECT_EQ(r.effect(Unit::emptyKind).path().str(), (dir / "presets/fx/_none_").string());
  EXPECT_EQ(r.effect(7).size(), 1u);
  // Effect 8 has no folder, so its store stays empty and does not pick up its neighbours' files.
  EXPECT_EQ(r.effect(8).size(), 0u);
}

TEST_F(Registry, TheDeleterWritesBackModifiedTypedPresetsOnly) {
  {
    // The block matters: the write-back runs in the pointer's deleter, so the files can be looked
    // for only after the closing brace.
    OM::PresetStoresPtr r = OM::makePresetStores(data());
    auto& arp = r->get<KVPlug::FX::Arpeggiator::Params>();
    arp.insertPreset(0, KVLib::FS::Filename((dir / "presets/arpeggiator/Climb.preset").string()),
                     std::any(KVPlug::FX::Arpeggiator::Params{}), "Climb");
    // Effect presets are not written back when the registry goes, so even the folder presets/fx
    // must be missing afterwards.
    auto& fx = r->effect(7);
    fx.insertPreset(0, KVLib::FS::Filename((dir / "presets/fx/delay/Echo.preset").string()),
                    std::any(Unit::Preset(7, {})), "Echo");
    // One that cannot be written is logged; the others are still written.
    auto& sorts = r->get<OM::AutoMapperOptions>();
    // The name ".." cannot become a file name, which makes this write fail.
    sorts.insertPreset(0, KVLib::FS::Filename((dir / "presets/automapper/x.preset").string()),
                       std::any(OM::AutoMapperOptions{}), "..");
    // The file is named after the preset, not after the path given here: y.preset is never
    // created, and Good.preset is.
    sorts.insertPreset(1, KVLib::FS::Filename((dir / "presets/automapper/y.preset").string()),
                       std::any(OM::AutoMapperOptions{}), "Good");
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "presets/arpeggiator/Climb.preset"));
  EXPECT_TRUE(std::filesystem::exists(dir / "presets/automapper/Good.preset"));
  EXPECT_FALSE(std::filesystem::exists(dir / "presets/fx"));
  EXPECT_EQ(fileCount(), 2u);

  PresetStores again(data());
  auto& arp = again.get<KVPlug::FX::Arpeggiator::Params>();
  ASSERT_EQ(arp.size(), 1u);
  // The value is loaded on request, so ensureLoaded has to come before value().
  arp[0].ensureLoaded();
  EXPECT_EQ(std::any_cast<const KVPlug::FX::Arpeggiator::Params&>(arp[0].value()).strum, 1.0f);
  again.rescanAll();
  // Rescanning finds the one written file again and must not list it twice.
  EXPECT_EQ(again.get<OM::AutoMapperOptions>().size(), 1u);
}

TEST(PresetEnums, PositionsAndValuesOutsideTheLists) {
  namespace E = OM::PresetEnums;
  // index gives a value's position in its list, which need not be its number: effect 23 comes
  // first and effect 0 second. A value outside the list gives an index instead of throwing, as
  // effect 24 gives 24.
  EXPECT_EQ(E::Channel::index(Midi::Channel::Omni), 16u);
  EXPECT_EQ(E::Channel::index(Midi::Channel(17)), 17u);
  EXPECT_EQ(E::ModulationDest::index(OMEngine::Modulation::Dest(46)), 46u);
  EXPECT_EQ(E::SpliceResultType::index(OM::SpliceMapOptions::ResultType(3)), 3u);
  EXPECT_EQ(E::ModulationSource::index(OMEngine::Modulation::Source(292)), 292u);
  EXPECT_EQ(E::EffectType::index(23), 0u);
  EXPECT_EQ(E::EffectType::index(0), 1u);
  EXPECT_EQ(E::EffectType::index(24), 24u);
  EXPECT_EQ(E::WaveSort::index(OM::WaveSort(7)), 7u);
}
