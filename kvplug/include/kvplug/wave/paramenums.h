// The typed parameter values over the wave types' enumerations.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/wave/types.h>
#include <kvplug/param/typed/values.h>

namespace KVPlug::ParamTypes {

using SegmentMode = EnumParam<KVLib::enum_sequence<Wave::SegmentBase::Mode, 6>>;

} // namespace KVPlug::ParamTypes
