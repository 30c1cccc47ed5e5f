/*
 * Keeps the user's list of bookmarked places in the settings. Adding, removing and replacing copy
 * the list, change the copy and pass it to setPlaces, which swaps the whole list as one undoable
 * action. Entries are matched by isSamePlace, so a place is found again even when it is reached
 * through another proxy item.
 */
#include <om/ui/commands/places.h>

#include "commands/commands_platform.h"

#include <om/ui/undo/lambdaaction.h>

#include <algorithm>

namespace OM::Ui {

namespace {

// The item a place (or a proxy of another kind) stands for.
const KVLib::VFS::Item& target(const KVLib::VFS::Item& item) {
  // Follows proxies inward until something that is not a proxy; a proxy that wraps nothing stands
  // for itself.
  const KVLib::VFS::Item* at = &item;
  while (auto* proxy = dynamic_cast<const KVLib::VFS::ProxyItem*>(at)) {
    if (!proxy->wrapped()) break;
    at = proxy->wrapped().get();
  }
  return *at;
}

// No value for an item that is not a local file or whose node cannot be read; isSamePlace then
// compares URLs instead.
std::optional<std::pair<std::uint64_t, std::uint64_t>> localNode(const KVLib::VFS::Item& item) {
  const KVLib::URL url = item.url();
  if (url.scheme() != "file") return std::nullopt;
  try {
    return detail::fileNode(url.localPath());
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace

bool isSamePlace(const KVLib::VFS::Item& a, const KVLib::VFS::Item& b) {
  const KVLib::VFS::Item& x = target(a);
  const KVLib::VFS::Item& y = target(b);
  if (&x == &y) return true;
  // Nodes decide only when both items have one, so two different paths to one node count as the
  // same place.
  const auto nx = localNode(x), ny = localNode(y);
  if (nx && ny) return *nx == *ny;
  return x.url() == y.url();
}

bool isPlace(const Editor& editor, const KVLib::VFS::ItemRef& item) {
  if (!item) return false;
  const auto& places = editor.settings().places;
  return std::any_of(places.begin(), places.end(),
                     [&](const KVLib::Ref<Place>& p) { return p && isSamePlace(*p, *item); });
}

void addPlace(Editor& editor, const KVLib::VFS::ItemRef& item) {
  if (!item || isPlace(editor, item)) return;
  std::vector<KVLib::Ref<Place>> places = editor.settings().places;
  places.push_back(KVLib::makeRef<Place>(item, std::string()));
  setPlaces(editor, std::move(places));
}

void removePlace(Editor& editor, const KVLib::VFS::ItemRef& item) {
  if (!isPlace(editor, item)) return;
  std::vector<KVLib::Ref<Place>> places = editor.settings().places;
  // Removes every matching entry, not just the first.
  std::erase_if(places, [&](const KVLib::Ref<Place>& p) { return p && isSamePlace(*p, *item); });
  setPlaces(editor, std::move(places));
}

// The new item takes the position of the first match. If the old item is not a place the new one
// is appended, and a null new item leaves the list as it was.
void replacePlace(Editor& editor, const KVLib::VFS::ItemRef& oldItem, const KVLib::VFS::ItemRef& newItem) {
  if (!isPlace(editor, oldItem)) {
    addPlace(editor, newItem);
    return;
  }
  if (!newItem) return;
  std::vector<KVLib::Ref<Place>> places = editor.settings().places;
  auto it = std::find_if(places.begin(), places.end(),
                         [&](const KVLib::Ref<Place>& p) { return p && isSamePlace(*p, *oldItem); });
  *it = KVLib::makeRef<Place>(newItem, std::string());
  setPlaces(editor, std::move(places));
}

void setPlaceAt(Editor& editor, std::size_t index, const KVLib::VFS::ItemRef& item) {
  const auto& places = editor.settings().places;
  if (index >= places.size()) {
    addPlace(editor, item);
    return;
  }
  // Holds its own reference, since the list that `places` refers to is overwritten during the
  // replacement. replacePlace then searches by identity, not by index.
  const KVLib::VFS::ItemRef old = places[index];
  replacePlace(editor, old, item);
}

void togglePlace(Editor& editor, const KVLib::VFS::ItemRef& item) {
  if (isPlace(editor, item)) removePlace(editor, item);
  else addPlace(editor, item);
}

// The one place where canEdit is tested for the functions above.
void setPlaces(Editor& editor, std::vector<KVLib::Ref<Place>> places) {
  if (!editor.canEdit()) return;
  // The action keeps this pointer for undo, so the settings must outlive it.
  Settings* settings = &editor.settings();
  std::vector<KVLib::Ref<Place>> before = settings->places;
  // Both lambdas copy their list rather than moving it out, so that undo and redo can be repeated.
  editor.execute(std::make_unique<LambdaAction>(
      "bookmark", State::Places, [settings, places = std::move(places)] { settings->places = places; },
      [settings, before = std::move(before)] { settings->places = before; }));
}

} // namespace OM::Ui
