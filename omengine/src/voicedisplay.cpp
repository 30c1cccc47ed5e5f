#include <omengine/voicedisplay.h>

namespace OMEngine {

void VoiceDisplay::reserve(std::size_t voices) {
  for (Frame& f : m_frames) {
    f.voices.clear();
    f.voices.reserve(voices);
    f.block = 0;
  }
  m_back = 0;
  m_front = 1;
  m_published = 0;
  m_unshown = 0;
  m_shownActive = -1;
  m_untaken = 0;
  m_away = false;
  m_middle.store(2, std::memory_order_relaxed);
}

bool VoiceDisplay::due(std::int32_t frames, std::int32_t active, std::int32_t interval) noexcept {
  m_unshown = frames > interval - m_unshown ? interval : m_unshown + frames;
  if (m_unshown < interval && active == m_shownActive) return false;
  m_unshown = 0;
  m_shownActive = active;
  return true;
}

bool VoiceDisplay::watched(std::int32_t frames, std::int32_t idle) noexcept {
  // Only a hint, and the writer's own bit to read: the frames pass through the exchanges.
  const bool untaken = (m_middle.load(std::memory_order_relaxed) & fresh) != 0;
  if (m_away) {
    if (untaken) return false;
    m_away = false;
    m_untaken = 0;
    m_shownActive = -1;  // due at once
    return true;
  }
  if (!untaken) {
    m_untaken = 0;
    return true;
  }
  m_untaken = frames > idle - m_untaken ? idle : m_untaken + frames;
  if (m_untaken < idle) return true;
  begin();
  publish();
  m_away = true;
  return false;
}

VoiceDisplay::Frame& VoiceDisplay::begin() noexcept {
  Frame& f = m_frames[m_back];
  f.voices.clear();
  f.block = ++m_published;
  return f;
}

void VoiceDisplay::publish() noexcept {
  // Release: the reader that takes the frame sees it whole. Acquire: the frame handed back is
  // one the reader let go of before.
  m_back = std::uint8_t(m_middle.exchange(std::uint8_t(m_back | fresh), std::memory_order_acq_rel) & 3);
}

const VoiceDisplay::Frame& VoiceDisplay::latest() const noexcept {
  if (m_middle.load(std::memory_order_relaxed) & fresh)
    m_front = std::uint8_t(m_middle.exchange(m_front, std::memory_order_acq_rel) & 3);
  return m_frames[m_front];
}

} // namespace OMEngine
