// The typed parameter values over the filters' enumerations.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/param/typed/values.h>

namespace KVPlug::ParamTypes {

using BiquadType = EnumParam<KVLib::enum_sequence<Filters::Biquad::Type, 11>>;
using BiquadPoles = EnumParam<KVLib::enum_sequence<Filters::Biquad::Poles, 3>>;
using SvfType = EnumParam<KVLib::enum_sequence<Filters::SvfLTP::Type, 10>>;
using SvfSlope = EnumParam<KVLib::enum_sequence<Filters::SvfLTP::Slope, 3>>;

} // namespace KVPlug::ParamTypes
