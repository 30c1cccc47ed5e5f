// The typed value types over the product's own enumerations, as the model, the settings, the
// files and the editor hold them.
#pragma once

#include <om/automapper.h>
#include <om/automationkeys.h>
#include <om/groupparams.h>
#include <om/mapping.h>
#include <om/matrixgen.h>
#include <om/nametokens.h>
#include <om/progchangemode.h>
#include <om/samplerpreset.h>
#include <om/settings.h>
#include <om/splicemap.h>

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
using ProgramChange = Enum<ProgChangeMode, 3>;
using KVPlug::ParamTypes::MuteState;

// Settings and the mapping options.
using LoadExistingMode = Enum<SettingsBase::LoadExisting, 3>;
using LoadOutputsMode = Enum<SettingsBase::LoadOutputs, 3>;
using MidiEdit = Enum<SettingsBase::MIDIEditMode, 3>;
using PeaksPlacement = Enum<SettingsBase::PeaksInFolder, 3>;
using NewSampleFormat = Enum<SettingsBase::SampleFormat, 5>;
using SampleFolderNaming = Enum<SampleFolder, 3>;
using AutoMapAction = Enum<AutoMapperOptions::TokenAction, 8>;
using MatrixGenAction = Enum<MatrixGenOptions::TokenAction, 4>;
using SamplerDest = Enum<SamplerPreset::Dest, 2>;
using SamplerAxisType = Enum<SamplerPreset::MidiAxis::Type, 4>;
using SamplerMode = Enum<SamplerPreset::Mode, 3>;
using SpliceSource = Enum<SpliceMapOptions::Source, 4>;

// The lists whose values are not their positions, in the order of their name tables; editors
// hold them, hosts never see them.
using EditorSize = KVPlug::EnumParam<KVLib::enum_index<
    SettingsBase::UiSize, SettingsBase::UiSize::Size1024x768, SettingsBase::UiSize::Size1280x768,
    SettingsBase::UiSize::Size1280x1024, SettingsBase::UiSize::Size1440x1024, SettingsBase::UiSize::Size1440x1080,
    SettingsBase::UiSize::Size1920x1080>>;
using MaxVoices = KVPlug::EnumParam<KVLib::enum_index<
    SettingsBase::VoiceCount, SettingsBase::VoiceCount::Voices128, SettingsBase::VoiceCount::Voices256,
    SettingsBase::VoiceCount::Voices512, SettingsBase::VoiceCount::Voices768, SettingsBase::VoiceCount::Voices1024,
    SettingsBase::VoiceCount::Voices1536, SettingsBase::VoiceCount::Voices2048, SettingsBase::VoiceCount::Voices4096>>;
using TokenSeparator = KVPlug::EnumParam<KVLib::enum_index<NameTokenSeparator, NameTokenSeparator::Space,
                                                           NameTokenSeparator::Underscore, NameTokenSeparator::Dash,
                                                           NameTokenSeparator::None>>;
static_assert(EditorSize::list_type::values == KVPlug::enum_names<SettingsBase::UiSize>::values);
static_assert(MaxVoices::list_type::values == KVPlug::enum_names<SettingsBase::VoiceCount>::values);
static_assert(TokenSeparator::list_type::values == KVPlug::enum_names<NameTokenSeparator>::values);

} // namespace OM::ParamTypes
