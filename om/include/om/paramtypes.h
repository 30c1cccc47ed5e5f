// The typed value types over the product's own enumerations, as the model, the settings, the
// files and the editor hold them.
#pragma once

#include <kvlib/core/enumindex.h>
#include <kvplug/param/typed/values.h>

#include <cstddef>
#include <cstdint>

namespace OM::ParamTypes {

template <typename E, std::size_t N>
using Enum = KVPlug::EnumParam<KVLib::enum_sequence<E, N>>;

// The sound model and its automation keys.

// Settings and the mapping options.

} // namespace OM::ParamTypes
