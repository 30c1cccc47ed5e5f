#include <om/ui/commands/splice.h>

namespace OM::Ui {

bool spliceTakesSegment(const KVPlug::Wave::Segment& segment, std::optional<KVPlug::Wave::Range> range) {
  using Mode = KVPlug::Wave::Segment::Mode;
  const bool loop =
      segment.mode == Mode::Forward || segment.mode == Mode::Backward || segment.mode == Mode::Bidirectional;
  if (loop) return false;
  return !range || (range->start < segment.end && segment.start < range->end);
}

std::pair<std::vector<LayoutItem>, std::vector<LayoutItem>> splitForLayout(const std::vector<LayoutItem>& items) {
  std::pair<std::vector<LayoutItem>, std::vector<LayoutItem>> out;
  for (const LayoutItem& item : items) (item.hasRoot() && !item.slice ? out.first : out.second).push_back(item);
  return out;
}

std::string loopFinderProgress(double fraction) { return std::to_string(int(fraction * 100)) + "%"; }

std::string loopDetectProgress(const std::string& name, double fraction) {
  return name + ": " + loopFinderProgress(fraction);
}

} // namespace OM::Ui
