// The typed parameter values over the oscillators' enumerations.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/synth/noise.h>
#include <kvplug/synth/synthosc.h>
#include <kvplug/param/typed/values.h>

namespace KVPlug::ParamTypes {

using NoiseType = EnumParam<KVLib::enum_sequence<Synth::NoiseType, 3>>;
using OscillatorType = EnumParam<KVLib::enum_sequence<Synth::OscillatorType, 13>>;

} // namespace KVPlug::ParamTypes
