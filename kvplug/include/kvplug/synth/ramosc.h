// Playing waves held in memory: the play information a start builds in the voice's play state,
// the seven playback kernels (one per interpolation level) that render it, and the RAM sample
// oscillator with its single-wave form.
#pragma once

#include <kvplug/synth/interpolators.h>
#include <kvplug/synth/oscillator.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KVPlug::Synth {

// What a RAM or wavetable play reads: the wave, its samples, the play range, the loop in use
// (an index past the wave's loops means none), the loop selected before it, whose crossfade
// stays in force, and the loop passes made.
struct PlayFields {
  static constexpr std::size_t NoLoop = ~std::size_t(0);

  const Wave::DataInfo* info = nullptr;
  const Wave::Data* data = nullptr;
  std::uint32_t rangeStart = 0;
  std::uint32_t rangeEnd = 0;
  std::size_t loop = NoLoop;
  std::size_t previousLoop = NoLoop;
  std::int32_t loopPasses = 0;
};

// The play information of RAM and wavetable plays, kept in a play state's storage.
class PlayInfo : public PlayFields {
public:
  PlayInfo() noexcept = default;
  explicit PlayInfo(const PlayFields& fields) noexcept : PlayFields(fields) {}
  PlayInfo(const PlayInfo&) noexcept = default;
  PlayInfo& operator=(const PlayInfo&) noexcept = default;
  virtual ~PlayInfo() = default;

  // The playback kernel; arguments as Oscillator::render.
  virtual RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames,
                              int blockLength, std::uint8_t channels, Oscillator::PlayState& state,
                              short keyScale) noexcept = 0;
  // The interpolation level 0..6.
  virtual std::uint8_t quality() const noexcept = 0;
  // Wavetable plays: the frames after the first table frame; RAM plays: 0.
  virtual std::uint32_t span() const noexcept { return 0; }

  // A RAM play's interpolation level, which picks its kernel; NotRam for a wavetable play.
  // The oscillator calls a RAM play's kernel by it, not through render: every voice's every
  // slice makes that call. Kept in the bytes after the fields above, with the ratio's after
  // it: a RAM call reads 80 bytes of its play information, 160 of its state, and no state
  // spreads over more lines than those 160 bytes must.
  static constexpr std::uint8_t NotRam = 0xff;
  std::uint8_t ramLevel = NotRam;
  // Of the ratio below as a forward step: whether it lies on the 32.31 grid with room to spare
  // (below 2^22), and the step in that grid, 0 where it does not lie on it. Worked out with
  // the ratio, from it alone.
  bool ratioFine = false;
  // Where a forward call at a standing pitch may play without its edge and tap tests: from
  // windowEnd - windowSpan to windowEnd, both whole frames (windowEnd 0: not known). Made of
  // the play range, the loop and the samples' length by a forward call that passed those tests,
  // cleared where the range or the loop in use changes; the loop as it was then is kept below,
  // as an edit of the wave may move it while the play reads it.
  std::uint16_t windowSpan = 0;

  // The ratio of the last constant pitch a kernel worked out, by the bits of its power-of-two
  // argument (the key's low half) and base ratio (its high half): a play held at one pitch pays
  // for the power once, not every call, and tests both by one compare. The key starts with a
  // NaN for the argument, which no argument that is worked out can be.
  std::uint64_t ratioKey = 0x7fc00000u;
  float ratioValue = 0;
  std::uint32_t windowEnd = 0;
  std::int64_t ratioUnits = 0;
  // The window's loop (see windowSpan), after what every call reads: whether the play's loop
  // index was inside the wave's loops, and that loop's bounds and mode (a window is made with
  // no crossfade and no count of repeats).
  std::uint32_t windowLoopStart = 0, windowLoopEnd = 0;
  Wave::SegmentBase::Mode windowLoopMode{};
  bool windowLooped = false;
  // Whether a forward call at a standing pitch inside that loop may run to its end and wrap
  // without the loop's and the taps' tests: a plain forward loop, inside the range, whose taps
  // (those folded round its seam too) are plain. Cleared with the window.
  bool windowWraps = false;
};

