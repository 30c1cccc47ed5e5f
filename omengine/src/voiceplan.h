// The bits a fused plan's memo keys are made of, and how they are compared: shared by the
// plan's common path, inlined into the slice, and its out-of-line rest.
#pragma once

#include <omengine/voice.h>

#include <omengine/plugin.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace OMEngine {
namespace PlanKeys {

[[gnu::always_inline]] inline std::uint32_t bits(float x) noexcept { return std::bit_cast<std::uint32_t>(x); }
[[gnu::always_inline]] inline std::uint32_t bits(std::uint32_t x) noexcept { return x; }
[[gnu::always_inline]] inline std::uint32_t bits(std::int32_t x) noexcept { return std::uint32_t(x); }

// Two words as one, a first.
[[gnu::always_inline]] inline std::uint64_t pair(std::uint32_t a, std::uint32_t b) noexcept { return a | std::uint64_t(b) << 32; }

// The bits of fields a and b (bytes or 32-bit words) as one word, a first, from one load where b
// lies right after a, as the layout has them (a test the compiler answers).
template <typename T>
[[gnu::always_inline]] inline auto adjacent(const T& a, const T& b) noexcept {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4);
  using Word = std::conditional_t<sizeof(T) == 1, std::uint16_t, std::uint64_t>;
  const auto* at = reinterpret_cast<const unsigned char*>(&a);
  if (std::endian::native != std::endian::little || reinterpret_cast<const unsigned char*>(&b) != at + sizeof(T)) {
    if constexpr (sizeof(T) == 1) return Word(std::uint8_t(a) | std::uint8_t(b) << 8);
    else return pair(bits(a), bits(b));
  }
  Word w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// a == 0 && b == 0, as one test on their bits: ±0 alone has none set but the sign.
[[gnu::always_inline]] inline bool bothZero(float a, float b) noexcept {
  return (std::bit_cast<std::uint32_t>(a) | std::bit_cast<std::uint32_t>(b)) << 1 == 0;
}

} // namespace PlanKeys

// Every input of the mix's target and of the settled mix's tests and gains, each with its word
// in the memo's key: the flags, the fader's row, the voice's pan and its target,
// the layer's fader and pan, the group fader, the strip's fader and pan. Two fields side by
// side make one word, read as one. f(kept, now) for each word. The sound's pan and fader are in
// none: applySound, their only writer, lets the key go. Nor are the pan's, the strip's and the
// group's smoothers: only a gliding pass (whose plan keeps no key), the staged mix and a note's
// start move them, the staged mix lets the key go and the start applies the sound. Nor is
// whether a row moves the pan: only a note's start binds the rows, after applying the sound,
// and a key is made only while none does. Nor is the mute: read only where the model moved,
// a change of it lets the key go there.
// Without modelWords, the first two words alone: planFused compares the layer's and the
// strip's where it reads the model.
template <class F>
[[gnu::always_inline]] inline void Voice::mixKeyWords(const bool groupStands, const float group, F&& f,
                                                      const bool modelWords) noexcept {
  using namespace PlanKeys;
  std::uint64_t* k = m_fusedMemo.mixKey.data();
  // Bit 0 set: a key made is never 0.
  const std::uint32_t flags = 1u | std::uint32_t(groupStands) << 3;
  f(k[0], pair(flags, bits(group)));
  f(k[1], adjacent(m_pan, m_panTarget));
  if (!modelWords) return;
  const Layer& layer = *m_current.layer;
  const ChannelStrip& strip = *m_current.strip;
  f(k[2], adjacent(layer.volume, layer.pan));
  f(k[3], adjacent(strip.volume, strip.pan));
}

