#include <omengine/voicematrix.h>

#include <omengine/voicekernels.h>

#include <bit>

namespace OMEngine {

namespace {

using Modulation::Dest;
using Modulation::Entry;
using Modulation::Source;

bool isModulator(Source s) noexcept { return Modulation::inSources(s, Source::AEG, Source::Seq3); }
bool isKeyOrVelocity(Source s) noexcept { return Modulation::inSources(s, Source::Key, Source::VelocityStrip); }
// Everything from pitch bend on: the channel's, the controllers, the automation parameters.
bool isMidi(Source s) noexcept { return std::uint16_t(s) >= std::uint16_t(Source::PitchBend); }
bool isNoteStart(Dest d) noexcept {
  return d == Dest::Start || d == Dest::Delay || d == Dest::Unison || d == Dest::UnisonStart;
}

enum class Group { Dynamic, Controller, Static, None };

Group groupOf(const Entry& e) noexcept {
  if (e.frozen) return Group::Static;
  if (isModulator(e.source) || isModulator(e.via)) return Group::Dynamic;
  if (isMidi(e.source) || isMidi(e.via)) return Group::Controller;
  if (isKeyOrVelocity(e.source) && (e.via == Source{} || isKeyOrVelocity(e.via))) return Group::Static;
  return Group::None;
}

VoiceModEntry make(const Entry& e, std::int32_t index, VoiceMatrix::Host& host) noexcept {
  VoiceModEntry m;
  m.row = &e;
  m.index = index;
  m.low = e.amount;
  m.high = e.additive ? e.amount + e.amountVia : e.amountVia;
  m.dest = host.destination(e.destination);
  m.source = host.liveSource(e.source);
  m.via = e.via == Source{} ? nullptr : host.liveSource(e.via);
  m.localSource = m.source ? 0 : host.sourceValue(e.source);
  m.localVia = e.via == Source{} || m.via ? 0 : host.sourceValue(e.via);
  if (isMidiDriven(e.source)) m.sourceType = std::uint16_t(e.source);
  if (isMidiDriven(e.via)) m.viaType = std::uint16_t(e.via);
  return m;
}

void latch(VoiceModEntry& m) noexcept {
  if (m.source) m.localSource = *m.source;
  if (m.via) m.localVia = *m.via;
  m.source = m.via = nullptr;
  m.smoothed = m.value();
}

} // namespace

std::size_t blockSlot(Dest d) noexcept {
  switch (d) {
  case Dest::Pitch: return 0;
  case Dest::PulseWidth: return 1;
  case Dest::LoopStart: return 2;
  case Dest::LoopEnd: return 3;
  case Dest::LoopDirection: return 4;
  case Dest::PitchRaw: return 5;
  case Dest::InsertPar1: return 6;
  case Dest::InsertPar2: return 7;
  case Dest::Send1Level: return 8;
  case Dest::Send2Level: return 9;
  case Dest::Send3Level: return 10;
  case Dest::Filter1Freq: return 11;
  case Dest::Filter1Res: return 12;
  case Dest::Filter1Drive: return 13;
  case Dest::Filter2Freq: return 14;
  case Dest::Filter2Res: return 15;
  case Dest::Filter2Drive: return 16;
  case Dest::FilterBalance: return 17;
  case Dest::Volume: return 18;
  case Dest::Pan: return 19;
  case Dest::UnisonSpread: return 20;
  case Dest::UnisonPan: return 21;
  case Dest::UnisonDepth: return 22;
  default: return 25;
  }
}

float controllerSourceValue(std::uint8_t msb, std::int32_t lsb, bool fine14) noexcept {
  if (fine14 && lsb >= 0 && lsb < 128) return float(msb * 128 + lsb) * 6.103888e-05f;
  return float(msb) / 127.0f;
}

namespace {
float rowValue(const VoiceModEntry& m, float s, float v) noexcept {
  const float a = curveValue(m.row->sourceCurve, s);
  const float c = curveValue(m.row->viaCurve, v);
  return a * (m.low + c * (m.high - m.low));
}
} // namespace

float VoiceModEntry::value() const noexcept {
  return rowValue(*this, source ? *source : localSource, via ? *via : localVia);
}


float VoiceModEntry::current(bool tablesSame) noexcept {
  bool same = true;
  return detail::currentOf(*this, tablesSame, same);
}

void VoiceMatrix::bind(const Entry* rows, Host& host) noexcept {
  m_still = m_restStill = m_dynamicSame = m_summed = false;
  host.settleSources();
  std::size_t n = 0;
  for (Group g : {Group::Dynamic, Group::Controller, Group::Static}) {
    for (std::size_t i = 0; i < Modulation::matrixSize; ++i) {
      const Entry& e = rows[i];
      if (!e.isActive() || isNoteStart(e.destination) || e.source == Source{} || groupOf(e) != g) continue;
      VoiceModEntry m = make(e, std::int32_t(i), host);
      if (g == Group::Controller) m.smoothed = m.value();
      if (g == Group::Static) latch(m);
      m_entries[n++] = m;
    }
    if (g == Group::Dynamic) m_dynamic = n;
    if (g == Group::Controller) m_controller = n;
  }
  m_static = n;
  bindLive(host);
}

void VoiceMatrix::bindNoteStart(const Entry* rows, Host& host) noexcept {
  host.settleSources();
  for (std::size_t i = 0; i < Modulation::matrixSize; ++i) {
    const Entry& e = rows[i];
    if (!e.isActive() || !isNoteStart(e.destination)) continue;
    VoiceModEntry m = make(e, std::int32_t(i), host);
    latch(m);
    if (m.dest) *m.dest += m.smoothed;
  }
}

void VoiceMatrix::clear() noexcept {
  for (std::size_t i = 0; i < m_static; ++i)
    if (m_entries[i].dest) *m_entries[i].dest = 0;
}

inline float VoiceMatrix::rowSum(std::size_t i, bool tablesSame, bool& still, bool& same) noexcept {
  VoiceModEntry& m = m_entries[i];
  // A dynamic row's kept value does not hold (see addLiveDynamic).
  if (i < m_dynamic) return detail::currentOf<false>(m, tablesSame, same);
  if (i >= m_controller) return m.smoothed;
  const bool holds = tablesSame && m.keptHolds;
  // A settled glide took the kept value as its target (the value moves only below, which
  // takes it again): while that holds the glide stays, and so does `still` (a row whose kept
  // value holds reads no live value).
  if (holds && m.settled) return m.smoothed;
  bool unused = true;
  const float x = holds ? m.kept : detail::currentOf(m, tablesSame, unused);
  // Once a step towards the same value changes no bit, every later one would not either.
  if (!m.settled || std::bit_cast<std::uint32_t>(x) != std::bit_cast<std::uint32_t>(m.glideTarget)) {
    const float next = 0.03125f * x + 0.96875f * m.smoothed;
    m.settled = std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(m.smoothed);
    m.smoothed = next;
    m.glideTarget = x;
  }
  // Its next value is this one while the glide has settled on what the row reads, and the
  // row reads only values kept beside it (refresh changes them between slices).
  still = still && m.settled && !m.source && !m.via;
  return m.smoothed;
}

template <bool Afresh>
inline void VoiceMatrix::sumRows() noexcept {
  const std::uint64_t writes = KVPlug::Modulation::Curve::tableWrites();
  const bool tablesSame = writes == m_tableWrites;
  m_tableWrites = writes;
  bool rest = true, same = true;
  // Read once: through the rows' stores every row would load it again.
  const std::uint64_t firstRows = m_firstRows;
  for (std::size_t i = 0; i < m_static; ++i) {
    const float v = rowSum(i, tablesSame, rest, same);
    if (float* const dest = m_entries[i].dest) {
      // The first row adds to the 0 a clear would have left.
      if constexpr (Afresh) *dest = (firstRows >> i & 1 ? 0.0f : *dest) + v;
      else *dest += v;
    }
  }
  m_restStill = rest;
  m_dynamicSame = same;
  m_still = rest && m_dynamic == 0;
  m_summed = true;
}

void VoiceMatrix::add() noexcept { sumRows<false>(); }

void VoiceMatrix::addMovingAfresh() noexcept {
  // Most matrices: every row moves, every destination is moving (see addMoving).
  if (m_movingRowCount == m_static) return sumRows<true>();
  clearMoving();
  addMoving();
}

void VoiceMatrix::addMoving() noexcept {
  // Most matrices hold no row into a destination of latched rows alone: all of them move.
  if (m_movingRowCount == m_static) return add();
  // As add(): every row it works out is here, in its order; the others are latched.
  const std::uint64_t writes = KVPlug::Modulation::Curve::tableWrites();
  const bool tablesSame = writes == m_tableWrites;
  m_tableWrites = writes;
  bool rest = true, same = true;
  for (std::size_t k = 0; k < m_movingRowCount; ++k) {
    const std::size_t i = m_movingRows[k];
    const float v = rowSum(i, tablesSame, rest, same);
    if (m_entries[i].dest) *m_entries[i].dest += v;
  }
  m_restStill = rest;
  m_dynamicSame = same;
  m_still = rest && m_dynamic == 0;
}

bool VoiceMatrix::isMoving(const float* dest) const noexcept {
  for (std::size_t k = 0; k < m_movingDestCount; ++k)
    if (m_movingDests[k] == dest) return true;
  return false;
}

template <bool Afresh>
inline void VoiceMatrix::sumLive() noexcept {
  // A table written since the caller asked leaves the count behind: the next block sums every
  // row again.
  const bool tablesSame = KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  bool same = true;
  // Read once, as in sumRows.
  const std::uint64_t liveFirst = m_liveFirst;
  for (std::size_t k = 0; k < m_liveRowCount; ++k) {
    const std::size_t i = m_liveRows[k];
    VoiceModEntry* row = &m_entries[i];
    // Held in a register: GCC would work the row's address out again at every field.
    asm("" : "+r"(row));
    VoiceModEntry& m = *row;
    float* const dest = m.dest;
    // Most live rows read a modulator: their value is worked out here, without the glide's tests.
    const float v = i < m_dynamic ? detail::currentOf<false>(m, tablesSame, same) : liveControllerSum(i, tablesSame);
    // The first row adds to the 0 clearLive would have left.
    if constexpr (Afresh) *dest = (liveFirst >> k & 1 ? 0.0f : *dest) + v;
    else *dest += v;
  }
  m_dynamicSame = same;
}

void VoiceMatrix::addLive() noexcept { sumLive<false>(); }

void VoiceMatrix::addLiveAfresh() noexcept { sumLive<true>(); }

float VoiceMatrix::liveControllerSum(std::size_t i, bool tablesSame) noexcept {
  bool rest = m_restStill, same = true;
  const float v = rowSum(i, tablesSame, rest, same);
  m_restStill = rest;
  return v;
}

bool VoiceMatrix::isLive(const float* dest) const noexcept {
  for (std::size_t k = 0; k < m_liveDestCount; ++k)
    if (m_liveDests[k] == dest) return true;
  return false;
}

void VoiceMatrix::bindLive(Host& host) noexcept {
  m_liveRowCount = m_liveDestCount = 0;
  for (std::size_t i = 0; i < m_static; ++i) {
    float* const d = m_entries[i].dest;
    if (!d) continue;
    bool live = !host.holdsSum(d);
    for (std::size_t j = 0; j < m_dynamic && !live; ++j) live = m_entries[j].dest == d;
    if (!live) continue;
    m_liveRows[m_liveRowCount++] = std::uint8_t(i);
    if (!isLive(d)) m_liveDests[m_liveDestCount++] = d;
  }
  m_liveDynamic = true;
  for (std::size_t k = 0; k < m_liveRowCount; ++k) m_liveDynamic = m_liveDynamic && m_liveRows[k] < m_dynamic;
  // The rows' vias are bound here and nowhere later: the test is made once.
  m_loneWithoutVia = m_liveRowCount == 1 && m_entries[m_liveRows[0]].via == nullptr;
  m_liveFirst = 0;
  for (std::size_t k = 0; k < m_liveRowCount; ++k) {
    bool first = true;
    for (std::size_t j = 0; j < k; ++j) first = first && m_entries[m_liveRows[j]].dest != m_entries[m_liveRows[k]].dest;
    if (first) m_liveFirst |= std::uint64_t(1) << k;
  }
  m_firstRows = 0;
  for (std::size_t i = 0; i < m_static; ++i) {
    bool first = true;
    for (std::size_t j = 0; j < i; ++j) first = first && m_entries[j].dest != m_entries[i].dest;
    if (first) m_firstRows |= std::uint64_t(1) << i;
  }
  m_movingRowCount = m_movingDestCount = 0;
  for (std::size_t i = 0; i < m_static; ++i) {
    float* const d = m_entries[i].dest;
    // A live destination is moving too: one its owner may write is summed at every block.
    bool moving = i < m_controller || (d && isLive(d));
    for (std::size_t j = 0; j < m_controller && !moving && d; ++j) moving = m_entries[j].dest == d;
    if (!moving) continue;
    m_movingRows[m_movingRowCount++] = std::uint8_t(i);
    if (d && !isMoving(d)) m_movingDests[m_movingDestCount++] = d;
  }
}

void VoiceMatrix::refresh(Host& host) noexcept {
  // Values read again to the same bits leave every sum as it was.
  bool same = true;
  const auto reread = [&](VoiceModEntry& m, float& kept, std::uint16_t type) {
    const float x = host.sourceValue(Source(type));
    if (std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(kept)) return;
    same = false;
    m.keptHolds = false;
    kept = x;
  };
  for (std::size_t i = 0; i < m_controller; ++i) {
    VoiceModEntry& m = m_entries[i];
    if (m.sourceType && !m.source) reread(m, m.localSource, m.sourceType);
    if (m.viaType && !m.via) reread(m, m.localVia, m.viaType);
  }
  m_still = m_still && same;
  m_restStill = m_restStill && same;
}

void VoiceMatrix::first() noexcept {
  m_still = m_restStill = m_dynamicSame = m_summed = false;
  clear();
  for (std::size_t i = 0; i < m_static; ++i) {
    VoiceModEntry& m = m_entries[i];
    if (m.dest) *m.dest += i < m_dynamic ? m.value() : m.smoothed;
  }
}

} // namespace OMEngine