namespace detail {
// The taps a sinc reader gathered where they are not plain (by a loop's seam, in a crossfade,
// by a wave's ends): CH channels of Span taps from lo, through the wrap w (null: none) whose
// bounds were first and length at the fill. A tap's value depends on its index, the wave, the
// crossfade and the wrap's bounds alone.
template <int CH, int Span>
struct TapWindow {
  alignas(16) float t[CH][Span];
  std::int64_t lo;
  const LoopWrap* w;
  std::int32_t first, length;
  bool valid;
  // Kept from call to call: the wave the taps were read from (null: a crossfade was in force).
  const float* wave;
  std::uint32_t frames;

  TapWindow() noexcept : lo(0), w(nullptr), first(0), length(0), valid(false), wave(nullptr), frames(0) {}
  // A window for one call alone: nothing but `valid` is read before a fill sets the rest, and
  // a reader made at every call stored all seven fields for nothing.
  struct Unfilled {};
  explicit TapWindow(Unfilled) noexcept : valid(false) {}

  // For a run through `wrap`: dropped where the wrap it was filled through has other bounds,
  // else taken as filled through this one (the same bounds give the same taps).
  void check(const LoopWrap* wrap) noexcept {
    if (valid && w && wrap) {
      if (wrap->first != first || wrap->length != length) valid = false;
      else w = wrap;
    }
  }
};
// The last bands of positions a sinc reader found for a loop: [lo, hi), bit i of plain set
// where band i's taps are all plain. Only the first min(next, 4) are ever read. Found for the
// loop's bounds and [ls, le), wrapped or not.
struct BandWindow {
  double lo[4], hi[4];
  unsigned next = 0;
  std::uint16_t kinds = 0;  // each band's tests' answers (the reader's Band::kind), four bits each
  std::uint8_t last = 0;  // the band found last, while next > 0
  bool wrapped = false;
  LoopWrap loop;
  double ls = 0, le = 0;
};
// What a level 3 play's reader keeps from call to call (stereo: the bands alone).
struct KeptReads {
  TapWindow<1, 96> taps;
  BandWindow bands;
};
struct NoKeptReads {};
} // namespace detail

// A RAM play at interpolation level Q.
template <int Q>
class RamPlayInfo final : public PlayInfo {
public:
  static_assert(Q >= 0 && Q <= 6);
  RamPlayInfo() noexcept { ramLevel = Q; }
  explicit RamPlayInfo(const PlayFields& fields) noexcept : PlayInfo(fields) { ramLevel = Q; }

  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, Oscillator::PlayState& state, short keyScale) noexcept override;
  std::uint8_t quality() const noexcept override { return Q; }

  // The sinc reader's taps by a seam and its bands at level 3, mono: a short loop's seam comes
  // back at every pass, and at small blocks a pass's frames by it span calls.
  [[no_unique_address]] std::conditional_t<Q == 3, detail::KeptReads, detail::NoKeptReads> kept;
};

namespace detail {
struct RamPlayDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState& state) const noexcept override { state.as<PlayInfo>().~PlayInfo(); }
};
// Known to every caller, so that the test below is a compare with a constant, not a call.
extern const RamPlayDeleter ramDeleter;

// A RAM play's kernel; arguments as PlayInfo::render, the play first, the channels and key
// scale widened to ints: a kernel that jumps on to another then rewrites no stack argument.
using RamKernel = RenderResult (*)(PlayInfo& play, const DSPContext& context, float* const* outputs, int offset,
                                   int frames, int blockLength, int channels, Oscillator::PlayState& state,
                                   int keyScale) noexcept;
// The levels of a set of RAM kernels. A set holds each level's kernel, then at
// loneRamKernels + level the same for a caller that always renders from offset 0 on two
// channels in blocks of loneRamBlock with no key scale, as a voice's slice does: it reads none
// of those three, and its kept calls take the blocks as loneRamBlock.
inline constexpr int loneRamKernels = 7;
inline constexpr int loneRamBlock = 32;
// The RAM kernels by level of the kernel set in use, null until the set is picked; stored
// with the set.
extern std::atomic<const RamKernel*> ramKernelsInUse;
} // namespace detail

