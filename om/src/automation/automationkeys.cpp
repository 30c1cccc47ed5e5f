/*
 * Turns an automation key into the name shown for it. The raw names are converted once into a
 * static table, which automationParameterNames checks and indexes by the key's value and key_text
 * copies from.
 */
#include <om/automation/automationkeys.h>

#include <kvlib/core/enumindex.h>

#include <algorithm>
#include <array>

namespace OM {

namespace {

// The position in this table is the key's number, so an entry added or moved here must be matched
// in Mapped. Too few names would leave null pointers at the end, from which no std::string can be
// built. Names are not unique: Send_Level_1 to Send_Level_3 occur once for the sound and once for
// the slot, so a name cannot be turned back into a key.
constexpr std::array<const char*, automationKeyCount> rawNames = {
  "Volume", "Pan", "Glide", "Velocity", "VelocityOffset", "Start", "Delay", "Pulse_Width", "Filter_1_Cutoff",
  "Filter_1_Resonance", "Filter_1_Drive", "Filter_1_Type", "Filter_1_Slope", "Filter_2_Cutoff",
  "Filter_2_Resonance", "Filter_2_Drive", "Filter_2_Type", "Filter_2_Slope", "AEG_Amp", "AEG_Attack",
  "AEG_Attack_Curve", "AEG_Decay_1", "AEG_Decay_1_Curve", "AEG_Level_1", "AEG_Decay_2", "AEG_Decay_2_Curve",
  "AEG_Sustain", "AEG_Release", "AEG_Release_Curve", "Env_1_Amp", "Env_1_Level_0", "Env_1_Level_1",
  "Env_1_Time_1", "Env_1_Curve_1", "Env_1_Level_2", "Env_1_Time_2", "Env_1_Curve_2", "Env_1_Level_3",
  "Env_1_Time_3", "Env_1_Curve_3", "Env_2_Amp", "Env_2_Level_0", "Env_2_Level_1", "Env_2_Time_1",
  "Env_2_Curve_1", "Env_2_Level_2", "Env_2_Time_2", "Env_2_Curve_2", "Env_2_Level_3", "Env_2_Time_3",
  "Env_2_Curve_3", "Lfo_1_Mode", "Lfo_1_Rate", "Lfo_1_Beat", "Lfo_1_Fade_In", "Lfo_1_Pos", "Lfo_1_Sync",
  "Lfo_1_Type", "Lfo_1_Amp", "Lfo_2_Mode", "Lfo_2_Rate", "Lfo_2_Beat", "Lfo_2_Fade_In", "Lfo_2_Pos",
  "Lfo_2_Sync", "Lfo_2_Type", "Lfo_2_Amp", "Seq_1_Mode", "Seq_1_Rate", "Seq_1_Beat", "Seq_1_Fade_In",
  "Seq_1_Pos", "Seq_1_Sync", "Seq_1_Sync_Mode", "Seq_1_Step_Interpolation", "Seq_1_Amp", "Seq_2_Mode",
  "Seq_2_Rate", "Seq_2_Beat", "Seq_2_Fade_In", "Seq_2_Pos", "Seq_2_Sync", "Seq_2_Sync_Mode",
  "Seq_2_Step_Interpolation", "Seq_2_Amp", "Seq_3_Mode", "Seq_3_Rate", "Seq_3_Beat", "Seq_3_Fade_In",
  "Seq_3_Pos", "Seq_3_Sync", "Seq_3_Sync_Mode", "Seq_3_Step_Interpolation", "Seq_3_Amp", "Modulation_1_Lo",
  "Modulation_1_Hi", "Modulation_2_Lo", "Modulation_2_Hi", "Modulation_3_Lo", "Modulation_3_Hi",
  "Modulation_4_Lo", "Modulation_4_Hi", "Modulation_5_Lo", "Modulation_5_Hi", "Modulation_6_Lo",
  "Modulation_6_Hi", "Modulation_7_Lo", "Modulation_7_Hi", "Modulation_8_Lo", "Modulation_8_Hi",
  "Modulation_9_Lo", "Modulation_9_Hi", "Modulation_10_Lo", "Modulation_10_Hi", "Modulation_11_Lo",
  "Modulation_11_Hi", "Modulation_12_Lo", "Modulation_12_Hi", "Modulation_13_Lo", "Modulation_13_Hi",
  "Modulation_14_Lo", "Modulation_14_Hi", "Modulation_15_Lo", "Modulation_15_Hi", "Modulation_16_Lo",
  "Modulation_16_Hi", "Send_Pre_Fader_1", "Send_Level_1", "Send_Pre_Fader_2", "Send_Level_2",
  "Send_Pre_Fader_3", "Send_Level_3", "Insert_Param_1", "Insert_Param_2", "Unison", "Unison_spread",
  "Unison_pan", "Unison_start", "Unison_depth", "Filter_Balance", "Transpose", "Detune", "Slot Volume",
  "Slot Pan", "Send_Level_1", "Send_Level_2", "Send_Level_3", "ArpOn", "ArpHold", "ArpPattern", "ArpRate",
  "ArpSize", "ArpMode", "ArpOctave", "ArpLength", "ArpShuffle", "ArpStrum"
};

using KeyList = KVLib::enum_sequence<Mapped, automationKeyCount>;

} // namespace

// Keys 142 and 143 ignore rawName and get fixed text. For the others underscores become spaces, so
// "Filter_1_Cutoff" gives "Filter 1 Cutoff"; rawName must not be null there.
std::string automationDisplayName(std::int32_t key, const char* rawName) {
  if (key == 142) return "Slot Volume";
  if (key == 143) return "Slot Pan";
  std::string name(rawName);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::string_view automationParameterNames(Mapped key) {
  // Built on the first call, which the language makes thread-safe for a local static. The strings
  // do not change afterwards, so the returned views stay valid without a copy.
  static const std::array<std::string, automationKeyCount> names = [] {
    std::array<std::string, automationKeyCount> table;
    for (std::size_t i = 0; i < automationKeyCount; ++i)
      table[i] = automationDisplayName(std::int32_t(i), rawNames[i]);
    return table;
  }();
  // The whole value is checked: a value past the table names no key, whatever its low byte.
  const auto i = std::int32_t(key);
  // The sign is tested first, because a negative value cast to std::size_t would be a huge number.
  if (i < 0 || std::size_t(i) >= automationKeyCount) throw std::out_of_range("invalid array<T, N> subscript");
  return names[std::size_t(i)];
}

// Returns a string of its own, so the caller does not depend on the static table.
std::string key_text(Mapped key) {
  return std::string(automationParameterNames(KeyList::value(KeyList::index(key))));
}

} // namespace OM
