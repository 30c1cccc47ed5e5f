/*
 * Builds the plugin's bus layout once and turns bus text into numbers against that layout. Both
 * readers parse through a string stream and throw on text the parser rejects, so callers get
 * either a parsed number or an exception.
 */
#include <om/model/buses.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/busnames.h>

#include <sstream>
#include <string>

namespace OM {

namespace {

// One stereo input, twelve outputs (the first four stereo only), six effect buses.
KVPlug::BusLayout makeLayout() {
  using KVPlug::BusMode;
  KVPlug::BusLayout layout;
  layout.inputs.emplace_back("In 1", KVPlug::BusType::Aux, BusMode::Stereo);
  for (int i = 1; i <= 12; ++i)
    layout.outputs.emplace_back("Out " + std::to_string(i), BusMode::Stereo,
                                i <= 4 ? KVPlug::busModes({BusMode::Stereo})
                                       : KVPlug::busModes({BusMode::Stereo, BusMode::Mono}));
  for (int i = 1; i <= 6; ++i) layout.internal.emplace_back("FX " + std::to_string(i), BusMode::Stereo);
  return layout;
}

} // namespace

const KVPlug::BusLayout& productBuses() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const KVPlug::BusLayout layout = makeLayout();
  return layout;
}

std::int32_t readSend(const std::string& text) {
  std::istringstream in(text);
  std::int32_t send = -1;
  KVPlug::BusSelection::read(in, send, productBuses());
  // The outcome of the parse shows in the stream state, so it is tested before the number is
  // handed out.
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return send;
}

std::int32_t readFxBus(const std::string& text) {
  std::istringstream in(text);
  std::int32_t bus = 0;
  KVPlug::BusSelection::readFxBus(in, bus, productBuses());
  if (in.fail()) throw KVLib::bad_lexical_cast(text);
  return bus;
}

} // namespace OM
