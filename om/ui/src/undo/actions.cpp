#include <om/ui/undo/actions.h>

#include <om/ui/core/product.h>

#include <mutex>
#include <stdexcept>

namespace OM::Ui {

namespace {
// Test seams: refusals and failures still to come. Editor thread only, as every action.
struct Faults {
  std::errc error{};
  int refusals = 0;
  int failAt = -1;
  UndoLock::HoldObserver holds = nullptr;
};
Faults& faults() noexcept {
  static Faults f;
  return f;
}
} // namespace

void touchLocked(Ombrix& plugin, const std::vector<KVLib::ModCounted*>& counted) {
  std::lock_guard lock(plugin.mutex);
  for (KVLib::ModCounted* c : counted)
    if (c) c->touch();
}

UndoLock::UndoLock(Ombrix& plugin) : m_mutex(&plugin.mutex) {
  Faults& f = faults();
  if (f.refusals > 0) {
    --f.refusals;
    throw std::system_error(std::make_error_code(f.error));
  }
  m_mutex->lock();
  if (f.holds) f.holds(true);
}

UndoLock::~UndoLock() {
  if (faults().holds) faults().holds(false);
  m_mutex->unlock();
}

void UndoLock::observeHolds(HoldObserver observer) noexcept { faults().holds = observer; }

void UndoLock::refuseNext(std::errc error, int count) noexcept {
  faults().error = error;
  faults().refusals = count;
}

void UndoLock::failEntry(int n) noexcept { faults().failAt = n; }

void UndoLock::entryPrepared() {
  int& at = faults().failAt;
  if (at < 0) return;
  if (at-- == 0) throw std::runtime_error("injected");
}

void selectPerformance(Ombrix& plugin, const KVLib::Ref<Performance>& performance) {
  plugin.selectPerformance(performance);
}

void logSwap(std::string_view what) {
  KVLib::Logger& log = Editor::logger();
  if (log.admits(KVLib::Logger::DEBUG)) log.log(KVLib::Logger::DEBUG, "Swapping {}", what);
}

} // namespace OM::Ui
