// The typed value types over the product's own enumerations, as the model, the settings, the
// files and the editor hold them.
#pragma once

#include <om/automationkeys.h>
#include <om/groupparams.h>
#include <om/mapping.h>
#include <om/progchangemode.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/values.h>
#include <kvplug/soloable.h>

#include <cstddef>
#include <cstdint>

namespace OM::ParamTypes {

template <typename E, std::size_t N>
using Enum = KVPlug::EnumParam<KVLib::enum_sequence<E, N>>;

// The sound model and its automation keys.
using AutomationKey = Enum<Mapped, automationKeyCount>;
using Transposer = Enum<GroupParams::Transposer, 4>;
using MappingMode = Enum<Mapping::Mode, 4>;
using ProgramChange = Enum<ProgChangeMode, 3>;
// The same type as KVPlug::ParamTypes::MuteState.
using MuteState = Enum<KVPlug::Soloable::Muted, 3>;

// Settings and the mapping options.

} // namespace OM::ParamTypes
