#include <kvplug/param/presetvalues.h>

#include <kvplug/midi/keytext.h>
#include <kvplug/param/busnames.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>

#include <locale>
#include <sstream>
#include <stdexcept>

namespace KVPlug::PresetValue {

namespace {

std::istringstream classicStream(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  return in;
}

} // namespace

std::optional<long long> parseInteger(const std::string& text) {
  auto in = classicStream(text);
  in.unsetf(std::ios_base::basefield);
  long long v = 0;
  in >> v;
  // An overflowing number fails the stream too, with the nearer limit stored: keep that.
  if (in.fail() && v != std::numeric_limits<long long>::max() && v != std::numeric_limits<long long>::min())
    return std::nullopt;
  return v;
}

std::optional<unsigned long long> parseUnsigned(const std::string& text) {
  auto in = classicStream(text);
  in.unsetf(std::ios_base::basefield);
  unsigned long long v = 0;
  in >> v;
  if (in.fail()) return std::nullopt;
  return v;
}

std::optional<long long> parseVelocity(const std::string& text) {
  auto in = classicStream(text);
  std::int8_t v = 0;
  midi_vel_traits::read(in, v);
  if (in.fail() && !text.empty()) return std::nullopt;
  return v;
}

std::optional<float> parseDb(const std::string& text) {
  auto in = classicStream(text);
  float v = 0;
  try {
    db_type::read(in, v);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  return v;
}

std::string dbText(float v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  db_type::write(out, v);
  return out.str();
}

std::optional<bool> Flag::parse(const std::string& text) {
  auto in = classicStream(text);
  bool v = false;
  bool_traits::read(in, v);
  if (in.fail()) return std::nullopt;
  return v;
}

std::optional<bool> WordFlag::parse(const std::string& text) {
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  return std::nullopt;
}

std::optional<std::uint64_t> Count::parse(const std::string& text) {
  const auto v = parseUnsigned(text);
  if (!v) return std::nullopt;
  return std::uint64_t(*v);
}

std::optional<float> Level::parse(const std::string& text) {
  auto in = classicStream(text);
  float v = 0;
  try {
    level_type::read(in, v);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
  return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f;
}

std::string Level::text(float v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  level_type::write(out, v);
  return out.str();
}

std::optional<float> Time::parse(const std::string& text) {
  {
    auto probe = classicStream(text);
    float x = 0;
    if (!(probe >> x)) return std::nullopt;
  }
  auto in = classicStream(text);
  float v = 0;
  time_type::read(in, v);
  return v > 100000.0f ? 100000.0f : v >= 0.0f ? v : 0.0f;
}

std::string Time::text(float v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  time_type::write(out, v);
  return out.str();
}

std::optional<std::uint8_t> MidiKey::parse(const std::string& text) {
  auto in = classicStream(text);
  std::int8_t key = 0;
  MidiKeyTraits::read(in, key);
  if (in.fail()) return std::uint8_t(0);
  return std::uint8_t(key < 0 ? 0 : key);
}

std::string MidiKey::text(std::uint8_t v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  MidiKeyTraits::write(out, std::int8_t(v > 127 ? 127 : v));
  return out.str();
}

std::optional<Midi::Channel> Channel::parse(const std::string& text) {
  for (std::uint8_t i = 0; i <= 16; ++i)
    if (Midi::channelName(i) == text) return Midi::Channel(i);
  throw std::invalid_argument("Could not match input: " + text);
}

std::string Channel::text(Midi::Channel v) {
  if (std::uint8_t(v) > 16) throw KVLib::bad_lexical_cast(typeid(Midi::Channel).name());
  return std::string(Midi::channelName(std::uint8_t(v)));
}

std::optional<std::uint8_t> Controller::parse(const std::string& text) {
  return std::uint8_t(Midi::parseCtrl(text));
}

std::string Controller::text(std::uint8_t v) {
  if (v > 127) throw KVLib::bad_lexical_cast(typeid(Midi::Ctrl).name());
  return std::string(Midi::ctrlName(v));
}

std::optional<std::uint8_t> PrefixedController::parse(const std::string& text) {
  static constexpr std::string_view prefix = "Midi CC ";
  if (text.compare(0, prefix.size(), prefix) != 0) throw std::invalid_argument(text);
  return std::uint8_t(std::stoi(text.substr(prefix.size())) & 0xFF);
}

std::optional<std::int32_t> Output::parse(const std::string& text) {
  auto in = classicStream(text);
  std::int32_t v = 0;
  BusSelection::read(in, v);
  if (in.fail()) return std::nullopt;
  return v;
}

std::string Output::text(std::int32_t v) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  BusSelection::write(out, v);
  return out.str();
}

} // namespace KVPlug::PresetValue
