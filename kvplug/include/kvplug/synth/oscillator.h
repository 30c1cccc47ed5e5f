// What every voice source shares: the oscillator interface, the per-voice play state that
// holds a running play, the start request with its start offset, named modulation inputs, the
// base of sample oscillators and the base of oscillators that wrap another one.
#pragma once

#include <kvplug/audio/dspcontext.h>
#include <kvplug/synth/blockpool.h>
#include <kvplug/param/enumtext.h>
#include <kvplug/wave/data.h>
#include <kvplug/wave/types.h>

#include <kvlib/async/future.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace KVPlug {

namespace Wave {
class Stream;
}

namespace Synth {

// Channels written (at most two) and frames rendered; fewer frames than asked for, with the
// play state done, means the voice has ended.
struct RenderResult {
  std::uint8_t channels = 0;
  std::int32_t frames = 0;
  friend bool operator==(const RenderResult&, const RenderResult&) = default;
};

// A start offset: milliseconds, percent of the play range, percent of one period of the root
// pitch, or frames (StartOffset::Kind gives the alternatives' indices).
using StartOffsetValue = StartOffset::Value;

// The constant control source of an unconnected modulation input; readers never move a
// pointer that points at it.
extern const float zeroInput;

class Oscillator {
public:
  class PlayState;
  struct Trigger;
  struct InputBinding;
  using Inputs = std::unordered_map<std::string_view, std::uint8_t>;
  using AsyncRender = KVLib::Async::Future<int, std::uint8_t>;

  Oscillator() = default;
  Oscillator(const Oscillator&) = default;
  Oscillator& operator=(const Oscillator&) = delete;
  virtual ~Oscillator();

  // Starts a play on the state; true when the state was idle before. The base sets the
  // trigger's key, velocity and direction, clears done and the inputs. Called at note start on
  // the audio thread, it throws nothing: a play that cannot get what it needs (a stream buffer,
  // a block for its state) leaves the state idle, which the caller reads as no note.
  virtual bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept;
  // Hz of the frames this oscillator delivers for the play; the base answers the output rate.
  virtual double sourceRate(const DSPContext& context, const PlayState& state) const;
  // The effective start offset of a play in the unit of `offset`.
  virtual StartOffsetValue startOffset(const Trigger& trigger, const StartOffsetValue& offset,
                                       const StartOffsetValue& modulation) const = 0;
  // Writes (never adds) up to `frames` frames from outputs[c][offset] on, for at most
  // min(channels, 2) channels, reading modulation once per control block of blockLength frames.
  virtual RenderResult render(const DSPContext& context, float* const* outputs, int offset, int frames,
                              int blockLength, std::uint8_t channels, PlayState& state, short keyScale) const noexcept = 0;
  // The base renders synchronously and answers a completed future (frames, channels).
  virtual AsyncRender renderAsync(const DSPContext& context, float* const* outputs, int offset, int frames,
                                  int blockLength, std::uint8_t channels, PlayState& state, short keyScale) const noexcept;
  // The play position in frames of an active state; -1 for an idle one.
  virtual double position(const PlayState& state) const;
  // Called once the inputs of a play are connected.
  virtual void inputsConnected(PlayState& state) const;
  // Input names and indices: "pitch" -> 0.
  virtual const Inputs& inputs() const;
  // The empty table of oscillators without modulation inputs.
  static const Inputs& noInputs();

  // Connects the named inputs the oscillator knows (others are skipped), then inputsConnected.
  void connectInputs(PlayState& state, const InputBinding* bindings, std::size_t count) const;

  // Renders of a state that holds no play of the rendering oscillator: a fault of the caller,
  // which the audio thread survives with a silent block. Debug builds stop at the first one.
  static std::uint64_t uninitializedRenders() noexcept;

protected:
  static bool startCommon(PlayState& state, const Trigger& trigger) noexcept;
  // The silent block of such a render: zeroes up to two channels and counts it.
  static RenderResult renderUninitialized(float* const* outputs, int offset, int frames, std::uint8_t channels) noexcept;
};

// The per-voice record of a play. Everything a running play needs lives here, the oscillator's
// own play information built in place in `storage`; the record is never reallocated.
class Oscillator::PlayState {
public:
  static constexpr std::size_t StorageSize = 624;

  // Ends the lifetime of the play information in a state's storage, without freeing memory.
  // One stateless object per kind of play information; comparing a state's deleter with it
  // tells whether the state holds a play of that kind.
  class _Deleter {
  public:
    virtual ~_Deleter() = default;
    virtual void destroy(PlayState& state) const noexcept = 0;
  };
  using Deleter = _Deleter;

  PlayState() noexcept;
  PlayState(PlayState&& other) noexcept;
  PlayState& operator=(PlayState&& other) noexcept;
  PlayState(const PlayState&) = delete;
  PlayState& operator=(const PlayState&) = delete;
  ~PlayState();

  // Idle and done; releases the play information.
  void reset() noexcept;
  // What a RAM play's render reads of its state: the fields below and the play information,
  // three cache lines from any start.
  static constexpr std::size_t RenderBytes = 160;
  bool isActive() const noexcept { return (key != 0 || velocity != 0) && done == 0; }

