#include "builtin.h"

namespace KVUi {

// The rules of the built-in look arrive with its backgrounds and icons; until then the default
// skin holds no rules and every style reads its defaults.
std::string_view builtinSkinText() noexcept { return ""; }

} // namespace KVUi
