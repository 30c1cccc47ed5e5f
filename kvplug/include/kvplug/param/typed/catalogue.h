// Every typed value type the instrument instantiates over the plug-in framework's own units and
// the enumerations below the parameters (MIDI, knob and bus modes), by unit, range and default.
// Names read <unit>_<min>_<max>, "m" for a minus sign, with _d<default> where the default is
// not 0. The filters, effects, modulators, oscillators, wave types and the mute state declare
// theirs beside their enumerations (filters/paramenums.h and so on, soloable.h).
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/audio/buses.h>
#include <kvplug/midi/controllers.h>
#include <kvplug/param/miditext.h>
#include <kvplug/param/reldb.h>
#include <kvplug/param/typed/names.h>
#include <kvplug/param/typed/startoffset.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/param/units.h>

#include <cstdint>
#include <limits>
#include <ratio>

namespace KVPlug::ParamTypes {

template <typename T, long long Min, long long Max, long long Default = 0>
using B = simple_bounds<T, Min, Max, Default>;

using Bool = Param<bool, bool_traits, _NoBounds<bool>>;

// Linear levels, shown in percent.
using Level_m1_1 = Param<float, level_type, B<float, -1, 1>>;
using Level_m1_1_d1 = Param<float, level_type, B<float, -1, 1, 1>>;
using Level_m2_2 = Param<float, level_type, B<float, -2, 2>>;
using Level_0_1 = Param<float, level_type, B<float, 0, 1>>;
using Level_0_1_d1 = Param<float, level_type, B<float, 0, 1, 1>>;
using Level_0_2 = Param<float, level_type, B<float, 0, 2>>;

// Linear gain factors, shown in dB.
using Gain_0_1_d1 = Param<float, db_type, B<float, 0, 1, 1>>;
using Gain_0_2_d1 = Param<float, db_type, B<float, 0, 2, 1>>;
using Gain_0_3_d1 = Param<float, db_type, B<float, 0, 3, 1>>;
using Gain_0_20 = Param<float, db_type, B<float, 0, 20>>;
using Gain_0_64_d1 = Param<float, db_type, B<float, 0, 64, 1>>;

// Gains relative to unity (0 the factor 1), shown in dB.
using RelDb_m1_1 = Param<float, Modulation::relative_db, B<float, -1, 1>>;
using RelDb_m3_3 = Param<float, Modulation::relative_db, B<float, -3, 3>>;

using Phase_m100_100 = Param<float, eigen_freq_phase_type, B<float, -100, 100>>;
using Phase_0_100 = Param<float, eigen_freq_phase_type, B<float, 0, 100>>;

// Frequencies in Hz: the chorus and flanger rate 0.1 to 10, the LFO and sequencer rates, the
// filter cutoffs.
using Freq_0p1_10_d0p1 = Param<float, freq_type, RatioBounds<float, std::ratio<1, 10>, std::ratio<10>, std::ratio<1, 10>>>;
using Freq_m5_5 = Param<float, freq_type, B<float, -5, 5>>;
using Freq_m500_500 = Param<float, freq_type, B<float, -500, 500>>;
using Freq_m9_10 = Param<float, freq_type, B<float, -9, 10>>;
using Freq_0_5_d5 = Param<float, freq_type, B<float, 0, 5, 5>>;
using Freq_0_500_d500 = Param<float, freq_type, B<float, 0, 500, 500>>;
using FreqI_0_22050_d22050 = Param<std::int32_t, freq_type, B<std::int32_t, 0, 22050, 22050>>;
using FreqI_20_20000_d20000 = Param<std::int32_t, freq_type, B<std::int32_t, 20, 20000, 20000>>;

using Percent_m100_100 = Param<float, percent_type, B<float, -100, 100>>;
using Percent_0_100 = Param<float, percent_type, B<float, 0, 100>>;
using PercentI_m100_100 = Param<std::int32_t, percent_type, B<std::int32_t, -100, 100>>;
using PercentI_0_100 = Param<std::int32_t, percent_type, B<std::int32_t, 0, 100>>;
using PercentI_0_100_d50 = Param<std::int32_t, percent_type, B<std::int32_t, 0, 100, 50>>;
using PercentI_0_100_d75 = Param<std::int32_t, percent_type, B<std::int32_t, 0, 100, 75>>;

using Cents_m150_150 = Param<std::int32_t, pitch_cent_type, B<std::int32_t, -150, 150>>;
using Cents_m4800_4800 = Param<std::int32_t, pitch_cent_type, B<std::int32_t, -4800, 4800>>;
using Cents_m24000_24000 = Param<std::int32_t, pitch_cent_type, B<std::int32_t, -24000, 24000>>;
using Cents_0_150 = Param<std::int32_t, pitch_cent_type, B<std::int32_t, 0, 150>>;

using Plain_m12_12 = Param<float, plain_type, B<float, -12, 12>>;
using Plain_m8_8 = Param<float, plain_type, B<float, -8, 8>>;
using Plain_m6_6 = Param<float, plain_type, B<float, -6, 6>>;
using Plain_0_1 = Param<float, plain_type, B<float, 0, 1>>;
using Plain_0_2 = Param<float, plain_type, B<float, 0, 2>>;
using Plain_0_3 = Param<float, plain_type, B<float, 0, 3>>;
using Plain_0_500 = Param<float, plain_type, B<float, 0, 500>>;
// The whole signed 32-bit span; as a float its maximum is 2147483648.
using Plain_i32 = Param<float, plain_type, B<float, -2147483648LL, 2147483647LL>>;
using PlainI_i32 = Param<std::int32_t, plain_type, B<std::int32_t, -2147483648LL, 2147483647LL>>;
using PlainI_m1200_1200 = Param<std::int32_t, plain_type, B<std::int32_t, -1200, 1200>>;
using PlainI_m31_32 = Param<std::int32_t, plain_type, B<std::int32_t, -31, 32>>;
using PlainI_m3_6 = Param<std::int32_t, plain_type, B<std::int32_t, -3, 6>>;
using PlainI_0_4 = Param<std::int32_t, plain_type, B<std::int32_t, 0, 4>>;
using PlainI_0_100 = Param<std::int32_t, plain_type, B<std::int32_t, 0, 100>>;
using PlainI_0_1200 = Param<std::int32_t, plain_type, B<std::int32_t, 0, 1200>>;
using PlainI_1_32_d1 = Param<std::int32_t, plain_type, B<std::int32_t, 1, 32>>;
using PlainI16 = Param<std::int16_t, plain_type, B<std::int16_t, -32768, 32767>>;
using PlainI8_m11_11 = Param<std::int8_t, plain_type, B<std::int8_t, -11, 11>>;
using PlainI8_m5_6 = Param<std::int8_t, plain_type, B<std::int8_t, -5, 6>>;
using PlainI8_m2_2 = Param<std::int8_t, plain_type, B<std::int8_t, -2, 2>>;
using PlainU8_0_7 = Param<std::uint8_t, plain_type, B<std::uint8_t, 0, 7>>;
using PlainU8_0_100 = Param<std::uint8_t, plain_type, B<std::uint8_t, 0, 100>>;
using PlainU8_0_127 = Param<std::uint8_t, plain_type, B<std::uint8_t, 0, 127>>;
using PlainU8_1_6_d1 = Param<std::uint8_t, plain_type, B<std::uint8_t, 1, 6, 1>>;
// Declared with the default 0, which the bounds raise to 1.
using PlainU8_1_32_d1 = Param<std::uint8_t, plain_type, B<std::uint8_t, 1, 32>>;
using PlainU8_1_128_d1 = Param<std::uint8_t, plain_type, B<std::uint8_t, 1, 128>>;
using PlainU32 = Param<std::uint32_t, plain_type, _NoBounds<std::uint32_t>>;
using PlainU32_0_100 = Param<std::uint32_t, plain_type, B<std::uint32_t, 0, 100>>;
using PlainU32_0_127 = Param<std::uint32_t, plain_type, B<std::uint32_t, 0, 127>>;
using PlainU32_1_24_d1 = Param<std::uint32_t, plain_type, B<std::uint32_t, 1, 24>>;

using Pow2_m2_2 = Param<float, pow2_type, B<float, -2, 2>>;
using Tempo_0_300_d120 = Param<float, tempo_traits, B<float, 0, 300, 120>>;
using Memory = Param<std::uint64_t, mem_traits, std::numeric_limits<std::uint64_t>>;
// A signed time offset in milliseconds.
using Millis_m100000_100000 = Param<float, milliseconds_type, B<float, -100000, 100000>>;

using Key_0_127 = Param<std::int8_t, MidiKeyTraits, B<std::int8_t, 0, 127>>;
using Key_0_127_d127 = Param<std::int8_t, MidiKeyTraits, B<std::int8_t, 0, 127, 127>>;
using RootKey_m1_127 = Param<std::int8_t, RootKeyTraits, B<std::int8_t, -1, 127>>;
using Velocity_0_127 = Param<std::int8_t, midi_vel_traits, B<std::int8_t, 0, 127>>;
using Velocity_0_127_d127 = Param<std::int8_t, midi_vel_traits, B<std::int8_t, 0, 127, 127>>;
// Declared with the default 0, which the bounds raise to 1.
using Velocity_1_127_d1 = Param<std::int8_t, midi_vel_traits, B<std::int8_t, 1, 127>>;
using Velocity_m50_50 = Param<std::int8_t, midi_vel_traits, B<std::int8_t, -50, 50>>;
using Velocity_m127_127 = Param<std::int8_t, midi_vel_traits, B<std::int8_t, -127, 127>>;
// A key or velocity that may be -1 for none.
using KeyOrNone = Param<std::int8_t, bounds_traits<Key_0_127>, B<std::int8_t, -1, 127>>;
using VelocityOrNone = Param<std::int8_t, bounds_traits<Velocity_0_127>, B<std::int8_t, -1, 127>>;

using Time_0_100000 = Time<B<float, 0, 100000>>;
using Time_0_3000 = Time<B<float, 0, 3000>>;
using Time_0_500 = Time<B<float, 0, 500>>;
using Time_0_50_d5 = Time<B<float, 0, 50, 5>>;

using Beat = _Beat<BeatLengths>;
// The delay's lengths, longest first: position 0 is "--".
using BeatReversed = _Beat<BeatLengthsReversed>;

using Knob = EnumParam<KVLib::enum_sequence<KnobMode, 3>>;
using MidiChannel = EnumParam<KVLib::enum_sequence<Midi::Channel, 17>>;
using MidiCtrl = EnumParam<KVLib::enum_sequence<Midi::Ctrl, 128>>;
// The controllers with their numbers, "007: Main volume".
using MidiCtrlNumbered = EnumParam<pfx_midi_cc>;
// Mono and stereo.
using Bus = EnumParam<KVLib::enum_index<BusMode, BusMode::Mono, BusMode::Stereo>>;

} // namespace KVPlug::ParamTypes
