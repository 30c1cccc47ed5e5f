// A mapping placed on the keyboard: the key and velocity range it answers, the inner corners of
// the crossfades at its edges, a mute switch and optional offsets of its group's sound. The
// engine sees it as a source mapping: for a note it asks the crossfade gain, the offsets and
// what to play, which for a region on a wave matrix is the cell the matrix's axes pick. Those
// note-start calls allocate nothing.
#pragma once

#include <om/model/layoutitem.h>
#include <om/model/mapping.h>
#include <om/model/wavematrix.h>

#include <omengine/channelstrip.h>
#include <omengine/soundparams.h>

#include <kvlib/core/refcount.h>
#include <kvplug/midi/note.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace OM {

class Region : public Mapping, public KVLib::WeakRefCountedT<int, int>, public OMEngine::SourceMapping {
public:
  static constexpr Midi::Bounds fullBounds{{0, 0}, {127, 127}};

  Region(Source source, Mode mode, std::optional<Tuning> tuning, Midi::Bounds bounds,
         std::optional<std::size_t> range = std::nullopt, std::optional<std::size_t> loop = std::nullopt,
         std::optional<std::size_t> release = std::nullopt);
  // std::runtime_error "should not reach" for an item without a wave or wave matrix.
  Region(const Ui::LayoutItem& item, Mode mode, std::optional<std::size_t> range = std::nullopt,
         std::optional<std::size_t> loop = std::nullopt, std::optional<std::size_t> release = std::nullopt);
  Region();
  // Offsets copied into an object of the copy's own; reference count 0.
  Region(const Region& other);
  Region(Region&& other) noexcept;
  Region& operator=(const Region& other);
  Region& operator=(Region&& other);
  ~Region() override;

  // The shared placeholder, made on first use and kept for the life of the module.
  static Region* none();
  static bool isNotNone(const Region* region) noexcept { return region != none(); }
  // A wave other than the none wave, or a matrix other than WaveMatrix::none.
  bool hasSource() const;

  const Midi::Bounds& bounds() const noexcept { return m_bounds; }
  const Midi::Bounds& fade() const noexcept { return m_fade; }
  const std::unique_ptr<OMEngine::SoundParameterOffsets>& offsets() const noexcept { return m_offsets; }
  void setOffsets(std::unique_ptr<OMEngine::SoundParameterOffsets> offsets) noexcept {
    m_offsets = std::move(offsets);
    offsetsChanged();
  }

  // An edge drags its fade corner along only while the two coincide; nothing goes below 0, a low
  // edge never above its high edge, a fade corner never past the other corner or its edge.
  void setLowKey(std::int8_t key);
  std::int8_t setHighKey(std::int8_t key);
  void setLowVelocity(std::int8_t velocity);
  std::int8_t setHighVelocity(std::int8_t velocity);
  void setFadeLowKey(std::int8_t key);
  void setFadeHighKey(std::int8_t key);
  void setFadeLowVelocity(std::int8_t velocity);
  void setFadeHighVelocity(std::int8_t velocity);
  // Both the bounds and the fade corners (no crossfade).
  void setBoundsAndFade(const Midi::Bounds& bounds) noexcept {
    m_bounds = m_fade = bounds;
    gainChanged();
  }
  // The fade corners brought inside the bounds.
  void clampFade() noexcept;
  void validate(std::optional<int> version);

  bool contains(Midi::Note note) const noexcept {
    return note.key >= m_bounds.low.key && note.key <= m_bounds.high.key && note.velocity >= m_bounds.low.velocity &&
           note.velocity <= m_bounds.high.velocity;
  }

  // The crossfade gain: 0 at an edge rising to 1 at its fade corner, keys and velocities apart,
  // the two multiplied.
  float gain(Midi::Note note) const noexcept override;
  const OMEngine::SoundParameterOffsets* soundOffsets() const override { return m_offsets.get(); }
  using Mapping::source;
  OMEngine::OscillatorSource& source() override { return *this; }
  // Itself, or for a matrix the cell its axes pick (advancing the matrix's counter).
  OMEngine::OscillatorSource& sourceFor(const OMEngine::SourceChoice& choice, Midi::Note note) override;
  OMEngine::OscillatorSource& select(const OMEngine::SourceChoice& choice) noexcept;

  bool isModified() const override;
  // The mapping's, and the offsets': a save that left them modified would never count as one.
  void markSaved() override;

  // The mapping's comparison, bounds, fades and offsets (same object, or equal); mute takes no
  // part.
  bool operator==(const Region& other) const;

private:
  std::unique_ptr<OMEngine::SoundParameterOffsets> m_offsets;
  Midi::Bounds m_bounds = fullBounds;
  Midi::Bounds m_fade = fullBounds;
};

} // namespace OM
