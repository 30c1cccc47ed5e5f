// The typed value types of the effect units' parameters, by unit, range and default (names read
// <unit>_<min>_<max>, "m" for a minus sign, with _d<default> where the default is not 0), and
// the three cubic tapers the units lay over frequencies and one gain.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvlib/math/remap.h>
#include <kvplug/filters/biquad.h>
#include <kvplug/filters/svfltp.h>
#include <kvplug/fx/delay.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/param/units.h>

#include <cstdint>
#include <ratio>

namespace KVPlug::FX::ParamTypes {

template <typename T, long long Min, long long Max, long long Default = 0>
using B = simple_bounds<T, Min, Max, Default>;

using Bool = Param<bool, bool_traits, _NoBounds<bool>>;
using Level_0_1 = Param<float, level_type, B<float, 0, 1>>;
using Level_0_1_d1 = Param<float, level_type, B<float, 0, 1, 1>>;
using Level_0_2 = Param<float, level_type, B<float, 0, 2>>;
using Level_m1_1 = Param<float, level_type, B<float, -1, 1>>;
using Level_m1_1_d1 = Param<float, level_type, B<float, -1, 1, 1>>;
using Gain_0_1_d1 = Param<float, db_type, B<float, 0, 1, 1>>;
using Gain_0_3_d1 = Param<float, db_type, B<float, 0, 3, 1>>;
using Freq_0_5_d5 = Param<float, freq_type, B<float, 0, 5, 5>>;
using Freq_0p1_10_d0p1 = Param<float, freq_type, RatioBounds<float, std::ratio<1, 10>, std::ratio<10>, std::ratio<1, 10>>>;
using Freq_0_500_d500 = Param<float, freq_type, B<float, 0, 500, 500>>;
using FreqI_20_20000_d20000 = Param<std::int32_t, freq_type, B<std::int32_t, 20, 20000, 20000>>;
using PercentI_0_100_d50 = Param<std::int32_t, percent_type, B<std::int32_t, 0, 100, 50>>;
// Declared with the default 0, which the bounds raise to 1.
using PlainI_1_32_d1 = Param<std::int32_t, plain_type, B<std::int32_t, 1, 32>>;
using Plain_m6_6 = Param<float, plain_type, B<float, -6, 6>>;
using Pow2_m2_2 = Param<float, pow2_type, B<float, -2, 2>>;
using Time_0_50_d5 = Time<B<float, 0, 50, 5>>;
using Time_0_500 = Time<B<float, 0, 500>>;
using Time_0_3000 = Time<B<float, 0, 3000>>;
// The delay's lengths: position 0 is "--", position 45 "16/1.".
using BeatReversed = _Beat<BeatLengthsReversed>;

using BiquadType = EnumParam<KVLib::enum_sequence<Filters::Biquad::Type, 11>>;
using BiquadPoles = EnumParam<KVLib::enum_sequence<Filters::Biquad::Poles, 3>>;
using SvfType = EnumParam<KVLib::enum_sequence<Filters::SvfLTP::Type, 10>>;
using SvfSlope = EnumParam<KVLib::enum_sequence<Filters::SvfLTP::Slope, 3>>;
using DelayMode = EnumParam<KVLib::enum_sequence<Delay::Mode, 3>>;
using DelaySync = EnumParam<KVLib::enum_sequence<Delay::Sync, 2>>;

// The cubic taper: a control moving linearly over the value sets lo + (hi - lo) × n³.
using Cubic = KVLib::Math::RemapExpFixed<3>;

} // namespace KVPlug::FX::ParamTypes
