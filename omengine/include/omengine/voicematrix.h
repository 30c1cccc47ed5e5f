// A voice's modulation matrix: the sound's active rows bound at note start to the live values
// of their sources and to the destinations' accumulators, evaluated once per control block.
// Curves are read through the rows at every evaluation, so a curve replaced while a note plays
// is never read after it is freed. A row's value is worked out again only when what it is made
// of moved: its source and via values (bit for bit), its curves (the same objects, no table
// written since), so every block's sums are those of evaluating every row.
#pragma once

#include <omengine/modentry.h>
#include <omengine/voicekernels.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace OMEngine {

// The accumulator slot of a destination; 25 for destinations without one.
std::size_t blockSlot(Modulation::Dest d) noexcept;
inline constexpr std::size_t blockSlots = 26;

// x > 1 ? 1 : x >= -1 ? x : -1 as a minimum and a maximum, without a branch: each keeps its
// second operand unless the first is below (above) it, so a NaN gives -1 as before, and -1
// itself is the same either way.
inline float clampUnit(const float x) noexcept {
#if defined(__SSE2__)
  // Written out: GCC keeps the conditional forms as branches.
  float t = 1.0f;
  asm("minss %1, %0" : "+x"(t) : "x"(x));
  asm("maxss %1, %0" : "+x"(t) : "x"(-1.0f));
  return t;
#else
  const float t = 1.0f < x ? 1.0f : x;
  return t > -1.0f ? t : -1.0f;
#endif
}

// The curve at x, clamped to -1..1; an empty curve passes x through.
inline float curveValue(const ModCurve* curve, float x) noexcept {
  const float c = clampUnit(x);
  if (!curve) return c;
  // lookup's table read for c in -1..1: the position is in 0..255 already, so its clamps and
  // its unsigned conversions (a branch each at every row's block) are left out.
  static_assert(ModCurve::size == 256);
  // One product for the two: c + 1 is 0 or at least 2^-24, whose half is exact, so both round
  // the same real number.
  const float pos = (c + 1) * 127.5f;
  const auto i = std::int32_t(pos);
  const float f = pos - float(i);
  // Read through a const table: any other access counts as a table write.
  const auto& values = std::as_const(*curve).values;
  const float a = values[std::size_t(i) & 255], b = values[std::size_t(i + 1) & 255];
  return clampUnit((a + (b - a) * f) / 127.0f);
}
inline float curveValue(const KVLib::Ref<ModCurve>& curve, float x) noexcept { return curveValue(curve.get(), x); }

// Pitch bend, the wheel, the pressures, the X-controllers and the MIDI controllers: read from
// the channel again at every slice.
constexpr bool isMidiDriven(Modulation::Source s) noexcept {
  using Modulation::Source;
  return Modulation::inSources(s, Source::PitchBend, Source::Aftertouch) ||
         Modulation::inSources(s, Source::FirstXControl, Source::LastMidiCtrl);
}

// A MIDI controller as a source: 14-bit for controllers below 32 with a valid LSB when the
// mode is on, else value / 127.
float controllerSourceValue(std::uint8_t msb, std::int32_t lsb, bool fine14) noexcept;

// A row from a cache line's start: its block's reads take two lines of it, not three.
struct alignas(64) VoiceModEntry {
  // a = source curve(source), c = via curve(via), a × (low + c × (high - low)).
  float value() const noexcept;
  // The same, kept from the last call while its inputs stay; tablesSame: no curve table was
  // made or written since that call.
  float current(bool tablesSame) noexcept;

  const float* source = nullptr;
  const float* via = nullptr;
  float* dest = nullptr;
  float low = 0;
  float high = 0;
  float smoothed = 0;
  float localSource = 0;
  float localVia = 0;
  std::uint16_t sourceType = 0;  // a MIDI-driven source read at every slice; 0 otherwise
  std::uint16_t viaType = 0;
  std::int32_t index = -1;
  const Modulation::Entry* row = nullptr;

  // What the kept value was worked out from.
  const ModCurve* keptSourceCurve = nullptr;
  const ModCurve* keptViaCurve = nullptr;
  std::uint32_t keptSource = 0, keptVia = 0;
  float kept = 0;
  float keptScale = 0;  // low + c × (high - low) of the kept via
  bool haveKept = false;
  // The kept value is that of the row's inputs as they are: it reads only values kept beside
  // it and none moved since (refresh clears it), so only a curve table write can change it.
  // Kept for controller rows alone: a dynamic row reads a modulator, and its flag stays false.
  bool keptHolds = false;
  // A controller row's glide: the value it last glided towards, and whether one more step
  // towards it leaves the smoothed value as it is.
  float glideTarget = 0;
  bool settled = false;
};

