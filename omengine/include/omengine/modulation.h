// The modulation matrix's sources and destinations, as parameters, presets and the editor name
// them.
#pragma once

#include <kvplug/param/enumtext.h>
#include <omengine/modsource.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace OMEngine::Modulation {

// Source values (modsource.h): 0 none, 1..20 the engine's own, then the external controllers,
// the MIDI controllers and the automation parameters.
inline constexpr std::size_t sourceCount = std::size_t(Source::LastParam) + 1;
inline constexpr std::size_t xControlCount = std::size_t(Source::LastXControl) - std::size_t(Source::FirstXControl) + 1;
inline constexpr std::size_t midiCtrlCount = std::size_t(Source::LastMidiCtrl) - std::size_t(Source::FirstMidiCtrl) + 1;
inline constexpr std::size_t paramSourceCount = std::size_t(Source::LastParam) - std::size_t(Source::FirstParam) + 1;

inline constexpr bool inSources(Source s, Source first, Source last) noexcept {
  return std::uint16_t(s) >= std::uint16_t(first) && std::uint16_t(s) <= std::uint16_t(last);
}
inline constexpr bool isXControl(Source s) noexcept { return inSources(s, Source::FirstXControl, Source::LastXControl); }
inline constexpr bool isMidiCtrl(Source s) noexcept { return inSources(s, Source::FirstMidiCtrl, Source::LastMidiCtrl); }
inline constexpr bool isParamSource(Source s) noexcept { return inSources(s, Source::FirstParam, Source::LastParam); }
// The place of a source within its range; meaningful only for a source of that range.
inline constexpr std::size_t xControlIndex(Source s) noexcept { return std::size_t(s) - std::size_t(Source::FirstXControl); }
inline constexpr std::size_t midiCtrlIndex(Source s) noexcept { return std::size_t(s) - std::size_t(Source::FirstMidiCtrl); }
inline constexpr std::size_t paramSourceIndex(Source s) noexcept { return std::size_t(s) - std::size_t(Source::FirstParam); }
inline constexpr Source midiCtrlSource(std::uint8_t ctrl) noexcept {
  return Source(std::uint16_t(Source::FirstMidiCtrl) + (ctrl & 0x7F));
}
inline constexpr Source paramSource(std::uint8_t param) noexcept {
  return Source(std::uint16_t(Source::FirstParam) + (param & 0x7F));
}

enum class Dest : std::uint8_t {
  None = 0, AEGAttack, AEGTime, AEGAmp, Env1Time, Env1Amp, Env2Time, Env2Amp, Lfo1Rate, Lfo1Amp, Lfo2Rate, Lfo2Amp,
  Seq1Rate, Seq1Amp, Seq2Rate, Seq2Amp, Seq3Rate, Seq3Amp, Pitch, PulseWidth, LoopStart, LoopEnd, LoopDirection,
  Start, PitchRaw, InsertPar1, InsertPar2, Send1Level, Send2Level, Send3Level, Filter1Freq, Filter1Res,
  Filter1Drive, Filter2Freq, Filter2Res, Filter2Drive, FilterBalance, Volume, Pan, Delay, Glide, Unison,
  UnisonStart, UnisonSpread, UnisonPan, UnisonDepth
};

// std::out_of_range for a value outside the list.
std::string_view sourceName(Source source);
std::string_view destName(Dest dest);
// The name, as sourceName gives it (for widgets that show a source).
std::ostream& operator<<(std::ostream& out, Source source);

// The texts that documents and presets store. Writing: a destination by its name; a source
// 21..36 as "External Controller n", 37..164 as "Midi CC n", any other by its name.
void writeSource(std::ostream& out, Source source);
std::string sourceText(Source source);
// Reading also takes the older texts: "Send Level n", "Filter Freq", "Amp" and the like for
// destinations; "Ext Ctrl n", "Pressure", "Param n" and the controller names, the "... fine"
// ones included, for sources. A text that matches no rule, or a number out of its range, throws
// std::invalid_argument with the text; a number that does not convert throws the stoi failures.
Dest readDest(const std::string& text);
Source readSource(const std::string& text);

} // namespace OMEngine::Modulation

