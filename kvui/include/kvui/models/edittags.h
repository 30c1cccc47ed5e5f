// The tags of an edit gesture: 'EDITBEGI', any number of 'EDITCHNG', 'EDITEND '. Widgets report
// them as their widget events; code without widgets (an editor's window-less root) reports the
// same gestures with the same tags.
#pragma once

#include <kvui/models/event.h>

#include <cstdint>

namespace KVUi::Tags {
inline constexpr std::uint64_t editBegin = Event::tag("EDITBEGI");
inline constexpr std::uint64_t editChange = Event::tag("EDITCHNG");
inline constexpr std::uint64_t editEnd = Event::tag("EDITEND ");
} // namespace KVUi::Tags