namespace detail {
// VoiceModEntry::current, inlined where the matrix sums its rows at every block.
// `same` ends false when the row's inputs are not those its kept value was made of.
// `Holds`: keptHolds is kept too, which only a controller row's sums read.
template <bool Holds = true>
[[gnu::always_inline]] inline float currentOf(VoiceModEntry& m, bool tablesSame, bool& same) noexcept {
  const float s = m.source ? *m.source : m.localSource;
  const float v = m.via ? *m.via : m.localVia;
  const std::uint32_t sb = std::bit_cast<std::uint32_t>(s), vb = std::bit_cast<std::uint32_t>(v);
  const ModCurve* sc = m.row->sourceCurve.get();
  const ModCurve* vc = m.row->viaCurve.get();
  // Stored after the reads: a bool's store may alias them, which GCC would read again.
  const bool holds = !m.source && !m.via;
  // Most rows' via stands while their source moves: its half of the value is kept apart.
  const bool viaSame = m.haveKept && tablesSame && vb == m.keptVia && vc == m.keptViaCurve;
  if (viaSame && sb == m.keptSource && sc == m.keptSourceCurve) {
    if constexpr (Holds) m.keptHolds = holds;
    return m.kept;
  }
  same = false;
  // A via that stands is kept as it is: only a new one is written.
  if (!viaSame) {
    m.keptScale = m.low + curveValue(vc, v) * (m.high - m.low);
    m.keptVia = vb;
    m.keptViaCurve = vc;
    m.haveKept = true;
  }
  const float kept = curveValue(sc, s) * m.keptScale;
  m.kept = kept;
  m.keptSource = sb;
  m.keptSourceCurve = sc;
  if constexpr (Holds) m.keptHolds = holds;
  return kept;
}
} // namespace detail

class VoiceMatrix {
public:
  // What a voice offers its rows.
  class Host {
  public:
    // A live value read at every block (modulators, BPM/R, parameters), or null.
    virtual const float* liveSource(Modulation::Source s) noexcept = 0;
    // The value now: at binding, and for MIDI-driven sources at every refresh (Random draws a
    // new one at every call).
    virtual float sourceValue(Modulation::Source s) noexcept = 0;
    // Where a destination's sum goes: an accumulator slot, a modulator input or a note-start
    // value.
    virtual float* destination(Modulation::Dest d) noexcept = 0;
    // Whether a destination keeps the matrix's last sum until the matrix writes it again;
    // false for one its owner may write too (an envelope clears its modulation as it ends).
    virtual bool holdsSum(const float* dest) noexcept {
      (void)dest;
      return false;
    }
    // Makes every output a source left to be made when read: rows latch the values their
    // sources hold as they bind.
    virtual void settleSources() noexcept {}

  protected:
    ~Host() = default;
  };

