/*
 * Turns typed values into the text a document carries. Conversions that need formatting hand a
 * small lambda to print, which gives it a reset stream in the classic locale and returns what was
 * written; the write functions of the unit types decide the form. Ids, colours, channels,
 * controllers and modulation names have a text function of their own and bypass that stream. Keys
 * outside the MIDI range are limited here before they reach the key writer, and buses are written
 * against the list from productBuses().
 */
#include <om/files/builder.h>
#include <om/model/buses.h>

#include <omengine/modpreset.h>

#include <kvplug/midi/keytext.h>
#include <kvplug/param/busnames.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/units.h>

#include <kvplug/soloable.h>

#include <locale>
#include <sstream>
#include <stdexcept>

namespace OM {

namespace {

// One stream per thread, reset for each value: a document prints tens of thousands of values,
// and making a stream with its locale for each one dominated the writer's time.
template <typename F>
std::string print(F&& f) {
  // The stream belongs to one instantiation of print, so each lambda type has its own in each
  // thread. The classic locale keeps the decimal point a dot whatever the global locale is.
  thread_local std::ostringstream out = [] {
    std::ostringstream o;
    o.imbue(std::locale::classic());
    return o;
  }();
  // Text, error state and format settings outlive a call. Without this reset, a failed write or a
  // changed precision would carry over into the next value.
  out.str(std::string());
  out.clear();
  out.flags(std::ios_base::dec | std::ios_base::skipws);
  out.precision(6);
  out.width(0);
  out.fill(' ');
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
// Limits before the cast: 200 becomes 127, where a bare cast to a signed byte would give a
// negative key.
std::string Builder::keyToString(std::uint8_t key) {
  return print([&](std::ostream& o) { KVPlug::MidiKeyTraits::write(o, std::int8_t(key > 127 ? 127 : key)); });
}
std::string Builder::dbToString(float gain) { return print([&](std::ostream& o) { KVPlug::db_type::write(o, gain); }); }
std::string Builder::levelToString(float level) {
  return print([&](std::ostream& o) { KVPlug::level_type::write(o, level); });
}
std::string Builder::timeToString(float ms) { return print([&](std::ostream& o) { KVPlug::time_type::write(o, ms); }); }
std::string Builder::outputToString(std::int32_t output) {
  return print([&](std::ostream& o) { KVPlug::BusSelection::write(o, output, productBuses()); });
}
// The display scope must stay alive until print returns, as it governs how the key is written. A
// negative key is written as key 0; keyOrEmptyToString catches that case first.
std::string Builder::keyNameToString(std::int8_t key) {
  KVPlug::KeyDisplayScope plain(0, false);
  return print([&](std::ostream& o) { KVPlug::MidiKeyTraits::write(o, key < 0 ? std::int8_t(0) : key); });
}
std::string Builder::keyOrEmptyToString(std::int8_t key) { return key < 0 ? std::string() : keyNameToString(key); }
std::string Builder::freqToString(float hz) { return print([&](std::ostream& o) { KVPlug::freq_type::write(o, hz); }); }
std::string Builder::centsToString(std::int32_t cents) {
  return print([&](std::ostream& o) { KVPlug::pitch_cent_type::write(o, cents); });
}
std::string Builder::tempoToString(float bpm) {
  return print([&](std::ostream& o) { KVPlug::tempo_traits::write(o, bpm); });
}
// Precision counts significant digits, not decimals: 12.345 gives "12.3" here and "12.345" from
// floatToString, which keeps the six digits print sets.
std::string Builder::float3ToString(float v) { return print([&](std::ostream& o) { o.precision(3); o << v; }); }
std::string Builder::floatToString(float v) { return print([&](std::ostream& o) { o << v; }); }
std::string Builder::muteToString(std::uint8_t mute) {
  switch (KVPlug::Soloable::Muted(mute)) {
  case KVPlug::Soloable::Muted::False: return "false";
  case KVPlug::Soloable::Muted::True: return "true";
  case KVPlug::Soloable::Muted::BySolo: return "by-solo";
  }
  // Reached when the byte matches none of the three states, so a bad value stops the writing
  // instead of entering the document.
  throw std::runtime_error("Unhandled value");
}
std::string Builder::colorToString(const KVUi::Color& c) { return c.toString(); }
std::string Builder::busToString(std::int32_t fxBus) {
  return print([&](std::ostream& o) { KVPlug::BusSelection::writeFxBus(o, fxBus, productBuses()); });
}
std::string Builder::idToString(const KVLib::UUID& id) { return id.toString(); }
std::string Builder::startToString(const KVPlug::StartOffset::Value& v) {
  return print([&](std::ostream& o) { KVPlug::StartOffset::write(o, v); });
}
// Each step is followed by a comma, the last one too: 1 and -2 give "1,-2,", and no steps give an
// empty string. The cast to int prints a number rather than a character.
std::string Builder::stepsToString(std::span<const std::int8_t> steps) {
  return print([&](std::ostream& o) {
    for (std::int8_t s : steps) o << int(s) << ',';
  });
}
std::string Builder::sourceToString(OMEngine::Modulation::Source s) { return OMEngine::Modulation::sourceText(s); }
std::string Builder::destToString(OMEngine::Modulation::Dest d) { return OMEngine::Modulation::destText(d); }

} // namespace OM
