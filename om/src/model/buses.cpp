#include <om/buses.h>

#include <om/ombrix.h>

#include <kvlib/text/lexical.h>
#include <kvplug/param/busnames.h>

#include <sstream>

namespace OM {

const KVPlug::BusLayout& productBuses() { return Ombrix::busLayout(); }

std::int32_t readSend(const std::string& text) {
  std::istringstream in(text);
  std::int32_t send = -1;
  KVPlug::BusSelection::read(in, send, productBuses());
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
