#include <om/ui/core/layout.h>

#include <algorithm>
#include <cmath>

namespace OM::Ui {

namespace {

constexpr Midi::Bounds fullArea{{0, 0}, {127, 127}};

int clamp127(int v) noexcept { return std::clamp(v, 0, 127); }

Midi::Bounds makeBounds(int lowKey, int lowVel, int highKey, int highVel) noexcept {
  return {{std::int8_t(clamp127(lowKey)), std::int8_t(clamp127(lowVel))},
          {std::int8_t(clamp127(highKey)), std::int8_t(clamp127(highVel))}};
}

// Rooted for the layout: slices are laid out as rootless.
bool rooted(const LayoutItem& item) noexcept { return item.hasRoot() && !item.slice; }
int ownLowKey(const LayoutItem& item) noexcept { return item.bounds ? item.bounds->low.key : 0; }
int ownLowVelocity(const LayoutItem& item) noexcept { return item.bounds ? item.bounds->low.velocity : 0; }

// Items with own bounds only move by whole octaves toward the area's octave.
void octaveMove(std::vector<LayoutItem>& out, const Midi::Bounds& t, bool fill) {
  const int base = 12 * (t.low.key / 12);
  int n = 0;
  const int first = out.front().bounds->low.key;
  while (first + n < base) n += 12;
  while (first + n > base) n -= 12;
  if (n != 0) {
    std::erase_if(out, [n](const LayoutItem& item) {
      const int lo = item.bounds->low.key + n, hi = item.bounds->high.key + n;
      return (lo < 0 || lo > 127) && (hi < 0 || hi > 127);
    });
    for (LayoutItem& item : out) {
      Midi::Bounds& b = *item.bounds;
      b.low.key = std::int8_t(clamp127(b.low.key + n));
      b.high.key = std::int8_t(clamp127(b.high.key + n));
    }
  }
  if (fill && !out.empty()) {
    const std::int8_t lastHigh = out.back().bounds->high.key;
    for (auto it = out.rbegin(); it != out.rend() && it->bounds->high.key == lastHigh; ++it)
      it->bounds->high.key = std::max(t.high.key, it->bounds->high.key);
  }
}

void keySplit(std::vector<LayoutItem>& out, const std::optional<Midi::Bounds>& area, const Midi::Bounds& t,
              bool fitOctave, int width, bool fill) {
  const int count = int(out.size());
  int w = width;
  if (area && fill) w = std::max(w, (t.high.key - t.low.key) / count);
  const int w1 = w > 0 ? w - 1 : w;
  int cur = t.low.key;
  if (out.front().bounds) cur = std::max<int>(cur, out.front().bounds->low.key);
  int prev = cur;
  int n = 0;
  bool fitted = false;

  std::size_t runStart = 0;
  while (runStart < out.size()) {
    std::size_t runEnd = runStart + 1;
    while (runEnd < out.size() && ownLowKey(out[runEnd]) == ownLowKey(out[runStart])) ++runEnd;
    const bool lastRun = runEnd == out.size();

    std::size_t s = runStart;
    while (s < runEnd) {
      const LayoutItem& head = out[s];
      std::size_t e = s + 1;
      if (rooted(head)) {
        while (e < runEnd && out[e].rootKey == head.rootKey) ++e;
      } else if (head.bounds && *head.bounds != t) {
        const int headHigh = head.bounds->high.key;
        while (e < runEnd && (out[e].bounds ? out[e].bounds->high.key : t.high.key) == headHigh) ++e;
      }
      const bool last = e == runEnd;
      const int r = head.root();
      const int l = head.bounds ? head.bounds->high.key : t.high.key;

      if (fitOctave && !fitted && rooted(head)) {
        fitted = true;
        while (r + n < cur) n += 12;
        while (r + n - cur > 12) n -= 12;
      }
      const int rs = r + n;
      int hi;
      if (rooted(head)) {
        if (!last) hi = std::max(cur, n + (r + out[e].root()) / 2);
        else if (fill) hi = std::min<int>(t.high.key, l);
        else hi = std::min(l, std::max(2 * rs - cur, 2 * cur - prev));
      } else if (last && fill) {
        hi = t.high.key;
      } else {
        hi = std::min(cur + n + w1, l);
      }
      hi = std::min<int>(hi, t.high.key);
      if (!area && s == 0 && rooted(head) && hi > r) cur = r - std::min(r, hi - r);
      const int span = std::max(0, hi - cur);

      const int k = int(e - s);
      int v = t.low.velocity;
      for (std::size_t i = s; i < e; ++i) {
        LayoutItem& item = out[i];
        if (rooted(item)) item.rootKey = rs >= 0 && rs <= 127 ? std::uint8_t(rs) : LayoutItem::noRoot;
        int highKey = clamp127(cur + span);
        if (item.bounds && lastRun) highKey = std::max(highKey, clamp127(item.bounds->high.key + n));
        const int lowVelocity = std::max(v, ownLowVelocity(item));
        int highVelocity = t.high.velocity;
        if (i + 1 < e) {
          const LayoutItem& next = out[i + 1];
          // A next item without own bounds steps on too, so the layers stay ascending.
          if (!next.bounds || next.bounds->low.velocity == t.low.velocity)
            v = clamp127(v + std::max(1, (t.high.velocity - t.low.velocity) / k));
          else
            v = next.bounds->low.velocity;
          highVelocity = std::max(0, v - 1);
        }
        item.bounds = makeBounds(cur, lowVelocity, highKey, highVelocity);
        item.shifted = n != 0;
      }
      prev = cur;
      cur = cur + span + 1;
      s = e;
    }
    runStart = runEnd;
  }
}

LayoutItem plainCopy(const LayoutItem& in) {
  LayoutItem out;
  out.source = in.source;
  out.rootKey = in.rootKey;
  out.fineTune = in.fineTune;
  return out;
}

} // namespace

bool layoutLess(const LayoutItem& a, const LayoutItem& b) noexcept {
  if (a.root() != b.root()) return a.root() < b.root();
  if (!a.bounds || !b.bounds) return !a.bounds && b.bounds;
  return *a.bounds < *b.bounds;
}

std::vector<LayoutItem> layoutMappings(std::span<const LayoutItem> items, std::optional<Midi::Bounds> area,
                                       bool fitOctave, std::int8_t width, bool fill, bool keepBounds) {
  std::vector<LayoutItem> out(items.begin(), items.end());
  if (out.empty()) return out;
  std::stable_sort(out.begin(), out.end(), layoutLess);
  if (!keepBounds)
    for (LayoutItem& item : out) item.bounds.reset();
  const Midi::Bounds t = area.value_or(fullArea);
  if (std::all_of(out.begin(), out.end(), [](const LayoutItem& item) { return item.bounds.has_value(); }))
    octaveMove(out, t, fill);
  else
    keySplit(out, area, t, fitOctave, width, fill);
  return out;
}

std::vector<LayoutItem> layoutSequential(std::span<const LayoutItem> items, Midi::Bounds area, std::int8_t width) {
  std::vector<LayoutItem> out;
  out.reserve(items.size());
  const int w1 = width > 0 ? width - 1 : width;
  int k = area.low.key;
  for (const LayoutItem& in : items) {
    LayoutItem item = plainCopy(in);
    item.bounds = makeBounds(k, area.low.velocity, k + w1, area.high.velocity);
    k = clamp127(item.bounds->high.key + 1);
    out.push_back(std::move(item));
  }
  return out;
}

std::vector<LayoutItem> layoutVelocityLayers(std::span<const LayoutItem> items, Midi::Bounds area) {
  std::vector<LayoutItem> out;
  out.reserve(items.size());
  if (items.empty()) return out;
  const float step = std::max(1.0f, float(area.high.velocity - area.low.velocity) / float(items.size()));
  float e = area.low.velocity;
  for (const LayoutItem& in : items) {
    LayoutItem item = plainCopy(in);
    const long low = std::lround(out.empty() ? e : e + 1.0f);
    e += step;
    item.bounds = makeBounds(area.low.key, int(low), area.high.key, int(std::lround(e)));
    out.push_back(std::move(item));
  }
  out.back().bounds->high.velocity = area.high.velocity;
  return out;
}

Midi::Bounds sliceArea(std::size_t slices) noexcept {
  int low = 60;
  while (low > 0 && std::size_t(127 - low) < slices) low = std::max(0, low - 12);
  return makeBounds(low, 0, 127, 127);
}

std::vector<KVLib::Ref<Region>> makeSliceRegions(KVLib::Ref<Wave> wave,
                                                 const std::vector<KVPlug::Wave::Segment>& segments,
                                                 std::optional<Midi::Bounds> start, std::uint8_t width) {
  std::vector<std::size_t> slices;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i].isSlice()) slices.push_back(i);
  const Midi::Bounds area = start ? *start : sliceArea(slices.size());
  // Stable, so slices starting at the same frame keep their list order.
  std::stable_sort(slices.begin(), slices.end(),
                   [&](std::size_t a, std::size_t b) { return segments.at(a).start < segments.at(b).start; });
  std::vector<LayoutItem> items;
  items.reserve(std::max<std::size_t>(1, slices.size()));
  for (std::size_t i : slices) {
    LayoutItem item;
    item.source = i;
    item.rootKey = LayoutItem::noRoot;
    item.slice = true;
    items.push_back(std::move(item));
  }
  if (items.empty()) {
    LayoutItem item;
    item.source = std::size_t(0);
    item.rootKey = LayoutItem::noRoot;
    items.push_back(std::move(item));
  }
  // The setting's 0 lays out like 1; wider than the keyboard clamps at its top.
  const auto w = std::int8_t(std::clamp<int>(width, 1, 127));
  std::vector<KVLib::Ref<Region>> out;
  out.reserve(items.size());
  for (const LayoutItem& item : layoutSequential(items, area, w))
    out.push_back(KVLib::makeRef<Region>(Mapping::Source(std::in_place_index<0>, wave), Mapping::Mode::Auto,
                                         std::nullopt, *item.bounds, std::get<std::size_t>(item.source)));
  return out;
}

} // namespace OM::Ui
