// The built-in look's skin text, parsed into LookAndFeel::defaultSkin.
#pragma once

#include <string_view>

namespace KVUi {
std::string_view builtinSkinText() noexcept;
}
