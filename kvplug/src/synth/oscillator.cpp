/*
 * Holds what the oscillators share: the play state of a voice, default hooks, start offset
 * conversion, and the bases for sample players and for oscillators that wrap another. A play state
 * keeps the private data of one kind of oscillator as raw bytes, and its deleter both destroys
 * that data and tells which kind it is. A voice starts with init, then has its inputs connected,
 * since starting clears earlier bindings, and is then rendered. A wrapper passes its calls on to
 * the wrapped oscillator, with an inner play state owned by the outer one.
 */
#include <kvplug/synth/oscillator.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <variant>

namespace KVPlug::Synth {

const float zeroInput = 0.0f;

// ---- PlayState ------------------------------------------------------------------------------

Oscillator::PlayState::PlayState() noexcept { std::memset(m_storage, 0, sizeof m_storage); }

// Only the private data and its deleter move; position, key and velocity are not taken over.
Oscillator::PlayState::PlayState(PlayState&& other) noexcept : PlayState() {
  // Play information is relocatable byte for byte.
  std::memcpy(m_storage, other.m_storage, sizeof m_storage);
  // The source loses its deleter, so the data is destroyed once, by the new owner.
  deleter = std::exchange(other.deleter, nullptr);
  std::memset(other.m_storage, 0, sizeof other.m_storage);
}

Oscillator::PlayState& Oscillator::PlayState::operator=(PlayState&& other) noexcept {
  // Moving onto itself would otherwise destroy the data in reset and then copy what is left.
  if (this == &other) return *this;
  // The old data must be destroyed while its bytes are still in place, before the copy overwrites
  // them.
  reset();
  position = 0;
  direction = 0;
  spare = 0;
  // reset has just set this to 1.
  done = 0;
  key = velocity = 0;
  std::memcpy(m_storage, other.m_storage, sizeof m_storage);
  deleter = std::exchange(other.deleter, nullptr);
  std::memset(other.m_storage, 0, sizeof other.m_storage);
  return *this;
}

Oscillator::PlayState::~PlayState() { reset(); }

void Oscillator::PlayState::reset() noexcept {
  position = 0;
  direction = 0;
  key = velocity = 0;
  done = 1;
  // The deleter is cleared before it runs, so a second reset, such as the one in the destructor,
  // does not destroy the data again.
  if (const _Deleter* d = std::exchange(deleter, nullptr)) d->destroy(*this);
}

// ---- Oscillator -----------------------------------------------------------------------------

Oscillator::~Oscillator() = default;

// Sets the fields common to every kind of play and tells whether the state was idle, which has to
// be read before they change.
bool Oscillator::startCommon(PlayState& s, const Trigger& t) noexcept {
  const bool wasIdle = !s.isActive();
  s.key = t.key;
  s.velocity = t.velocity;
  s.direction = t.reverse ? -2.0f : 1.0f;
  s.done = 0;
  // Drops the bindings of the previous note, so connectInputs has to run after init.
  s.inputMask = 0;
  for (int i = 0; i < 4; ++i) {
    s.inputValues[i] = 0;
    s.inputBuffers[i] = nullptr;
  }
  return wasIdle;
}

bool Oscillator::init(const DSPContext&, PlayState& state, Trigger trigger) const noexcept {
  return startCommon(state, trigger);
}

double Oscillator::sourceRate(const DSPContext& context, const PlayState&) const { return context.sampleRate; }

// By default the work is done at once on the calling thread and handed back as a finished result.
Oscillator::AsyncRender Oscillator::renderAsync(const DSPContext& context, float* const* outputs, int offset,
                                                int frames, int blockLength, std::uint8_t channels, PlayState& state,
                                                short keyScale) const noexcept {
  const RenderResult r = render(context, outputs, offset, frames, blockLength, channels, state, keyScale);
  return AsyncRender(int(r.frames), r.channels);
}

namespace {
std::atomic<std::uint64_t> uninitializedCount{0};
} // namespace

std::uint64_t Oscillator::uninitializedRenders() noexcept { return uninitializedCount.load(std::memory_order_relaxed); }

// Fallback for a state that was not set up: counts the call and writes silence for the whole
// request. The buffers are filled before the assert, so with NDEBUG the caller still gets valid
// frames.
RenderResult Oscillator::renderUninitialized(float* const* outputs, int offset, int frames,
                                             std::uint8_t channels) noexcept {
  uninitializedCount.fetch_add(1, std::memory_order_relaxed);
  const int n = std::min<int>(channels, 2);
  if (frames < 0) frames = 0;
  for (int c = 0; c < n; ++c) std::fill_n(outputs[c] + offset, frames, 0.0f);
  assert(!"State not initialized");
  return {std::uint8_t(n), frames};
}

// -1 stands for an idle voice.
double Oscillator::position(const PlayState& state) const { return state.isActive() ? state.position : -1.0; }

void Oscillator::inputsConnected(PlayState&) const {}

namespace {
// Built as the library loads, not at a first note on the audio thread.
const Oscillator::Inputs pitchInput{{"pitch", 0}};
} // namespace

const Oscillator::Inputs& Oscillator::inputs() const { return pitchInput; }

namespace {
const Oscillator::Inputs noInputTable;
} // namespace

const Oscillator::Inputs& Oscillator::noInputs() { return noInputTable; }

// Binds modulation sources by name. Names this oscillator does not list are skipped, slots without
// a binding keep their contents, and of two bindings for one slot the later wins.
void Oscillator::connectInputs(PlayState& state, const InputBinding* bindings, std::size_t count) const {
  const Inputs& map = inputs();
  for (std::size_t b = 0; b < count; ++b) {
    const auto it = map.find(bindings[b].name);
    if (it == map.end()) continue;
    // The mask keeps the index within the four slots.
    const unsigned i = it->second & 3u;
    state.inputMask = std::uint8_t(state.inputMask | (1u << i));
    state.inputBuffers[i] = bindings[b].buffer;
    // The value is copied now, so later changes to it are not seen, whereas the buffer is kept as
    // a pointer and must outlive its use.
    state.inputValues[i] = bindings[b].value ? *bindings[b].value : 0.0f;
  }
  // Called last, so an override sees all bindings in place.
  inputsConnected(state);
}

// ---- Start offsets --------------------------------------------------------------------------

namespace {

// The frequency of a root key; the fine tune counts in whole hundreds of cents only.
double rootFrequency(const Wave::DataInfo& info) {
  const int key = std::int8_t(info.rootKey);
  // Integer division drops the remainder toward zero: 150 gives 1 semitone, -150 gives -1 and 99
  // gives 0.
  const int semis = int(info.fineTune) / 100;
  // Key 69 is 440 Hz; key 57 is twelve semitones lower, 220 Hz.
  return 440.0 * std::exp2(double(key + semis - 69) / 12.0);
}

bool hasRoot(const Wave::DataInfo& info) { return info.rootKey != Wave::Info::NoRoot; }

// Converts with saturation, because casting a double outside the range of the integer is
// undefined.
std::uint32_t toFrames(double v) {
  if (!(v > 0)) return 0;  // NaN too
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return std::uint32_t(v);
}

// Clamps to 0..hi; the negated test turns NaN, such as 0 / 0 from a zero rate, into 0.
float limit(double v, float hi) {
  if (!(v > 0)) return 0.0f;
  return v < hi ? float(v) : hi;
}

std::uint32_t framesOf(const StartOffsetValue& value, const Wave::DataInfo& info) {
  const double rate = double(info.sampleRate);
  const double length = double(std::uint32_t(info.end - info.start));
  switch (value.index()) {
  // Time is in milliseconds and rounds to the nearest frame, where the other units truncate: 10 ms
  // at 44100 Hz is 441 frames.
  case StartOffset::Time: return toFrames(std::nearbyint(rate * (double(std::get<0>(value)) * 0.001)));
  case StartOffset::Percent: return toFrames(std::trunc(length * double(std::get<1>(value)) * 0.01));
  case StartOffset::Phase: {
    const double e = double(std::get<2>(value));
    // Without a root key there is no period, so the phase counts as a percentage of the play
    // range.
    if (!hasRoot(info)) return toFrames(std::trunc(length * e * 0.01));
    // An empty play range has no frame to offset into.
    if (length == 0) return 0;
    // The period is cut to whole frames: 44100 / 440 is 100.2, so 100. A phase of 250 percent is
    // then 250 frames, which a play range of 200 frames wraps to 50.
    const double period = std::trunc(rate / rootFrequency(info));
    return std::uint32_t(toFrames(std::trunc(period * e * 0.01)) % std::uint32_t(length));
  }
  case StartOffset::Samples: return std::get<3>(value);
  default: throw std::bad_variant_access();
  }
}

} // namespace

std::uint32_t startOffsetToFrames(const StartOffsetValue& value, const Wave::DataInfo& info) {
  return framesOf(value, info);
}

// Converts by way of whole frames, so fractions of a frame are lost. A value already of the wanted
// kind comes back untouched, without the limits applied below.
StartOffsetValue convertStartOffset(const StartOffsetValue& value, std::size_t kind, const Wave::DataInfo& info) {
  if (value.valueless_by_exception()) throw std::bad_variant_access();
  if (value.index() == kind) return value;
  const double n = double(framesOf(value, info));
  const double rate = double(info.sampleRate);
  const double length = double(std::uint32_t(info.end - info.start));
  switch (kind) {
  case StartOffset::Time:
    return StartOffsetValue(std::in_place_index<0>, limit(n * 1000.0 / rate, StartOffset::maxTime));
  case StartOffset::Percent:
    // For an empty range a nonzero count would divide to infinity and be clamped to the maximum,
    // so zero is returned instead.
    return StartOffsetValue(std::in_place_index<1>,
                            length == 0 ? 0.0f : limit(100.0 * n / length, StartOffset::maxPercent));
  case StartOffset::Phase:
    if (!hasRoot(info))
      return StartOffsetValue(std::in_place_index<2>,
                              length == 0 ? 0.0f : limit(100.0 * n / length, StartOffset::maxPercent));
    // Uses the exact period, not the truncated one of framesOf: 100 percent at 440 Hz and 44100 Hz
    // becomes 100 frames and returns as about 99.8.
    return StartOffsetValue(std::in_place_index<2>,
                            limit(100.0 * n * rootFrequency(info) / rate, StartOffset::maxPercent));
  case StartOffset::Samples: return StartOffsetValue(std::in_place_index<3>, std::uint32_t(n));
  default: throw std::bad_variant_access();
  }
}

std::uint32_t Oscillator::Trigger::startOffsetFrames(const Wave::DataInfo& info) const {
  return startOffsetToFrames(startOffset, info);
}

// ---- AbstractSampleOscillator ---------------------------------------------------------------

namespace {
// Built as the library loads, not at a first note on the audio thread.
const Oscillator::Inputs sampleInputs{{"pitch", 0}, {"loop_start", 1}, {"loop_end", 2}, {"loop_dir", 3}};
} // namespace

const Oscillator::Inputs& AbstractSampleOscillator::inputs() const { return sampleInputs; }

// Adds the modulation to the offset in the offset's own unit, after converting it. Without a wave
// there is nothing to convert against, and the result is frame 0.
StartOffsetValue AbstractSampleOscillator::startOffset(const Trigger& trigger, const StartOffsetValue& offset,
                                                       const StartOffsetValue& modulation) const {
  const Wave::DataInfo* d = wave(trigger);
  if (!d) return StartOffsetValue(std::in_place_index<3>, 0u);
  if (offset.valueless_by_exception()) throw std::bad_variant_access();
  const StartOffsetValue m = convertStartOffset(modulation, offset.index(), *d);
  switch (offset.index()) {
  case StartOffset::Time:
    return StartOffsetValue(std::in_place_index<0>,
                            limit(double(std::get<0>(offset)) + double(std::get<0>(m)), StartOffset::maxTime));
  case StartOffset::Percent:
    return StartOffsetValue(std::in_place_index<1>,
                            limit(double(std::get<1>(offset)) + double(std::get<1>(m)), StartOffset::maxPercent));
  case StartOffset::Phase:
    return StartOffsetValue(std::in_place_index<2>,
                            limit(double(std::get<2>(offset)) + double(std::get<2>(m)), StartOffset::maxPercent));
  default: return StartOffsetValue(std::in_place_index<3>, std::uint32_t(std::get<3>(offset) + std::get<3>(m)));
  }
}

// ---- AbstractWrapperOscillator --------------------------------------------------------------

namespace {
// The wrapper state owns its inner play state, so its destructor has to run here. The address of
// the single instance is also the tag innerState checks.
struct WrapperDeleter final : Oscillator::PlayState::_Deleter {
  void destroy(Oscillator::PlayState& state) const noexcept override {
    state.as<AbstractWrapperOscillator::WrapperState>().~WrapperState();
  }
};
const WrapperDeleter wrapperDeleterObject;
} // namespace

// The inner state comes from the heap here and in the next constructor, and from a pool in the
// third. Only the pool case sets m_pool, which tells the destructor how to give the memory back.
AbstractWrapperOscillator::WrapperState::WrapperState() : m_inner(std::make_unique<PlayState>().release()) {}
AbstractWrapperOscillator::WrapperState::WrapperState(std::unique_ptr<PlayState> inner) noexcept
    : m_inner(inner.release()) {}
AbstractWrapperOscillator::WrapperState::WrapperState(BlockPool& pool) noexcept : m_pool(&pool) {
  // If the pool has no block, m_inner stays null and init will refuse to start the voice.
  if (void* block = pool.acquire()) m_inner = ::new (block) PlayState();
}
AbstractWrapperOscillator::WrapperState::~WrapperState() {
  if (!m_inner) return;
  m_inner->reset();
  if (m_pool) {
    // The block belongs to the pool, so the object is destroyed by hand and its memory released,
    // not deleted.
    m_inner->~PlayState();
    m_pool->release(m_inner);
  } else {
    delete m_inner;
  }
}

BlockPool& AbstractWrapperOscillator::innerStatePool() noexcept {
  // Blocks are sized for the PlayState that the pool constructor builds in them.
  static BlockPool pool(sizeof(PlayState));
  return pool;
}

const Oscillator::PlayState::_Deleter& AbstractWrapperOscillator::wrapperDeleter() noexcept {
  return wrapperDeleterObject;
}

// The tag is checked before the bytes are read as a WrapperState. Null means another kind of
// state, or a wrapper that got no block.
Oscillator::PlayState* AbstractWrapperOscillator::innerState(const PlayState& state) noexcept {
  if (state.deleter != &wrapperDeleterObject) return nullptr;
  return state.as<WrapperState>().m_inner;
}

// The WrapperState must already be in the state, as it is not created here; without an inner state
// the voice is reset and stays silent. False is returned either way, unlike the base version,
// which reports whether the voice was idle.
bool AbstractWrapperOscillator::init(const DSPContext& context, PlayState& state, Trigger trigger) const noexcept {
  PlayState* inner = innerState(state);
  if (!inner) {
    state.reset();
    return false;
  }
  // Outer and inner state each keep their own key, velocity and bindings, so both are started.
  startCommon(state, trigger);
  m_wrapped->init(context, *inner, trigger);
  return false;
}

// An idle voice, or one without an inner state, reports the context's rate.
double AbstractWrapperOscillator::sourceRate(const DSPContext& context, const PlayState& state) const {
  const PlayState* inner = state.isActive() ? innerState(state) : nullptr;
  return inner ? m_wrapped->sourceRate(context, *inner) : context.sampleRate;
}

StartOffsetValue AbstractWrapperOscillator::startOffset(const Trigger& trigger, const StartOffsetValue& offset,
                                                        const StartOffsetValue& modulation) const {
  return m_wrapped->startOffset(trigger, offset, modulation);
}

double AbstractWrapperOscillator::position(const PlayState& state) const {
  const PlayState* inner = state.isActive() ? innerState(state) : nullptr;
  return inner ? m_wrapped->position(*inner) : -1.0;
}

} // namespace KVPlug::Synth
