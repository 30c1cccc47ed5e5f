// The product's buses by name, as documents and the host state give a slot's, group's or
// effect's output and send destinations ("Out 3", "FX 1", "--" for none).
#pragma once

#include <kvplug/audio/buses.h>

#include <cstdint>
#include <string>

namespace OM {

// The plug-in's own layout (Ombrix::busLayout answers it), whether or not an instance exists.
const KVPlug::BusLayout& productBuses();

// Sends by their names: -1 none, the outputs, then the effect buses. Text that does not read
// throws std::invalid_argument or KVLib::bad_lexical_cast.
std::int32_t readSend(const std::string& text);
// Effect buses alone: "FX 1" is 0; outputs and "--" give negative values.
std::int32_t readFxBus(const std::string& text);

} // namespace OM
