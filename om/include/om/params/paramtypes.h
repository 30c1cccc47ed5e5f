// The typed value types over the product's own enumerations, as the model, the settings, the
// files and the editor hold them.
#pragma once

#include <om/automation/automationkeys.h>
#include <om/model/groupparams.h>
#include <om/model/mapping.h>
#include <om/presets/automapper.h>
#include <om/presets/matrixgen.h>
#include <om/presets/nametokens.h>
#include <om/presets/samplerpreset.h>
#include <om/presets/splicemap.h>
#include <om/settings/progchangemode.h>
#include <om/settings/settings.h>
#include <om/settings/settingtypes.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/catalogue.h>
#include <kvplug/soloable.h>
#include <omengine/paramtypes.h>

#include <cstddef>
#include <cstdint>

namespace OM::ParamTypes {

using OMEngine::ParamTypes::Enum;

// The sound model and its automation keys.
using AutomationKey = Enum<Mapped, automationKeyCount>;
using Transposer = Enum<GroupParams::Transposer, 4>;
using MappingMode = Enum<Mapping::Mode, 4>;
using KVPlug::ParamTypes::MuteState;

// The mapping options (the settings' own types come from settingtypes.h).
using AutoMapAction = Enum<AutoMapperOptions::TokenAction, 8>;
using MatrixGenAction = Enum<MatrixGenOptions::TokenAction, 4>;
using SamplerDest = Enum<SamplerPreset::Dest, 2>;
using SamplerAxisType = Enum<SamplerPreset::MidiAxis::Type, 4>;
using SamplerMode = Enum<SamplerPreset::Mode, 3>;
using SpliceSource = Enum<SpliceMapOptions::Source, 4>;

// The lists whose values are not their positions, in the order of their name tables; editors
// hold them, hosts never see them.
using TokenSeparator = KVPlug::EnumParam<KVLib::enum_index<NameTokenSeparator, NameTokenSeparator::Space,
                                                           NameTokenSeparator::Underscore, NameTokenSeparator::Dash,
                                                           NameTokenSeparator::None>>;
static_assert(TokenSeparator::list_type::values == KVPlug::enum_names<NameTokenSeparator>::values);

} // namespace OM::ParamTypes
