// The parameter objects behind the identifiers past the plug-in's own: the program, one channel
// program per unit, and the MIDI controllers of each channel. Values are 32-bit integers.
#pragma once

#include <kvplug/vst3/dispatcher.h>

#include <kvplug/param/vparam.h>

#include <string>

namespace KVPlug::VST3 {

// The program parameters' texts are the names of the programs they select, empty where no
// program is (an index past the list, or none chosen): a host that lists or shows programs by
// this text never shows a bare number. A name, or a number, reads back.
class VST3Dispatcher::PresetParam final : public AudioPlugin::Parameter {
public:
  explicit PresetParam(AudioPlugin& plugin) noexcept : m_plugin(plugin) {}
  std::string_view name() const override { return "Preset"; }
  void set(const Value& v) override;
  Value get() const override { return std::int32_t(m_plugin.program()); }
  Value defaultValue() const override { return std::int32_t(0); }
  KVPlug::Range range() const override;
  Value fromNormalized(double x) const override;
  double toNormalized(const Value& v) const override;
  std::istream& read(std::istream& in, Value& v) const override;
  std::ostream& write(std::ostream& out, const Value& v) const override;

protected:
  AudioPlugin& m_plugin;
};

class VST3Dispatcher::ChannelProgramParam final : public AudioPlugin::Parameter {
public:
  ChannelProgramParam(AudioPlugin& plugin, int unit) : m_plugin(plugin), m_unit(unit),
      m_name("Channel Program " + std::to_string(unit)) {}
  std::string_view name() const override { return m_name; }
  void set(const Value& v) override;
  Value get() const override { return std::int32_t(m_plugin.unitProgram(m_unit)); }
  Value defaultValue() const override { return std::int32_t(0); }
  KVPlug::Range range() const override;
  Value fromNormalized(double x) const override;
  double toNormalized(const Value& v) const override;
  std::istream& read(std::istream& in, Value& v) const override;
  std::ostream& write(std::ostream& out, const Value& v) const override;

private:
  AudioPlugin& m_plugin;
  int m_unit;
  std::string m_name;
};

// A controller's value 0..127; the pitch bend's as an offset from its centre, -8192..8191,
// whose default 0 normalises to 0.5 (a bend of 0.5 is no bend).
class VST3Dispatcher::MidiParam final : public AudioPlugin::Parameter {
public:
  // channel 16: all channels. std::invalid_argument "Invalid control: " past 129.
  MidiParam(std::uint16_t* value, int controller, int channel);
  std::string_view name() const override { return m_name; }
  void set(const Value& v) override;
  Value get() const override;
  Value defaultValue() const override { return std::int32_t(0); }
  KVPlug::Range range() const override;
  Value fromNormalized(double x) const override;
  double toNormalized(const Value& v) const override;

  // The 14-bit bend a normalised value stands for: 0.5 is 8192, the centre.
  static int bend(double normalized) noexcept;

private:
  std::uint16_t* m_value;
  std::string m_name;
  bool m_bend;
};

} // namespace KVPlug::VST3
