/*
 * Builds one layout entry from a segment of a wave or of a matrix; only a wave supplies root key,
 * fine tune and bounds.
 */
#include <om/model/layoutitem.h>

#include <om/model/wavematrix.h>

namespace OM::Ui {

LayoutItem::LayoutItem(KVLib::Ref<Wave> wave, std::size_t segment) : segment(segment) {
  const Wave::DataInfo& info = wave->info();
  rootKey = info.rootKey <= 127 ? info.rootKey : noRoot;
  fineTune = info.fineTune;
  bounds = info.bounds;
  // A segment number past the end of the loops leaves slice at its default.
  if (segment < info.loops.size()) {
    const auto mode = info.loops[segment].mode;
    slice = mode == KVPlug::Wave::Segment::Mode::Slice || mode == KVPlug::Wave::Segment::Mode::PinnedSlice;
  }
  source = std::move(wave);
}

LayoutItem::LayoutItem(KVLib::Ref<WaveMatrix> matrix, std::size_t segment)
    : source(std::move(matrix)), rootKey(noRoot), segment(segment) {}

} // namespace OM::Ui
