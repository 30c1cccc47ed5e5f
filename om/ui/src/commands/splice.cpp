#include <om/ui/commands/splice.h>

#include <om/model/group.h>
#include <om/model/program.h>
#include <om/model/region.h>
#include <om/sampler/wavename.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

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

SpliceCut prepareSpliceCut(const KVPlug::Wave::DataInfo& info, SpliceMapOptions::Source source,
                           std::vector<KVPlug::Wave::Range> stretches, std::optional<KVPlug::Wave::Range> range) {
  using Range = KVPlug::Wave::Range;
  using Segment = KVPlug::Wave::Segment;
  SpliceCut cut{{}, info};
  std::vector<Segment> kept;
  if (source == SpliceMapOptions::Source::Slices) {
    for (const Segment& s : info.loops) {
      if (spliceTakesSegment(s, range)) cut.ranges.emplace_back(s.start, s.end);
      else kept.push_back(s);
    }
  } else {
    cut.ranges = std::move(stretches);
    for (const Segment& s : info.loops)
      if (std::none_of(cut.ranges.begin(), cut.ranges.end(),
                       [&](const Range& r) { return r.start == s.start && r.end == s.end; }))
        kept.push_back(s);
  }
  cut.info.loops = std::move(kept);
  std::stable_sort(cut.ranges.begin(), cut.ranges.end(), [](const Range& a, const Range& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  return cut;
}

std::size_t findOrAddSegment(std::vector<KVPlug::Wave::Segment>& segments, KVPlug::Wave::Range range) {
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].start == range.start && segments[i].end == range.end) return i;
  segments.emplace_back(std::to_string(segments.size() + 1), range.start, range.end, KVPlug::Wave::Segment::Mode::None);
  return segments.size() - 1;
}

std::string spliceRangeText(KVPlug::Wave::Range range) {
  return std::to_string(range.start) + "->" + std::to_string(range.end);
}

std::vector<std::vector<LayoutItem>> dealVariations(const std::vector<LayoutItem>& items, std::uint8_t variations) {
  const std::size_t n = std::max<std::size_t>(1, variations);
  std::vector<std::vector<LayoutItem>> buckets(n);
  std::size_t i = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) {
      i = i + 1;
      if (i == n || items[k].root() != items[k - 1].root()) i = 0;
    }
    buckets[i].push_back(items[k]);
  }
  return buckets;
}

std::uint8_t spliceVariations(const SpliceMapOptions& o) {
  using Result = SpliceMapOptions::ResultType;
  int n = std::max<int>(1, o.variations);
  // One control key each, from the low one up to 127; one round-robin position each, up to 100.
  if (o.resultType == Result::KeyswitchControl) n = std::min(n, 128 - std::min<int>(o.controlLo, 127));
  else if (o.resultType == Result::KeyswitchRoundRobin && o.xAxis == OMEngine::Modulation::Source{}) n = std::min(n, 100);
  return std::uint8_t(n);
}

std::unique_ptr<OMEngine::KeySwitch> variationKeySwitch(const SpliceMapOptions& o, std::uint8_t variation) {
  using Result = SpliceMapOptions::ResultType;
  const int n = spliceVariations(o);
  if (n <= 1 || o.resultType == Result::Matrices) return nullptr;
  auto key = [](int v) { return std::int8_t(std::min(v, 127)); };
  auto ks = std::make_unique<OMEngine::KeySwitch>();
  ks->enabled = true;
  const int p = std::min<int>(variation, n - 1);
  if (o.resultType == Result::KeyswitchControl) {
    ks->keyLo = key(o.controlLo);
    ks->keyHi = key(o.controlHi);
    ks->keyLoLast = ks->keyHiLast = key(o.controlLo + p);
    if (p == 0) ks->keyDefault = ks->keyLoLast;
  } else if (o.xAxis != OMEngine::Modulation::Source{}) {
    ks->source = o.xAxis;
    // The 128 source values split into n ranges that meet and cover them all.
    ks->rangeLo = std::uint8_t(p * 128 / n);
    ks->rangeHi = std::uint8_t((p + 1) * 128 / n - 1);
  } else {
    ks->seqLength = std::uint8_t(n);
    ks->seqPos = std::uint8_t(p + 1);
  }
  return ks;
}

std::string spliceBaseName(const LayoutItem& item, const SpliceOrigins& origins) {
  return std::visit(
      [&](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, KVLib::Ref<Wave>> || std::is_same_v<S, KVLib::Ref<WaveMatrix>>) {
          if (!s) return {};
          if (auto it = origins.find(s.get()); it != origins.end() && it->second) return it->second->name();
          return s->name();
        } else {
          return {};
        }
      },
      item.source);
}

KVLib::Ref<Group> makeVariationGroup(const std::vector<LayoutItem>& items, std::uint8_t variation,
                                     const SpliceMapOptions& options, const SpliceOrigins& origins,
                                     std::vector<KVLib::Ref<Group>>& groups) {
  if (items.empty()) return nullptr;
  const LayoutItem& first = items.front();
  WaveNameFacts facts;
  facts.bounds = first.bounds;
  facts.rootKey = std::int8_t(first.root());
  facts.values = {variation};
  facts.baseName = spliceBaseName(first, origins);
  const std::string name = uniqueName(formatEditorWaveName(options.groupName, facts), groups,
                                      [](const KVLib::Ref<Group>& g) -> const std::string& { return g->name; });
  auto group = KVLib::makeRef<Group>(name);
  group->regions.reserve(items.size());
  for (const LayoutItem& item : items) group->regions.push_back(KVLib::makeRef<Region>(item, Mapping::Mode::Auto));
  groups.push_back(group);
  return group;
}

void renameNewWave(const LayoutItem& item, const SpliceMapOptions& options, std::uint8_t variation,
                   const std::vector<KVLib::Ref<Wave>>& waves) {
  const auto* held = std::get_if<KVLib::Ref<Wave>>(&item.source);
  if (!held || !*held) return;
  Wave& wave = **held;
  wave.info().bounds = item.bounds;
  WaveNameFacts facts;
  facts.bounds = wave.info().bounds;
  facts.rootKey = wave.info().rootKey <= 127 ? std::int8_t(wave.info().rootKey) : std::int8_t(-1);
  // The key pair: the item's low corner, else the default bounds' (key 0, velocity 0).
  facts.note = item.bounds ? item.bounds->low : Midi::Note{0, 0};
  facts.values = {variation};
  facts.baseName = wave.name();
  std::string name = uniqueName(formatEditorWaveName(options.sampleName, facts), waves,
                                [&](const KVLib::Ref<Wave>& w) -> std::string {
                                  // The wave's own present name does not clash with itself.
                                  return w.get() == &wave ? std::string() : w->name();
                                });
  wave.setName(std::move(name));
}

} // namespace OM::Ui
