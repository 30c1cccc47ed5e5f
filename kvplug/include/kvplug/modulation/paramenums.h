// The typed parameter values over the modulators' enumerations.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/modulation/lfo.h>
#include <kvplug/modulation/seq.h>
#include <kvplug/param/typed/values.h>

namespace KVPlug::ParamTypes {

using LfoMode = EnumParam<KVLib::enum_sequence<Modulation::LFO::Mode, 2>>;
using LfoType = EnumParam<KVLib::enum_sequence<Modulation::LFO::Type, 5>>;
// The sequencer's reset shapes: the LFO types and Noise.
using LfoShape = EnumParam<KVLib::enum_sequence<Modulation::LFO::Type, 6>>;
using SeqNumSteps = EnumParam<KVLib::enum_sequence<Modulation::Seq::NumSteps, 7>>;
using SeqSyncMode = EnumParam<KVLib::enum_sequence<Modulation::Seq::SyncMode, 2>>;
using SeqStepInterpolation = EnumParam<KVLib::enum_sequence<Modulation::Seq::StepInterpolation, 2>>;

} // namespace KVPlug::ParamTypes