  void* storagePtr() noexcept { return m_storage; }
  const void* storagePtr() const noexcept { return m_storage; }
  template <class T>
  T& as() noexcept {
    return *std::launder(reinterpret_cast<T*>(m_storage));
  }
  template <class T>
  const T& as() const noexcept {
    return *std::launder(reinterpret_cast<const T*>(m_storage));
  }
  // Builds T in the storage and installs its deleter; the state must hold nothing.
  template <class T, class... A>
  T& emplace(const _Deleter& d, A&&... args) {
    static_assert(sizeof(T) <= StorageSize, "play information too large for a play state");
    static_assert(alignof(T) <= alignof(std::max_align_t), "play information over-aligned");
    T* p = ::new (static_cast<void*>(m_storage)) T(std::forward<A>(args)...);
    deleter = &d;
    return *p;
  }

  double position = 0;
  // +1 forward, -2 started reversed; the sign is the current direction, a magnitude above 1
  // marks a reversed start.
  float direction = 0;
  std::uint8_t spare = 0;
  std::uint8_t done = 0;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  const _Deleter* deleter = nullptr;
  // Connected modulation inputs; none until an oscillator connects them.
  std::uint8_t inputMask = 0;
  float inputValues[4] = {};
  const float* inputBuffers[4] = {};

private:
  alignas(std::max_align_t) unsigned char m_storage[StorageSize];
};

struct Oscillator::Trigger {
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  std::uint8_t quality = 0;  // interpolation level 0..6; larger values play at 6
  std::uint8_t reverse = 0;
  StartOffsetValue startOffset{};

  // The start offset in frames of `info`'s play range.
  std::uint32_t startOffsetFrames(const Wave::DataInfo& info) const;
};

// One connection the engine makes for a play: the input's name, its starting value and its
// buffer of one value per control block.
struct Oscillator::InputBinding {
  std::string_view name;
  const float* value = nullptr;
  const float* buffer = nullptr;
};

// Start offset conversions against a wave's play range, sample rate and root key. A value
// without an alternative throws std::bad_variant_access.
std::uint32_t startOffsetToFrames(const StartOffsetValue& value, const Wave::DataInfo& info);
// The value in the unit of alternative `kind` (StartOffset::Kind), limited to that unit's bounds.
StartOffsetValue convertStartOffset(const StartOffsetValue& value, std::size_t kind, const Wave::DataInfo& info);

// What a sample start plays: the samples, the loop (an index past the wave's loops means none),
// the play range and the description; streamed waves also give their stream.
struct PlayDescription {
  const Wave::Data* data = nullptr;
  std::size_t loop = ~std::size_t(0);
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  const Wave::DataInfo* info = nullptr;
  std::shared_ptr<Wave::Stream> stream;
};

class AbstractSampleOscillator : public Oscillator {
public:
  // "pitch" -> 0, "loop_start" -> 1, "loop_end" -> 2, "loop_dir" -> 3.
  const Inputs& inputs() const override;
  // `offset` plus `modulation` converted to its unit, within the unit's bounds; 0 frames when
  // there is no wave.
  StartOffsetValue startOffset(const Trigger& trigger, const StartOffsetValue& offset,
                               const StartOffsetValue& modulation) const override;

  // The wave a start with this trigger would play, or null.
  virtual const Wave::DataInfo* wave(const Trigger& trigger) const = 0;
  // Changes the loop a running play uses.
  virtual void selectLoop(PlayState& state, std::size_t loop) const = 0;
  virtual PlayDescription describe(PlayState& state, const Trigger& trigger) const = 0;
};

// Base of the oscillators that transform another one's output. Their play information derives
// from WrapperState, which owns the inner play state of the wrapped oscillator.
class AbstractWrapperOscillator : public Oscillator {
public:
  class WrapperState {
  public:
    WrapperState();
    explicit WrapperState(std::unique_ptr<PlayState> inner) noexcept;
    // The inner state in a block of the inner-state pool (no allocation while the pool has
    // blocks); the block goes back when this state goes. No inner state when neither the pool
    // nor the heap had a block: the wrapper's init then starts nothing.
    explicit WrapperState(BlockPool& pool) noexcept;
    WrapperState(const WrapperState&) = delete;
    WrapperState& operator=(const WrapperState&) = delete;
    virtual ~WrapperState();

    PlayState& inner() const noexcept { return *m_inner; }

  private:
    friend class AbstractWrapperOscillator;
    PlayState* m_inner = nullptr;  // owned: deleted, or given back to m_pool when that is set
    BlockPool* m_pool = nullptr;
  };

  // Blocks for the inner states of wrappers that start voices without allocating.
  static BlockPool& innerStatePool() noexcept;

  // The deleter of every play information derived from WrapperState.
  static const PlayState::_Deleter& wrapperDeleter() noexcept;

  explicit AbstractWrapperOscillator(Oscillator& wrapped) noexcept : m_wrapped(&wrapped) {}

  // The common start on the outer state, then the wrapped oscillator's start on the inner one;
  // answers false. The subclass builds its WrapperState first: without one (or without its
  // inner state) the state is left idle.
  bool init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept override;
  double sourceRate(const DSPContext& context, const PlayState& state) const override;
  StartOffsetValue startOffset(const Trigger& trigger, const StartOffsetValue& offset,
                               const StartOffsetValue& modulation) const override;
  double position(const PlayState& state) const override;

  Oscillator& wrapped() const noexcept { return *m_wrapped; }

  // The inner state of a wrapper play, or null when the state holds none.
  static PlayState* innerState(const PlayState& state) noexcept;

private:
  Oscillator* m_wrapped;
};

} // namespace Synth
} // namespace KVPlug
