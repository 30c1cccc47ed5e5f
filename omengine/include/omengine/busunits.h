// The units of bus choices (an input, output or effect bus; an effect bus alone; an output or
// send destination), for the typed values over them; a strip's polyphony limit has its own.
#pragma once

#include <omengine/channelstrip.h>

#include <kvplug/param/busnames.h>

#include <cstdint>
#include <istream>
#include <ostream>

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

} // namespace OMEngine