// The deleter of every RAM and wavetable play: a state whose deleter is this one holds a PlayInfo.
const Oscillator::PlayState::_Deleter& ramPlayDeleter() noexcept;
inline bool holdsRamPlay(const Oscillator::PlayState& state) noexcept { return state.deleter == &detail::ramDeleter; }

// Builds a RAM play of level min(quality, 6) in the (empty) state.
PlayInfo& emplaceRamPlay(Oscillator::PlayState& state, std::uint8_t quality, const PlayFields& fields) noexcept;

class RamSampleOscillator : public AbstractSampleOscillator {
public:
  // Starts a play of what describe gives; false, with the state reset, when the wave is
  // missing, the data hold fewer frames than the play range or the channel counts differ.
  // A start on a state that still holds a RAM play carries its position over.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  // The wave's rate while the state holds a RAM play, else the output rate.
  double sourceRate(const DSPContext& context, const PlayState& state) const override;
  // Nothing for an idle state; silence for a state holding another kind of play (counted by
  // uninitializedRenders); else the play's kernel. Final: renderAsync calls it directly.
  RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                      std::uint8_t channels, PlayState& state, short keyScale) const noexcept final;
  // What render gives, at once: a play from memory never waits.
  AsyncRender renderAsync(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                          std::uint8_t channels, PlayState& state, short keyScale) const noexcept override;
  void selectLoop(PlayState& state, std::size_t loop) const override;
  // The oscillator when its renderAsync is this class's own, so that its plays may be
  // rendered by render, at once and without a future; null for any other, such as a class
  // that waits. Asked once a play starts: a caller of every slice skips the virtual call.
  static const RamSampleOscillator* rendersAtOnce(const Oscillator* osc) noexcept;
  // What render gives, its tests and the kernel's call made where it is called: for a caller
  // of every slice, which then skips a call around the kernel.
  RenderResult renderInline(const DSPContext& context, float* const* outputs, int offset, int frames, int blockLength,
                            std::uint8_t channels, PlayState& state, short keyScale) const noexcept {
    if (state.isActive() && holdsRamPlay(state)) {
      PlayInfo& play = state.as<PlayInfo>();
      const detail::RamKernel* const kernels = detail::ramKernelsInUse.load(std::memory_order_relaxed);
      if (play.ramLevel != PlayInfo::NotRam && kernels)
        return kernels[play.ramLevel](play, context, outputs, offset, frames, blockLength, channels, state, keyScale);
    }
    return render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
  }

  // Changes the play range of a running RAM or wavetable play.
  static void setPlayRange(PlayState& state, const Wave::Range& range) noexcept;
};

class SingleWaveRamSampleOscillator : public RamSampleOscillator {
public:
  // The wave and its data must outlive the oscillator and its plays. `loop` past the wave's
  // loops means none.
  SingleWaveRamSampleOscillator(const Wave::DataInfo* info, const Wave::Data* data, Wave::Range range,
                                std::size_t loop) noexcept
      : m_info(info), m_data(data), m_range(range), m_loop(loop) {}
  SingleWaveRamSampleOscillator(const SingleWaveRamSampleOscillator&) = default;

  const Wave::DataInfo* wave(const Trigger&) const override { return m_info; }
  PlayDescription describe(PlayState&, const Trigger&) const override {
    PlayDescription d;
    d.data = m_data;
    d.loop = m_loop;
    d.start = m_range.start;
    d.end = m_range.end;
    d.info = m_info;
    return d;
  }

  const Wave::DataInfo* info() const noexcept { return m_info; }
  const Wave::Data* data() const noexcept { return m_data; }
  const Wave::Range& range() const noexcept { return m_range; }
  std::size_t loop() const noexcept { return m_loop; }

private:
  const Wave::DataInfo* m_info;
  const Wave::Data* m_data;
  Wave::Range m_range;
  std::size_t m_loop;
};

} // namespace KVPlug::Synth
