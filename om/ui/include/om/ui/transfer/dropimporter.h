// Drops on the key and velocity layouts (slot panel, wave list, region list, map view) turned
// into layout items for the automatic layout, and the laid-out items into regions. Dropped waves
// and matrices, and waves loaded for a drop of files, stay referenced from the collection until
// clear, so that the regions made later find them and nothing is loaded twice. Editor thread.
#pragma once

#include <om/ui/core/editor.h>

#include <om/model/bank.h>
#include <om/model/layoutitem.h>
#include <om/model/region.h>

#include <kvui/components/transferhandler.h>

#include <optional>
#include <variant>
#include <vector>

namespace OM::Ui {

class DropImporter {
public:
  using Loaded = std::optional<std::variant<KVLib::Ref<Wave>, KVLib::Ref<WaveMatrix>>>;
  static constexpr Midi::Bounds defaultBounds = Region::fullBounds;

  explicit DropImporter(const Editor& editor);

  // One item per dropped wave, matrix or region (its position), or per dropped file that holds a
  // wave or a matrix: sample files are loaded into bank (a bank of its own when null) at once,
  // others become items that name their position in the file list. Nothing for anything else.
  std::vector<LayoutItem> collect(const KVUi::TransferSupport& support, Bank* bank);
  void clear() { m_loaded.clear(); }
  const std::vector<Loaded>& loaded() const noexcept { return m_loaded; }

  // The regions of the laid-out items: dropped waves and matrices played as they are; dropped
  // regions imported (taking the item's bounds, their fades moved along, unless pasted); files
  // loaded into bank (when loadFiles is set, and merged into the editor's bank as one edit),
  // then found there by location (std::runtime_error "Unmappable: " and the location when not).
  // An item of the wrong kind throws std::bad_variant_access, a position past the list
  // std::out_of_range.
  std::vector<KVLib::Ref<Region>> makeRegions(const KVUi::TransferSupport& support, Bank& bank,
                                              const std::vector<LayoutItem>& items, bool loadFiles);
  // Loading into a fresh bank; a cancelled load gives no regions.
  std::vector<KVLib::Ref<Region>> makeRegions(const KVUi::TransferSupport& support, const std::vector<LayoutItem>& items);
  // Nothing is loaded: the files must be in bank.
  std::vector<KVLib::Ref<Region>> makeRegions(const KVUi::TransferSupport& support, Bank& bank,
                                              const std::vector<LayoutItem>& items);

private:
  Editor m_editor;
  std::vector<Loaded> m_loaded;
};

} // namespace OM::Ui
