// A waveform: a wave of the model (its samples, or its peak data once a pixel spans more than 20
// frames) or the bare peak data of a file, one lane per channel for the first two channels.
// Horizontal zoom is a power of two over the scale at which the whole wave fits the visible
// width; the amplitude zoom multiplies by 1 to 9. Thin markers show where the wave is being
// played; they are polled on the idle tick and only the strips that changed are repainted.
// Style type "wave-drawer": its colour brush paints the wave (by default a red-yellow-red
// gradient down each lane), the element "playing" gives the markers' pen. UI thread only.
#pragma once

#include <om/model/wave.h>

#include <kvplug/wave/formats/peaks.h>
#include <kvui/components/component.h>
#include <kvui/graphics/background.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace OM::Ui {

class WaveDrawer : public KVUi::Component {
public:
  using Data = std::variant<std::monostate, KVLib::Ref<Wave>, std::shared_ptr<KVPlug::Wave::ReaPeaks>>;
  // The frames at which the wave is being played now.
  using Positions = std::function<std::vector<std::uint32_t>()>;

  // Above this many frames a pixel, a wave is drawn from its peaks.
  static constexpr double peakThreshold = 20;
  // Zooming in stops once a frame spans this many pixels.
  static constexpr double maxPixelsPerFrame = 40;

  explicit WaveDrawer(Positions positions = {});
  ~WaveDrawer() override;

  // Null shows nothing. Other data resets both zooms and the markers.
  void setWave(KVLib::Ref<Wave> wave);
  void setPeaks(std::shared_ptr<KVPlug::Wave::ReaPeaks> peaks);
  // Null while nothing or peak data is shown.
  KVLib::Ref<Wave> wave() const;
  const Data& data() const noexcept { return m_data; }

  // The horizontal exponent changes by dx (never below 0, not further in past 40 pixels a
  // frame), the amplitude zoom by dy (0 to 8); the scale follows the visible width.
  void zoom(int dx, int dy, bool force);
  int horizontalZoom() const noexcept { return m_zoom; }
  int amplitudeZoom() const noexcept { return m_gain; }
  double pixelsPerFrame() const noexcept { return m_pixelsPerFrame; }
  double framesPerPixel() const noexcept { return m_framesPerPixel; }
  // The markers the next paint draws, ascending.
  const std::vector<std::uint32_t>& positions() const noexcept { return m_positions; }
  const KVLib::Ref<KVUi::Brush>& wavePaint() const noexcept { return m_wavePaint; }
  const KVUi::Pen& markerPen() const noexcept { return m_markerPen; }

  KVUi::Size computeMinimalSize() override;
  std::uint8_t stretch() override { return 3; }
  void paintComponent(KVUi::Graphics& g) override;
  void resized() override;
  void applyStyle(const KVUi::Style& style) override;
  void idle() override;

protected:
  // The data at the current scale and style, within the graphics' clip.
  void paint(KVUi::Graphics& g, const Data& data);

private:
  void show(Data data);
  std::uint32_t length() const;
  std::uint8_t channels(const Data& data) const;
  void paintSamples(KVUi::Graphics& g, Wave& wave, double px0, double px1);
  void paintPeaks(KVUi::Graphics& g, const KVPlug::Wave::ReaPeaks& peaks, double px0, double px1);
  KVUi::Rect lane(std::size_t i, std::size_t lanes) const;
  double y(std::size_t i, std::size_t lanes, float v) const;
  void add(KVUi::Graphics& g, std::size_t i, std::size_t lanes, KVUi::Point a, KVUi::Point b);
  void flush(KVUi::Graphics& g, std::size_t i, std::size_t lanes);

  Data m_data;
  KVLib::Ref<KVUi::Brush> m_wavePaint;
  KVUi::Pen m_markerPen;
  double m_framesPerPixel = 1.0;
  double m_pixelsPerFrame = 1.0;
  int m_zoom = 0;
  int m_gain = 0;
  Positions m_provider;
  std::vector<std::uint32_t> m_positions;
  std::vector<KVUi::Point> m_points[2];
};

} // namespace OM::Ui
