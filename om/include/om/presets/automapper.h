// The auto-mapper's options: what each token of a wave's name sets on the wave's region.
#pragma once

#include <om/presets/nametokens.h>
#include <om/settings/enumnames.h>

#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>
#include <kvplug/param/enumtext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace OM {

struct AutoMapperOptions {
  // Held in one byte. The keys read the token as a note, the velocities as a number; SetName
  // appends the token to the result name.
  enum class TokenAction : std::uint8_t {
    Ignore = 0,
    SetRootKey = 1,
    SetSingleKey = 2,
    SetLowKey = 3,
    SetHighKey = 4,
    SetLowVel = 5,
    SetHighVel = 6,
    SetName = 7,
  };

  // A token list read from a file holds at most this many actions.
  static constexpr std::size_t maxTokens = 256;

  // A number 0..7 (std::out_of_range for others, std::stoi's errors) or one of the names
  // (std::invalid_argument with the text otherwise).
  static void tokenActionFromText(const std::string& text, TokenAction& action);

  // "Tokens" and "Token" with each index, "UseWaveRoot", "DetectMIDINoteNames",
  // "RemoveOverlaps", "FillKeyRange" and "NameTokenSeparator" in "Global". A token action that
  // does not read ends the read; the actions before it stay. Absent keys read as stored presets
  // always have: UseWaveRoot false and FillKeyRange true, unlike a new record.
  void readPreset(const KVLib::IniFile& doc);
  void writePreset(KVLib::IniFile& doc) const;
  // The name's tokens as these options see them (tokenizeName with detectMidiNoteNames).
  std::vector<std::string> tokenize(std::string_view name) const { return tokenizeName(name, detectMidiNoteNames); }
  // Whether the options match a stored preset: the actions and the root switch only.
  friend bool operator==(const AutoMapperOptions& a, const AutoMapperOptions& b) noexcept {
    return a.tokenActions == b.tokenActions && a.useWaveRoot == b.useWaveRoot;
  }

  std::vector<TokenAction> tokenActions;
  bool useWaveRoot = true;
  bool detectMidiNoteNames = true;
  bool removeOverlaps = true;
  bool fillKeyRange = false;
  NameTokenSeparator separator = NameTokenSeparator::Space;
};

const KVPlug::SimpleInitFileDataAdaptor<AutoMapperOptions>& autoMapperPresetAdaptor();

} // namespace OM

// Preset files may hold an action by its number as well.
template <>
struct KVPlug::enum_names<OM::AutoMapperOptions::TokenAction> {
  static constexpr std::array<std::string_view, 8> names = {"Ignore",      "Set root key", "Set single key",
                                                            "Set low key", "Set high key", "Set low vel",
                                                            "Set high vel", "Set name"};
  static std::size_t readName(std::istream& in) { return OM::readNameOrNumber(in, names); }
};