  // Dynamic rows (a modulator as source or via), then controller rows, then static rows
  // (frozen, or key and velocity sources), latched. Rows to the note-start destinations are
  // left to bindNoteStart.
  void bind(const Modulation::Entry* rows, Host& host) noexcept;
  // Rows to Start, Delay, Unison and Unison start: each latched once and added.
  void bindNoteStart(const Modulation::Entry* rows, Host& host) noexcept;
  // One block: bound destinations cleared, then (after the caller seeds its accumulators)
  // add() sums the rows; controller rows glide.
  void clear() noexcept;
  void add() noexcept;
  // Whether clear() and add() now would give every destination the bits the last add() gave
  // it: no row reads a modulator or a live value, every controller row's glide has settled, no
  // curve table was written since, nothing was bound in between and no refresh read a value
  // that differs from the one before. The caller keeps its own seeds as they were.
  bool repeats() const noexcept {
    return m_still && KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  }
  // Whether clear() and add() now would leave every destination but the live ones as the last
  // sum left it: repeats() but for the dynamic rows. A live destination is one a dynamic row
  // adds into or one that does not hold its sum; every row into it is live.
  bool restRepeats() const noexcept {
    return m_restStill && KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  }
  // restRepeats() but not repeats(): only the live destinations would move. Both flags read
  // as one word, the write count once.
  bool restRepeatsAlone() const noexcept {
    std::uint16_t flags;
    static_assert(offsetof(VoiceMatrix, m_restStill) == offsetof(VoiceMatrix, m_still) + 1);
    std::memcpy(&flags, &m_still, sizeof flags);
    constexpr std::uint16_t restOnly = std::endian::native == std::endian::little ? 0x0100 : 0x0001;
    return flags == restOnly && KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  }
  // Whether clear() and add() now would give every destination the bits the last sums gave
  // it, provided every live value the dynamic rows read holds the bits it had then: the rest
  // repeats, and the dynamic rows read at the last sums what they read at the sums before.
  bool heldRepeats() const noexcept {
    return m_restStill && m_dynamicSame && KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  }
  // heldRepeats() where restRepeats() was just seen to hold: the dynamic rows' flag alone.
  bool heldRepeatsGivenRest() const noexcept { return m_dynamicSame; }
  // With restRepeats(): clear() and add() for the live destinations alone, the caller seeding
  // its live accumulators in between.
  void clearLive() noexcept {
    for (std::size_t k = 0; k < m_liveDestCount; ++k) *m_liveDests[k] = 0;
  }
  void addLive() noexcept;
  // clearLive and addLive for a caller that seeds none of the live destinations.
  void addLiveAfresh() noexcept;
  // clearLive and addLive where every live row is dynamic (liveRowsDynamic()): it calls
  // nothing, so a caller's loop keeps its values in registers around it.
  // `tablesSame`: no curve table written since the last add(), as the caller saw it.
  [[gnu::always_inline]] inline void addLiveDynamic(bool tablesSame) noexcept;
  // addLiveDynamic's sums over a slice's blocks, for a lone live row without a via (the first
  // into its destination): the via's half is made once, and the row's source, destination,
  // curve and kept value stay in the caller's registers; keepLone writes back what the blocks
  // left.
  struct LoneRow {
    const float* source;
    float* dest;
    const ModCurve* curve;
    float scale, kept;
    std::uint32_t keptBits;
    // The kept value is that of keptBits under this curve and via.
    bool valid;
    // The last block's sum was the kept value (see heldRepeats).
    bool same;
    [[gnu::always_inline]] void add() noexcept {
      const float s = *source;
      const std::uint32_t sb = std::bit_cast<std::uint32_t>(s);
      same = valid && sb == keptBits;
      // Made at every block: the source moves at nearly all, and the same bits make the same
      // value, so the test's branch costs more than the few sums it saves.
      kept = curveValue(curve, s) * scale;
      keptBits = sb;
      valid = true;
      // The first row into its destination, as addLiveDynamic adds it.
      *dest = 0.0f + kept;
    }
  };
  bool loneRowWithoutVia() const noexcept { return m_loneWithoutVia; }
  // With loneRowWithoutVia(), no curve table written since the last sums (the caller's test).
  [[gnu::always_inline]] inline LoneRow loneRow() noexcept;
  [[gnu::always_inline]] inline void keepLone(const LoneRow& lone) noexcept;
  std::size_t liveRowCount() const noexcept { return m_liveRowCount; }
  const VoiceModEntry& liveRow(std::size_t k) const noexcept { return m_entries[m_liveRows[k]]; }
  bool isLive(const float* dest) const noexcept;
  // Whether every live row is a dynamic one: addLive then leaves restRepeats() as it was.
  bool liveRowsDynamic() const noexcept { return m_liveDynamic; }
  // Whether clear() and add() now would leave every destination that no dynamic or controller
  // row adds into and that holds its sum as the last add() left it, given the seeds it was made
  // on: only latched rows add into those. A gliding controller row then moves only the others,
  // the moving ones (the live ones among them).
  bool latchedRepeat() const noexcept {
    return m_summed && KVPlug::Modulation::Curve::tableWrites() == m_tableWrites;
  }
  // With latchedRepeat(): clear() and add() for the moving destinations alone, the caller
  // seeding its moving accumulators in between.
  void clearMoving() noexcept {
    for (std::size_t k = 0; k < m_movingDestCount; ++k) *m_movingDests[k] = 0;
  }
  void addMoving() noexcept;
  // clearMoving and addMoving for a caller that seeds none of the moving destinations.
  void addMovingAfresh() noexcept;
  bool isMoving(const float* dest) const noexcept;
  // At note start: every row's first value once.
  void first() noexcept;
  // At a slice's start: the MIDI-driven sources and vias of the dynamic and controller rows
  // read again; a value that moved ends repeats().
  void refresh(Host& host) noexcept;

  std::size_t dynamicCount() const noexcept { return m_dynamic; }
  std::size_t controllerEnd() const noexcept { return m_controller; }
  std::size_t staticEnd() const noexcept { return m_static; }
  const VoiceModEntry& entry(std::size_t i) const noexcept { return m_entries[i]; }

private:
  // Row i's value for a sum; `still` ends false when the row's next value may differ.
  // `same` ends false when a dynamic row's inputs differ from those of its last value.
  [[gnu::always_inline]] inline float rowSum(std::size_t i, bool tablesSame, bool& still, bool& same) noexcept;
  void bindLive(Host& host) noexcept;
  // addLive's sum of a live controller row, with its glide: out of line, so that the loop over
  // the modulator rows keeps fewer registers.
  [[gnu::noinline]] float liveControllerSum(std::size_t i, bool tablesSame) noexcept;
  // addLive(); with Afresh, the first row into each destination sets it rather than adding.
  template <bool Afresh>
  [[gnu::always_inline]] inline void sumLive() noexcept;
  // add(); with Afresh, the first row into each destination sets it rather than adding.
  template <bool Afresh>
  [[gnu::always_inline]] inline void sumRows() noexcept;