// The plan's common path: every test, and the memo's keys compared; a key that moved goes on
// out of this line.
[[gnu::always_inline]] inline bool Voice::planFused(Plugin& plugin, const std::int32_t frames,
                                                   const std::size_t nBlocks, FusedPlan& plan) noexcept {
  using namespace PlanKeys;
  // A standing row's every cell holds its one value, which is at hand: its own lines have gone
  // cold since the slice that filled it.
  const auto heldRow = [&](std::size_t slot, float& v) {
    if (!(m_standingRows >> slot & 1u)) return false;
    v = std::bit_cast<float>(m_standingBits[slot]);
    return true;
  };
  // The sound's part and the insert, as their writers left them: the slice applied the sound
  // again if it changed. A slice of frames: the lone slice and planAfresh test it.
  if (m_fusable != soundFusable || adjacent(m_life.fadeOut, m_life.fadeIn) != 0) return false;
  float balance;
  if (heldRow(17, balance) ? !bothZero(m_balance, balance) : !balanceHeldWet(frames)) return false;
  // What the plan reads of the strip and layer (the mute, the sends, the bus, their faders and
  // pans) moves only with an edit of the model, which moves the plug-in's count of them, or
  // with a parameter's change: while neither moved since a slice read it all, it stands, and
  // a note's start on another strip or layer lets it go. Either change takes every slice
  // through followEdits before the plan (noteStands compares the count and the flag), which
  // lets it go too: a memo kept since stands.
  FusedMemo& memo = m_fusedMemo;
  // The bus first: its table's rare miss is a call, which nothing made yet need outlive. A bus
  // that passed these tests in a table that still stands is taken without them, and with the
  // strip's reads, from the table's entry kept with its number (the entry neither moves nor
  // changes while the number stands): a memo whose strip was let go keeps no table.
  Plugin::Bus bus;
  if (memo.busTable == plugin.queuedTable()) [[likely]] {
    bus = Plugin::entryBus(*memo.busEntry);
  } else {
    if (!memo.stripRead) {
      // The strip's mute first, through its field where it has one: across a virtual call only
      // the arguments are kept.
      const KVPlug::Soloable::Muted* const muteField = m_muteField;
      const bool muted = muteField ? *muteField != KVPlug::Soloable::Muted::False : m_current.strip->isMuted();
      const ChannelStrip& strip = *m_current.strip;
      // No send of the strip's either: every destination -1, all bits set, which their AND keeps
      // only then.
      std::int32_t noSends = -1;
      for (std::size_t k = 0; k < 3; ++k) noSends &= strip.sends[k].dest;
      if (noSends != -1) return false;
      // The mute and the layer's and the strip's words of the mix key compared here, where they
      // are read: moved, the key goes. All kept at once, and read back from the memo below by
      // every slice alike.
      const Layer& layer = *m_current.layer;
      std::uint64_t* const k = memo.mixKey.data();
      const std::uint8_t mute = std::uint8_t(1u | std::uint32_t(muted) << 1);
      if (((k[2] ^ adjacent(layer.volume, layer.pan)) | (k[3] ^ adjacent(strip.volume, strip.pan)) |
           (memo.mute ^ mute)) != 0)
        k[0] = 0;
      memo.stripRead = true;
      m_planBus = mixBus();
      memo.mute = mute;
    }
    bus = plugin.queuedBus(m_planBus);
    if (!bus.buffers || bus.channels < 2) return false;
    if (plugin.inQueuedTable(m_planBus)) {
      memo.busTable = plugin.queuedTable();
      memo.busEntry = plugin.tableEntry(m_planBus);
    } else {
      memo.busTable = 0;
    }
  }
  // The fader's aim is made here, from the row its test reads, for the pass to set.
  float group = 0;
  const bool groupStands = heldRow(18, group);
  // A key that holds leaves the plan's mix as the slice that made it left it, settled: its
  // target and gains stand, and nothing is written.
  std::uint64_t mixMoved = 0;
  mixKeyWords(
      groupStands, group, [&](const std::uint64_t& kept, std::uint64_t now) { mixMoved |= kept ^ now; }, false);
  if (mixMoved != 0 && !planMix(bus.channels, frames, nBlocks)) return false;
  // The pair as one copy: two pointers side by side, one load and one store.
  std::memcpy(plan.bus, bus.buffers, sizeof plan.bus);
  // Rows of one value over a slice the aims hold (standing, or filled alike block by block;
  // standing ones without touching the rows' cold lines), with a filter settled on these
  // inputs before (the drive the plan holds): the filter's fields stand as well. The rows'
  // values are the memo's key. The filter's fields the one step's plan reads and the rate are
  // not compared: a settled filter's pass leaves them as they are, a gliding one's plan keeps
  // no key, and their other writers (the sound's apply, the plan, the staged filter, the rate's
  // scratch) let the key go. Its aims are left: only a gliding plan's pass reads them, and that
  // plan makes them.
  const auto keyHolds = [&](std::uint64_t rows) {
    const std::array<std::uint64_t, 2>& kept = m_fusedMemo.filterKey;
    return ((rows ^ kept[0]) | kept[1]) == 0;
  };
  // Both rows standing, most slices: their bits lie side by side, one test and one load.
  constexpr std::uint32_t filterRows = 1u << 11 | 1u << 12;
  if ((m_standingRows & filterRows) == filterRows && nBlocks <= fusedBlocks &&
      keyHolds(adjacent(m_standingBits[11], m_standingBits[12])))
    return true;
  float held[2] = {0, 0};
  const bool standing = heldRow(11, held[0]) && heldRow(12, held[1]);
  bool one = standing;
  if (nBlocks <= fusedBlocks) {
    if (!standing) {
      const float* const cutoffRow = m_cutoffRow + m_base;
      held[0] = cutoffRow[0];
      std::size_t b = 1;
      if (heldRow(12, held[1])) {
        // A standing resonance, most sweeps': its value at hand, the cutoff's row alone scanned.
        while (b < nBlocks && bits(cutoffRow[b]) == bits(held[0])) ++b;
      } else {
        const float* const resonanceRow = cutoffRow + m_blockStride;
        held[1] = resonanceRow[0];
        while (b < nBlocks && bits(cutoffRow[b]) == bits(held[0]) && bits(resonanceRow[b]) == bits(held[1])) ++b;
      }
      one = b == nBlocks;
    }
    if (one && keyHolds(pair(bits(held[0]), bits(held[1])))) return true;
  }
  // Rows not of one value stand neither, and their held values are not read: most such slices
  // at small blocks take two or three steps, whose call passes nothing more.
  if (!one && nBlocks - 2 < 2) return planFilter(plugin.context.sampleRate, frames, nBlocks);
  return planFilterWhole(plugin.context.sampleRate, frames, nBlocks, standing, one, held[0], held[1]);
}

} // namespace OMEngine
