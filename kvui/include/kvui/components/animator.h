// Animator: timed animations of components, driven by one 16 ms timer per animator. Each animation
// asks its curve for the value at the elapsed time and tells its callback when the value changed;
// the callback, not the animator, changes the component. A component may run several animations,
// told apart by the address of their name (pass string constants).
//
// Ticks walk a snapshot of the records, so callbacks may add, replace or remove animations (their
// own included). An animation that goes before its curve finished reports 'ANIMCANC'; every one
// reports 'ANIMEND ' when it goes. UI thread only.
#pragma once

#include <kvui/components/component.h>
#include <kvui/loop/timer.h>
#include <kvui/types/hash.h>

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace KVUi::Animation {

// The value of an animation over its elapsed whole milliseconds.
class TimingCurve : public BaseObject {
public:
  virtual double value(std::int64_t elapsedMs) = 0;
  virtual bool isFinished(std::int64_t elapsedMs) = 0;
};

struct AnimationEvent {
  Component* component = nullptr;
  std::uint64_t tag = 0;
  double value = 0;  // 'ANIMTICK' only
  const char* name = nullptr;
  bool flag = false;
};

namespace Tags {
inline constexpr std::uint64_t begin = KVUi::tag("ANIMBGIN");
inline constexpr std::uint64_t tick = KVUi::tag("ANIMTICK");
inline constexpr std::uint64_t end = KVUi::tag("ANIMEND ");
inline constexpr std::uint64_t cancel = KVUi::tag("ANIMCANC");
} // namespace Tags

// Held by Ref (made with new): its operations hold a reference on it while they run.
class Animator : public BaseObject {
public:
  using Callback = std::function<void(const AnimationEvent&)>;
  // Monotonic nanoseconds; the default reads std::chrono::steady_clock.
  using Clock = std::function<std::int64_t()>;

  class Animation : public BaseObject {
  public:
    Animation(Component& c, const char* name, Callback cb, KVLib::Ref<TimingCurve> curve);
    ~Animation() override;
    const char* name() const noexcept { return m_name; }
    Component* component() const noexcept { return m_component.get(); }
    bool finished() const noexcept { return m_finished; }

  private:
    friend class Animator;
    bool step(std::int64_t now);
    // Cancels (when unfinished), ends and lets everything go; once.
    void retire() noexcept;
    void deliver(std::uint64_t tag, double value = 0);

    const char* m_name;
    KVLib::Ref<Component> m_component;
    Callback m_callback;
    KVLib::Ref<TimingCurve> m_curve;
    std::int64_t m_start = 0;
    double m_last = -1.0;
    bool m_finished = false;
    bool m_retired = false;
  };

  explicit Animator(Clock clock = {});
  ~Animator() override;

  // Replaces the component's animation of that name, or adds one. An empty callback throws
  // std::invalid_argument "Empty animation callback" before anything changes.
  void add(Component& c, const char* name, Callback cb, KVLib::Ref<TimingCurve> curve);
  void remove(Component& c, const char* name);
  // The timer is left to the next tick.
  void removeAll(Component& c);

  std::size_t count() const noexcept { return m_animations.size(); }
  bool running() const noexcept { return m_timer.running(); }
  // One tick now (the timer's callback).
  void tick();

  static constexpr std::uint64_t interval = 16;

private:
  using Map = std::unordered_multimap<const Component*, KVLib::Ref<Animation>, AddressHash>;
  void erase(Map::iterator it);
  void stopWhenIdle();

  Map m_animations;
  Timer m_timer;
  Clock m_clock;
};

} // namespace KVUi::Animation
