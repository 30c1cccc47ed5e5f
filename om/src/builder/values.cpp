#include <om/builder.h>

#include <omengine/modpreset.h>

#include <kvplug/midi/keytext.h>
#include <kvplug/param/busnames.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>

#include <locale>
#include <sstream>

namespace OM {

namespace {

template <typename F>
std::string print(F&& f) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  f(out);
  return out.str();
}

} // namespace

std::string Builder::boolToString(bool v) { return print([&](std::ostream& o) { KVPlug::bool_traits::write(o, v); }); }
std::string Builder::signedToString(std::int32_t v) { return print([&](std::ostream& o) { o << v; }); }
std::string Builder::unsignedToString(std::uint32_t v) { return print([&](std::ostream& o) { o << v; }); }
std::string Builder::velocityToString(std::uint8_t v) { return print([&](std::ostream& o) { o << unsigned(v); }); }
std::string Builder::channelToString(Midi::Channel c) { return KVPlug::PresetValue::Channel::text(c); }
std::string Builder::controllerToString(std::uint8_t c) { return KVPlug::PresetValue::Controller::text(c); }
std::string Builder::midiCCToString(std::uint8_t c) {
  return print([&](std::ostream& o) { KVPlug::MidiCCNum::write(o, KVPlug::MidiCCNum{c}); });
}
std::string Builder::keyToString(std::uint8_t key) {
  return print([&](std::ostream& o) { KVPlug::MidiKeyTraits::write(o, std::int8_t(key > 127 ? 127 : key)); });
}
std::string Builder::dbToString(float gain) { return print([&](std::ostream& o) { KVPlug::db_type::write(o, gain); }); }
std::string Builder::levelToString(float level) {
  return print([&](std::ostream& o) { KVPlug::level_type::write(o, level); });
}
std::string Builder::timeToString(float ms) { return print([&](std::ostream& o) { KVPlug::time_type::write(o, ms); }); }
std::string Builder::outputToString(std::int32_t output) {
  return print([&](std::ostream& o) { KVPlug::BusSelection::write(o, output); });
}
std::string Builder::sourceToString(OMEngine::Modulation::Source s) { return OMEngine::Modulation::sourceText(s); }
std::string Builder::destToString(OMEngine::Modulation::Dest d) { return OMEngine::Modulation::destText(d); }

} // namespace OM
