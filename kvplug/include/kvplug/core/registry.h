// The plug-in classes a deliverable offers its host: one descriptor per class, with its kind,
// its version record and the factory that builds its plug-in object.
#pragma once

#include <kvplug/core/audioplugin.h>

#include <kvlib/core/refcount.h>
#include <kvlib/version/fullversion.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace KVPlug {

// Four characters, the first in the high byte; the CLAP wrapper asks without a tag.
namespace FormatTag {
inline constexpr std::uint32_t VST3 = 0x56535433;  // 'VST3'
inline constexpr std::uint32_t VST2 = 0x56535400;  // 'VST' and a zero byte
inline constexpr std::uint32_t AAX = 0x41415800;   // 'AAX' and a zero byte
} // namespace FormatTag

// What a host shows of the product, shared by the descriptors of one product.
struct ProductDescription {
  std::string name;
  std::string vendor;
  std::string url;
  std::string email;
  std::string version;
  // Four 32-bit little-endian words, unless the descriptor says the bytes are the id as is.
  std::array<std::uint8_t, 16> classId{};
};

struct PluginInfo {
  enum Flag : std::uint32_t {
    RawClassId = 1,   // classId is the format's class id byte for byte
    AllChannels = 2,  // the MIDI input listens on all 16 channels, else on channel 1
    HasEditor = 4,
  };

  std::int32_t kind = 0;  // 1: an instrument
  // Names, identifiers and version of the class; its productTag is the VST 2.4 unique id.
  const KVLib::FullVersion* description = nullptr;
  const void* shared = nullptr;  // the product's; not read here
  std::function<KVLib::Ref<AudioPlugin>()> factory;
  std::int32_t tag = 0;  // the product's; not read here
  const ProductDescription* product = nullptr;
  std::uint32_t flags = 0;
  std::string longName{};
  std::string idText{};  // reverse-domain identifier, as CLAP wants it
  std::int32_t makerCode = 0;    // four characters, the first in the highest byte
  std::int32_t productCode = 0;  // likewise

  bool has(Flag f) const noexcept { return (flags & f) != 0; }
};

// Constructing one installs it as the module's registry (the last one constructed wins);
// destroying one removes whichever is installed.
class PluginRegistry {
public:
  PluginRegistry() noexcept;
  virtual ~PluginRegistry();
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  virtual std::vector<const PluginInfo*> pluginInfos(std::optional<std::uint32_t> formatTag) = 0;

  static PluginRegistry* installed() noexcept;
};

// The installed registry's entries, else the product's GetPluginInfo for index 0, 1, ... up to
// the first it does not answer.
std::vector<const PluginInfo*> getPluginInfos(std::optional<std::uint32_t> formatTag = std::nullopt);

// A new plug-in from the first entry of the kind and with the product tag, where given;
// std::invalid_argument "No matching plugin" when none fits.
KVLib::Ref<AudioPlugin> createPlugin(std::optional<std::int32_t> kind = std::nullopt,
                                     std::optional<std::int32_t> uniqueId = std::nullopt,
                                     std::optional<std::uint32_t> formatTag = std::nullopt);

} // namespace KVPlug

// Defined by the product: its entry of the index for the format, or null past the last one.
// A module without one offers nothing.
const KVPlug::PluginInfo* GetPluginInfo(int index, std::uint32_t formatTag);
