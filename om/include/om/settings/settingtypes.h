// The typed value types over the settings' own enumerations, as the settings file reads them;
// om/params/paramtypes.h holds them with the rest of the product's.
#pragma once

#include <om/settings/progchangemode.h>
#include <om/settings/settings.h>

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/catalogue.h>
#include <omengine/paramtypes.h>

namespace OM::ParamTypes {

using OMEngine::ParamTypes::Enum;

using ProgramChange = Enum<ProgChangeMode, 3>;
using LoadExistingMode = Enum<SettingsBase::LoadExisting, 3>;
using LoadOutputsMode = Enum<SettingsBase::LoadOutputs, 3>;
using MidiEdit = Enum<SettingsBase::MIDIEditMode, 3>;
using PeaksPlacement = Enum<SettingsBase::PeaksInFolder, 3>;
using NewSampleFormat = Enum<SettingsBase::SampleFormat, 5>;
using SampleFolderNaming = Enum<SampleFolder, 3>;

// The lists whose values are not their positions, in the order of their name tables.
using EditorSize = KVPlug::EnumParam<KVLib::enum_index<
    SettingsBase::UiSize, SettingsBase::UiSize::Size1024x768, SettingsBase::UiSize::Size1280x768,
    SettingsBase::UiSize::Size1280x1024, SettingsBase::UiSize::Size1440x1024, SettingsBase::UiSize::Size1440x1080,
    SettingsBase::UiSize::Size1920x1080>>;
using MaxVoices = KVPlug::EnumParam<KVLib::enum_index<
    SettingsBase::VoiceCount, SettingsBase::VoiceCount::Voices128, SettingsBase::VoiceCount::Voices256,
    SettingsBase::VoiceCount::Voices512, SettingsBase::VoiceCount::Voices768, SettingsBase::VoiceCount::Voices1024,
    SettingsBase::VoiceCount::Voices1536, SettingsBase::VoiceCount::Voices2048, SettingsBase::VoiceCount::Voices4096>>;
static_assert(EditorSize::list_type::values == KVPlug::enum_names<SettingsBase::UiSize>::values);
static_assert(MaxVoices::list_type::values == KVPlug::enum_names<SettingsBase::VoiceCount>::values);

} // namespace OM::ParamTypes
