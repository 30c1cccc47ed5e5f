// Automatic colours: what a new group or program slot that names no colour of its own is given,
// by the document readers, the importers and the editor's commands alike. With the user's palette
// its colours are used, else the built-in ones. The counter behind a first colour is per thread,
// so loads on several threads take no lock.
#pragma once

#include <om/settings/settings.h>

#include <kvlib/core/refcount.h>
#include <kvui/types/color.h>

#include <optional>
#include <span>
#include <vector>

namespace OM {

class Group;

// The built-in colours, in order.
std::span<const KVUi::Color> builtinColours() noexcept;

// The colour after previous in the palette's list, or in the built-in colours when the palette is
// null or empty: the first colour when previous is in neither or is the last. Without a previous
// colour, the list's entry at this thread's counter, which then advances.
KVUi::Color automaticColour(const std::optional<KVUi::Color>& previous, const Settings::Palette* palette);

// The group's automatic colour after the last of the previous groups (the importers pass none).
void assignGroupColor(Group& group, const std::vector<KVLib::Ref<Group>>& previous, const Settings::Palette& palette);

} // namespace OM
