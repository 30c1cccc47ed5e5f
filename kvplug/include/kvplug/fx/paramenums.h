// The typed parameter values over the effects' enumerations.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/fx/chordizer.h>
#include <kvplug/fx/delay.h>
#include <kvplug/param/typed/values.h>

namespace KVPlug::ParamTypes {

using ChordizerType = EnumParam<KVLib::enum_sequence<FX::Chordizer::Type, 11>>;
using DelayMode = EnumParam<KVLib::enum_sequence<FX::Delay::Mode, 3>>;
using DelaySync = EnumParam<KVLib::enum_sequence<FX::Delay::Sync, 2>>;

} // namespace KVPlug::ParamTypes