template <>
struct KVPlug::enum_names<OMEngine::Modulation::Source> {
  static constexpr std::array<std::string_view, OMEngine::Modulation::sourceCount> names = {
    "--", "AEG", "ENV1", "ENV2",
    "LFO1", "LFO2", "SEQ1", "SEQ2",
    "SEQ3", "Key", "Key/R", "Key/P",
    "Vel", "Vel/R", "Vel/P", "Pitchbend",
    "Mod Wheel", "Channel Pressure", "Aftertouch", "Random",
    "BPM/R", "Ext Ctrl 1", "Ext Ctrl 2", "Ext Ctrl 3",
    "Ext Ctrl 4", "Ext Ctrl 5", "Ext Ctrl 6", "Ext Ctrl 7",
    "Ext Ctrl 8", "Ext Ctrl 9", "Ext Ctrl 10", "Ext Ctrl 11",
    "Ext Ctrl 12", "Ext Ctrl 13", "Ext Ctrl 14", "Ext Ctrl 15",
    "Ext Ctrl 16", "Bank Select", "Modulation wheel", "Breath controller",
    "Continuous controller 3", "Foot controller", "Portamento time", "Data Entry",
    "Main volume", "Balance", "Continuous controller 9", "Pan position",
    "Expression", "Effect Control 1", "Effect Control 2", "Continuous controller 14",
    "Continuous controller 15", "General Purpose Slider 1", "General Purpose Slider 2", "General Purpose Slider 3",
    "General Purpose Slider 4", "Continuous controller 20", "Continuous controller 21", "Continuous controller 22",
    "Continuous controller 23", "Continuous controller 24", "Continuous controller 25", "Continuous controller 26",
    "Continuous controller 27", "Continuous controller 28", "Continuous controller 29", "Continuous controller 30",
    "Continuous controller 31", "Bank Select LSB", "Modulation wheel LSB", "Breath control LSB",
    "Continuous controller 3 LSB", "Foot controller LSB", "Portamento time LSB", "Data entry LSB",
    "Main volume LSB", "Balance LSB", "Continuous controller 9 LSB", "Pan position LSB",
    "Expression LSB", "Effect Control 1 LSB", "Effect Control 2 LSB", "Continuous controller 14 LSB",
    "Continuous controller 15 LSB", "General Purpose Slider 1 LSB", "General Purpose Slider 2 LSB", "General Purpose Slider 3 LSB",
    "General Purpose Slider 4 LSB", "Continuous controller 20 LSB", "Continuous controller 21 LSB", "Continuous controller 22 LSB",
    "Continuous controller 23 LSB", "Continuous controller 24 LSB", "Continuous controller 25 LSB", "Continuous controller 26 LSB",
    "Continuous controller 27 LSB", "Continuous controller 28 LSB", "Continuous controller 29 LSB", "Continuous controller 30 LSB",
    "Continuous controller 31 LSB", "Damper pedal on/off (sustain)", "Portamento on/off", "Sustenuto on/off",
    "Soft pedal on/off", "Legato pedal on/off", "Hold 2 Pedal on/off", "Sound Variation",
    "Sound Timbre", "Sound Release Time", "Sound Attack Time", "Sound Brightness",
    "Sound Control 6", "Sound Control 7", "Sound Control 8", "Sound Control 9",
    "Sound Control 10", "General Purpose Button 1", "General Purpose Button 2", "General Purpose Button 3",
    "General Purpose Button 4", "Continuous controller 32", "Continuous controller 33", "Continuous controller 34",
    "Continuous controller 35", "Continuous controller 36", "Continuous controller 37", "Continuous controller 38",
    "Effects Level", "Tremolo Depth", "Chorus Depth", "Celeste (Detune) Depth",
    "Phaser Depth", "Data entry +1", "Data entry -1", "Non-registered Parameter",
    "Non-registered Parameter LSB", "Registered Parameter", "Registered Parameter LSB", "Continuous controller 39",
    "Continuous controller 40", "Continuous controller 41", "Continuous controller 42", "Continuous controller 43",
    "Continuous controller 44", "Continuous controller 45", "Continuous controller 46", "Continuous controller 47",
    "Continuous controller 48", "Continuous controller 49", "Continuous controller 50", "Continuous controller 51",
    "Continuous controller 52", "Continuous controller 53", "Continuous controller 54", "Continuous controller 55",
    "Continuous controller 56", "All Sound Off", "All Controllers Off", "Local Keyboard on/off",
    "All notes off", "Omni mode off (includes all notes off)", "Omni mode on", "poly mode on/off",
    "poly mode on", "Param 000", "Param 001", "Param 002",
    "Param 003", "Param 004", "Param 005", "Param 006",
    "Param 007", "Param 008", "Param 009", "Param 010",
    "Param 011", "Param 012", "Param 013", "Param 014",
    "Param 015", "Param 016", "Param 017", "Param 018",
    "Param 019", "Param 020", "Param 021", "Param 022",
    "Param 023", "Param 024", "Param 025", "Param 026",
    "Param 027", "Param 028", "Param 029", "Param 030",
    "Param 031", "Param 032", "Param 033", "Param 034",
    "Param 035", "Param 036", "Param 037", "Param 038",
    "Param 039", "Param 040", "Param 041", "Param 042",
    "Param 043", "Param 044", "Param 045", "Param 046",
    "Param 047", "Param 048", "Param 049", "Param 050",
    "Param 051", "Param 052", "Param 053", "Param 054",
    "Param 055", "Param 056", "Param 057", "Param 058",
    "Param 059", "Param 060", "Param 061", "Param 062",
    "Param 063", "Param 064", "Param 065", "Param 066",
    "Param 067", "Param 068", "Param 069", "Param 070",
    "Param 071", "Param 072", "Param 073", "Param 074",
    "Param 075", "Param 076", "Param 077", "Param 078",
    "Param 079", "Param 080", "Param 081", "Param 082",
    "Param 083", "Param 084", "Param 085", "Param 086",
    "Param 087", "Param 088", "Param 089", "Param 090",
    "Param 091", "Param 092", "Param 093", "Param 094",
    "Param 095", "Param 096", "Param 097", "Param 098",
    "Param 099", "Param 100", "Param 101", "Param 102",
    "Param 103", "Param 104", "Param 105", "Param 106",
    "Param 107", "Param 108", "Param 109", "Param 110",
    "Param 111", "Param 112", "Param 113", "Param 114",
    "Param 115", "Param 116", "Param 117", "Param 118",
    "Param 119", "Param 120", "Param 121", "Param 122",
    "Param 123", "Param 124", "Param 125", "Param 126",
    "Param 127",
  };
};

