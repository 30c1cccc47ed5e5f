#include <om/ui/widgets/wavedrawer.h>

#include <kvplug/wave/data.h>
#include <kvui/graphics/graphics.h>
#include <kvui/skin/style.h>

#include <algorithm>
#include <cmath>

namespace OM::Ui {

namespace {

// Points gathered before a batch of segments is drawn.
constexpr std::size_t batch = 128;

const KVLib::Ref<KVUi::Brush>& defaultWavePaint() {
  static const KVLib::Ref<KVUi::Brush> paint = KVLib::makeRef<KVUi::LinearGradient>(
      KVUi::Point(0.5, 0), KVUi::Point(0.5, 1),
      std::vector<KVUi::GradientStop>{{0.0, KVUi::Color(255, 0, 0)},
                                      {0.4, KVUi::Color(255, 255, 0)},
                                      {0.6, KVUi::Color(255, 255, 0)},
                                      {1.0, KVUi::Color(255, 0, 0)}});
  return paint;
}

KVUi::Pen defaultMarkerPen() {
  return KVUi::Pen(KVLib::makeRef<KVUi::SolidColor>(KVUi::Color(204, 42, 42, 200)), KVUi::LineStyle::solid(), 1.0);
}

bool sameData(const WaveDrawer::Data& a, const WaveDrawer::Data& b) {
  if (a.index() != b.index()) return false;
  if (a.index() == 1) return std::get<1>(a).get() == std::get<1>(b).get();
  if (a.index() == 2) return std::get<2>(a).get() == std::get<2>(b).get();
  return true;
}

} // namespace

WaveDrawer::WaveDrawer(Positions positions)
    : m_wavePaint(defaultWavePaint()), m_markerPen(defaultMarkerPen()), m_provider(std::move(positions)) {
  setStyleType("wave-drawer");
  for (auto& p : m_points) p.reserve(batch);
}

WaveDrawer::~WaveDrawer() = default;

void WaveDrawer::setWave(KVLib::Ref<Wave> wave) {
  show(wave ? Data(std::in_place_index<1>, std::move(wave)) : Data());
}

void WaveDrawer::setPeaks(std::shared_ptr<KVPlug::Wave::ReaPeaks> peaks) {
  show(peaks ? Data(std::in_place_index<2>, std::move(peaks)) : Data());
}

KVLib::Ref<Wave> WaveDrawer::wave() const { return m_data.index() == 1 ? std::get<1>(m_data) : KVLib::Ref<Wave>(); }

void WaveDrawer::show(Data data) {
  if (sameData(data, m_data)) return;
  m_data = std::move(data);
  m_zoom = 0;
  m_gain = 0;
  m_positions.clear();
  zoom(0, 0, true);
  setWantsIdle(m_data.index() != 0 && bool(m_provider));
}

std::uint32_t WaveDrawer::length() const {
  switch (m_data.index()) {
  case 1: return std::get<1>(m_data)->info().frames;
  case 2: {
    const auto& peaks = *std::get<2>(m_data);
    const KVPlug::Wave::ReaPeaks::LevelView level = peaks.firstLevel();
    // A level's entries per channel keep the file layout's channel factor.
    const std::uint64_t channels = std::max<std::uint64_t>(1, peaks.channels());
    return std::uint32_t(std::uint64_t(level.size()) / channels * level.samplesPerPeak / channels);
  }
  default: return 1;
  }
}

std::uint8_t WaveDrawer::channels(const Data& data) const {
  switch (data.index()) {
  case 1: return std::get<1>(data)->info().channels;
  case 2: return std::get<2>(data)->channels();
  default: return 0;
  }
}

void WaveDrawer::zoom(int dx, int dy, bool force) {
  const int oldZoom = m_zoom, oldGain = m_gain;
  const double oldPixels = m_pixelsPerFrame;
  if (!(dx > 0 && m_pixelsPerFrame >= maxPixelsPerFrame)) m_zoom = std::max(0, m_zoom + dx);
  m_gain = std::clamp(m_gain + dy, 0, 8);
  const double frames = std::max<double>(1, length());
  m_pixelsPerFrame = visibleRect().width() / frames * std::ldexp(1.0, m_zoom);
  m_framesPerPixel = m_pixelsPerFrame > 0 ? 1.0 / m_pixelsPerFrame : 0.0;
  if (m_zoom != oldZoom || m_gain != oldGain || force || oldPixels == 0) {
    forceRecomputeTree(false);
    repaint();
  }
}

void WaveDrawer::resized() { zoom(0, 0, false); }

KVUi::Size WaveDrawer::computeMinimalSize() {
  KVUi::Size s = KVUi::Component::computeMinimalSize();
  s.w = std::max(s.w, 256.0);
  s.h = std::max(s.h, 64.0);
  if (m_zoom > 0 && m_data.index() == 1)
    s.w = std::max(s.w, std::max<double>(std::get<1>(m_data)->info().frames, 1) * m_pixelsPerFrame);
  return s;
}

void WaveDrawer::applyStyle(const KVUi::Style& style) {
  KVUi::Component::applyStyle(style);
  m_wavePaint = style.colorBrushValue(defaultWavePaint());
  if (!m_wavePaint) m_wavePaint = defaultWavePaint();
  const KVUi::Pen fallback = defaultMarkerPen();
  m_markerPen = fallback;
  style.element([&](const KVUi::Style& s) { m_markerPen = s.pen(fallback); }, "playing", "",
                std::vector<std::string>{});
}

void WaveDrawer::paintComponent(KVUi::Graphics& g) {
  KVUi::Component::paintComponent(g);
  if (m_data.index() == 0) return;
  g.setStroke(m_wavePaint);
  paint(g, m_data);
  if (m_positions.empty()) return;
  g.setPen(m_markerPen);
  const KVUi::Rect& b = bounds();
  for (std::uint32_t p : m_positions) {
    const double x = b.x1 + p * m_pixelsPerFrame;
    const KVUi::Point line[2] = {{x, b.y1}, {x, b.y2}};
    g.drawLines(line, 1);
  }
}

KVUi::Rect WaveDrawer::lane(std::size_t i, std::size_t lanes) const {
  const KVUi::Rect& b = bounds();
  const double h = b.height() / double(lanes);
  return KVUi::Rect(b.x1, b.y1 + double(i) * h, b.x2, b.y1 + double(i + 1) * h);
}

double WaveDrawer::y(std::size_t i, std::size_t lanes, float v) const {
  const KVUi::Rect r = lane(i, lanes);
  return r.y1 + r.height() / 2 - double(v) * r.height() / 2 * (m_gain + 1);
}

void WaveDrawer::add(KVUi::Graphics& g, std::size_t i, std::size_t lanes, KVUi::Point a, KVUi::Point b) {
  std::vector<KVUi::Point>& points = m_points[i];
  points.push_back(a);
  points.push_back(b);
  if (points.size() >= batch) flush(g, i, lanes);
}

void WaveDrawer::flush(KVUi::Graphics& g, std::size_t i, std::size_t lanes) {
  std::vector<KVUi::Point>& points = m_points[i];
  if (points.empty()) return;
  // Clipped to the lane, whose bounds the wave paint is fitted to.
  KVUi::Graphics::ClipScope clip(g, lane(i, lanes));
  g.drawLines(points.data(), points.size() / 2);
  points.clear();
}

void WaveDrawer::paint(KVUi::Graphics& g, const Data& data) {
  const KVUi::Rect& b = bounds();
  const KVUi::Rect clip = g.clipBounds();
  const double px0 = std::max(0.0, std::floor(clip.x1 - b.x1));
  const double px1 = std::min(b.width(), std::ceil(clip.x2 - b.x1) + 1);
  g.setLineWidth(1.0);
  g.setLineStyle(KVUi::LineStyle::solid());
  for (auto& p : m_points) p.clear();
  if (px1 <= px0) return;
  if (data.index() == 1) {
    Wave& w = *std::get<1>(data);
    if (m_framesPerPixel > peakThreshold) {
      if (!w.peaks()) w.setPeaks(std::make_shared<KVPlug::Wave::ReaPeaks>(w, KVLib::FS::FileStat{}));
      paintPeaks(g, *w.peaks(), px0, px1);
    } else {
      paintSamples(g, w, px0, px1);
    }
  } else if (data.index() == 2) {
    paintPeaks(g, *std::get<2>(data), px0, px1);
  }
}

void WaveDrawer::paintSamples(KVUi::Graphics& g, Wave& wave, double px0, double px1) {
  const std::uint32_t frames = wave.info().frames;
  const std::size_t lanes = std::min<std::size_t>(wave.info().channels, 2);
  if (frames == 0 || lanes == 0) return;
  const double left = bounds().x1;
  const double fpp = m_framesPerPixel, ppf = m_pixelsPerFrame;
  const bool polyline = fpp < 1.0;
  // One frame before the range and one after, so that the edges join their neighbours.
  const std::uint32_t f0 = std::uint32_t(std::clamp(std::floor(px0 * fpp) - 1, 0.0, double(frames)));
  const std::uint32_t f1 = std::uint32_t(std::clamp(std::ceil(px1 * fpp) + 1, 0.0, double(frames)));
  if (f1 <= f0) return;

  struct Lane {
    bool started = false;
    float previous = 0;   // the sample before the one being read
    double column = 0;    // min/max: the pixel column being gathered
    double next = 0;      // its next fractional frame position
    float low = 0, high = 0;
    bool any = false;
    float last = 0;       // the last value of the column before
    bool joined = false;  // whether there is one
  };
  Lane state[2];
  for (Lane& s : state) {
    s.column = std::floor(f0 / fpp);
    s.next = s.column * fpp;
  }
  auto emit = [&](std::size_t i, Lane& s) {
    if (s.any) {
      const double x = left + s.column + 0.5;
      double top = y(i, lanes, s.high), bottom = y(i, lanes, s.low);
      if (bottom - top < 1) bottom = top + 1;
      add(g, i, lanes, {x, top}, {x, bottom});
    }
    s.any = false;
    s.column += 1;
    s.next = std::max(s.next, s.column * fpp);
  };
  // Positions in [k - 1, k) read between the previous sample and this one.
  auto gather = [&](std::size_t i, Lane& s, double k, float value) {
    while (s.next < k) {
      const double t = s.next - (k - 1);
      const float v = float(s.previous + t * (value - s.previous));
      if (!s.any) {
        // Reaching back to the column before keeps steep parts unbroken.
        s.low = s.high = s.joined ? s.last : v;
        s.any = true;
      }
      s.low = std::min(s.low, v), s.high = std::max(s.high, v);
      s.next += 1;
      if (s.next >= (s.column + 1) * fpp) {
        emit(i, s);
        s.last = v;
        s.joined = true;
      }
    }
  };

  std::uint32_t k = f0;
  wave.process(
      [&](const KVPlug::Wave::Data& block, std::uint32_t offset, std::uint32_t count) {
        for (std::size_t i = 0; i < lanes; ++i) {
          if (i >= block.channels()) break;
          const float* samples = block.channel(i) + offset;
          Lane& s = state[i];
          for (std::uint32_t j = 0; j < count; ++j) {
            const double frame = double(k + j);
            const float v = samples[j];
            if (polyline) {
              const KVUi::Point here(left + frame * ppf, y(i, lanes, v));
              if (s.started) add(g, i, lanes, {left + (frame - 1) * ppf, y(i, lanes, s.previous)}, here);
            } else if (s.started) {
              gather(i, s, frame, v);
            } else {
              s.next = std::max(s.next, frame);
            }
            s.previous = v;
            s.started = true;
          }
        }
        k += count;
        return true;
      },
      f0, f1 - f0, 0);
  for (std::size_t i = 0; i < lanes; ++i) {
    Lane& s = state[i];
    // The last frame stands alone.
    if (!polyline && s.started && s.next <= double(k - 1)) {
      if (!s.any) s.low = s.high = s.joined ? s.last : s.previous, s.any = true;
      s.low = std::min(s.low, s.previous), s.high = std::max(s.high, s.previous);
    }
    if (!polyline) emit(i, s);
    flush(g, i, lanes);
  }
}

void WaveDrawer::paintPeaks(KVUi::Graphics& g, const KVPlug::Wave::ReaPeaks& peaks, double px0, double px1) {
  const std::size_t channels = peaks.channels();
  const std::size_t lanes = std::min<std::size_t>(channels, 2);
  if (lanes == 0) return;
  const double fpp = m_framesPerPixel;
  const KVPlug::Wave::ReaPeaks::LevelView level =
      peaks.levelFor(std::uint32_t(std::min(fpp, double(UINT32_MAX))));
  if (level.samplesPerPeak == 0 || level.channels == 0) return;
  const std::size_t entries = level.size() / channels;
  if (entries == 0) return;
  const double r = fpp / double(level.samplesPerPeak);
  const double left = bounds().x1;
  for (std::size_t i = 0; i < lanes; ++i) {
    for (double x = px0; x < px1; x += 1) {
      const double w = x * r;
      const std::size_t e = std::size_t(w);
      if (e >= entries) break;
      const KVPlug::Wave::ReaPeaks::Peak& a = level.first[e * channels + i];
      float hi = a.max, lo = a.min;
      bool last = e + 1 >= entries;
      if (r > 1) {
        // A column over several entries shows them all, so that no short burst is skipped.
        const std::size_t end = std::min(entries, std::max(e + 1, std::size_t((x + 1) * r)));
        for (std::size_t k = e + 1; k < end; ++k) {
          const KVPlug::Wave::ReaPeaks::Peak& b = level.first[k * channels + i];
          hi = std::max(hi, b.max);
          lo = std::min(lo, b.min);
        }
        last = end >= entries;
      } else if (!last) {
        const KVPlug::Wave::ReaPeaks::Peak& b = level.first[(e + 1) * channels + i];
        const float t = float(w - double(e));
        hi = a.max + t * (b.max - a.max);
        lo = a.min + t * (b.min - a.min);
      }
      const double cx = left + x + 0.5;
      add(g, i, lanes, {cx, y(i, lanes, hi)}, {cx, y(i, lanes, lo)});
      if (last) break;
    }
    flush(g, i, lanes);
  }
}

void WaveDrawer::idle() {
  if (!m_provider) return;
  std::vector<std::uint32_t> now = m_provider();
  std::sort(now.begin(), now.end());
  if (now == m_positions) return;
  const KVUi::Rect& b = bounds();
  auto strip = [&](std::uint32_t p) {
    const double x = b.x1 + p * m_pixelsPerFrame - m_markerPen.width;
    repaintRect(KVUi::Rect(x, b.y1, x + 2, b.y2));
  };
  std::size_t i = 0, j = 0;
  while (i < now.size() || j < m_positions.size()) {
    if (j >= m_positions.size() || (i < now.size() && now[i] < m_positions[j])) strip(now[i++]);
    else if (i >= now.size() || m_positions[j] < now[i]) strip(m_positions[j++]);
    else ++i, ++j;
  }
  m_positions = std::move(now);
}

} // namespace OM::Ui
