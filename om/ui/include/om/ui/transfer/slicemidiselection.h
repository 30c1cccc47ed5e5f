// Slice MIDI files offered to a drop target as a file list. A drop target may read the files
// after the drag ended, so a selection that goes hands its files to a keeper of its thread,
// which lets them go when the next selection is made or goes, or when the thread ends.
#pragma once

#include <om/ui/commands/slicemidi.h>

#include <kvui/transfer/platform.h>

#include <vector>

namespace OM::Ui {

class SliceMidiSelection : public KVUi::FileSelection {
public:
  explicit SliceMidiSelection(std::vector<SliceMidiFile> files);
  ~SliceMidiSelection() override;
  SliceMidiSelection(const SliceMidiSelection&) = delete;
  SliceMidiSelection& operator=(const SliceMidiSelection&) = delete;

private:
  std::vector<SliceMidiFile> m_files;
};

} // namespace OM::Ui
