// The global settings' enumerations: what loading does with items the bank holds already, when
// a bank's outputs are taken over, when MIDI edits key fields, where peak files go, the format of
// new samples, the editor's size, the voice limit and the naming of sample folders. Each comes
// with the names the setup page shows and reads back, and with the number "settings.ini" stores.
#pragma once

#include <om/enumnames.h>

#include <kvplug/param/enumtext.h>

#include <array>
#include <cstdint>
#include <ios>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace OM {

// Where the saver puts the new samples of a document, relative to the document.
enum class SampleFolder : std::int32_t { SameFolder = 0, Samples = 1, ProgramNameSamples = 2 };

struct SettingsBase {
  // What loading does with an item the bank holds already: ask, load it again, or use the
  // loaded one.
  enum class LoadExisting : std::int32_t { Ask = 0, Yes = 1, No = 2 };
  // When the list of outputs stored in a bank is taken over.
  enum class LoadOutputs : std::int32_t { Never = 0, ProjectOnly = 1, ProjectsAndFiles = 2 };
  // When incoming MIDI edits the editor's key and velocity fields.
  enum class MIDIEditMode : std::int32_t { Never = 0, OnActiveOrMidiSelect = 1, Always = 2 };
  // When peak files go to the alternate cache folder instead of beside the sample.
  enum class PeaksInFolder : std::int32_t { Never = 0, WhenWriteProtected = 1, Always = 2 };
  enum class SampleFormat : std::int32_t { Pcm16 = 0, Pcm24 = 1, Float32 = 2, Flac16 = 3, Flac24 = 4 };

  // The editor's size: width × 65536 + height.
  enum class UiSize : std::int32_t {
    Size1024x768 = 1024 * 65536 + 768,
    Size1280x768 = 1280 * 65536 + 768,
    Size1280x1024 = 1280 * 65536 + 1024,
    Size1440x1024 = 1440 * 65536 + 1024,
    Size1440x1080 = 1440 * 65536 + 1080,
    Size1920x1080 = 1920 * 65536 + 1080,
  };
  static constexpr int uiWidth(UiSize size) noexcept { return int(std::uint32_t(size) >> 16); }
  static constexpr int uiHeight(UiSize size) noexcept { return int(std::uint32_t(size) & 0xFFFF); }

  // The most voices the engine plays at once; the value is the count.
  enum class VoiceCount : std::int32_t {
    Voices128 = 128,
    Voices256 = 256,
    Voices512 = 512,
    Voices768 = 768,
    Voices1024 = 1024,
    Voices1536 = 1536,
    Voices2048 = 2048,
    Voices4096 = 4096,
  };
};

// An enumerated setting as "settings.ini" holds it: the decimal of its value (the packed number
// for a UiSize, the count for a VoiceCount).
template <typename E>
std::string settingText(E e) {
  return std::to_string(+std::underlying_type_t<E>(e));
}

// Reads that number back from the text of its key, as the file reads every number: a signed
// 32-bit number whose base follows its prefix ("0x" hexadecimal, another leading "0" octal),
// blanks before it skipped and anything after it ignored; a one-byte enumeration keeps the low
// eight bits. L is the setting's value list (an EnumParam's list_type). Nothing when the text
// does not start with a number or the number is none of L's values, so that the setting keeps
// what it holds.
template <typename L>
std::optional<typename L::enum_type> readSetting(std::string_view text) {
  using E = typename L::enum_type;
  std::istringstream in{std::string(text)};
  in.imbue(std::locale::classic());
  in.unsetf(std::ios_base::basefield);
  std::int32_t number = 0;
  if (!(in >> number)) return std::nullopt;
  const E e = static_cast<E>(static_cast<std::underlying_type_t<E>>(number));
  if (L::index(e) >= L::size) return std::nullopt;
  return e;
}

} // namespace OM

template <>
struct KVPlug::enum_names<OM::SampleFolder> {
  static constexpr std::array<std::string_view, 3> names = {".\\ (Same Folder)", ".\\Samples\\",
                                                            ".\\<Program Name>_Samples\\"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::LoadExisting> {
  static constexpr std::array<std::string_view, 3> names = {"Ask", "Yes", "No"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::LoadOutputs> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "Project only", "Projects and files"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::MIDIEditMode> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "On active or MIDI select", "Always"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::PeaksInFolder> {
  static constexpr std::array<std::string_view, 3> names = {"Never", "When write protected", "Always"};
};

template <>
struct KVPlug::enum_names<OM::SettingsBase::SampleFormat> {
  static constexpr std::array<std::string_view, 5> names = {"16 bit pcm", "24 bit pcm", "32 bit float",
                                                            "16 bit flac", "24 bit flac"};
};

// Smallest first.
template <>
struct KVPlug::enum_names<OM::SettingsBase::UiSize> : OM::ListedNames<KVPlug::enum_names<OM::SettingsBase::UiSize>> {
  using E = OM::SettingsBase::UiSize;
  static constexpr std::array<E, 6> values = {E::Size1024x768,  E::Size1280x768,  E::Size1280x1024,
                                              E::Size1440x1024, E::Size1440x1080, E::Size1920x1080};
  static constexpr std::array<std::string_view, 6> texts = {"1024x768",  "1280x768",  "1280x1024",
                                                            "1440x1024", "1440x1080", "1920x1080"};
};

// Named by their decimal counts.
template <>
struct KVPlug::enum_names<OM::SettingsBase::VoiceCount>
    : OM::ListedNames<KVPlug::enum_names<OM::SettingsBase::VoiceCount>> {
  using E = OM::SettingsBase::VoiceCount;
  static constexpr std::array<E, 8> values = {E::Voices128,  E::Voices256,  E::Voices512,  E::Voices768,
                                              E::Voices1024, E::Voices1536, E::Voices2048, E::Voices4096};
  static constexpr std::array<std::string_view, 8> texts = {"128",  "256",  "512",  "768",
                                                            "1024", "1536", "2048", "4096"};
};
