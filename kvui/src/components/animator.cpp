/*
 * Plays named animations for components from one shared timer. add() files a record under its
 * component and starts the timer when the map was empty; tick() steps a snapshot of the records,
 * erases those that are done and stops the timer once none are left. A record turns clock time
 * into a curve value and reports begin, tick, end and cancel through its callback. Callbacks may
 * call back into the animator at any of these points, so records leave the map before they are
 * retired, and the methods that can run callbacks hold a reference to the animator.
 */
#include <kvui/components/animator.h>

#include "components_log.h"

#include <chrono>
#include <stdexcept>
#include <vector>

namespace KVUi {

KVLib::Logger& animatorLog() {
  static KVLib::Logger log("Animator");
  return log;
}

namespace Animation {

namespace {
std::int64_t steadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
const void* address(const void* p) { return p; }
} // namespace

Animator::Animation::Animation(Component& c, const char* name, Callback cb, KVLib::Ref<TimingCurve> curve)
    : m_name(name), m_component(&c), m_callback(std::move(cb)), m_curve(std::move(curve)) {}

Animator::Animation::~Animation() { retire(); }

void Animator::Animation::deliver(std::uint64_t tag, double value) {
  AnimationEvent e;
  e.component = m_component.get();
  e.tag = tag;
  e.value = value;
  e.name = m_name;
  m_callback(e);
}

// Returns true while the record should stay in the map. After each callback m_retired is tested,
// because a callback that removes its own animation leaves the curve and the component cleared.
bool Animator::Animation::step(std::int64_t now) {
  if (m_start == 0) {
    animatorLog().log(KVLib::Logger::DEBUG, "Start: {} - {}", *m_component, m_name);
    // A clock that reads 0 would look like "not started" at the next tick.
    m_start = now != 0 ? now : 1;
    deliver(Tags::begin);
    if (m_retired) return false;
  }
  // The clock counts nanoseconds and curves take whole milliseconds: 16,700,000 ns after the start
  // gives 16.
  const std::int64_t elapsed = (now - m_start) / 1000000;
  const double v = m_curve->value(elapsed);
  // An unchanged value sends no tick, so a flat stretch of the curve costs no callbacks.
  if (v < m_last || v > m_last) {
    m_last = v;
    deliver(Tags::tick, v);
    if (m_retired) return false;
  }
  if (!m_curve->isFinished(elapsed)) return true;
  if (!m_finished) {
    // Set before the callback runs, so that removing the animation from its end handler does not
    // report a cancel as well.
    m_finished = true;
    deliver(Tags::end);
  }
  if (m_component) animatorLog().log(KVLib::Logger::DEBUG, "Finished: {} - {}", *m_component, m_name);
  return false;
}

void Animator::Animation::retire() noexcept {
  if (m_retired) return;
  // Set first: a callback that removes the same animation again then returns at the top.
  m_retired = true;
  // Nothing may leave here: records go from destructors and from erase loops.
  try {
    if (!m_finished) {
      animatorLog().log(KVLib::Logger::DEBUG, "Removed: {} - {}", *m_component, m_name);
      m_finished = true;
      deliver(Tags::cancel);
    }
  } catch (...) {
    animatorLog().log(KVLib::Logger::ERROR, "Animation callback failed: {}", std::current_exception());
  }
  try {
    deliver(Tags::end);
  } catch (...) {
    animatorLog().log(KVLib::Logger::ERROR, "Animation callback failed: {}", std::current_exception());
  }
  m_curve.reset();
  // Moved out before it is destroyed, so that code run by the destructors of its captures finds
  // m_callback already empty.
  Callback gone = std::move(m_callback);
  m_callback = nullptr;
  gone = nullptr;
  m_component.reset();
}

Animator::Animator(Clock clock) : m_timer([this] { tick(); }, interval), m_clock(clock ? std::move(clock) : Clock(steadyNow)) {
  animatorLog().log(KVLib::Logger::DEBUG, "Added: {}", address(this));
}

Animator::~Animator() {
  m_timer.stop();
  // Retire one by one: a callback may look at the animator while it goes.
  while (!m_animations.empty()) erase(m_animations.begin());
}

// Takes the record out of the map before retiring it. The iterator is dead once callbacks may run,
// so callers leave their loop right after this call.
void Animator::erase(Map::iterator it) {
  KVLib::Ref<Animation> a = std::move(it->second);
  m_animations.erase(it);
  a->retire();
}

void Animator::stopWhenIdle() {
  if (m_animations.empty() && m_timer.stop()) animatorLog().log(KVLib::Logger::DEBUG, "Timer stopped {}", address(this));
}

void Animator::add(Component& c, const char* name, Callback cb, KVLib::Ref<TimingCurve> curve) {
  if (!cb) throw std::invalid_argument("Empty animation callback");
  if (!curve) throw std::invalid_argument("Empty animation curve");
  KVLib::Ref<Animator> self(this);
  KVLib::Ref<Animation> a(new Animation(c, name, std::move(cb), std::move(curve)));
  auto [first, last] = m_animations.equal_range(&c);
  for (auto it = first; it != last; ++it) {
    if (it->second->name() == name) {
      erase(it);
      stopWhenIdle();
      break;
    }
  }
  // Tested after the replacement above: replacing the only animation empties the map and stops the
  // timer, and it is started again here.
  if (m_animations.empty()) {
    animatorLog().log(KVLib::Logger::DEBUG, "Timer started");
    m_timer.start();
  }
  m_animations.emplace(&c, a);
  animatorLog().log(KVLib::Logger::DEBUG, "New animation added: {} - {}", c, name);
}

void Animator::remove(Component& c, const char* name) {
  KVLib::Ref<Animator> self(this);
  auto [first, last] = m_animations.equal_range(&c);
  for (auto it = first; it != last; ++it) {
    if (it->second->name() == name) {
      erase(it);
      break;
    }
  }
  stopWhenIdle();
}

// Leaves the timer alone; if the map is now empty, the next tick stops it.
void Animator::removeAll(Component& c) {
  KVLib::Ref<Animator> self(this);
  // Collected first: a retiring callback may change the map.
  std::vector<KVLib::Ref<Animation>> gone;
  auto [first, last] = m_animations.equal_range(&c);
  for (auto it = first; it != last; ++it) gone.push_back(it->second);
  m_animations.erase(&c);
  for (auto& a : gone) a->retire();
}

void Animator::tick() {
  KVLib::Ref<Animator> self(this);
  // One reading serves the whole tick, so animations that begin in it share a start time.
  const std::int64_t now = m_clock();
  std::vector<KVLib::Ref<Animation>> snapshot;
  snapshot.reserve(m_animations.size());
  for (auto& [c, a] : m_animations) snapshot.push_back(a);
  for (auto& a : snapshot) {
    if (a->m_retired) continue;  // removed by an earlier callback of this tick
    if (a->step(now) || a->m_retired) continue;
    auto [first, last] = m_animations.equal_range(a->component());
    for (auto it = first; it != last; ++it) {
      if (it->second == a) {
        erase(it);
        break;
      }
    }
  }
  stopWhenIdle();
}

} // namespace Animation
} // namespace KVUi
