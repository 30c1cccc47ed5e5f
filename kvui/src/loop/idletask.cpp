#include <kvui/loop/idletask.h>

#include <kvlib/log/logger.h>

#include <exception>
#include <utility>

namespace KVUi {

IdleTask::~IdleTask() { stopIdle(); }

void IdleTask::startIdle() {
  if (m_updater) return;
  m_updater = Updater::instance();
  m_updater->add(this);
}

void IdleTask::stopIdle() noexcept {
  if (!m_updater) return;
  m_updater->remove(this);
  m_updater.reset();
}

KVLib::Ref<IdleTask::Updater> IdleTask::Updater::instance() {
  // Held until the module unloads; running tasks hold further references.
  static KVLib::Ref<Updater>* held = new KVLib::Ref<Updater>(new Updater());
  return *held;
}

IdleTask::Updater::Updater() : m_timer([this] { tick(); }, intervalMs) {}
IdleTask::Updater::~Updater() = default;

void IdleTask::Updater::add(IdleTask* t) {
  if (m_tasks.insert(t).second && m_tasks.size() == 1) m_timer.start();
}

void IdleTask::Updater::remove(IdleTask* t) noexcept {
  auto it = m_tasks.find(t);
  if (it == m_tasks.end()) return;
  if (m_cursor && *m_cursor == it) ++*m_cursor;
  m_tasks.erase(it);
  if (m_tasks.empty()) m_timer.stop();
}

void IdleTask::Updater::tick() {
  if (m_cursor) return;
  // Tasks may drop the last reference to this updater's users: keep it alive for the walk.
  KVLib::Ref<Updater> self(this);
  std::set<IdleTask*>::iterator next = m_tasks.begin();
  m_cursor = &next;
  struct Clear {
    std::set<IdleTask*>::iterator*& c;
    ~Clear() { c = nullptr; }
  } clear{m_cursor};
  while (next != m_tasks.end()) {
    IdleTask* t = *next;
    ++next;
    // A task's failure is its own: the other tasks still tick, and nothing reaches the run loop
    // (which may be the host's).
    try {
      t->idle();
    } catch (...) {
      try {
        static KVLib::Logger log(typeid(IdleTask));
        log.log(KVLib::Logger::ERROR, "Idle task failed: {}", std::current_exception());
      } catch (...) {
      }
    }
  }
}

OnIdle::OnIdle(std::function<void()> function, bool start) : m_function(std::move(function)) {
  if (start) startIdle();
}

void OnIdle::idle() { m_function(); }

} // namespace KVUi
