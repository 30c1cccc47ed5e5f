// The wave-matrix generator's options: what each token of a wave's name says about the matrix
// the wave goes to.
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

struct MatrixGenOptions {
  // Held in 32 bits. Matrix appends the token to the matrix's name; the axes make it the
  // wave's key on that axis.
  enum class TokenAction : std::int32_t { Ignore = 0, Matrix = 1, XAxis = 2, YAxis = 3 };

  static constexpr std::size_t maxTokens = 256;

  // A number 0..3 or one of the four names, as for the auto-mapper.
  static void tokenActionFromText(const std::string& text, TokenAction& action);

  // "DetectMIDINoteNames", "UseTemplateMatrix", "NameTokenSeparator", "Tokens" and "Token"
  // with each index in "Global". An absent UseTemplateMatrix reads true, unlike a new record.
  void readPreset(const KVLib::IniFile& doc);
  void writePreset(KVLib::IniFile& doc) const;
  // The name's tokens as these options see them (tokenizeName with detectMidiNoteNames).
  std::vector<std::string> tokenize(std::string_view name) const { return tokenizeName(name, detectMidiNoteNames); }
  // Whether the options match a stored preset: the separator takes no part.
  friend bool operator==(const MatrixGenOptions& a, const MatrixGenOptions& b) noexcept {
    return a.tokenActions == b.tokenActions && a.useTemplateMatrix == b.useTemplateMatrix &&
           a.detectMidiNoteNames == b.detectMidiNoteNames;
  }

  std::vector<TokenAction> tokenActions;
  bool useTemplateMatrix = false;
  bool detectMidiNoteNames = true;
  NameTokenSeparator separator = NameTokenSeparator::Space;
};

const KVPlug::SimpleInitFileDataAdaptor<MatrixGenOptions>& matrixGenPresetAdaptor();

} // namespace OM

// Preset files may hold an action by its number as well.
template <>
struct KVPlug::enum_names<OM::MatrixGenOptions::TokenAction> {
  static constexpr std::array<std::string_view, 4> names = {"Ignore", "Matrix", "X Axis", "Y Axis"};
  static std::size_t readName(std::istream& in) { return OM::readNameOrNumber(in, names); }
};
