// The typed value types over the engine's own enumerations, as parameters, presets and the
// editor hold them.
#pragma once

#include <omengine/busunits.h>
#include <omengine/fxtype.h>
#include <omengine/insert.h>
#include <omengine/layer.h>
#include <omengine/modulation.h>
#include <omengine/quality.h>
#include <omengine/soundparams.h>
#include <omengine/sync.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/fx/arprecord.h>
#include <kvplug/param/typed/values.h>

#include <cstdint>
#include <limits>

namespace OMEngine::ParamTypes {

template <typename E, std::size_t N>
using Enum = KVPlug::EnumParam<KVLib::enum_sequence<E, N>>;

using ArpMode = Enum<KVPlug::FX::Arpeggiator::Mode, 6>;
using FxKind = Enum<FxType, 19>;
using InsertType = Enum<Insert::Type, 15>;
using SyncMode = Enum<Sync, 4>;
using QualityLevel = Enum<Quality, 7>;
using Glide = Enum<GlideMode, 2>;
using FilterRouting = Enum<SoundParameters::FilterRoute, 2>;
using PlayMode = Enum<Layer::PlayMode, 5>;
using PolyMode = Enum<Layer::PolyMode, 3>;
using NotePrio = Enum<Layer::NotePrio, 3>;
using RoundRobinSource = Enum<RRSource, 5>;
using ModDest = Enum<Modulation::Dest, 46>;
// Positions of the 293 sources travel as unsigned 16-bit values.
using ModSource = Enum<Modulation::Source, Modulation::sourceCount>;

using Bus = KVPlug::Param<std::int32_t, bus_traits, std::numeric_limits<std::int32_t>>;
using FxBus = KVPlug::Param<std::int32_t, fx_bus_traits, KVPlug::simple_bounds<std::int32_t, 0, 6, 0>>;
using Send = KVPlug::Param<std::int32_t, send_traits, std::numeric_limits<std::int32_t>>;
// Spelled out as the whole unsigned range; it behaves as unbounded.
using Poly = KVPlug::Param<std::uint32_t, ChannelStrip::poly_traits, KVPlug::simple_bounds<std::uint32_t, 0, 4294967295LL, 0>>;

} // namespace OMEngine::ParamTypes
