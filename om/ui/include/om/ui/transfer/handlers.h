// The editor's transfer handlers: the base of its list and table handlers (which cell a drag
// began on, the row at which a drop or paste inserts), the completion of a move between the
// lists of groups, regions and sound sets, the handler that loads files dropped on a panel, and
// the filter that keeps such drops away from the list handlers it chains. UI thread only.
#pragma once

#include <om/ui/core/editor.h>

#include <om/loader/loader.h>
#include <om/model/bank.h>

#include <kvlib/core/notifications.h>
#include <kvui/components/transferhandler.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace OM::Ui {

class TableTransferHandler : public KVUi::TransferHandler {
public:
  static constexpr std::size_t noIndex = std::size_t(-1);

  // With a point: the cell under it and the point's offset inside it, kept in the support.
  void prepareExport(KVUi::TransferSupport& support) override;
  // The row a drop's location names (a KVUi::TableCell, in model order when toModel is set, or
  // a list index; none past the end appends), else, for a paste, the lead row of a table's or
  // list's selection or the row count when nothing is selected; noIndex for anything else.
  virtual std::size_t insertIndex(const KVUi::TransferSupport& support, bool toModel);
};

// After a move inserted the moved items into list at index: their old entries in the list go (on
// both sides of the block). When none were there, the items came from another list of the active
// performance's programs, which loses them in an undoable step of its own state (group list,
// sound list, region list). Never fails; items found nowhere stay where they are.
void finishMove(Editor& editor, std::vector<KVLib::Ref<Group>>& list, const std::vector<KVLib::Ref<Group>>& moved,
                std::size_t index);
void finishMove(Editor& editor, std::vector<KVLib::Ref<Region>>& list, const std::vector<KVLib::Ref<Region>>& moved,
                std::size_t index);
void finishMove(Editor& editor, std::vector<KVLib::Ref<SoundParams>>& list,
                const std::vector<KVLib::Ref<SoundParams>>& moved, std::size_t index);

// Takes drops of files the filter accepts (in a container, any item), loads them through the
// file import, then tells its listeners with the drop, the editor and the bank that holds what
// was loaded. A cancelled load answers none; other failures are reported through the plug-in.
class GlobalTransferHandler : public KVUi::TransferHandler,
                              public KVLib::Notifications<const KVUi::TransferSupport&, Editor&, Bank&> {
public:
  GlobalTransferHandler(Editor& editor, Loader::KindFilter filter);
  ~GlobalTransferHandler() override;

  Editor& editor() const noexcept;
  const Loader::KindFilter& filter() const noexcept;

  // Copy for a file list of which the filter accepts something, else none. std::bad_any_cast
  // when the list flavour's data is no URL list.
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
  KVUi::Transfer import(KVUi::TransferSupport& support) override;
  // The panel is not repainted after a drop.
  void dropDone(KVUi::TransferSupport& support, KVUi::Transfer action) override;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// Chains handlers, but refuses every drop that holds a file the loader knows, so that it reaches
// a file handler further out.
class TransferFilter : public KVUi::ChainedTransferHandler {
public:
  explicit TransferFilter(KVLib::Ref<KVUi::TransferHandler> inner);
  KVUi::Transfer canImport(KVUi::TransferSupport& support) override;
};

// The URL list of a drop of files; empty when the drop offers none. std::bad_any_cast when the
// flavour's data is no URL list.
std::vector<KVLib::URL> droppedUrls(const KVUi::Transferable& transferable);

} // namespace OM::Ui
