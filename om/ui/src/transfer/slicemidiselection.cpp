#include <om/ui/transfer/slicemidiselection.h>

namespace OM::Ui {

namespace {

std::vector<std::string> pathsOf(const std::vector<SliceMidiFile>& files) {
  std::vector<std::string> out;
  out.reserve(files.size());
  for (const SliceMidiFile& f : files) out.push_back(f.path);
  return out;
}

// The files of the selection that went last on this thread.
std::vector<SliceMidiFile>& keeper() {
  thread_local std::vector<SliceMidiFile> kept;
  return kept;
}

} // namespace

SliceMidiSelection::SliceMidiSelection(std::vector<SliceMidiFile> files) : FileSelection(pathsOf(files)) {
  keeper().clear();
  m_files = std::move(files);
}

SliceMidiSelection::~SliceMidiSelection() { keeper() = std::move(m_files); }

} // namespace OM::Ui
