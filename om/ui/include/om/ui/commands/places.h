// The user's bookmarked folders (the settings' place list): tested, added, removed, replaced and
// toggled, each change one undo step "bookmark". A place stands for a folder: two local ones are
// the same when they reach the same file-system node (a symlinked folder is the place it links
// to), others when their URLs are equal. Nothing changes while no edit may begin. Editor thread.
#pragma once

#include <om/ui/core/editor.h>

#include <om/settings/settings.h>

#include <kvlib/vfs/item.h>

#include <cstddef>
#include <vector>

namespace OM::Ui {

bool isSamePlace(const KVLib::VFS::Item& a, const KVLib::VFS::Item& b);

// False for an empty reference.
bool isPlace(const Editor& editor, const KVLib::VFS::ItemRef& item);
// Appends a place (without alias) unless the item is one.
void addPlace(Editor& editor, const KVLib::VFS::ItemRef& item);
// Every place of the item goes.
void removePlace(Editor& editor, const KVLib::VFS::ItemRef& item);
// A place of the new item where the old one's first place stood; added at the end when the old
// item is no place.
void replacePlace(Editor& editor, const KVLib::VFS::ItemRef& oldItem, const KVLib::VFS::ItemRef& newItem);
// Replaces the place at the index; past the end, adds.
void setPlaceAt(Editor& editor, std::size_t index, const KVLib::VFS::ItemRef& item);
void togglePlace(Editor& editor, const KVLib::VFS::ItemRef& item);
// The whole list as one undo step named "bookmark" (state Places).
void setPlaces(Editor& editor, std::vector<KVLib::Ref<Place>> places);

} // namespace OM::Ui
