// The splice-map command's options: which waves it lays out.
#pragma once

#include <omengine/modulation.h>

#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace OM {

struct SpliceMapOptions {
  // Held in 32 bits. Slices makes new waves from the slices or ranges of the selected waves;
  // Split cuts each selected wave at the silences of its sound.
  enum class Source : std::int32_t { SelectedWaves = 0, AllWaves = 1, Slices = 2, Split = 3 };
  // Matrices, or one matrix switched by control keys, or by round robin and modulation.
  enum class ResultType : std::int32_t { Matrices = 0, KeyswitchControl = 1, KeyswitchRoundRobin = 2 };

  SpliceMapOptions() = default;

  // Read into fresh options (the keys in "Global", each falling back to the default), which
  // then replace these as a whole: a read that fails leaves them untouched.
  void readPreset(const KVLib::IniFile& doc);
  void writePreset(KVLib::IniFile& doc) const;
  // What presets hold: the map-as-range switch and the matrix name template take no part, or
  // every preset would read as modified once either changed.
  friend bool operator==(const SpliceMapOptions& a, const SpliceMapOptions& b) noexcept {
    return a.source == b.source && a.trim == b.trim && a.pitch == b.pitch && a.loop == b.loop &&
           a.threshold == b.threshold && a.resultType == b.resultType && a.xAxis == b.xAxis && a.mapLo == b.mapLo &&
           a.mapLoSecond == b.mapLoSecond && a.mapHi == b.mapHi && a.mapHiSecond == b.mapHiSecond &&
           a.controlLo == b.controlLo && a.controlLoSecond == b.controlLoSecond && a.controlHi == b.controlHi &&
           a.controlHiSecond == b.controlHiSecond && a.sampleName == b.sampleName && a.groupName == b.groupName &&
           a.crossfade == b.crossfade && a.variations == b.variations && a.levels == b.levels &&
           a.singleKey == b.singleKey;
  }

  Source source = Source::SelectedWaves;
  bool trim = false;
  bool pitch = false;
  bool unstored = false;  // not kept in presets
  bool loop = false;
  float threshold = 0.01f;  // linear gain, -40 dB
  ResultType resultType = ResultType::Matrices;
  OMEngine::Modulation::Source xAxis{};
  std::uint8_t mapLo = 36, mapLoSecond = 0;
  std::uint8_t mapHi = 127, mapHiSecond = 127;
  std::uint8_t controlLo = 24, controlLoSecond = 0;
  std::uint8_t controlHi = 35, controlHiSecond = 127;
  std::string sampleName = "{B}_{K}_{V}_{0}";
  std::string secondName = "{B}_{K}";  // not kept in presets
  std::string groupName = "{B}";
  float crossfade = 1.0f;
  std::uint8_t variations = 1;
  std::uint8_t levels = 0;
  std::uint8_t singleKey = 1;
};

const KVPlug::SimpleInitFileDataAdaptor<SpliceMapOptions>& spliceMapPresetAdaptor();

} // namespace OM

template <>
struct KVPlug::enum_names<OM::SpliceMapOptions::Source> {
  static constexpr std::array<std::string_view, 4> names = {"Selected waves", "All Waves", "Slices",
                                                            "Split selected wave(s)"};
};

template <>
struct KVPlug::enum_names<OM::SpliceMapOptions::ResultType> {
  static constexpr std::array<std::string_view, 3> names = {"Matrices", "Keyswitch (control)", "Keyswitch (rr/mod)"};
};
