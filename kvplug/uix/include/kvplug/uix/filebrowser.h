// FileBrowser: the generic panel in which the user browses folders of the virtual file system.
// A toolbar (back, forward, "up", "reload", a drop-down of places that also shows the current
// folder, a favourite toggle), a sortable table of the current folder's entries (icon, name,
// size) and a drop-down of file-type filters. It knows nothing of samples or programs: the owner
// gives the places, the file types and the favourite predicates, and hears what the user does
// through FileBrowserEvent:
//   'FILELIST' a listing begins (a listener may refuse it by throwing std::invalid_argument),
//   'FILELISE' it ended (or was refused), 'FILEOPEN' a file was opened, 'FILESLCT' the selection
//   changed and is not empty, 'FILERCLK' a right press on a selection (set handled to claim it),
//   'FILEBMRK' the favourite toggle was set.
// Every navigation by the user is a step of a history of at most 20 (back, forward, and the
// mouse's side buttons); the view state holds the folder, the history, the filter and the table's
// scroll position. Hidden items never show; a filter keeps every container. Listings run on the
// UI thread; a provider that notifies from another thread must post to it (RunLoop::post).
#pragma once

#include <kvlib/vfs/item.h>
#include <kvui/graphics/background.h>
#include <kvui/graphics/bitmap.h>
#include <kvui/components/layouts.h>
#include <kvui/models/event.h>
#include <kvui/models/listmodel.h>
#include <kvui/transfer/filetypes.h>
#include <kvui/transfer/flavour.h>
#include <kvui/transfer/transfer.h>
#include <kvui/transfer/transferable.h>
#include <kvui/undo/queue.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KVPlug::Uix {

class FileBrowser;

namespace FileTags {
inline constexpr std::uint64_t list = KVUi::Event::tag("FILELIST");
inline constexpr std::uint64_t listed = KVUi::Event::tag("FILELISE");
inline constexpr std::uint64_t open = KVUi::Event::tag("FILEOPEN");
inline constexpr std::uint64_t select = KVUi::Event::tag("FILESLCT");
inline constexpr std::uint64_t rightClick = KVUi::Event::tag("FILERCLK");
inline constexpr std::uint64_t bookmark = KVUi::Event::tag("FILEBMRK");
} // namespace FileTags

struct FileBrowserEvent : KVUi::Event::Object<FileBrowser> {
  KVLib::VFS::ItemRef item;
  KVLib::VFS::ItemRef folder;
};

class FileBrowser : public KVUi::Panel, public KVUi::Event::Source<FileBrowserEvent> {
public:
  using ItemRef = KVLib::VFS::ItemRef;
  using Predicate = std::function<bool(const ItemRef&)>;
  using Matcher = std::function<bool(const ItemRef&, const KVUi::FilterGroup&)>;
  using Icon = std::variant<std::monostate, std::string, KVLib::VFS::Type, KVLib::Ref<KVUi::Background>>;
  using IconProvider = std::function<Icon(const ItemRef&)>;

  static constexpr int tableId = 0x5441424C;     // 'TABL': the table's scroll pane
  static constexpr int fileTypesId = 0x46495459;  // 'FITY': the file-type drop-down

  // places: a list of Values holding ItemRefs; fileTypes: the filters offered, in order (an
  // "All Files" entry switches filtering off); an empty matcher matches the item's path against
  // the filter's patterns. Both predicates must be given.
  FileBrowser(std::shared_ptr<KVUi::ListModel> places, std::vector<std::reference_wrapper<const KVUi::FilterGroup>> fileTypes,
              Predicate isFavourite, Predicate canBeFavourite, Matcher matcher = {}, bool history = true,
              bool showForward = false);
  ~FileBrowser() override;

  ItemRef current() const;
  // Opens by kind: containers are listed, files reported ('FILEOPEN'), links followed; a step of
  // the history unless told otherwise (the folder a browser starts in).
  void open(const ItemRef& item, bool addHistory = true);
  void reload();
  void up();
  // Opens the item's folder and selects it.
  void reveal(const ItemRef& item);
  // In listing order.
  std::vector<ItemRef> selectedItems() const;
  ItemRef selectedItem() const;

  void setIcon(KVLib::VFS::Type kind, KVLib::Ref<KVUi::Background> icon);
  // The extension in lower case, without the dot.
  void setIcon(const std::string& extension, KVLib::Ref<KVUi::Background> icon);
  void setIconProvider(IconProvider provider);
  // The icon the table shows for an item; null for none.
  KVLib::Ref<KVUi::Background> iconFor(const ItemRef& item) const;

  // The history, null without one.
  KVUi::Undo::Queue* history() const;
  void back();
  void forward();
  // Chooses file-type filter i (out of range: none) as the drop-down does.
  void chooseFileType(std::size_t i);

  // The rows as listed.
  struct Entry {
    ItemRef item;
    std::string name;
    std::uint64_t size = 0;
    KVLib::VFS::Type kind = KVLib::VFS::Type::other;
    mutable KVLib::Ref<KVUi::Background> icon;
  };
  const std::vector<Entry>& entries() const;
  // Row indices of the listing, ascending.
  std::vector<std::size_t> selectedRows() const;
  // Selects rows of the listing (replacing the selection) and tells the listeners.
  void selectRows(const std::vector<std::size_t>& rows);
  // What a drag or a copy of the selection offers; null without a selection.
  std::unique_ptr<KVUi::Transferable> createTransferable();
  // The icon of the lowest selected row at its own size; null without one.
  KVLib::Ref<KVUi::Bitmap> dragImage() const;
  // The drag out of the selection, from the table.
  KVUi::Transfer dragOut(const KVUi::Point& at);
  // Return or Enter, a double click: opens the one selected row.
  void activate();

  std::optional<std::vector<std::uint8_t>> saveState() override;
  // A damaged state ends the reading there; nothing is thrown.
  void restoreState(const std::vector<std::uint8_t>& state) override;
  void onAttached(KVUi::Component* parent) override;
  void applyStyle(const KVUi::Style& style) override;

  class Impl;

private:
  friend class Impl;
  void send(std::uint64_t tag, ItemRef item, ItemRef folder) const;
  std::shared_ptr<Impl> m_impl;
};

// The in-process flavour of items of the virtual file system that are no local files.
const KVUi::DataFlavour& itemURLFlavour();

// The text of a size in memory units: 1536 gives "1.5 K", 500 "500 ", 0 "0".
std::string memoryText(std::uint64_t bytes);

} // namespace KVPlug::Uix

namespace KVLib::VFS {
// An item in a KVUi::Value (the places, the places drop-down's display) shows its full path.
inline std::ostream& operator<<(std::ostream& out, const ItemRef& item) { return out << (item ? item->path() : std::string()); }
} // namespace KVLib::VFS
