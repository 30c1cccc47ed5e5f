// A small instrument for testing the format wrappers and their deliverables, never shipped as a
// product: sixteen MIDI channels of sine voices, two automatable parameters, two stereo
// outputs, two units with channel programs, three programs, note-ons echoed to the MIDI output,
// a state stream, an optional editor window, and a switch that makes chosen operations throw.
#pragma once

#include <kvplug/core/instrument.h>
#include <kvplug/core/registry.h>
#include <kvplug/param/parameter.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace KVTest {

class SineSynth : public KVPlug::Instrument {
public:
  // The operations the failure switch can make throw.
  enum Op : std::uint32_t {
    OpProcess = 1u << 0,
    OpOpen = 1u << 1,
    OpPrepare = 1u << 2,
    OpResume = 1u << 3,
    OpStartProcessing = 1u << 4,
    OpSaveState = 1u << 5,
    OpLoadState = 1u << 6,
    OpSetProgram = 1u << 7,
    OpProgramName = 1u << 8,
    OpUnitName = 1u << 9,
    OpKeyName = 1u << 10,
    OpEditorOpen = 1u << 11,
    OpEditorSize = 1u << 12,
    OpParameterText = 1u << 13,
  };
  // "process", "open", ... as in the environment variable KV_TESTSYNTH_THROW (a comma list);
  // 0 for a name that is none.
  static std::uint32_t opNamed(std::string_view name) noexcept;
  static std::uint32_t opsNamed(std::string_view list) noexcept;

  enum : int { ParamLevel = 0, ParamTune = 1, ParameterCount = 2 };
  static constexpr int voiceCount = 32;
  static constexpr int unitCount = 2;
  static constexpr int programCount = 3;
  static constexpr int channelProgramCount = 3;

  // With the editor when the descriptor says so and the module was built with one. The failure
  // switch starts from KV_TESTSYNTH_THROW; with KV_TESTSYNTH_ECHO_ALL set every event it plays
  // goes to the MIDI output, not only the note-ons, so a host can see what a wrapper made of
  // its events. A note-on of key 0 on channel 16 sets the tuning from its velocity and
  // reports it as an edit towards the host, as MIDI learn would, from whatever thread renders
  // (not a controller: hosts send the MIDI controller parameters' saved values on reopening).
  explicit SineSynth(const KVPlug::PluginInfo* info = nullptr);

  void setFailing(std::uint32_t ops) noexcept { m_failing.store(ops); }
  std::uint32_t failing() const noexcept { return m_failing.load(); }

  // The output level (0 to 1) and the tuning in semitones (-12 to 12).
  float level() const noexcept;
  float tune() const noexcept;
  int activeVoices() const noexcept;

  void prepare() override;
  void open() override;
  void resume() override;
  void startProcessing() override;
  void process(int offset, int frames) override;
  void allSoundOff(std::uint8_t channel) override;
  void noteOn(const KVPlug::MidiEvent& event) override;
  void noteoff(const KVPlug::MidiEvent& event) override;
  void controlChange(const KVPlug::MidiEvent& event) override;
  void polyPressure(const KVPlug::MidiEvent& event) override;
  void channelPressure(const KVPlug::MidiEvent& event) override;
  void pitchBend(const KVPlug::MidiEvent& event) override;

  bool saveState(std::ostream& out, const std::string& hostDirectory) override;
  bool loadState(std::istream& in, const std::string& hostDirectory) override;
  std::optional<std::uint8_t> pitchName(int list, int program, int key, std::string* name) override;
  int numPrograms() override { return programCount; }
  void setProgram(int index) override;
  int program() override { return m_program; }
  void setProgramName(int index, const std::string& name) override;
  std::string programName(int index) override;
  int numUnits() override { return unitCount; }
  int unitParent(int) override { return -1; }
  int numProgramLists() override { return 1; }
  int unitProgramList(int) override { return 0; }
  bool selectUnit(int unit) override;
  int selectedUnit() override { return m_selectedUnit; }
  int unitOutputBus(int unit) override { return unit >= 0 && unit < unitCount ? unit : -1; }
  std::string listProgramName(int list, int index) override;
  std::string unitName(int unit) override;
  void setUnitProgram(int unit, int program) override;
  int unitProgram(int unit) override;
  int numListPrograms(int list) override { return list == 0 ? channelProgramCount : 0; }
  std::uint8_t unitMidiChannel(int unit) override { return unit >= 0 && unit < unitCount ? std::uint8_t(unit) : 16; }

  void fail(Op op) const;

private:
  struct Voice {
    bool active = false;
    std::uint8_t channel = 0, key = 0;
    std::int8_t detune = 0;
    float gain = 0;
    double phase = 0;
  };
  float channelGain(std::uint8_t channel) const noexcept;
  void echo(const KVPlug::MidiEvent& event, bool always);

  std::array<Voice, voiceCount> m_voices{};
  std::array<std::string, programCount> m_programNames;
  std::array<int, unitCount> m_unitPrograms{};
  int m_program = 0;
  int m_selectedUnit = 0;
  std::atomic<std::uint32_t> m_failing{0};
  bool m_echoAll = false;
  KVPlug::ParameterPtr m_level, m_tune;
};

// The descriptor of the test instrument, for deliverables and in-process tests: class id,
// names and flags. With legacy true, the raw-id second descriptor.
const KVPlug::PluginInfo& sineSynthInfo(bool legacy = false);

} // namespace KVTest
