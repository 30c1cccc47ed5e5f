// The index of one SoundFont 2 file ("RIFF" form "sfbk"): its RIFF structure checked, the
// preset-data lists mapped and used in place, left and right sample headers paired into stereo
// waves, the presets sorted by bank and number. No sample data is read here.
//
// The file is outside input: every list is used only within its mapped bytes, the preset and
// sample lists must hold their terminal record, a sample header makes a wave only when its range
// lies inside the sample data, and a file with more sample headers than 16-bit indices reach is
// refused.
#pragma once

#include <om/import/cache.h>
#include <om/model/bank.h>
#include <om/model/soundshape.h>

#include <kvplug/sounditem.h>
#include <kvplug/wave/types.h>

#include <kvlib/async/mappedfile.h>
#include <kvlib/io/filestream.h>
#include <kvlib/url/url.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace OM {

class Group;
class Program;
class Region;
class Wave;
namespace Import {
class LoadingDelegate;
}

class SoundFont : public Import::FileCacheSoundItem {
public:
  struct PresetEntry {
    std::string name;
    std::uint16_t header = 0;
  };
  struct WaveEntry {
    std::string name;
    std::uint8_t channels = 1;
    std::uint32_t byteSize = 0;  // frames x channels x 2
    std::uint16_t left = 0;      // the only header of a mono wave
    std::uint16_t right = 0;
  };
  // One list of the preset data: its records in the mapping, the terminal one counted.
  struct List {
    const std::uint8_t* data = nullptr;
    std::uint32_t count = 0;
    std::uint32_t recordSize = 0;
    const std::uint8_t* record(std::uint32_t i) const;  // std::out_of_range past the count
  };
  struct SampleHeader {
    std::string name;
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, sampleRate = 0;
    std::uint8_t originalPitch = 0;
    std::int8_t pitchCorrection = 0;
    std::uint16_t link = 0, type = 0;
  };
  enum ListId { Phdr, Pbag, Pmod, Pgen, Inst, Ibag, Imod, Igen, Shdr, ListCount };

  static constexpr std::uint16_t noWave = 0xFFFF;
  static constexpr std::uint32_t tag = 0x53463257;  // "SF2W"

  // A generator as a zone holds it; type 59 marks a value the zone does not set.
  struct Generator {
    std::uint16_t amount = 0;
    std::uint16_t type = 59;
  };
  using Generators = std::map<std::uint16_t, Generator>;

  // A sound shape that plays like a SoundFont voice before any generator is applied.
  class SFSound : public SoundParams {
  public:
    explicit SFSound(const std::string& name);
  };

  // The shared index of the file, built on first use. Construction errors pass on;
  // std::runtime_error when the file is already open as another kind of container.
  static std::shared_ptr<SoundFont> find(const KVLib::URL& url);

  explicit SoundFont(const KVLib::URL& url);

  const List& list(ListId id) const noexcept { return m_lists[id]; }
  SampleHeader sampleHeader(std::uint32_t index) const;
  std::uint64_t sampleDataOffset() const noexcept { return m_sampleDataOffset; }
  std::uint64_t sampleDataSize() const noexcept { return m_sampleDataSize; }
  const std::vector<PresetEntry>& presets() const noexcept { return m_presets; }
  const std::vector<WaveEntry>& waves() const noexcept { return m_waves; }
  const std::vector<std::uint16_t>& sampleWaves() const noexcept { return m_sampleWaves; }
  // std::out_of_range for a header without a wave.
  const WaveEntry& waveForSample(std::size_t header) const;

  // A 20-byte name: cut at its first zero, trailing blanks removed, Latin-1 to UTF-8.
  static std::string nameText(const std::uint8_t* field);

  // Item URLs: the file's URL with scheme "sf2", the folder in the query, the index in the
  // fragment.
  KVLib::URL itemUrl(std::string_view query, std::optional<std::size_t> index) const;
  // The index of an item URL: its decimal fragment (cut to 16 bits), else the entry of its
  // "name" parameter. std::runtime_error "Could not resolve item: " and the URL otherwise.
  std::uint16_t presetIndex(const KVLib::URL& url) const;
  std::uint16_t sampleIndex(const KVLib::URL& url) const;

  // One wave of the list, shared through the load's import cache by every zone and preset.
  KVLib::Ref<Wave> loadWave(const WaveEntry& entry, const Import::LoadingDelegate& delegate) const;
  // The header's loop, when it lies in the sample, is not empty and is not the first loop again.
  static void addSampleLoop(KVPlug::Wave::DataInfo& info, const SampleHeader& header);
  // One preset as a program.
  KVLib::Ref<Program> loadProgram(const PresetEntry& entry, const Import::LoadingDelegate& delegate) const;
  // Every wave and preset, with a performance playing the first program.
  Bank loadBank(const Import::LoadingDelegate& delegate) const;

  // Converts one generator of a merged zone into the group, shape or region.
  void applyGenerator(std::uint16_t type, Generators& generators, Group& group, SoundParams& shape, Region& region,
                      const Import::LoadingDelegate& delegate) const;
  static float generatorValue(const Generator& generator);
  // The shape's modulation row that a modulation-amount generator sets; std::runtime_error
  // "bad arg" for another.
  static std::size_t modulationEntryFor(std::uint16_t type);

private:
  void readStructure(const std::string& file);
  void readLists();
  void pairWaves();
  void sortPresets();

  std::optional<KVLib::MappedFile> m_pdta;
  std::uint64_t m_pdtaOffset = 0, m_pdtaSize = 0;
  std::uint64_t m_sampleDataOffset = 0, m_sampleDataSize = 0;
  List m_lists[ListCount];
  std::vector<PresetEntry> m_presets;
  std::vector<WaveEntry> m_waves;
  std::vector<std::uint16_t> m_sampleWaves;
  // Waves read into memory read through one stream, one at a time.
  mutable std::mutex m_streamMutex;
  mutable std::unique_ptr<KVLib::IO::FileInStream> m_stream;
};

} // namespace OM
