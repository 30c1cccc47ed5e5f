// Modulation sources and destinations as text, with the older texts that files still hold.
#include <omengine/modulation.h>

#include <kvlib/text/lexical.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/param/miditext.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

namespace OMEngine::Modulation {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// The number after a prefix, as std::stoi reads it; out of [lo, hi] throws with the whole text.
int numberAfter(const std::string& text, std::size_t prefix, int lo, int hi) {
  int n = 0;
  // std::stoi's errors with the texts files and logs have always shown.
  try {
    n = std::stoi(text.substr(prefix));
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoi argument out of range");
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoi argument");
  }
  if (n < lo || n > hi) throw std::invalid_argument(text);
  return n;
}

template <std::size_t N>
std::optional<std::size_t> position(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

} // namespace

void writeSource(std::ostream& out, Source source) {
  const auto v = std::size_t(source);
  if (v >= sourceCount) throw KVLib::bad_lexical_cast(typeid(Source).name());
  if (isXControl(source)) out << "External Controller " << xControlIndex(source) + 1;
  else if (isMidiCtrl(source)) out << "Midi CC " << midiCtrlIndex(source);
  else out << sourceName(source);
}

std::ostream& operator<<(std::ostream& out, Source source) { return out << sourceName(source); }

std::string sourceText(Source source) {
  std::ostringstream out;
  writeSource(out, source);
  return out.str();
}

Dest readDest(const std::string& text) {
  if (text.size() > 10 && startsWith(text, "Send Level ")) return Dest(26 + numberAfter(text, 11, 1, 3));
  struct Legacy { std::string_view name; Dest dest; };
  static constexpr Legacy legacy[] = {{"Filter Freq", Dest::Filter1Freq}, {"Filter Res", Dest::Filter1Res},
                                      {"Filter Drive", Dest::Filter1Drive}, {"Amp", Dest::AEGAmp},
                                      {"Wave Start", Dest::Start},          {"Pwm", Dest::PulseWidth}};
  for (const auto& l : legacy)
    if (text == l.name) return l.dest;
  if (auto i = position(KVPlug::enum_names<Dest>::names, text)) return Dest(*i);
  throw std::invalid_argument(text);
}

Source readSource(const std::string& text) {
  constexpr std::string_view external = "External Controller ";
  if (startsWith(text, external))
    return Source(int(Source::FirstXControl) - 1 + numberAfter(text, external.size(), 1, int(xControlCount)));
  // Eight bits of controller land at most on the last source (37 + 255 = 292).
  if (startsWith(text, "Midi CC ")) return Source(int(Source::FirstMidiCtrl) + KVPlug::MidiCCNum::fromText(text));
  if (text == "Pressure") return Source::ChannelPressure;
  if (text.size() > 5 && startsWith(text, "Param "))
    return paramSource(std::uint8_t(numberAfter(text, 6, 0, int(paramSourceCount) - 1)));
  if (auto i = position(KVPlug::enum_names<Source>::names, text)) return Source(*i);
  // The controller list of older files names the low halves "... fine" rather than "... LSB".
  Midi::Ctrl c{};
  if (Midi::ctrlFromName(text, c)) return midiCtrlSource(std::uint8_t(c));
  throw std::invalid_argument(text);
}

} // namespace OMEngine::Modulation
