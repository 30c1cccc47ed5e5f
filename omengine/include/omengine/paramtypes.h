// The typed value types over the engine's own enumerations, as parameters, presets and the
// editor hold them.
#pragma once

#include <omengine/arp.h>
#include <omengine/fxtype.h>
#include <omengine/insert.h>
#include <omengine/layer.h>
#include <omengine/modulation.h>
#include <omengine/quality.h>
#include <omengine/soundparams.h>
#include <omengine/sync.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/values.h>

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

} // namespace OMEngine::ParamTypes
