// Modulation sources and destinations as text (the names written, the older names and numbers
// read), and the modulation-matrix preset: 16 rows of "Source", "Via", "Dest", "Scale",
// "ScaleTo", "Frozen" and "Enabled" with their row index, in section "Global".
#pragma once

#include <omengine/modentry.h>
#include <omengine/modulation.h>

#include <kvlib/settings/inifile.h>
#include <kvplug/param/dataadaptor.h>

#include <array>
#include <optional>
#include <string>

namespace OMEngine::Modulation {

// A text beginning with a decimal digit is a value by number (std::stoi's errors;
// std::out_of_range for one outside the list); any other text is read as documents name it
// (readSource, readDest: the names, their older forms, "External Controller " n, "Midi CC " n,
// "Pressure", "Param " n, "Send Level " n).
Source sourceFromText(const std::string& text);
Dest destFromText(const std::string& text);
// The destination's name; KVLib::bad_lexical_cast for a value outside the list. Sources are
// written by sourceText (modulation.h).
std::string destText(Dest dest);

// Preset keys of sources and destinations.
struct SourceKind {
  using type = Source;
  static std::optional<Source> parse(const std::string& text) { return sourceFromText(text); }
  static std::string text(Source v) { return sourceText(v); }
};
struct DestKind {
  using type = Dest;
  static std::optional<Dest> parse(const std::string& text) { return destFromText(text); }
  static std::string text(Dest v) { return destText(v); }
};

using Matrix = std::array<Entry, matrixSize>;

// Each row's destination is read before its amounts, which are read in its unit ("ScaleTo" from
// its last "+" on); missing keys leave "--", amounts of "0" and a disabled row. An unknown name
// or an amount the destination refuses ends the read; the rows before it are filled.
void readPresets(Matrix& rows, const KVLib::IniFile& doc);
void writePresets(const Matrix& rows, KVLib::IniFile& doc);

// The adaptor of the modulation preset store.
const KVPlug::SimpleInitFileDataAdaptor<Matrix>& matrixPresetAdaptor();

} // namespace OMEngine::Modulation

template <>
struct KVPlug::IniPreset<OMEngine::Modulation::Matrix> {
  static OMEngine::Modulation::Matrix make() { return {}; }
  static void read(const KVLib::IniFile& doc, OMEngine::Modulation::Matrix& m) { OMEngine::Modulation::readPresets(m, doc); }
  static void write(KVLib::IniFile& doc, const OMEngine::Modulation::Matrix& m) { OMEngine::Modulation::writePresets(m, doc); }
  static bool equal(const OMEngine::Modulation::Matrix& a, const OMEngine::Modulation::Matrix& b) { return a == b; }
};
