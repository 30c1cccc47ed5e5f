// The text of bus selections by the names of the product's bus layout: an output or effect bus
// a slot plays to ("Out 3", "FX 1", "--" for none), an input or any of those, or an effect bus
// alone; older files' short names ("S 1", "M 3", "Out 2 + 3") still read.
#pragma once

#include <kvplug/audio/buses.h>

#include <cstdint>
#include <iosfwd>
#include <string>

namespace KVPlug {

// The three value spaces, over a layout's inputs, outputs and internal (effect) buses:
// - send: -1 none, then the outputs, then the effect buses;
// - bus: the inputs, then the outputs, then the effect buses;
// - effect bus: the effect buses alone.
// Names that do not read throw std::invalid_argument with the line; values beyond the tables
// throw std::out_of_range.
class BusSelection {
public:
  using Layout = BusLayout;

  // The product's layout, installed once at start-up before any instance exists; the forms
  // without a layout argument use it (an empty layout until then). Not owned.
  static void setLayout(const Layout* layout) noexcept;
  static const Layout& layout() noexcept;

  static std::ostream& write(std::ostream& out, std::int32_t send) { return write(out, send, layout()); }
  static std::istream& read(std::istream& in, std::int32_t& send) { return read(in, send, layout()); }
  static std::ostream& write(std::ostream& out, std::int32_t send, const Layout& layout);
  // Reads the rest of the line.
  static std::istream& read(std::istream& in, std::int32_t& send, const Layout& layout);
  static std::int32_t parseSend(const std::string& line, const Layout& layout);

  static std::ostream& writeBus(std::ostream& out, std::int32_t bus, const Layout& layout);
  static std::istream& readBus(std::istream& in, std::int32_t& bus, const Layout& layout);
  static std::ostream& writeFxBus(std::ostream& out, std::int32_t fxBus, const Layout& layout);
  // "FX 1" is 0; outputs and "--" give negative values, which the parameter clamps.
  static std::istream& readFxBus(std::istream& in, std::int32_t& fxBus, const Layout& layout);
};

} // namespace KVPlug
