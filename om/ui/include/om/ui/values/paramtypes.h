// The typed value types over the editor's own units and enumerations.
#pragma once

#include <om/ui/values/dimensions.h>
#include <om/ui/values/startmenu.h>

#include <om/params/paramtypes.h>
#include <om/presets/wavesort.h>

#include <cstddef>
#include <cstdint>

namespace OM::Ui::ParamTypes {

using OM::ParamTypes::Enum;

// The kind of a sound's start offset, as the start menu holds it: unbounded, although only
// 0 to 3 have names.
using StartKind = KVPlug::Param<std::uint64_t, StartMenu::index_trait, KVPlug::_NoBounds<std::uint64_t>>;
using EditorSize = Enum<Dimensions, 3>;
// One level of the wave reorder dialog's sort keys.
using WaveSortLevel = Enum<OM::WaveSort, 7>;

} // namespace OM::Ui::ParamTypes
