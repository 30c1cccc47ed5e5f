// Roland ROM dumps as an import format: samples decoded into waves, patches and rhythm sets
// into programs (one group per tone or drum note, its regions from the tone's multisample, its
// sound shape converted from the tone's bytes), the browsing tree and the "rrom" item URLs.
//
// Item URLs: scheme "rrom", the dump's path, the parameter name (escaped), the query "samples"
// or "presets" and the sample number or preset index as fragment; preset indices count the
// patches first, then the rhythm sets.
#pragma once

#include <om/import/format.h>
#include <om/import/rolandrom.h>
#include <om/model/bank.h>
#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/soundshape.h>
#include <om/model/wave.h>

#include <kvlib/vfs/item.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace OM::Import::Roland {

// The wave of sample `index` (an RD-500 preset dump's from its expansion), decoded into memory,
// once per load. std::invalid_argument "Invalid sample: N".
KVLib::Ref<OM::Wave> loadWave(RomImage& image, const KVLib::URL& url, std::uint32_t index,
                              const LoadingDelegate& delegate);
// The program of preset `index`. std::invalid_argument "Invalid preset: N".
KVLib::Ref<OM::Program> loadProgram(RomImage& image, const KVLib::URL& url, std::uint32_t index,
                                    const LoadingDelegate& delegate);
// The group of one wave's multisample; a fixed key puts every region on that key.
// std::out_of_range with the index for a wave past the table.
KVLib::Ref<OM::Group> buildGroup(RomImage& waves, std::uint32_t waveIndex, std::uint8_t velocityLow,
                                 std::uint8_t velocityHigh, const LoadingDelegate& delegate,
                                 std::optional<std::uint8_t> fixedKey);
// The image holding the internal waves a JV-80 layout dump's tones refer to ("jv880_rom2.bin"
// beside it, as the delegate resolves it). std::runtime_error "Should not reach" for a wave ROM.
RomImage& internalImage(RomImage& image, const LoadingDelegate& delegate);

// The tone (84 bytes) with its patch's common block (26 bytes), or a drum note (44 bytes), into
// a fresh group and sound shape.
void convertTone(const std::uint8_t* common, const std::uint8_t* tone, OM::Group& group, OM::SoundParams& shape);
void convertDrumNote(const std::uint8_t* note, OM::Group& group, OM::SoundParams& shape);
// The amount of a modulation row for the destination and byte; source is the row's source
// (0 for none), which decides the scale of pitch and amplitude rows.
float convertAmount(std::uint8_t destination, std::int8_t value, std::uint16_t source);

namespace VFS {

class Rom : public KVLib::VFS::AbstractItem {
public:
  explicit Rom(std::shared_ptr<RomImage> image) noexcept : m_image(std::move(image)) {}
  std::string name() const override;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t modified() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::folder; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;

protected:
  std::string imagePath() const;
  KVLib::URL itemUrl(const char* query, const std::string* name, std::optional<std::uint32_t> index) const;

  std::shared_ptr<RomImage> m_image;
};

class Samples : public Rom {
public:
  using Rom::Rom;
  std::string name() const override { return "Samples"; }
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override { return 0; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override;
};

class Sample : public Rom {
public:
  Sample(std::shared_ptr<RomImage> image, std::string name, std::uint32_t index)
      : Rom(std::move(image)), m_name(std::move(name)), m_index(index) {}
  std::string name() const override { return m_name; }
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override;
  KVLib::VFS::Type type() const override { return KVLib::VFS::Type::file; }
  KVLib::VFS::ItemRef parent() const override;
  std::vector<KVLib::VFS::ItemRef> children() const override { return {}; }

protected:
  std::string m_name;
  std::uint32_t m_index;
};

class Preset : public Sample {
public:
  using Sample::Sample;
  std::string path() const override;
  KVLib::URL url() const override;
  std::uint64_t size() const override;
  KVLib::VFS::ItemRef parent() const override;
};

// The format object: "bin" dumps as banks, and "rrom" item URLs.
class Provider : public Format {
public:
  Provider();
  KVLib::Ref<KVLib::VFS::Item> vfsItem(const KVLib::URL& url) const override;
  std::optional<Bank::Item> classify(const KVLib::URL& url) const override;
  LoadResult load(const KVLib::URL& url, const LoadingDelegate& delegate) const override;
  // Every patch and rhythm set, then every sample; a performance of the first program.
  Bank loadBank(const KVLib::URL& url, const LoadingDelegate& delegate) const override;

private:
  // The format's sample parser, for streams of its tag.
  KVPlug::Wave::File::Registered<Parser> m_parser;
};

} // namespace VFS

} // namespace OM::Import::Roland
