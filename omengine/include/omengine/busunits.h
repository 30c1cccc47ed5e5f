// The units of bus choices (an input, output or effect bus; an effect bus alone; an output or
// send destination) and of a channel strip's polyphony limit, for the typed values over them.
#pragma once

#include <kvlib/text/lexical.h>
#include <kvplug/param/busnames.h>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace OMEngine {

// The inputs, then the outputs, then the effect buses.
struct bus_traits {
  static std::ostream& write(std::ostream& out, std::int32_t bus) {
    return KVPlug::BusSelection::writeBus(out, bus, KVPlug::BusSelection::layout());
  }
  static std::istream& read(std::istream& in, std::int32_t& bus) {
    return KVPlug::BusSelection::readBus(in, bus, KVPlug::BusSelection::layout());
  }
};

// The effect buses alone, "FX 1" being 0.
struct fx_bus_traits {
  static std::ostream& write(std::ostream& out, std::int32_t bus) {
    return KVPlug::BusSelection::writeFxBus(out, bus, KVPlug::BusSelection::layout());
  }
  static std::istream& read(std::istream& in, std::int32_t& bus) {
    return KVPlug::BusSelection::readFxBus(in, bus, KVPlug::BusSelection::layout());
  }
};

// -1 for none ("--"), then the outputs, then the effect buses.
struct send_traits {
  static std::ostream& write(std::ostream& out, std::int32_t send) { return KVPlug::BusSelection::write(out, send); }
  static std::istream& read(std::istream& in, std::int32_t& send) { return KVPlug::BusSelection::read(in, send); }
};

struct ChannelStrip {
  // 0 is no limit.
  struct poly_traits {
    // One word: "-" or "unlimited" for no limit, else an unsigned number with the base of its
    // prefix; KVLib::bad_lexical_cast with the word for anything else.
    static std::istream& read(std::istream& in, std::uint32_t& poly) {
      std::string word;
      if (!(in >> word)) return in;
      poly = word == "-" || word == "unlimited" ? 0 : KVLib::lexical_cast<std::uint32_t>(word);
      return in;
    }
  };
};

} // namespace OMEngine
