// The typed value types over the editor's own units and enumerations.
#pragma once

#include <om/ui/dimensions.h>
#include <om/ui/startmenu.h>
#include <om/ui/wavesort.h>

#include <om/params/paramtypes.h>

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