template <>
struct KVPlug::enum_names<OMEngine::Modulation::Dest> {
  static constexpr std::array<std::string_view, 46> names = {
    "--", "AEG Attack", "AEG Time", "AEG Amp",
    "ENV1 Time", "ENV1 Amp", "ENV2 Time", "ENV2 Amp",
    "LFO1 Rate", "LFO1 Amp", "LFO2 Rate", "LFO2 Amp",
    "SEQ1 Rate", "SEQ1 Amp", "SEQ2 Rate", "SEQ2 Amp",
    "SEQ3 Rate", "SEQ3 Amp", "Pitch", "Pulse Width",
    "Loop Start", "Loop End", "Loop Direction", "Start",
    "Pitch (raw)", "Insert Par 1", "Insert Par 2", "Send1 Level",
    "Send2 Level", "Send3 Level", "Filter 1 Freq", "Filter 1 Res",
    "Filter 1 Drive", "Filter 2 Freq", "Filter 2 Res", "Filter 2 Drive",
    "Filter Balance", "Volume", "Pan", "Delay",
    "Glide", "Unison", "Unison start", "Unison spread",
    "Unison pan", "Unison depth",
  };
};

inline std::string_view OMEngine::Modulation::sourceName(Source source) {
  return KVPlug::enumName(std::size_t(source), KVPlug::enum_names<Source>::names);
}
inline std::string_view OMEngine::Modulation::destName(Dest dest) {
  return KVPlug::enumName(std::size_t(dest), KVPlug::enum_names<Dest>::names);
}