  // What every block's tests read sits ahead of the rows, in one cache line: a block that
  // repeats its sums reads nothing else of the matrix.
  std::uint64_t m_tableWrites = 0;  // the curve tables' write count at the last add()
  bool m_still = false;             // the last add() would repeat itself (see repeats)
  bool m_restStill = false;         // so would its rows but the dynamic ones (restRepeats)
  bool m_dynamicSame = false;       // the last sums' dynamic rows read what they read before
  bool m_summed = false;            // an add() was made since the rows were bound
  bool m_liveDynamic = false;       // every live row is dynamic (see liveRowsDynamic)
  bool m_loneWithoutVia = false;    // one live row, reading no live via (see loneRowWithoutVia)
  // A bit for each live row (in their order) that is the first into its destination.
  std::uint64_t m_liveFirst = 0;
  static_assert(Modulation::matrixSize <= 64, "m_liveFirst holds a bit a row");
  // The live rows in their order and their destinations, each once.
  std::size_t m_liveRowCount = 0, m_liveDestCount = 0;
  std::size_t m_dynamic = 0;
  std::array<std::uint8_t, Modulation::matrixSize> m_liveRows{};
  std::size_t m_controller = 0, m_static = 0;
  std::array<float*, Modulation::matrixSize> m_liveDests{};
  // The rows into the moving destinations (those a dynamic or controller row adds into) in
  // their order, every dynamic and controller row among them, and those destinations.
  std::size_t m_movingRowCount = 0, m_movingDestCount = 0;
  std::array<std::uint8_t, Modulation::matrixSize> m_movingRows{};
  std::array<float*, Modulation::matrixSize> m_movingDests{};
  // A bit for each row (in m_entries' order) that is the first into its destination.
  std::uint64_t m_firstRows = 0;
  std::array<VoiceModEntry, Modulation::matrixSize> m_entries{};
};

inline void VoiceMatrix::addLiveDynamic(bool tablesSame) noexcept {
  bool same = true;
  const std::uint64_t first = m_liveFirst;
  const std::size_t count = m_liveRowCount;
  for (std::size_t k = 0; k < count; ++k) {
    VoiceModEntry* row = &m_entries[m_liveRows[k]];
    // Held in a register: GCC would work the row's address out again at every field.
    asm("" : "+r"(row));
    VoiceModEntry& m = *row;
    float* const dest = m.dest;
    // A dynamic row reads a modulator's live value, so keptHolds stays false: its test is left
    // out, and currentOf's own gives the kept value all the same where it would hold.
    const float v = detail::currentOf<false>(m, tablesSame, same);
    // The first row into a destination adds to the 0 clearLive would have left there.
    *dest = (first >> k & 1 ? 0.0f : *dest) + v;
  }
  m_dynamicSame = same;
}

inline VoiceMatrix::LoneRow VoiceMatrix::loneRow() noexcept {
  VoiceModEntry& m = m_entries[m_liveRows[0]];
  const ModCurve* sc = m.row->sourceCurve.get();
  const ModCurve* vc = m.row->viaCurve.get();
  const float v = m.localVia;
  const std::uint32_t vb = std::bit_cast<std::uint32_t>(v);
  // The via's half, as currentOf makes it at the first block it differs.
  const bool viaSame = m.haveKept && vb == m.keptVia && vc == m.keptViaCurve;
  if (!viaSame) {
    m.keptScale = m.low + curveValue(vc, v) * (m.high - m.low);
    m.keptVia = vb;
    m.keptViaCurve = vc;
    m.haveKept = true;
  }
  return {m.source ? m.source : &m.localSource, m.dest, sc, m.keptScale, m.kept, m.keptSource,
          viaSame && sc == m.keptSourceCurve, true};
}

inline void VoiceMatrix::keepLone(const LoneRow& lone) noexcept {
  VoiceModEntry& m = m_entries[m_liveRows[0]];
  m.kept = lone.kept;
  m.keptSource = lone.keptBits;
  m.keptSourceCurve = lone.curve;
  m_dynamicSame = lone.same;
}

} // namespace OMEngine
